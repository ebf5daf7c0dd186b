// RunHistory: one JSON line per run in history.jsonl beside set.dat, and what it tells
// about the last good backup.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One archive of the series as it went to the remote: its name there, size and digests.
struct OffsiteCopyRecord {
    QString name;
    qint64 bytes = 0;
    QString md5, sha1; // hexadecimal; empty in records of runs that did not note them
};

// What the off-site step of a run sent and found. Later runs read it to tell their own
// copies there from anything else under the series' names: catch-up and `remote_keep`
// touch only what this installation sent.
struct OffsiteRecord {
    // The run's archive as it passed its check: its last change (nanoseconds since the
    // epoch) and digests. While all of them and its size are unchanged, a later catch-up
    // sends it without reading it back.
    qint64 archiveMtimeNs = 0;
    QString archiveMd5, archiveSha1;
    // Each archive found whole on the remote after it was sent (or found there equal to
    // the archive here).
    QList<OffsiteCopyRecord> copied;
    // Each archive whose upload was started but did not finish: a broken piece of it may
    // stand under its name, and a later run may replace it.
    QStringList broken;
    // False for records written before these lists existed.
    bool listed = false;
};

// What one run did, as the history keeps it.
struct RunRecord {
    QDateTime start, end;
    bool unattended = true;
    QString outcome;      // "success", "warning" (written, old archives left), "failure"
    int exitCode = 0;     // as an unattended run ends
    QString cause;        // the first line of the error, if any
    QString archive;      // the archive written (full path), if any
    qint64 dumpBytes = 0;
    qint64 archiveBytes = 0;
    QString verify;       // "passed", "failed", "off" or empty (never reached)
    QString offsite;      // the off-site copy's result, empty when there is none
    OffsiteRecord sent;   // with an off-site copy: what went there

    QByteArray ToJsonLine() const;
    // False for a line that is not a record (a torn last line, say).
    static bool FromJsonLine(const QByteArray& line, RunRecord& record);
};

// Local time in ISO 8601 with its offset: "2026-12-15T03:00:04+01:00".
QString IsoLocalTime(const QDateTime& time);

// The history file of an instance folder: "history.jsonl", mode 0600, one record a line,
// oldest first, at most kKeep lines. Appending is one write() of one line; when the file has grown past kKeep lines it is rewritten
// with its last kKeep lines under a temporary name, fsynced and renamed over, so a
// kill at any moment leaves either the old or the new file whole. Writers take turns
// through the run's backup lock (one run of an instance at a time); readers need none.
class RunHistory {
public:
    static constexpr int kKeep = 1000;

    explicit RunHistory(const QString& instanceDir);
    QString Path() const { return m_path; }

    // False with `error` set when the record could not be stored.
    bool Append(const RunRecord& record, QString& error) const;
    // Every record that can be read, oldest first (unreadable lines are skipped). A history
    // that is there but cannot be read sets `error` ("PATH: reason") when given; a
    // missing one does not.
    QList<RunRecord> Read(QString* error = nullptr) const;

private:
    bool Trim(int fd, QString& error) const;

    QString m_path;
};
