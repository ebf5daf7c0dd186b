// OffsiteCopy: a checked copy of every verified archive in an off-site store (an rclone
// destination: object storage, an SFTP server, ...), the catch-up of copies earlier
// runs missed, and the retention there.
#pragma once

#include "monitor/RunHistory.h"
#include "offsite/OffsiteSettings.h"
#include "offsite/OffsiteStore.h"
#include "series/Retention.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// The longest the off-site step of one run may take: DUMPERO_REMOTE_TIMEOUT seconds
// (`text`; empty: 6 hours), clamped to 1 second .. 30 days. False with `error` set when
// the text is not a whole number.
bool ParseRemoteTimeout(const QString& text, std::chrono::seconds& timeout, QString& error);

// The policy over the store: what goes there and when, what is checked, what may be
// replaced or deleted there. The store does the moving (OffsiteStore); when it stops
// answering (Stalled()), the run asks it nothing more: the catch-up and the remote
// retention end there with one warning, and the next run does what was left.
//
//     const std::unique_ptr<OffsiteStore> store = MakeOffsiteStore(settings, programFolder, workFolder);
//     OffsiteCopy offsite(settings, *store);
//     offsite.SetHistory(RunHistory(instanceDir).Read());
//     if (const QString why = offsite.CheckBeforeTheDump(); !why.isEmpty()) fail(why);
//     ... archive written and verified ...
//     QStringList catchUp;
//     if (const QString why = offsite.Copy(series, archive, catchUp); !why.isEmpty()) warn(why);   // no pruning
//     else warnings += catchUp + (local pruning) + offsite.Prune(series, archive);
//     record.sent = offsite.Sent();
//
// Only what this installation sent is ever replaced or deleted there: the history's
// records (RunRecord::sent) and the archives here tell its copies from anything else
// under the series' names, which may be another installation's (two installations must
// not share a remote folder and `nazev`).
class OffsiteCopy {
public:
    // The copy into `store`, which outlives it.
    OffsiteCopy(const OffsiteSettings& settings, OffsiteStore& store);

    // False when `remote` is empty: no off-site copy.
    bool Enabled() const { return m_enabled; }

    // The runs of this installation so far (history.jsonl), read by Copy() and Prune().
    void SetHistory(const QList<RunRecord>& history) { m_history = history; }

    // Before the dump: the time limit readable, and the store's own check
    // (OffsiteStore::CheckBeforeTheDump). Empty when all is well.
    QString CheckBeforeTheDump();

    // Copies `archive` to the remote under its own name (never over a file there), checked
    // there by size and hash. Empty when it is there and checked; otherwise why not, and
    // nothing else is tried. Then the catch-up: every older archive of `series` missing
    // there (oldest first; none that the remote retention would delete at once) is sent
    // when it passes its check now, or passed it and is unchanged since (the history
    // says). An archive here that differs from its copy there replaces nothing. Each
    // older archive not copied is a line of `warnings`, naming it; a storage that stops
    // answering ends the catch-up with one line naming all that was not sent.
    QString Copy(const ArchiveSeries& series, const QString& archive, QStringList& warnings);

    // After a Copy() that succeeded: deletes on the remote the archives of the series
    // that `remote_keep` and its calendar rules do not keep, of those this installation
    // sent (equal in size, and in hash where the history knows it, to what it sent),
    // never `archive` nor one newer than it. One warning for each that could not go, and one naming the archives of the
    // series there it would have deleted but did not send. Nothing, after a Copy() whose
    // catch-up the storage's silence ended (its warning says so).
    QStringList Prune(const ArchiveSeries& series, const QString& archive);

    // What Prune() would delete there after a run that wrote `archive` (a name a run
    // would give; it need not exist), deleting nothing: the store is only listed. False
    // with `why` set when it could not be. Call CheckBeforeTheDump() first.
    bool PrunePreview(const ArchiveSeries& series, const QString& archive, QStringList& going, QString& why);

