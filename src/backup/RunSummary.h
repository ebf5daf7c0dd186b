// RunSummary: what one run did, and the accounts made of it: the summary line of an
// unattended run, the done box of the window and the run's record in the history.
#pragma once

#include "monitor/RunHistory.h"
#include "monitor/RunOutcome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What one run did, filled as it goes (BackupJob the archive's part, Tdata the rest) and
// read by every account of it, so that the summary line, the done box and the history
// say the same things in the same units.
struct RunReport {
    BackupResult result = BackupResult::Failed;
    QString error;        // why it failed or was refused; its first line is the history's cause
    QDateTime start;      // when it started
    qint64 elapsedMs = 0; // how long it took, its clean-up included
    // The archive of a run that did its work (written, checked, and kept or copied as
    // the settings say); empty when the run failed before that.
    QString archive;
    // The archive as written: its size, its last change (nanoseconds since the epoch; 0
    // unknown) and the size of the dump in it. Taken once, right after the write, for
    // another run's pruning may remove the archive before this run ends.
    qint64 archiveBytes = 0;
    qint64 archiveMtimeNs = 0;
    qint64 dumpBytes = 0;
    // The tables and views the setting `ignore` left out of the dump; when
    // `ignoredUnchecked`, the setting's names as they are, for the server could not be
    // asked which of them exist.
    QStringList ignored;
    bool ignoredUnchecked = false;
    QString verify;         // "passed", "failed", "off" (verify=0), or empty when never reached
    // The off-site copy: "copied" (this archive is on `remote`, checked), "failed", or
    // empty when there is no remote or the run never got there; the warning of a failed
    // copy (also among `warnings`); and what the copy sent and found there (also after a
    // failed or stopped run).
    QString offsite;
    QString offsiteFailure;
    OffsiteRecord offsiteSent;
    // What a successful run could not do after its archive was checked (an old archive
    // not deleted, the copy off the machine, the metrics file); the backup stands.
    QStringList warnings;
    // What the run told as notices (settings that seldom do what was meant, `ignore`
    // names no table has, what it could not record afterwards), in order.
    QStringList notices;
};

// Sizes in binary units with one decimal ("0 B", "999 B", "1.5 KiB", "3.2 GiB").
QString FormatBytes(qint64 bytes);
// Elapsed time as H:MM:SS.
QString FormatDuration(qint64 milliseconds);

// The one line a successful unattended run prints on standard output: archive, dump
// size, archive size (exact byte counts too, for scripts) and duration.
// With `ignored` tables, the line goes on with "; vynechané tabulky: a, b", or with
// "; vynechané tabulky (neověřeno): a, b" when `ignoredUnchecked`: the names as the
// setting gives them, not known to be tables of the database. A failed off-site copy
// ends it with "; kopie mimo počítač se nezdařila".
QString BackupSummary(const RunReport& report);
// The line a failed unattended run ends with instead (its cause is on standard error).
QString BackupFailedSummary(const RunReport& report);

// The box after a successful interactive run: "Dokončeno..." and, on a second line, the
// archive written and its size (binary units, as in the summary line); then the tables
// the dump left out, if any; the off-site copy: copied (to `remote`), failed, or off;
// last each of the run's notices, which the status window may have shown too briefly to
// be read.
QString FinishedText(const RunReport& report, const QString& remote);

// The run's record in the history, as it ended at `end`. Only a run that did its work
// names its archive, sizes and modification time there; the time of the archive that
// the off-site copy noted is the same one reading of it.
RunRecord HistoryRecord(const RunReport& report, const QDateTime& end, bool unattended);
