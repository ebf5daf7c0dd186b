// Tdata: the data module, and the backup job from the status window to clean-up.
#include "app/Tdata.h"

#include "app/AppGlobals.h"
#include "backup/BackupJob.h"
#include "backup/BackupSettings.h"
#include "backup/DumpClient.h"
#include "backup/InstanceLock.h"
#include "backup/WorkFolder.h"
#include "monitor/RunAftermath.h"
#include "platform/Exception.h"
#include "series/ArchiveName.h"
#include "util/FileHelpers.h"
#include "util/Numbers.h"
#include "util/Utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>


namespace {

const QString kStatusText = QStringLiteral("Probíhá zálohování...");
const QString kWorkFolderName = QStringLiteral(".Te");

} // namespace

Tdata::Tdata(QObject* owner) : QObject(owner), nast(new TNastaveniX(this)), zp(new TZipMaster19(this))
{
    setObjectName(QStringLiteral("data"));
    nast->setObjectName(QStringLiteral("nast"));
    zp->setObjectName(QStringLiteral("zp"));
    AddBackupSettings(*nast);
    zp->SetAddOptions(TZipMaster19::AddEncrypt);
    zp->SetAddCompLevel(9);
    zp->SetNextNameOnClash(ArchiveName::ClashName); // two runs in one second keep both archives
    m_baseDir = AppDir.isEmpty() ? GetAppDir() : AppDir;
    m_home = HomeDir;
    nast->SetBaseDir(InstanceDir());
}

QString Tdata::InstanceDir() const
{
    return m_home.isEmpty() ? m_baseDir : m_home;
}

void Tdata::SetInstanceDir(const QString& dir)
{
    m_home = WithTrailingBackslash(dir);
    nast->SetBaseDir(InstanceDir());
}

QString Tdata::BaseDir() const
{
    return m_baseDir;
}

// With an instance folder set, this moves only the place where programs are looked for; the
// settings stay where they were.
void Tdata::SetBaseDir(const QString& dir)
{
    m_baseDir = WithTrailingBackslash(dir);
    nast->SetBaseDir(InstanceDir());
}

void Tdata::DataModuleCreate()
{
    nast->LoadConf();
    NoteSettingsStored();
}

