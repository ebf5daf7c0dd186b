// OffsiteCopy: a checked copy of every verified archive on an rclone destination
// (object storage, an SFTP server, ...), the catch-up of copies earlier runs missed,
// and the retention there.
#pragma once

#include "backup/BackupJob.h"
#include "app/BackupProgress.h"
#include "monitor/RunHistory.h"
#include "series/Retention.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// Empty when `remote`, `remote_keep`, `remote_min_rate` and `rclone` can be used;
// otherwise why not, naming the setting. Refused: a `remote` that is no rclone remote
// ("name:path"), one carrying connection-string parameters (their keys would stand on
// rclone's command line and in every message), one whose path has "//", "." or ".."
// segments (S3 keeps them as parts of an object's name, so the copy is never found
// where it was sent), and one on the local backend (":local:", or a remote that
// rclone_config defines as a local folder or an alias of one) that is the backup
// folder, lies inside it or holds it (links resolved): each run would copy onto itself
// and remote_keep delete archives that keep keeps.
QString OffsiteSettingsProblem(const BackupSettings& settings);

// `remote` as it may be shown: the value of every connection-string parameter masked
// (such a remote is refused, but one stored earlier must not be printed in the clear).
QString ShownRemote(const QString& remote);

// The longest the off-site step of one run may take: DUMPERO_REMOTE_TIMEOUT seconds
// (`text`; empty: 6 hours), clamped to 1 second .. 30 days. False with `error` set when
// the text is not a whole number.
bool ParseRemoteTimeout(const QString& text, std::chrono::seconds& timeout, QString& error);

// The client is started as the dump client is (argument vector, no shell, a session of
// its own, killed with us and on a stop request), with a minimal environment and
// bounded retries. Each start has its own time limit besides the step's: 60 s, plus the
// archive's size at `remote_min_rate` when it moves or reads an archive, so a storage
// that accepts connections and then stalls fails the copy in that time, not in the
// many minutes rclone's own retries of an idle connection would take. Once a start has
// reached that limit, the run asks the storage nothing more: the catch-up and the
// remote retention end there with one warning, and the next run does what was left.
// Secrets stay in the configuration file: no key ever stands on a command line.
//
//     OffsiteCopy offsite(settings, programFolder, workFolder);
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
    // `scratchFolder` (ending in "/") takes the client's listings while it runs.
    OffsiteCopy(const BackupSettings& settings, const QString& programFolder, const QString& scratchFolder);

    // False when `remote` is empty: no off-site copy.
    bool Enabled() const { return !m_remote.isEmpty(); }

    // The runs of this installation so far (history.jsonl), read by Copy() and Prune().
    void SetHistory(const QList<RunRecord>& history) { m_history = history; }

    // Before the dump: the time limit readable, the client found, its configuration a
    // regular file only its owner may read (mode 0600). Empty when all is well.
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

    // After a Copy() that succeeded: deletes on the remote the oldest archives of the
    // series beyond `remote_keep` that this installation sent (equal in size, and in hash
    // where the history knows it, to what it sent), never `archive` nor one newer than
    // it. One warning for each that could not go, and one naming the archives of the
    // series there it would have deleted but did not send. Nothing, after a Copy() whose
    // catch-up the storage's silence ended (its warning says so).
    QStringList Prune(const ArchiveSeries& series, const QString& archive);

    // What this run sent and found, for its history record.
    const OffsiteRecord& Sent() const { return m_sent; }

    // Downloads the archive `name` from the remote folder to `localPath` (a new file),
    // for dumpero-extract, once the storage has said it is one object there (a folder's
    // name downloads nothing). Call CheckBeforeTheDump() first. False with `why` set on
    // failure.
    bool Fetch(const QString& name, const QString& localPath, QString& why);

    // True when a stop request (SIGTERM) cut the step short.
    bool Stopped() const { return m_stopped; }

    // Told each archive copied and each remote archive deleted.
    std::function<void(const QString& line)> OnReport;
    // When set, told how each upload goes (about twice a second, then once finished).
    std::function<void(const CopyProgress& progress)> OnProgress;

private:
    QString RemotePath(const QString& name) const;
    QStringList CommonArguments() const;
    // Runs the client with `arguments`; false with `why` set when it failed. With `out`,
    // its standard output; with `upload`, its statistics go to OnProgress as that archive's.
    // `bytes`: the size of the archive the call moves or reads, which lengthens its limit.
    bool Rclone(const QStringList& arguments, QByteArray* out, QString& why, const QString& upload = {}, qint64 bytes = 0);
    // The archives in the remote folder, with their sizes.
    bool List(QMap<QString, qint64>& files, QString& why);
    // What the storage lists for `name`: false with `why` set when the listing failed;
    // `found` false when nothing is there. `kind` is the digest it gave ("md5", else
    // "sha1"), empty when it gives none.
    struct Listed {
        bool found = false;
        qint64 size = -1;
        QString kind, hash;
    };
    // `bytes`: the object's size, for the time limit of a hash an SFTP server computes.
    bool ListOne(const QString& name, Listed& listed, QString& why, qint64 bytes);
    // Uploads `localPath`, whose `size` and `hashes` were taken before, and checks it
    // there. Deletes a copy there that failed its check only when it is what was sent.
    bool CopyOne(const QString& localPath, qint64 size, const QMap<QString, QString>& hashes, QString& why);
    // Whether the catch-up may send `name` (empty) or why not.
    QString CheckBeforeSending(const QString& path, qint64 size, const QMap<QString, QString>& hashes) const;
    // The archives of the series there that this installation sent, as it sent them.
    void LearnWhatWasSent(const ArchiveSeries& series);

    QString m_remote;
    QString m_keep;
    QString m_program;
    QString m_config;
    QString m_programFolder;
    QString m_scratch;
    std::chrono::seconds m_timeout{0};
    qint64 m_minRate = 0; // bytes a second
    QDeadlineTimer m_deadline;
    int m_exitCode = 0; // of the client's last run
    QMap<QString, qint64> m_remoteFiles;
    bool m_stopped = false;
    // A start of the client reached its own limit: the storage stopped answering, and
    // waiting out that limit again for each archive left would only add to the step.
    bool m_stalled = false;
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
