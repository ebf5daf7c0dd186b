// Tdata: settings table, and the backup job from the status window to clean-up.
#include "app/Tdata.h"

#include "app/AppGlobals.h"
#include "app/ArchiveKeeping.h"
#include "app/BackupProgress.h"
#include "app/DumpCommand.h"
#include "app/TfStatus.h"
#include "platform/Exception.h"
#include "util/FileHelpers.h"
#include "util/RunAndWait.h"
#include "util/Utils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kTokenAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890./*,+-:\"[]!?<>@#$%&()^~=\\");

namespace {

#ifdef Q_OS_WIN
constexpr char kDefaultDump[] = "mysqldump.exe";
#else
constexpr char kDefaultDump[] = "mysqldump";
#endif

struct SettingDefault {
    const char* name;
    const char* value;
};

// The settings of section "setup" in "set.dat", all texts, in this order.
const SettingDefault kSettings[] = {
    {"host", ""},     {"user", ""},        {"ps", ""},    {"port", ""},
    {"db", ""},       {"dump", kDefaultDump}, {"backpth", "."}, {"nazev", ""},
    {"ArchivePasswordPrefix", "q3x7k"},
    {"verify", "1"},  {"keep", "0"}, // set with dumpero-setconf; the settings window leaves them alone
};

const QString kStatusText = QStringLiteral("Probíhá zálohování...");
const QString kWorkFolderName = QStringLiteral(".Te");

// Holds the cross-process backup lock for as long as it lives.
class BackupLock {
public:
    explicit BackupLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~BackupLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Creates the work folder afresh, private to its owner. A folder left by an
// interrupted run may hold a plaintext dump: it goes first.
void PrepareWorkFolder(const QString& path)
{
    DeleteFolderTree(path, false);
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0)
        throw Exception(QStringLiteral("Nelze vytvořit pracovní složku %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::chmod(native.constData(), 0700);
}

QString Trimmed(const QByteArray& text)
{
    QString s = QString::fromLocal8Bit(text).trimmed();
    if (s.size() > 2000)
        s = s.left(2000) + QStringLiteral("…");
    return s;
}

} // namespace

Tdata::Tdata(QObject* owner) : QObject(owner), nast(new TNastaveniX(this)), zp(new TZipMaster19(this))
{
    setObjectName(QStringLiteral("data"));
    nast->setObjectName(QStringLiteral("nast"));
    zp->setObjectName(QStringLiteral("zp"));
    nast->Dat()->SetDatFile(QStringLiteral("set.dat"));
    for (const SettingDefault& setting : kSettings) {
        TNastaveniItem* item = nast->Nastaveni()->Add();
        item->SetValueName(QString::fromLatin1(setting.name));
        item->SetSection(QStringLiteral("setup"));
        item->SetStoreType(stDAT);
        item->SetVCLType(tv_Text);
        item->SetValue(Variant(QString::fromLatin1(setting.value)));
    }
    zp->SetAddOptions(TZipMaster19::AddEncrypt);
    zp->SetAddCompLevel(9);
    m_baseDir = AppDir.isEmpty() ? GetAppDir() : AppDir;
    nast->SetBaseDir(m_baseDir);
}

QString Tdata::BaseDir() const
{
    return m_baseDir;
}

void Tdata::SetBaseDir(const QString& dir)
{
    m_baseDir = WithTrailingBackslash(dir);
    nast->SetBaseDir(m_baseDir);
}

void Tdata::DataModuleCreate()
{
    nast->LoadConf();
}

std::chrono::milliseconds Tdata::DumpTimeout()
{
    bool ok = false;
    const qlonglong seconds = qEnvironmentVariable("DUMPERO_DUMP_TIMEOUT").toLongLong(&ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 6 * 3600);
}

QString Tdata::Setting(const char* name) const
{
    return nast->ItemByName(QString::fromLatin1(name))->AsString();
}

QString Tdata::ResolveDumpProgram(const QString& dump) const
{
    if (dump.contains(QLatin1Char('/')))
        return dump; // a path, relative to the program's folder like its working folder
    const QFileInfo beside(m_baseDir + dump);
    if (beside.isFile() && beside.isExecutable())
        return beside.filePath();
    return QStandardPaths::findExecutable(dump);
}

QString Tdata::UniqueArchiveName(const QString& base) const
{
    // Two runs within one second keep both archives: the later one gets "_2", "_3" ...
    QString name = base + QStringLiteral(".zip");
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QStringLiteral("_%1.zip").arg(n);
    return name;
}

Tdata::Result Tdata::MakeBackup()
{
    if (m_running)
        return Result::Busy; // a click while the archive is written starts nothing
    m_running = true;
    m_lastArchive.clear();
    if (fStatus)
        ShowStatus(fStatus, kStatusText);

    QString error;
    bool reported = false;
    Result result = Result::Failed;
    try {
        result = Run(error, reported);
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (fStatus)
        fStatus->close();
    m_running = false;
    if (result != Result::Success && !reported && OnFailure)
        OnFailure(error);
    return result;
}

Tdata::Result Tdata::Run(QString& error, bool& reported)
{
    QElapsedTimer runTimer;
    runTimer.start();
    const QString workFolder = m_baseDir + kWorkFolderName + QLatin1Char('/');
    BackupLock lock(m_baseDir + kWorkFolderName + QStringLiteral(".lock"));
    if (!lock.Locked()) {
        error = QStringLiteral("Jiná záloha právě probíhá.");
        return Result::Busy;
    }
    struct Cleanup {
        QString folder;
        ~Cleanup() { DeleteFolderTree(folder, false); }
    } cleanup{workFolder};
    PrepareWorkFolder(workFolder);
    const ArchiveKeeping keeping(Setting("verify"), Setting("keep")); // bad values fail before the dump

    const QString nazev = Setting("nazev");
    if (nazev.contains(QLatin1Char('/')) || nazev == QLatin1String(".") || nazev == QLatin1String(".."))
        throw Exception(QStringLiteral("Předpona souboru „%1“ nesmí obsahovat „/“: výpis musí zůstat v pracovní složce.").arg(nazev));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
    const QString archiveBase = Setting("backpth") + nazev + QLatin1Char('_') + stamp;
    const QFileInfo archiveFolder(QFileInfo(archiveBase + QStringLiteral(".zip")).absolutePath());
    if (!archiveFolder.isDir() || ::access(QFile::encodeName(archiveFolder.filePath()).constData(), W_OK) != 0) {
        error = QStringLiteral("Do složky pro zálohy %1 nelze zapisovat.").arg(archiveFolder.filePath());
        return Result::Failed;
    }

    const QString dumpSetting = Setting("dump");
    const QString program = ResolveDumpProgram(dumpSetting);
    if (program.isEmpty()) {
        error = QStringLiteral("Program pro výpis databáze „%1“ nebyl nalezen.").arg(dumpSetting);
        return Result::Failed;
    }

    const DumpSettings connection{Setting("host"), Setting("port"), Setting("user"), Setting("ps"), Setting("db")};
    const QString optionFile = workFolder + QStringLiteral("client.cnf");
    SaveTextToFile(optionFile, QString::fromUtf8(DumpOptionFile(connection)));
    const QString dumpFile = workFolder + nazev + QStringLiteral(".sql");

    RunOptions options;
    options.stdoutFile = dumpFile;
    options.detach = true;
    options.processEvents = true;
    options.timeout = DumpTimeout();
    options.killOnTerminate = true; // a stopped run must not leave a dump being written
    RunResult run;
    const bool started = RunAndWait(program, DumpArguments(connection, optionFile), m_baseDir, options, &run);
    QFile::remove(optionFile); // the password is not kept a moment longer than needed
    if (!started) {
        error = QStringLiteral("Program pro výpis databáze nelze spustit: %1").arg(run.startError);
        return Result::Failed;
    }
    if (!run.waited) {
        error = QStringLiteral("Záloha byla přerušena.");
        return Result::Failed;
    }
    if (run.timedOut) {
        error = QStringLiteral("Výpis databáze nebyl dokončen v časovém limitu a byl zastaven.");
        return Result::Failed;
    }
    if (!run.exited || run.exitCode != 0) {
        const QString how = run.exited ? QStringLiteral("kód %1").arg(run.exitCode) : QStringLiteral("signál %1").arg(run.signal);
        error = QStringLiteral("Výpis databáze se nezdařil (%1): %2").arg(how, Trimmed(run.stdErr));
        return Result::Failed;
    }
    if (!DumpLooksComplete(dumpFile)) {
        error = QStringLiteral("Výpis databáze je neúplný: chybí jeho závěrečný řádek. %1").arg(Trimmed(run.stdErr));
        return Result::Failed;
    }

    const QString token = RandomString(10, kTokenAlphabet);
    SaveTextToFile(workFolder + QStringLiteral("__1p.txt"), token);

    const QString archive = UniqueArchiveName(archiveBase);
    zp->SetZipFileName(archive);
    zp->SetAddOptions(TZipMaster19::AddEncrypt);
    zp->SetPassword(Setting("ArchivePasswordPrefix") + token.left(6));
    zp->FSpecArgs().clear();
    zp->FSpecArgs() << workFolder + QStringLiteral("__1p.txt<") << dumpFile;
    if (zp->Add() != 0) {
        error = zp->ErrMessage();
        reported = static_cast<bool>(zp->OnError);
        return Result::Failed;
    }

    // Read back from disk before it counts; only then may older archives go.
    // (A streaming writer can give the dump's size and CRC from its own counts.)
    const QString password = Setting("ArchivePasswordPrefix") + token.left(6);
    const FileFingerprint dumpPrint = keeping.Verify() ? FingerprintFile(dumpFile) : FileFingerprint{QFileInfo(dumpFile).size(), 0};
    if (OnArchiveWritten)
        OnArchiveWritten(archive);
    error = keeping.Check(archive, {QStringLiteral("__1p.txt"), token.toUtf8(), nazev + QStringLiteral(".sql"), password.toUtf8(),
                                    dumpPrint.size, dumpPrint.crc, QByteArrayLiteral("-- Dump completed")});
    if (!error.isEmpty())
        return Result::Failed;
    m_lastArchive = archive;
    keeping.Prune(Setting("backpth") + nazev, archive, OnReport);
    if (OnReport)
        OnReport(BackupSummary(archive, dumpPrint.size, QFileInfo(archive).size(), runTimer.elapsed()));
    return Result::Success;
}
