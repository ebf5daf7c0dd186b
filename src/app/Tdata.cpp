// Tdata: settings table, and the backup job from the status window to clean-up.
#include "app/Tdata.h"

#include "app/AppGlobals.h"
#include "app/ArchiveKeeping.h"
#include "app/BackupProgress.h"
#include "app/DumpCommand.h"
#include "app/TfStatus.h"
#include "app/WorkFolder.h"
#include "archive/TempArchiveFiles.h"
#include "platform/Exception.h"
#include "util/FileHelpers.h"
#include "util/RunAndWait.h"
#include "util/Utils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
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
const QString kTokenFile = QStringLiteral("__1p.txt");
constexpr std::chrono::seconds kDefaultDumpTimeout{6 * 3600};
constexpr std::chrono::seconds kLongestDumpTimeout{30 * 24 * 3600};
// Stands for the time stamp while names are checked before the dump.
const QString kStampPattern = QStringLiteral("YYMMDDHHNNSS");
// Room in a checked name for the "_N" a name clash may add.
constexpr int kClashSuffixRoom = 5;
// What the temporary archive names add to the final one: "." before, ".RRRRRRRR.part"
// after, and libzip's own ".XXXXXX" on top of that.
constexpr int kTemporaryNameRoom = 1 + 9 + 5 + 7;

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Holds the cross-process backup lock for as long as it lives. Only a lock that
// another process holds means "busy"; a lock file that cannot be opened at all is a
// failure with its own cause.
class BackupLock {
public:
    explicit BackupLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = QStringLiteral("Nelze otevřít zámek záloh %1: %2").arg(path, ErrnoText(errno));
            return;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            m_locked = true;
        else if (errno == EWOULDBLOCK)
            m_busy = true;
        else
            m_error = QStringLiteral("Nelze zamknout zámek záloh %1: %2").arg(path, ErrnoText(errno));
    }
    ~BackupLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Locked() const { return m_locked; }
    bool Busy() const { return m_busy; }
    const QString& Error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_locked = false;
    bool m_busy = false;
    QString m_error;
};

QString Trimmed(const QByteArray& text)
{
    QString s = QString::fromLocal8Bit(text).trimmed();
    if (s.size() > 2000)
        s = s.left(2000) + QStringLiteral("…");
    return s;
}

QString RealPath(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QFileInfo(path).absoluteFilePath() : real;
}

// True when `folder` is `workFolder` or lies anywhere inside it (links resolved).
bool Inside(const QString& folder, const QString& workFolder)
{
    const QString inner = RealPath(folder);
    const QString outer = RealPath(workFolder);
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

// The longest file name `folder`'s file system takes, in bytes.
long NameMax(const QString& folder)
{
    const long max = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return max > 0 ? max : 255;
}

// Creates `path` empty and private (0600) whatever the umask, replacing nothing.
void CreatePrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw Exception(QStringLiteral("Nelze vytvořit soubor %1: %2").arg(path, ErrnoText(errno)));
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok)
        throw Exception(QStringLiteral("Nelze nastavit práva souboru %1.").arg(path));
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
    zp->SetNextNameOnClash(true); // two runs in one second keep both archives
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

bool Tdata::ParseDumpTimeout(const QString& text, std::chrono::seconds& timeout, QString& error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        timeout = kDefaultDumpTimeout;
        return true;
    }
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(trimmed).hasMatch()) {
        error = QStringLiteral("DUMPERO_DUMP_TIMEOUT „%1“ není celý počet sekund.").arg(text);
        return false;
    }
    // Digits beyond what a 64-bit number holds are simply "very long".
    bool ok = false;
    const qlonglong seconds = trimmed.toLongLong(&ok);
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    const long long clamped = !ok ? (negative ? 1 : kLongestDumpTimeout.count())
                                  : std::clamp<long long>(seconds, 1, kLongestDumpTimeout.count());
    timeout = std::chrono::seconds(clamped);
    return true;
}

QString Tdata::Setting(const char* name) const
{
    return nast->ItemByName(QString::fromLatin1(name))->AsString();
}

