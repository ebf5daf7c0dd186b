// Tdata: the data module: the settings, the zip component and the backup job.
#pragma once

#include "archive/TZipMaster19.h"
#include "settings/TNastaveniX.h"

#include <QObject>
#include <chrono>
#include <functional>

// The 87 characters the archive token is drawn from.
extern const QString kTokenAlphabet;

// Holds `nast` (the eleven settings in section "setup" of "set.dat") and `zp`, and runs
// one backup at a time:
//
//     Tdata data;
//     data.DataModuleCreate();              // loads set.dat; raises when it is damaged
//     data.OnFailure = [](const QString& why) { ... };
//     if (data.MakeBackup() == Tdata::Result::Success) InfoMsg("Dokončeno...");
class Tdata : public QObject {
    Q_OBJECT
public:
    enum class Result { Success, Failed, Busy };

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
    // Test seam: called once the archive has its final name, before it is checked.
    std::function<void(const QString& archive)> OnArchiveWritten;
    // Bytes dumped and compressed so far while the dump flows, then once with
    // `finished` set (the progress line of unattended runs).
    std::function<void(qint64 dumped, qint64 compressed, qint64 elapsedMs, bool finished)> OnProgress;
    // The folder that holds the work folder and the lock; AppDir by default.
    QString BaseDir() const;
    void SetBaseDir(const QString& dir);

    // The longest a dump may run before it is stopped: DUMPERO_DUMP_TIMEOUT seconds
    // (`text`; empty: 6 hours), clamped to 1 second .. 30 days. False with `error` set
    // when the text is not a whole number.
    static bool ParseDumpTimeout(const QString& text, std::chrono::seconds& timeout, QString& error);
    const QString& LastArchive() const { return m_lastArchive; }
    qint64 LastDumpSize() const { return m_lastDumpSize; }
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
    QString Setting(const char* name) const;

    QString m_baseDir;
    bool m_running = false;
    QByteArray SettingsFileDigest() const;

    QString m_lastArchive;
    QByteArray m_settingsDigest;
    qint64 m_lastDumpSize = 0;
};