    // What this run sent and found, for its history record.
    const OffsiteRecord& Sent() const { return m_sent; }

    // Downloads the archive `name` from the remote folder to `localPath` (a new file),
    // for dumpero-extract, once the storage has said it is one object there (a folder's
    // name downloads nothing). Call CheckBeforeTheDump() first. False with `why` set on
    // failure.
    bool Fetch(const QString& name, const QString& localPath, QString& why);

    // True when a stop request (SIGTERM) cut the step short.
    bool Stopped() const { return m_store.Stopped(); }

    // Told each archive copied and each remote archive deleted.
    std::function<void(const QString& line)> OnReport;
    // When set, told how each upload goes (about twice a second, then once finished);
    // handed to the store by Copy().
    std::function<void(const CopyProgress& progress)> OnProgress;

private:
    // The digests both sides can tell: the store's, of those taken here.
    int Hashes() const { return m_store.Features() & (OffsiteStore::kHashMd5 | OffsiteStore::kHashSha1); }
    // Uploads `localPath`, whose `size` and `hashes` were taken before, and checks it
    // there. Deletes a copy there that failed its check only when it is what was sent.
    bool CopyOne(const QString& localPath, qint64 size, const QMap<QString, QString>& hashes, QString& why);
    // Whether the catch-up may send `name` (empty) or why not.
    QString CheckBeforeSending(const QString& path, qint64 size, const QMap<QString, QString>& hashes) const;
    // The archives of the series there that this installation sent, as it sent them.
    void LearnWhatWasSent(const ArchiveSeries& series);

    // The catch-up after `name` went: what is told, and where and why the storage's
    // silence ended it, with the archives that were then not sent.
    struct CatchUp {
        QStringList& warnings;
        QString stalledAt, stalledWhy;
        QStringList notSent;
    };
    void CatchUpOlder(const ArchiveSeries& series, const QString& name, QStringList& warnings);
    // Sends `older` when it is missing there (or a broken upload of ours stands there);
    // false when nothing more may be tried (a stop request).
    bool CatchUpOne(const ArchiveSeries& series, const QString& older, CatchUp& state);
    // `older` (`size`, `hashes`) against what stands under its name there (`there` bytes,
    // no broken upload of ours): the same bytes, sent by a run that did not note it,
    // count as sent; anything else stays, and so does the archive here, with a warning.
    // False when nothing more may be tried.
    bool CompareWithThere(const ArchiveSeries& series, const QString& older, qint64 size, const QMap<QString, QString>& hashes,
                          qint64 there, CatchUp& state);
    // The storage stopped answering at `where` (`why`): `older` is not sent, nor is
    // anything after it.
    static void StoppedAnswering(const QString& where, const QString& why, const QString& older, CatchUp& state);

    // Deletes `name` there when it is what this installation sent (a warning when it is
    // not). False with `why` set when the store could not be asked or could not delete it.
    bool DeleteSent(const QString& name, QStringList& warnings, QString& why);
    // The archives there that this installation sent, as it sent them: all that counts
    // and may go.
    QStringList SentThere() const;
    // The one warning of the archives of the series there that this installation did
    // not send (empty when there are none).
    QString Strangers(const ArchiveSeries& series, const QStringList& ours, const QString& newest) const;

    OffsiteStore& m_store;
    bool m_enabled = false;
    KeepRules m_rules; // remote_keep and its calendar rules
    std::chrono::seconds m_timeout{0};
    QMap<QString, qint64> m_remoteFiles;
    QString m_dumpEntry;
    QByteArray m_passwordPrefix;
    QList<RunRecord> m_history;
    // Each archive name of the series that this installation sent (or wrote here, with
    // its size), with what it sent; from the history, the archives here and this run.
    QMap<QString, OffsiteCopyRecord> m_ours;
    // Archives the history says were copied, and those whose upload broke (and that were
    // never copied whole).
    QMap<QString, OffsiteCopyRecord> m_copiedBefore;
    QSet<QString> m_brokenBefore;
    OffsiteRecord m_sent;
};