QString Tdata::ResolveDumpProgram(const QString& dump) const
{
    if (dump.contains(QLatin1Char('/')))
        return QDir(m_baseDir).absoluteFilePath(dump); // relative to the program's folder, its working folder
    const QFileInfo beside(m_baseDir + dump);
    if (beside.isFile() && beside.isExecutable())
        return beside.filePath();
    return QStandardPaths::findExecutable(dump);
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
    const QString workFolder = m_baseDir + kWorkFolderName + QLatin1Char('/');
    BackupLock lock(m_baseDir + kWorkFolderName + QStringLiteral(".lock"));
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
        // The plaintext must not outlive the run: a folder that stays is a failure.
        // One more try before giving up: the plaintext must not be left over a hiccup.
        QString leftover;
        if (!ClearWorkFolder(workFolder, leftover) && !ClearWorkFolder(workFolder, leftover)) {
            const QString why = QStringLiteral("Pracovní složku s výpisem databáze nelze odstranit: %1").arg(leftover);
            if (result == Result::Success)
                error = QStringLiteral("Archiv %1 je zapsán, ale: %2").arg(m_lastArchive, why);
            else
                error = reported ? why : error + QLatin1Char('\n') + why;
            result = Result::Failed;
            reported = false;
        }
    }
    if (fStatus)
        fStatus->close();
    m_running = false;
    if (result != Result::Success && !reported && OnFailure)
        OnFailure(error);
    return result;
}

Tdata::Result Tdata::Run(const QString& workFolder, QString& error, bool& reported)
{
    QElapsedTimer runTimer;
    runTimer.start();
    const QString nazev = Setting("nazev");
    if (nazev.contains(QLatin1Char('/')) || nazev == QLatin1String(".") || nazev == QLatin1String(".."))
        throw Exception(QStringLiteral("Předpona souboru „%1“ nesmí obsahovat „/“: výpis musí zůstat v pracovní složce.").arg(nazev));
    std::chrono::seconds timeout{};
    if (!ParseDumpTimeout(qEnvironmentVariable("DUMPERO_DUMP_TIMEOUT"), timeout, error))
        return Result::Failed;
    const ArchiveKeeping keeping(Setting("verify"), Setting("keep")); // bad values fail before the dump

    PrepareWorkFolder(workFolder);

    // Everything that can refuse the archive is checked before the dump, with a stand-in
    // for the time stamp, which is taken only when the dump is done.
    const QString backpth = Setting("backpth");
    const QString sampleArchive = backpth + nazev + QLatin1Char('_') + kStampPattern + QStringLiteral(".zip");
    const QString archiveFolder = QFileInfo(sampleArchive).absolutePath();
    if (!QFileInfo(archiveFolder).isDir() || ::access(QFile::encodeName(archiveFolder).constData(), W_OK) != 0) {
        error = QStringLiteral("Do složky pro zálohy %1 nelze zapisovat.").arg(archiveFolder);
        return Result::Failed;
    }
    if (Inside(archiveFolder, workFolder)) {
        error = QStringLiteral("Složka pro zálohy %1 leží v pracovní složce %2, která se po každé záloze maže; zvolte jinou.")
                    .arg(archiveFolder, workFolder);
        return Result::Failed;
    }
    const long nameMax = NameMax(archiveFolder);
    const qsizetype archiveName = QFile::encodeName(QFileInfo(sampleArchive).fileName()).size() + kClashSuffixRoom;
    const qsizetype dumpName = QFile::encodeName(nazev + QStringLiteral(".sql")).size();
    if (archiveName + kTemporaryNameRoom > nameMax || dumpName > NameMax(workFolder)) {
        error = QStringLiteral("Předpona souboru „%1“ je příliš dlouhá: název archivu i s dočasnou příponou musí mít nejvýše %2 bajtů.")
                    .arg(nazev)
                    .arg(nameMax);
        return Result::Failed;
    }

    const QString dumpSetting = Setting("dump");
    const QString program = ResolveDumpProgram(dumpSetting);
    if (program.isEmpty()) {
        error = QStringLiteral("Program pro výpis databáze „%1“ nebyl nalezen.").arg(dumpSetting);
        return Result::Failed;
    }

    const DumpSettings connection{Setting("host"), Setting("port"), Setting("user"), Setting("ps"), Setting("db")};
    const QString dumpFile = workFolder + nazev + QStringLiteral(".sql");
    RunResult run;
    if (!RunDump(program, connection, dumpFile, timeout, run, error))
        return Result::Failed;

    const QString token = RandomString(10, kTokenAlphabet);
    const QString tokenFile = workFolder + kTokenFile;
    CreatePrivateFile(tokenFile);
    SaveTextToFile(tokenFile, token);

    // The archive is named after the moment it is written, not when the dump began.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
    const QString archive = backpth + nazev + QLatin1Char('_') + stamp + QStringLiteral(".zip");
    // Temporary archives that killed runs of this name prefix left behind go first.
    RemoveStaleTempArchives(archiveFolder, QFileInfo(sampleArchive).fileName().chopped(kStampPattern.size() + 4));
    zp->SetZipFileName(archive);
    zp->SetAddOptions(TZipMaster19::AddEncrypt);
    zp->SetPassword(Setting("ArchivePasswordPrefix") + token.left(6));
    // The entries go over as they are, so a "<" in a path is just a character.
    const QList<TZipMaster19::FileSpec> files = {{tokenFile, true, QString()}, {dumpFile, false, QString()}};
    if (zp->Add(files) != 0) {
        error = zp->ErrMessage();
        reported = static_cast<bool>(zp->OnError);
        return Result::Failed;
    }
    // A clash in the same second may have moved the archive to a "_N" name.
    const QString written = zp->ZipFileName();

    // Read back from disk before it counts; only then may older archives go.
    // (A streaming writer can give the dump's size and CRC from its own counts.)
    const QString password = Setting("ArchivePasswordPrefix") + token.left(6);
    const FileFingerprint dumpPrint = keeping.Verify() ? FingerprintFile(dumpFile) : FileFingerprint{QFileInfo(dumpFile).size(), 0};
    if (OnArchiveWritten)
        OnArchiveWritten(written);
    error = keeping.Check(written, {QStringLiteral("__1p.txt"), token.toUtf8(), nazev + QStringLiteral(".sql"), password.toUtf8(),
                                    dumpPrint.size, dumpPrint.crc, QByteArrayLiteral("-- Dump completed")});
    if (!error.isEmpty())
        return Result::Failed;
    m_lastArchive = written;
    keeping.Prune(backpth + nazev, written, OnReport);
    if (OnReport)
        OnReport(BackupSummary(written, dumpPrint.size, QFileInfo(written).size(), runTimer.elapsed()));
    return Result::Success;
}

