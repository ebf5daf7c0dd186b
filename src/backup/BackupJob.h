// BackupJob: one backup run, from the checks before the dump to the verified archive.
#pragma once

#include "backup/BackupSettings.h"
#include "monitor/RunHistory.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class TZipMaster19;
struct CopyProgress;
struct RunReport;

// How the bytes flow (nothing of the plaintext dump ever touches a disk):
//
//   dump client (own session, dies with us) --standard output, a pipe-->
//     ParallelDeflate: feeder -> deflate workers -> ordered reader, running inside
//     libzip's zip_close (ZipWriter), which encrypts the entry and writes it to the
//     archive's temporary file -> fsync -> link to the final name -> read back.
//
// The work folder holds only the token file, the archive's unencrypted first entry.
// When the pipe ends, the dump entry is accepted only when the client exited with 0
// and its stream ends with the "-- Dump completed" line; otherwise the half-written
// archive is discarded. The client is waited for, killed on a stop request (SIGTERM)
// or at the time limit, and never outlives the run.
//
// The archive's time stamp, and the dump entry's time, are taken when the archive
// write starts, which is also when the dump starts: the encryption header of the
// entry is made before its first byte and carries a check byte derived from that time.
//
//     BackupJob job(*zp, baseDir, settings, timeout);
//     job.OnReport = ...;
//     RunReport report;
//     if (!job.Run(workFolder, report, error, reported)) fail(error);
class BackupJob {
public:
    BackupJob(TZipMaster19& zp, const QString& baseDir, const BackupSettings& settings, std::chrono::seconds timeout);

    // Runs the backup with `workFolder` (which the caller clears afterwards) and fills
    // the archive's part of `report` as it goes: the archive of a successful run, its
    // sizes, the tables left out, the check, the off-site copy and the warnings of what
    // could not be done after the check (the backup stands). False with `error` set on
    // failure; `reported` is true when the zip component has already told its OnError
    // about it. Raises Exception for failures of the work folder and the token file.
    bool Run(const QString& workFolder, RunReport& report, QString& error, bool& reported);

    // The installation's earlier runs (history.jsonl): what they sent off-site.
    void SetHistory(const QList<RunRecord>& history) { m_history = history; }

    // Told each old archive deleted (setting `keep`).
    std::function<void(const QString& line)> OnReport;
    // See Tdata.
    std::function<void(const QString& archive)> OnArchiveWritten;
    // Bytes dumped and compressed so far, about every 50 ms while the dump flows,
    // then once more with `finished` set.
    std::function<void(qint64 dumped, qint64 compressed, qint64 elapsedMs, bool finished)> OnProgress;
    // How each upload of the off-site copy goes (OffsiteCopy::OnProgress), with the
    // run's elapsed time. Unset: rclone is not asked for its statistics.
    std::function<void(const CopyProgress& progress, qint64 elapsedMs)> OnCopyProgress;
    // Told what a run finds before its dump that does not stop it: names of `ignore` that
    // match no table, or that the server could not be asked about.
    std::function<void(const QString& notice)> OnNotice;

private:
    struct RunState;
    // The steps of Run(), in this order. Each returns false, with the run's error set,
    // when the run ends there.
    //
    // Everything that can refuse the run before the dump: the settings, the work and
    // archive folders, the off-site copy's own checks, the dump client.
    bool CheckBeforeTheDump(RunState& run);
    // Which tables of the database the setting `ignore` leaves out (told, or noted as
    // unchecked when the server cannot say).
    bool LeaveOutTables(RunState& run);
    // The token file, the archive's time stamp, the dump client started, and the series
    // lock shared so that no other run prunes the archive before it is checked.
    bool StartDump(RunState& run);
    // The dump streamed into the archive; its size and time noted as written.
    bool WriteArchive(RunState& run);
    bool WriteFailed(RunState& run, const std::function<void(const QString& message)>& componentReport);
    bool NoteWritten(RunState& run);
    // The archive read back (ArchiveKeeping), set aside when it fails.
    bool CheckArchive(RunState& run);
    // A checked archive, and older ones not sent yet, to the remote (OffsiteCopy).
    bool CopyOffsite(RunState& run);
    // Old archives beyond `keep` here and `remote_keep` there, unless the copy failed.
    bool PruneOld(RunState& run);

    // Everything that can refuse the archive in its folder, checked before the dump
    // starts, with a stand-in for the time stamp. Empty when all is well.
    QString CheckArchiveFolder(const QString& workFolder) const;

    TZipMaster19& m_zp;
    QString m_baseDir;
    BackupSettings m_settings;
    std::chrono::seconds m_timeout;
    QList<RunRecord> m_history;
};