// Compares content, not time stamps, so a file rewritten with the same bytes counts as unchanged.
// The 7-byte "missing" cannot equal a 32-byte SHA-256 digest, and a file that cannot be opened
// counts as missing too.
QByteArray Tdata::SettingsFileDigest() const
{
    QFile file(nast->BaseDir() + nast->Dat()->DatFile());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("missing");
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void Tdata::NoteSettingsStored()
{
    m_settingsDigest = SettingsFileDigest();
}

bool Tdata::SettingsChangedOnDisk() const
{
    return SettingsFileDigest() != m_settingsDigest;
}

// When LoadConf raises, the old digest stays, so SettingsChangedOnDisk goes on reporting the
// change and the next start tries the load again.
void Tdata::ReloadSettings()
{
    nast->LoadConf();
    NoteSettingsStored();
}

BackupSettings Tdata::Settings() const
{
    return BackupSettingsOf(*nast, InstanceDir());
}

QString Tdata::Setting(SettingKey key) const
{
    return nast->ItemByName(SettingName(key))->AsString();
}

Tdata::Result Tdata::MakeBackup()
{
    if (m_running)
        return Result::Busy; // a click while the archive is written starts nothing
    m_running = true;
    m_last = RunReport();
    QElapsedTimer runTimer;
    runTimer.start();
    m_last.start = QDateTime::currentDateTime();
    if (fStatus)
    {
        QStringList notes;
        if (!StatusNote.isEmpty())
            notes << StatusNote;
        // Once per start of the window: the public prefix seals nothing, but no box may
        // stand in the way of the backup.
        if (const QString prefixWarning = PublicPrefixWarning(Setting(SettingKey::ArchivePasswordPrefix));
            !DirectMode && !m_prefixNoted && !prefixWarning.isEmpty()) {
            m_prefixNoted = true;
            notes << prefixWarning;
        }
        ShowStatusWindow(fStatus, notes.isEmpty() ? kStatusText : kStatusText + QLatin1Char('\n') + notes.join(QLatin1Char('\n')));
    }

    QString error;
    bool reported = false;
    Result result = Result::Failed;
    const QString workFolder = InstanceDir() + kWorkFolderName + QLatin1Char('/');
    InstanceLock lock(InstanceDir() + kWorkFolderName + QStringLiteral(".lock"));
    if (lock.Busy()) {
        error = QStringLiteral("Jiná záloha právě probíhá.");
        result = Result::Busy;
    } else if (!lock.Locked()) {
        error = lock.Error();
    } else {
        try {
            result = Run(workFolder, error, reported);
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Nothing of a run may outlive it: a work folder that stays is a failure.
        // One more try before giving up, so a hiccup leaves nothing behind.
        QString leftover;
        if (!ClearWorkFolder(workFolder, leftover) && !ClearWorkFolder(workFolder, leftover)) {
            const QString why = QStringLiteral("Pracovní složku zálohy nelze odstranit: %1").arg(leftover);
            if (result == Result::Success)
                error = QStringLiteral("Archiv %1 je zapsán, ale: %2").arg(m_last.archive, why);
            else
                error = reported ? why : error + QLatin1Char('\n') + why;
            result = Result::Failed;
            reported = false;
        }
    }
    if (fStatus)
        CloseStatusWindow(fStatus);
    m_running = false;
    m_last.result = result;
    m_last.error = error;
    if (result != Result::Success && !reported && OnFailure)
        OnFailure(error);
    // One summary line per run that ran, after everything (the work folder too) is done;
    // a run that another one kept from starting gets none.
    m_last.elapsedMs = runTimer.elapsed();
    if (OnReport && result == Result::Success)
        OnReport(BackupSummary(m_last));
    else if (OnReport && result == Result::Failed)
        OnReport(BackupFailedSummary(m_last));
    if (result != Result::Busy)
        RecordRun();
    return result;
}

void Tdata::RecordRun()
{
    RunRecord record = HistoryRecord(m_last, QDateTime::currentDateTime(), DirectMode);
    AftermathSettings aftermath;
    try {
        const BackupSettings values = Settings();
        // A refused metrics file failed the run already; it is not written either.
        aftermath = {InstanceDir(), MetricsProblem(values).isEmpty() ? values.metrics : QString(), values.notify,
                     values.notifyAlways, values.nazev, values.database, values.host};
    } catch (const Exception&) {
        aftermath.instanceDir = InstanceDir(); // settings that did not load: the history still learns of the run
    }
    for (const QString& failure : RunAftermath(record, aftermath))
        Notice(failure);
    // Metrics that could not be replaced may be someone else's: a run that wrote its
    // archive ends with a warning (exit 5), as the history now says.
    if (record.metricsError.isEmpty())
        return;
    if (m_last.result == Result::Success) {
        m_last.warnings << record.metricsError;
        if (OnWarning)
            OnWarning(record.metricsError);
    } else {
        Notice(record.metricsError);
    }
}

void Tdata::Notice(const QString& notice)
{
    m_last.notices << notice;
    if (OnNotice)
        OnNotice(notice);
}

Tdata::Result Tdata::Run(const QString& workFolder, QString& error, bool& reported)
{
    std::chrono::seconds timeout{};
    if (!ParseDumpTimeout(qEnvironmentVariable("DUMPERO_DUMP_TIMEOUT"), timeout, error))
        return Result::Failed;
    // Before anything echoes a value: a warning would carry its escape sequence too.
    if (error = ControlCharacterProblem(TextSettings(*nast)); !error.isEmpty())
        return Result::Failed;
    const BackupSettings settings = Settings();
    const QString prefixWarning = PublicPrefixWarning(settings.archivePasswordPrefix);
    for (const QString& warning : SettingsWarnings(settings))
        // The window tells the public prefix itself, once per start (MakeBackup).
        if (!fStatus || DirectMode || warning != prefixWarning)
            Notice(warning);
    BackupJob job(*zp, m_baseDir, settings, timeout);
    job.OnReport = OnReport;
    job.OnArchiveWritten = OnArchiveWritten;
    job.OnProgress = OnProgress;
    job.OnCopyProgress = OnCopyProgress;
    if (!settings.remote.trimmed().isEmpty())
        job.SetHistory(RunHistory(InstanceDir()).Read()); // what earlier runs sent there
    job.OnNotice = [this](const QString& notice) { Notice(notice); };
    if (!job.Run(workFolder, m_last, error, reported))
        return Result::Failed;
    for (const QString& warning : m_last.warnings) {
        if (OnCopyFailed && warning == m_last.offsiteFailure)
            OnCopyFailed(warning);
        else if (OnWarning)
            OnWarning(warning);
    }
    return Result::Success;
}
