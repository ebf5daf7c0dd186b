// Tdata: the data module: the settings, the zip component and the backup job.
#pragma once

#include "archive/TZipMaster19.h"
#include "backup/BackupSettings.h"
#include "backup/RunSummary.h"
#include "offsite/OffsiteStore.h"
#include "monitor/RunOutcome.h"
#include "settings/TNastaveniX.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>


// Holds `nast` (the settings in section "setup" of "set.dat", AddBackupSettings) and
// `zp`, and runs one backup at a time:
//
//     Tdata data;
//     data.DataModuleCreate();              // loads set.dat; raises when it is damaged
//     data.OnFailure = [](const QString& why) { ... };
//     if (data.MakeBackup() == Tdata::Result::Success) InfoMsg("Dokončeno...");
class Tdata : public QObject {
    Q_OBJECT
public:
    using Result = BackupResult;

    explicit Tdata(QObject* owner = nullptr);

    TNastaveniX* nast;
    TZipMaster19* zp;

    void DataModuleCreate();
    Result MakeBackup();

    // Told once about every failed run, with the cause.
    std::function<void(const QString& why)> OnFailure;
    // Told what an unattended run prints on standard output: each old archive deleted
    // (setting `keep`), then the summary line of the run, failed or not.
    std::function<void(const QString& line)> OnReport;
    // Told what a successful run could not do after its archive was verified (each
    // old archive it could not delete); the backup stands.
    std::function<void(const QString& warning)> OnWarning;
    // Told, as a run starts, each setting that works but seldom does what was meant
    // (SettingsWarnings).
    std::function<void(const QString& notice)> OnNotice;
    // Test seam: called once the archive has its final name, before it is checked.
    std::function<void(const QString& archive)> OnArchiveWritten;
    // Bytes dumped and compressed so far while the dump flows, then once with
    // `finished` set (the progress line of unattended runs).
    std::function<void(qint64 dumped, qint64 compressed, qint64 elapsedMs, bool finished)> OnProgress;
    // How the off-site copy's uploads go (the same line); unset, rclone is not asked.
    std::function<void(const CopyProgress& progress, qint64 elapsedMs)> OnCopyProgress;
    // Told, instead of OnWarning, that the archive is written and checked here but its
    // off-site copy failed (unset: OnWarning is).
    std::function<void(const QString& warning)> OnCopyFailed;
    // The program's folder, where a bare dump client name is looked for first; AppDir
    // by default.
    QString BaseDir() const;
    void SetBaseDir(const QString& dir);
    // The instance folder: set.dat, the work folder and its lock. HomeDir at creation;
    // the program's folder while none is set.
    QString InstanceDir() const;
    void SetInstanceDir(const QString& dir);

    // The settings a run reads, as they stand now.
    BackupSettings Settings() const;
    // What the last run did (its archive, sizes, the tables left out, the off-site
    // copy, its warnings and notices), as its summary line, done box and history record
    // tell it.
    const RunReport& LastRun() const { return m_last; }
    bool Running() const { return m_running; }

    // set.dat as this module last read or wrote it: a program left open notices when
    // another one (dumpero-setconf) has changed the file since.
    void NoteSettingsStored();
    bool SettingsChangedOnDisk() const;
    // Reads set.dat again (LoadConf); raises as DataModuleCreate does.
    void ReloadSettings();
    // A second line under the status window's text for the next runs (empty: none).
    QString StatusNote;

private:
    Result Run(const QString& workFolder, QString& error, bool& reported);
    // The run's line in the history, the metrics file, the notification (RunAftermath).
    void RecordRun();
    QString Setting(SettingKey key) const;
    // Keeps `notice` among the last run's notices and tells OnNotice.
    void Notice(const QString& notice);

    QString m_baseDir;
    QString m_home;
    bool m_running = false;
    QByteArray SettingsFileDigest() const;

    QByteArray m_settingsDigest;
    RunReport m_last;
    bool m_prefixNoted = false;
};
