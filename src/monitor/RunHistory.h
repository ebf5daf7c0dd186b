// RunHistory: one JSON line per run in history.jsonl beside set.dat, and what it tells
// about the last good backup.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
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
    QString outcome;      // its exit code's word (RunOutcome): "success", "warning", "failure"
    int exitCode = 0;     // as an unattended run ends (RunOutcome)
    QString cause;        // the first line of the error, if any
    QString archive;      // the archive written (full path), if any
    qint64 dumpBytes = 0;
    qint64 archiveBytes = 0;
    QString verify;       // "passed", "failed", "off" or empty (never reached)
    QString offsite;      // the off-site copy's result, empty when there is none
    QDateTime archiveTime; // the archive's modification time as written (ms); invalid in older records
    QString metricsError; // why the metrics file could not be replaced, empty when it was (or none is set)
    OffsiteRecord sent;   // with an off-site copy: what went there

    QByteArray ToJsonLine() const;
    // False for a line that is not a record (a torn last line, say).
    static bool FromJsonLine(const QByteArray& line, RunRecord& record);
};

// Local time in ISO 8601 with its offset: "2026-12-15T03:00:04+01:00" (with
// `milliseconds`: "2026-12-15T03:00:04.123+01:00").
QString IsoLocalTime(const QDateTime& time, bool milliseconds = false);

// The history file of an instance folder: "history.jsonl", mode 0600, one record a line,
// oldest first, at most kKeep lines. Appending is one write() of one line; when the file has grown past kKeep lines it is rewritten
// with its last kKeep lines under a temporary name, fsynced and renamed over, so a
// kill at any moment leaves either the old or the new file whole. Writers take turns
// through the run's backup lock (one run of an instance at a time); readers need none.
// Reading and trimming look only at the file's end, block by block from its last byte:
// no more than its last kKeepBytes count, and no line longer than kLongestLine is held,
// so a history grown huge (or filled with junk) costs no more memory than a kept one.
// A FIFO, a device or a link standing at its name is never opened for reading or
// writing, and is named as what it is.
class RunHistory {
public:
    static constexpr int kKeep = 1000;
    static constexpr qint64 kKeepBytes = 8 << 20;
    static constexpr qsizetype kLongestLine = 64 << 10; // no record of ours comes near it

    explicit RunHistory(const QString& instanceDir);
    QString Path() const { return m_path; }

    // False with `error` set when the record could not be stored.
    bool Append(const RunRecord& record, QString& error) const;
    // The records of the kept part (the last kKeep lines within the last kKeepBytes),
    // oldest first; unreadable lines are skipped. A history that is there but cannot be
    // read sets `error` ("PATH: reason") when given; a missing one does not.
    QList<RunRecord> Read(QString* error = nullptr) const;
    // The same records newest first, to `take` until it returns false; false with
    // `error` set as Read() sets it.
    bool ReadNewestFirst(const std::function<bool(const RunRecord&)>& take, QString* error = nullptr) const;

private:
    bool Trim(int fd, QString& error) const;

    QString m_path;
};