bool Tdata::RunDump(const QString& program, const DumpSettings& connection, const QString& dumpFile,
                    std::chrono::seconds timeout, RunResult& run, QString& error)
{
    // The password goes through a pipe the client inherits, never through a file.
    QString pipeError;
    const int optionFd = OptionFilePipe(DumpOptionFile(connection), pipeError);
    if (optionFd < 0) {
        error = QStringLiteral("Nelze předat heslo programu pro výpis databáze: %1").arg(pipeError);
        return false;
    }
    RunOptions options;
    options.stdoutFile = dumpFile;
    options.detach = true;
    options.dieWithUs = true; // a killed run leaves no dump being written
    options.processEvents = true;
    options.timeout = timeout;
    options.killOnTerminate = true; // a stopped run must not leave a dump being written
    options.passFd = optionFd;
    const bool started = RunAndWait(program, DumpArguments(connection), m_baseDir, options, &run);
    ::close(optionFd);
    if (!started) {
        error = QStringLiteral("Program pro výpis databáze nelze spustit: %1").arg(run.startError);
        return false;
    }
    if (!run.waited) {
        error = QStringLiteral("Záloha byla přerušena.");
        return false;
    }
    if (run.timedOut) {
        error = QStringLiteral("Výpis databáze nebyl dokončen v časovém limitu (%1 s) a byl zastaven.").arg(timeout.count());
        return false;
    }
    if (!run.waitError.isEmpty()) {
        error = QStringLiteral("Výpis databáze: %1 %2").arg(run.waitError, Trimmed(run.stdErr));
        return false;
    }
    if (!run.exited || run.exitCode != 0) {
        const QString how = run.exited ? QStringLiteral("kód %1").arg(run.exitCode) : QStringLiteral("signál %1").arg(run.signal);
        error = QStringLiteral("Výpis databáze se nezdařil (%1): %2").arg(how, Trimmed(run.stdErr));
        return false;
    }
    if (!DumpLooksComplete(dumpFile)) {
        error = QStringLiteral("Výpis databáze je neúplný: chybí jeho závěrečný řádek. %1").arg(Trimmed(run.stdErr));
        return false;
    }
    return true;
}
