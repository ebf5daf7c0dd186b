// `dumpero direct` under the faults a run meets in the field: each row is one fault, and
// each table checks the outcome that fault must have.
#include "support/BackupFixture.h"

#include "archive/ArchiveReaders.h"
#include "support/ArchiveRegex.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"
#include "support/WaitBounds.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace ArchiveReaders;

namespace {

// What a row does to the installation before the run.
enum class Prep {
    None,
    LockIsAFolder,           // ".Te.lock" is a folder
    LinkIntoWorkFolder,      // "<root>/link" leads to the work folder
    HostileUserOptionFile,   // HOME holds a .my.cnf with a wrong password and options that break the dump
    AngleBracketProgramDir,  // the program lives in "we<ird"
    WorkFolderIsMountPoint,  // ".Te" is a tmpfs mount point
    WorkFolderIsBindMount,   // ".Te" is a bind mount of a folder on the same file system
    PercentProgramDir,       // the program lives in "p%1q%2"
    SlowGoodFakeDump,        // the dump client is a script that takes 1.2 s
    ChattyFailingFakeDump,   // ... that writes 2 MB on standard error and fails
    EndlessFakeDump,         // ... that never ends
    GrandchildHoldsThePipe,  // ... that ends, leaving a child in a session of its own holding its output
    FloodingGoodFakeDump,    // ... that writes 50 MB of warnings, then a good dump
};

enum class ParentSetup { None, UmaskZero, IgnoreSigchld };

struct Row {
    const char* name;
    QMap<QString, QString> settings = {}; // "{app}" and "{root}" stand for the folders
    QStringList env = {};
    Prep prep = Prep::None;
    ParentSetup parent = ParentSetup::None;
    const char* cause = ""; // on standard error (failure tables)
};

std::ostream& operator<<(std::ostream& os, const Row& row)
{
    return os << row.name;
}

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

QString PidfdRefused()
{
    return QStringLiteral("DUMPERO_FAULT_PIDFD=1");
}

class RunFaultsTest : public BackupFixture {
protected:
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(AppFolder() + "/.Te").constData(), MNT_DETACH);
        if (!m_grandchildSleep.isEmpty()) {
            [[maybe_unused]] const int killed = std::system(("pkill -f 'sleep " + m_grandchildSleep + "'").constData());
        }
        BackupFixture::TearDown();
    }

    // Prepares the row's installation and runs it; the settings are the good ones with
    // the row's changes.
    ProcessResult RunRow(const Row& row)
    {
        if (row.prep == Prep::AngleBracketProgramDir)
            UseAppFolder(QStringLiteral("we<ird"));
        if (row.prep == Prep::PercentProgramDir)
            UseAppFolder(QStringLiteral("p%1q%2"));
        QStringList env = row.env;
        if (row.env.contains(PidfdRefused()))
            env = ShimEnv(row.env);
        switch (row.prep) {
        case Prep::LockIsAFolder:
            EXPECT_TRUE(QDir().mkpath(AppFolder() + "/.Te.lock"));
            break;
        case Prep::LinkIntoWorkFolder:
            EXPECT_TRUE(QFile::link(AppFolder() + "/.Te", Path("link")));
            break;
        case Prep::HostileUserOptionFile: {
            EXPECT_TRUE(QDir().mkpath(Path("home")));
            QFile cnf(Path("home/.my.cnf"));
            EXPECT_TRUE(cnf.open(QIODevice::WriteOnly));
            cnf.write("[client]\npassword=wrong\nuser=nobody\n[mysqldump]\nskip-comments\nno-data\n");
            cnf.close();
            env << "HOME=" + Path("home");
            break;
        }
        case Prep::WorkFolderIsMountPoint:
            EXPECT_TRUE(QDir().mkpath(AppFolder() + "/.Te"));
            if (::mount("tmpfs", QFile::encodeName(AppFolder() + "/.Te").constData(), "tmpfs", 0, "size=4m,mode=0755") != 0)
                return {-2, "no mount", {}};
            m_mounted = true;
            break;
        case Prep::WorkFolderIsBindMount:
            EXPECT_TRUE(QDir().mkpath(AppFolder() + "/.Te"));
            EXPECT_TRUE(QDir().mkpath(Path("bound")));
            if (::mount(QFile::encodeName(Path("bound")).constData(), QFile::encodeName(AppFolder() + "/.Te").constData(), nullptr,
                        MS_BIND, nullptr) != 0)
                return {-2, "no mount", {}};
            m_mounted = true;
            break;
        case Prep::GrandchildHoldsThePipe:
            m_grandchildSleep = "401." + QByteArray::number(QRandomGenerator::global()->bounded(100000, 999999));
            WriteFakeDump("fake-dump", "cat /dev/fd/3 >/dev/null\necho partial\nsetsid sleep " + m_grandchildSleep + " &\nexit 0\n");
            break;
        case Prep::FloodingGoodFakeDump:
            WriteFakeDump("fake-dump", "cat /dev/fd/3 >/dev/null\nhead -c 50000000 /dev/zero | tr '\\0' w >&2\n"
                                       "echo 'CREATE TABLE t (a INT);'\necho '-- Dump completed on 2026-12-15'\n");
            break;
        case Prep::SlowGoodFakeDump:
            WriteFakeDump("fake-dump", "cat /dev/fd/3 >/dev/null\nsleep 1.2\necho 'CREATE TABLE t (a INT);'\n"
                                       "echo '-- Dump completed on 2026-12-15'\n");
            break;
        case Prep::ChattyFailingFakeDump:
            WriteFakeDump("fake-dump", "head -c 2000000 /dev/zero | tr '\\0' 'e' >&2\necho ' chatty end' >&2\nexit 2\n");
            break;
        case Prep::EndlessFakeDump:
            m_sleepFor = "37." + QByteArray::number(QRandomGenerator::global()->bounded(100000, 999999));
            WriteFakeDump("fake-dump", "echo partial\nexec sleep " + m_sleepFor + "\n");
            break;
        default:
            break;
        }
        QMap<QString, QString> settings = GoodSettings();
        for (auto it = row.settings.cbegin(); it != row.settings.cend(); ++it) {
            QString value = it.value();
            settings[it.key()] = value.replace("{app}", AppFolder()).replace("{root}", Path());
        }
        SetConf(settings);
        m_setDat = ReadAll(AppFolder() + "/set.dat");
        std::function<void()> setup;
        if (row.parent == ParentSetup::UmaskZero)
            setup = [] { ::umask(0); };
        if (row.parent == ParentSetup::IgnoreSigchld)
            setup = [] { ::signal(SIGCHLD, SIG_IGN); };
        return RunDirect(env, setup);
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Nothing of the run is left: no work folder content, no dump, no temporary archive.
    void ExpectNothingLeft(const Row& row)
    {
        EXPECT_TRUE(FilesMatching({"*.sql", "*.part", "*.part.*", "*.zip.*.lock", "client.cnf", "__1p.txt"}).isEmpty())
            << row.name << ": " << FilesMatching({"*.sql", "*.part*", "*.zip.*.lock", "__1p.txt"}).join(' ').toStdString();
        if (row.prep == Prep::WorkFolderIsMountPoint || row.prep == Prep::WorkFolderIsBindMount) {
            EXPECT_TRUE(QDir(AppFolder() + "/.Te").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        } else {
            EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te")) << row.name;
        }
        EXPECT_EQ(ReadAll(AppFolder() + "/set.dat"), m_setDat) << row.name;
    }

    bool m_mounted = false;
    QByteArray m_grandchildSleep;
    QByteArray m_setDat;
    QByteArray m_sleepFor;
};

// Faults that must stop the run before the dump starts, with exit 1 and the cause.
class RefusedBeforeTheDump : public RunFaultsTest, public testing::WithParamInterface<Row> {};

TEST_P(RefusedBeforeTheDump, ExitsOneWithTheCauseAndNeverDumps)
{
    const Row& row = GetParam();
    Row run = row;
    run.settings.insert("dump", "fake-dump");
    WriteFakeDump("fake-dump", "touch \"$(dirname \"$0\")/../dump-ran\"\necho '-- Dump completed'\n");
    const ProcessResult result = RunRow(run);
    EXPECT_EQ(result.exitCode, 1) << result.stdErr.toStdString();
    EXPECT_TRUE(result.stdErr.contains(row.cause)) << result.stdErr.toStdString();
    EXPECT_FALSE(result.stdErr.contains("Jiná záloha"));
    EXPECT_FALSE(QFileInfo::exists(Path("dump-ran"))) << "the dump ran before the refusal";
    EXPECT_TRUE(Archives().isEmpty());
    EXPECT_TRUE(FilesMatching({"*.zip"}).isEmpty());
    ExpectNothingLeft(row);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedBeforeTheDump,
    testing::Values(
        Row{"BackupFolderIsTheWorkFolderRelative", {{"backpth", "app/.Te/"}}, {}, Prep::None, ParentSetup::None, "pracovní složce"},
        Row{"BackupFolderIsTheWorkFolderAbsolute", {{"backpth", "{app}/.Te/"}}, {}, Prep::None, ParentSetup::None, "pracovní složce"},
        Row{"BackupFolderLinksIntoTheWorkFolder", {{"backpth", "{root}/link/"}}, {}, Prep::LinkIntoWorkFolder, ParentSetup::None, "pracovní složce"},
        Row{"PrefixTooLongForTheFileSystem", {{"nazev", QString(220, 'n')}}, {}, Prep::None, ParentSetup::None, "příliš dlouhá"},
        Row{"TimeoutThatIsNoNumber", {}, {"DUMPERO_DUMP_TIMEOUT=10min"}, Prep::None, ParentSetup::None, "DUMPERO_DUMP_TIMEOUT"},
        Row{"LockFileIsAFolder", {}, {}, Prep::LockIsAFolder, ParentSetup::None, ".Te.lock"}),
    RowName);

// Faults a run must shrug off: exit 0 and an archive that restores, nothing left behind.
class SucceedsDespite : public RunFaultsTest, public testing::WithParamInterface<Row> {};

TEST_P(SucceedsDespite, MakesAPrivateArchiveThatRestores)
{
    const Row& row = GetParam();
    const ProcessResult result = RunRow(row);
    if (result.exitCode == -2)
        GTEST_SKIP() << "this machine does not let the tests mount a tmpfs";
    ASSERT_EQ(result.exitCode, 0) << result.stdErr.toStdString();
    const QStringList archives = Archives();
    ASSERT_EQ(archives.size(), 1);
    const QString nazev = row.settings.value("nazev", "shop");
    EXPECT_TRUE(archives[0].startsWith(nazev + "_")) << archives[0].toStdString();
    const QString archive = BackupFolder() + archives[0];
    EXPECT_EQ(FileMode(archive), 0600u);
    // The summary names the archive as it is, whatever characters its name holds.
    EXPECT_TRUE(QString::fromLocal8Bit(result.stdOut).startsWith(QString::fromUtf8("záloha ") + QFileInfo(archive).absoluteFilePath() + ": "))
        << result.stdOut.toStdString();
    EXPECT_EQ(Entries(archive), QStringList({"__1p.txt", nazev + ".sql"}));
    QByteArray token, dump;
    ASSERT_TRUE(Extract(Reader::InfoZip, archive, "__1p.txt", QString(), token));
    ASSERT_TRUE(Extract(Reader::InfoZip, archive, nazev + ".sql", "q3x7k" + QString::fromLatin1(token.left(6)), dump));
    if (!row.settings.contains("dump")) {
        const QString restored = Restore(dump);
        QMap<QString, QString> original = Checksums(m_database);
        original.remove("newver");
        EXPECT_EQ(Checksums(restored), original);
    }
    ExpectNothingLeft(row);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SucceedsDespite,
    testing::Values(
        Row{"UserOptionFileWithWrongPasswordAndOptions", {}, {}, Prep::HostileUserOptionFile},
        Row{"UmaskZero", {}, {}, Prep::None, ParentSetup::UmaskZero},
        Row{"ParentIgnoresSigchld", {}, {}, Prep::None, ParentSetup::IgnoreSigchld},
        Row{"StaleDisplay", {}, {"DISPLAY=:97"}},
        Row{"AngleBracketInPrefix", {{"nazev", "a<b"}}},
        Row{"AngleBracketInProgramFolder", {}, {}, Prep::AngleBracketProgramDir},
        Row{"PidfdOpenRefused", {}, {PidfdRefused()}},
        Row{"WorkFolderIsAMountPoint", {}, {}, Prep::WorkFolderIsMountPoint},
        Row{"WorkFolderIsABindMount", {}, {}, Prep::WorkFolderIsBindMount},
        Row{"PercentInPrefix", {{"nazev", "db%1x"}}},
        Row{"PercentTwoInPrefix", {{"nazev", "a%2Fb"}}},
        Row{"PercentInProgramFolder", {}, {}, Prep::PercentProgramDir},
        // Warnings are read as fast as they come: at the old pace this one would not
        // get through its 20 s.
        Row{"FiftyMegabytesOfWarnings", {{"dump", "fake-dump"}}, {"DUMPERO_DUMP_TIMEOUT=20"}, Prep::FloodingGoodFakeDump},
        Row{"TimeoutBeyondThirtyTwoBitMilliseconds", {{"dump", "fake-dump"}}, {"DUMPERO_DUMP_TIMEOUT=4294968"}, Prep::SlowGoodFakeDump},
        Row{"TimeoutAtTheSixtyFourBitMaximum", {{"dump", "fake-dump"}}, {"DUMPERO_DUMP_TIMEOUT=9223372036854775807"}, Prep::SlowGoodFakeDump},
        Row{"TimeoutBeyondSixtyFourBits", {{"dump", "fake-dump"}}, {"DUMPERO_DUMP_TIMEOUT=99999999999999999999"}, Prep::SlowGoodFakeDump}),
    RowName);

// Faults that must fail the run loudly once the dump has started: exit 1, the cause on
// standard error, no archive, nothing left behind, no dump client still running.
class FailsLoudly : public RunFaultsTest, public testing::WithParamInterface<Row> {};

TEST_P(FailsLoudly, ExitsOneWithTheCauseAndLeavesNothing)
{
    const Row& row = GetParam();
    const ProcessResult result = RunRow(row);
    EXPECT_EQ(result.exitCode, 1) << result.stdErr.toStdString();
    EXPECT_TRUE(result.stdErr.contains(row.cause)) << result.stdErr.left(3000).toStdString();
    EXPECT_FALSE(result.stdErr.contains(kPassword.toUtf8()));
    EXPECT_TRUE(Archives().isEmpty());
    ExpectNothingLeft(row);
    if (!m_sleepFor.isEmpty()) {
        EXPECT_TRUE(NoProcessWith(QByteArray("sleep\0", 6) + m_sleepFor));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailsLoudly,
    testing::Values(
        Row{"ParentIgnoresSigchldAndTheDumpFails", {{"ps", "wrong"}}, {}, Prep::None, ParentSetup::IgnoreSigchld, "1045"},
        Row{"PidfdOpenRefusedAndAChattyClientFails", {{"dump", "fake-dump"}}, {PidfdRefused()}, Prep::ChattyFailingFakeDump, ParentSetup::None, "kód 2"},
        Row{"PidfdOpenRefusedAndTheTimeLimitPasses", {{"dump", "fake-dump"}}, {PidfdRefused(), "DUMPERO_DUMP_TIMEOUT=1"}, Prep::EndlessFakeDump, ParentSetup::None, "časovém limitu"},
        Row{"TimeLimitOfZeroMeansOneSecond", {{"dump", "fake-dump"}}, {"DUMPERO_DUMP_TIMEOUT=0"}, Prep::EndlessFakeDump, ParentSetup::None, "(1 s)"},
        // The grandchild sleeps 400 s: without the limit the run would outlast the test's wait.
        Row{"AGrandchildHoldsTheDumpPipe", {{"dump", "fake-dump"}}, {"DUMPERO_DUMP_TIMEOUT=2"}, Prep::GrandchildHoldsThePipe, ParentSetup::None, "časovém limitu"}),
    RowName);

// Stopping signals during the dump: the dump client goes with the run, and nothing of
// it stays behind (SIGKILL leaves the work folder to the next run, which clears it).
class StoppedDuringTheDump : public RunFaultsTest, public testing::WithParamInterface<int> {};

TEST_P(StoppedDuringTheDump, TheDumpClientGoesToo)
{
    const int signal = GetParam();
    const QByteArray sleepFor = "39." + QByteArray::number(QRandomGenerator::global()->bounded(100000, 999999));
    QMap<QString, QString> settings = UseFakeDump("slow-dump", "echo 'INSERT INTO t VALUES (1);'\n: > dump-started\nexec sleep " + sleepFor + "\n");

    QProcess p;
    StartDirect(p);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(AppFolder() + "/dump-started"); }, 20000));
    EXPECT_EQ(FileMode(AppFolder() + "/.Te"), 0700u); // the token's folder is private
    ::kill(static_cast<pid_t>(p.processId()), signal); // SIGTERM: as systemd stops a unit
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_TRUE(NoProcessWith(QByteArray("sleep\0", 6) + sleepFor)) << "the dump client outlived the run";
    if (signal == SIGKILL) {
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        settings["dump"] = "mysqldump";
        SetConf(settings);
        const ProcessResult next = RunDirect();
        EXPECT_EQ(next.exitCode, 0) << next.stdErr.toStdString();
        EXPECT_EQ(Archives().size(), 1);
    } else {
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(p.readAllStandardError().contains("přerušena"));
        EXPECT_TRUE(Archives().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
    EXPECT_TRUE(FilesMatching({"*.sql", "*.part*"}).isEmpty());
}

// SIGQUIT (Ctrl-\ on a terminal) stops a run as SIGTERM does, never with a core.
INSTANTIATE_TEST_SUITE_P(Signals, StoppedDuringTheDump, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A program of the program folder started in `folder` with core dumps allowed (no core
// size limit, soft or hard, as `ulimit -c unlimited` as root leaves it), as the user
// nobody when the tests run as root (as the tests' own user otherwise): a process of
// another user than root, so that /proc/PID shows whether it is dumpable. Its standard
// input is a pipe held open, so a program reading it waits; its standard error goes to
// `errFile`.
class CoresAllowed {
public:
    CoresAllowed(const QString& program, const QStringList& args, const QString& folder, const QString& errFile)
    {
        std::vector<QByteArray> argStore{QFile::encodeName(program)};
        for (const QString& arg : args)
            argStore.push_back(arg.toLocal8Bit());
        std::vector<QByteArray> envStore;
        for (char** e = environ; *e; ++e) {
            const QByteArray entry(*e);
            const QByteArray name = entry.left(entry.indexOf('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "DUMPERO_HOME" &&
                name != "XDG_RUNTIME_DIR" && name != "HOME")
                envStore.push_back(entry);
        }
        envStore.push_back("HOME=" + QFile::encodeName(folder));
        std::vector<char*> argv, envp;
        for (QByteArray& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (QByteArray& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray dir = QFile::encodeName(folder);
        const int err = ::open(QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int in[2];
        if (err < 0 || ::pipe2(in, O_CLOEXEC) != 0)
            return;
        const bool root = ::geteuid() == 0;
        m_pid = ::fork();
        if (m_pid == 0) {
            struct rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) {
                ::getrlimit(RLIMIT_CORE, &unlimited);
                unlimited.rlim_cur = unlimited.rlim_max;
                ::setrlimit(RLIMIT_CORE, &unlimited);
            }
            if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(126);
            if (::chdir(dir.constData()) != 0 || ::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(err, STDOUT_FILENO) < 0 ||
                ::dup2(err, STDERR_FILENO) < 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(err);
        m_in = in[1];
    }
    ~CoresAllowed()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
        if (m_in >= 0)
            ::close(m_in);
    }
    CoresAllowed(const CoresAllowed&) = delete;
    CoresAllowed& operator=(const CoresAllowed&) = delete;

    static constexpr uid_t kNobody = 65534;
    // The user the program runs as.
    static uid_t User() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

    pid_t Pid() const { return m_pid; }
    // Waits up to `ms` for the end; its wait status in `status`.
    bool Ended(int ms, int& status)
    {
        const bool ended = QTest::qWaitFor([&] { return m_ended || (m_ended = ::waitpid(m_pid, &m_status, WNOHANG) == m_pid); }, ms);
        status = m_status;
        return ended;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_status = 0;
    bool m_ended = false;
};

// A line of /proc/PID/status or /proc/PID/limits that starts with `name`, or empty.
QByteArray ProcLine(pid_t pid, const char* file, const QByteArray& name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.simplified();
    return {};
}

// True when the signal is caught, by /proc/PID/status: its handler is in place.
bool Catches(pid_t pid, int signal)
{
    const QByteArray mask = ProcLine(pid, "status", "SigCgt:").mid(7).trimmed();
    return !mask.isEmpty() && (mask.toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
}

// The processes whose parent is `pid`.
QList<pid_t> ChildrenOf(pid_t pid)
{
    QList<pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == pid)
            children << entry.toInt();
    }
    return children;
}

// Where the kernel writes the core of a process working in `folder` (by its core
// pattern) and how the file's name starts; no folder where a program takes the cores
// (a pattern starting with "|"), which the tests cannot see.
struct CoreTarget {
    QString folder;
    QString namePrefix;
};
CoreTarget CoreTargetFor(const QString& folder)
{
    QFile file(QStringLiteral("/proc/sys/kernel/core_pattern"));
    QString pattern = file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().trimmed()) : QStringLiteral("core");
    if (pattern.startsWith(QLatin1Char('|')))
        return {};
    if (pattern.isEmpty())
        pattern = QStringLiteral("core");
    const QFileInfo where(QDir(folder).absoluteFilePath(pattern));
    return {where.absolutePath(), where.fileName().section(QLatin1Char('%'), 0, 0)};
}
QStringList CoresIn(const CoreTarget& target)
{
    if (target.folder.isEmpty())
        return {};
    return QDir(target.folder).entryList({target.namePrefix + "*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Gives every file below `folder` (and the folder) to `uid`.
void GiveTo(const QString& folder, uid_t uid)
{
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid, uid), 0);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), uid, uid), 0) << it.filePath().toStdString();
}

// Each program in the middle of its work, with core dumps allowed: it is not dumpable,
// its core size limit (and that of the dump client it started) is 0, and SIGQUIT ends it
// as SIGTERM would, without a core.
struct CoreRow {
    const char* name;
    const char* program;
    QStringList args;
    bool midDump; // dumpero direct, its real dump client held by a table lock
};
void PrintTo(const CoreRow& row, std::ostream* os) { *os << row.name; }

class KeptOutOfCores : public RunFaultsTest, public testing::WithParamInterface<CoreRow> {};

TEST_P(KeptOutOfCores, NotDumpableNoCoreLimitAndSigquitStopsAsSigterm)
{
    const CoreRow& row = GetParam();
    SetConf(GoodSettings());
    const QByteArray setDat = ReadAll(AppFolder() + "/set.dat");
    if (CoresAllowed::User() != ::geteuid()) {
        for (QDir up(Path()); up.cdUp() && !up.isRoot();)
            if (!(QFileInfo(up.path()).permissions() & QFile::ExeOther))
                GTEST_SKIP() << up.path().toStdString() << " is closed to other users";
        GiveTo(Path(), CoresAllowed::User());
    }
    const CoreTarget cores = CoreTargetFor(Path());
    const QStringList coresBefore = CoresIn(cores);

    // The dump gets past its first table and waits for the lock of the next.
    struct Lock {
        QSqlDatabase db;
        ~Lock()
        {
            if (db.isOpen())
                QSqlQuery(db).exec(QStringLiteral("UNLOCK TABLES"));
            db.close();
        }
    } lock;
    if (row.midDump) {
        lock.db = TestMariaDb::Connect(QStringLiteral("core-lock"), m_database);
        ASSERT_TRUE(QSqlQuery(lock.db).exec(QStringLiteral("LOCK TABLES customers WRITE")));
    }

    const QString errFile = Path("program-err");
    CoresAllowed program(AppFolder() + "/" + row.program, row.args, Path(), errFile);
    ASSERT_GT(program.Pid(), 0);
    const pid_t pid = program.Pid();
    if (row.midDump) {
        QSqlDatabase watch = TestMariaDb::Connect(QStringLiteral("core-watch"), QString());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QSqlQuery q(watch);
            return q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1' AND "
                                         "STATE LIKE '%metadata lock%'").arg(m_user)) && q.next() && q.value(0).toInt() > 0;
        }, ScaledWait(60000))) << "the dump never reached the locked table: " << ReadAll(errFile).toStdString();
    }
    // Past its start: SIGQUIT has its handler.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Catches(pid, SIGQUIT); }, ScaledWait(10000)))
        << "SIGQUIT is not caught: " << ProcLine(pid, "status", "SigCgt:").toStdString();

    // Not dumpable: the files of /proc/PID belong to root, not to the process's user.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QStringLiteral("/proc/%1/status").arg(pid)).constData(), &st), 0);
    EXPECT_TRUE(ProcLine(pid, "status", "Uid:").startsWith("Uid: " + QByteArray::number(CoresAllowed::User()) + " "));
    EXPECT_EQ(st.st_uid, 0u) << "dumpable: /proc/PID/status belongs to its user";
    EXPECT_EQ(ProcLine(pid, "limits", "Max core file size").toStdString(), "Max core file size 0 0 bytes");
    if (row.midDump) {
        const QList<pid_t> children = ChildrenOf(pid);
        ASSERT_EQ(children.size(), 1);
        EXPECT_EQ(ProcLine(children[0], "limits", "Max core file size").toStdString(), "Max core file size 0 0 bytes") << "the dump client";
    }

    ::kill(pid, SIGQUIT);
    int status = 0;
    ASSERT_TRUE(program.Ended(ScaledWait(30000), status));
    const QByteArray err = ReadAll(errFile);
    if (row.midDump) {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("přerušena")) << err.toStdString();
        EXPECT_TRUE(Archives().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
        EXPECT_TRUE(FilesMatching({"*.sql", "*.part*"}).isEmpty());
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << err.toStdString();
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
    EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "a core was written";
    EXPECT_EQ(CoresIn(cores), coresBefore) << "a core file in " << cores.folder.toStdString();
    EXPECT_EQ(ReadAll(AppFolder() + "/set.dat"), setDat);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, KeptOutOfCores,
    testing::Values(CoreRow{"DumperoMidDump", "dumpero", {"direct"}, true},
                    CoreRow{"SetconfReadingItsInput", "dumpero-setconf", {}, false},
                    CoreRow{"ExtractReadingThePrefix", "dumpero-extract", {"--prefix-file", "-", "shop.zip"}, false}),
    [](const testing::TestParamInfo<CoreRow>& info) { return std::string(info.param.name); });

// What the programs a run starts are given and what they leave: the dump client and the
// notify command get none of the secrets of the run's environment, and nothing the
// notify command started outlives the run, also when the run is stopped while it hangs.
// In the scripts, "{root}" stands for the test's folder and "{n}" for a number of this
// run, which makes the command lines of its sleeps its own.
struct ChildRow {
    const char* name;
    QByteArray dumpWrapper;           // runs before the real mysqldump; empty: mysqldump itself
    QByteArray notify;                // the notify script (notify_always=1)
    QStringList env = {};
    bool stopInNotify = false;        // SIGTERM once the notify has written {root}/notify-started
    QList<QByteArray> gone = {};      // what each must no longer run after the run: "sleep 305.{n}"
    QStringList environments = {};    // files in {root} holding a child's environment
};
void PrintTo(const ChildRow& row, std::ostream* os) { *os << row.name; }

const QStringList kRunSecrets = {"MYSQL_PWD=sekret-mysql-pwd-4417", "AWS_SECRET_ACCESS_KEY=sekret-aws-key-4417",
                                 "AWS_ACCESS_KEY_ID=AKIASEKRET4417", "DUMPERO_DATAFILE_KEY=sekret-datafile-key-4417",
                                 "DUMPERO_ARCHIVE_PREFIX=sekret-prefix-4417"};
const QStringList kNotifyVariables = {"DUMPERO_OUTCOME", "DUMPERO_EXIT_CODE", "DUMPERO_MESSAGE",
                                      "DUMPERO_ARCHIVE", "DUMPERO_NAZEV", "DUMPERO_HOST"};

class ChildrenOfTheRun : public RunFaultsTest, public testing::WithParamInterface<ChildRow> {
protected:
    void TearDown() override
    {
        // A process a failing row left behind is ended by its pid.
        for (const QByteArray& marker : m_markers)
            for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
                    ::kill(pid.toInt(), SIGKILL);
            }
        RunFaultsTest::TearDown();
    }
    QByteArray Filled(QByteArray text) const
    {
        return text.replace("{root}", QFile::encodeName(Path())).replace("{n}", m_n);
    }
    const QByteArray m_n = QByteArray::number(QRandomGenerator::global()->bounded(100000, 999999));
    QList<QByteArray> m_markers;
};

TEST_P(ChildrenOfTheRun, GetNoSecretAndLeaveNothingRunning)
{
    const ChildRow& row = GetParam();
    for (const QByteArray& gone : row.gone)
        m_markers << Filled(gone).replace(' ', '\0');
    QMap<QString, QString> settings = GoodSettings();
    if (!row.dumpWrapper.isEmpty()) {
        WriteFakeDump("dump-wrapper", Filled(row.dumpWrapper) + "exec mysqldump \"$@\"\n");
        settings["dump"] = "dump-wrapper";
    }
    WriteFakeDump("notify", Filled(row.notify));
    settings["notify"] = AppFolder() + "/notify";
    settings["notify_always"] = "1";
    // Written with the run's own environment: DUMPERO_DATAFILE_KEY scrambles set.dat.
    QByteArray lines;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        lines += (it.key() + "=" + it.value() + "\n").toUtf8();
    const ProcessResult setconf = RunProgram("dumpero-setconf", {}, lines, row.env);
    ASSERT_EQ(setconf.exitCode, 0) << setconf.stdErr.toStdString();

    QProcess p;
    StartDirect(p, row.env);
    ASSERT_TRUE(p.waitForStarted());
    if (row.stopInNotify) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Path("notify-started")); }, ScaledWait(60000)))
            << p.readAllStandardError().toStdString();
        ::kill(pid_t(p.processId()), SIGTERM);
    }
    // A stopped run ends within its stop's time, however long the notify may take.
    ASSERT_TRUE(p.waitForFinished(ScaledWait(row.stopInNotify ? 30000 : 120000))) << "the run did not end";
    const QByteArray err = Undated(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    if (!row.stopInNotify) {
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(Archives().size(), 1) << "a real backup ran";
    }
    if (row.stopInNotify) {
        EXPECT_TRUE(err.contains("od přerušení zálohy a byl zastaven")) << err.toStdString();
    }
    for (const QByteArray& marker : m_markers)
        EXPECT_TRUE(NoProcessWith(marker)) << QByteArray(marker).replace('\0', ' ').toStdString() << " outlived the run";

    for (const QString& name : row.environments) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray environment = file.readAll();
        for (const QString& secret : kRunSecrets) {
            EXPECT_FALSE(environment.contains(secret.section('=', 0, 0).toUtf8() + "=")) << name.toStdString() << ": " << secret.toStdString();
            EXPECT_FALSE(environment.contains(secret.section('=', 1).toUtf8())) << name.toStdString() << ": " << secret.toStdString();
        }
        for (const QByteArray& line : environment.split('\n'))
            if (line.startsWith("DUMPERO_")) {
                EXPECT_TRUE(name.startsWith("notify") && kNotifyVariables.contains(QString::fromUtf8(line.left(line.indexOf('=')))))
                    << name.toStdString() << ": " << line.toStdString();
            }
        EXPECT_TRUE(environment.contains("\nTZ=Europe/Prague\n") || environment.startsWith("TZ=Europe/Prague\n")) << name.toStdString();
        EXPECT_TRUE(environment.contains("PATH=")) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildrenOfTheRun,
    testing::Values(
        ChildRow{"TheDumpClientAndTheNotifyGetNoSecret", "env > '{root}/dump-env'\n", "env > '{root}/notify-env'\n",
                 kRunSecrets + QStringList{"TZ=Europe/Prague"}, false, {}, {"dump-env", "notify-env"}},
        ChildRow{"WhatTheNotifyLeftRunningGoesWithIt", {}, "sleep 305.{n} &\nexit 0\n",
                 {}, false, {"sleep 305.{n}"}},
        ChildRow{"ANotifyPastItsLimitTakesItsChildrenAlong", {}, "sleep 306.{n} &\nexec sleep 307.{n}\n",
                 {"DUMPERO_NOTIFY_TIMEOUT=1"}, false, {"sleep 306.{n}", "sleep 307.{n}"}},
        ChildRow{"AStopDuringAHangingNotifyEndsTheRunInTime", {}, "sleep 308.{n} &\n: > '{root}/notify-started'\nexec sleep 309.{n}\n",
                 {"DUMPERO_NOTIFY_TIMEOUT=3600"}, true, {"sleep 308.{n}", "sleep 309.{n}"}}),
    [](const testing::TestParamInfo<ChildRow>& info) { return std::string(info.param.name); });

class RunOutcomeTest : public RunFaultsTest {};

TEST_F(RunOutcomeTest, AWorkFolderThatCannotBeRemovedFailsTheRunThoughTheArchiveIsWritten)
{
    SetConf(GoodSettings());
    const ProcessResult run = RunDirect(ShimEnv({"DUMPERO_FAULT_MATCH=__1p.txt", "DUMPERO_FAULT_CALL=unlink"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains("nelze odstranit")) << run.stdErr.toStdString();
    ASSERT_EQ(Archives().size(), 1);
    EXPECT_TRUE(run.stdErr.contains(Archives()[0].toUtf8())) << "the message names the archive that was written";
    EXPECT_TRUE(run.stdOut.startsWith("záloha selhala") && run.stdOut.count('\n') == 1) << "one summary line: " << run.stdOut.toStdString();
    EXPECT_TRUE(QFileInfo::exists(AppFolder() + "/.Te/__1p.txt"));
    // The next run clears what this one could not.
    const ProcessResult next = RunDirect();
    EXPECT_EQ(next.exitCode, 0) << next.stdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
}

TEST_F(RunOutcomeTest, UnderUmaskZeroEveryFileOfTheRunIsPrivate)
{
    // The dump client runs in the program folder and notes what it finds there.
    UseFakeDump("fake-dump", "stat -c '%n %a' .Te .Te/__1p.txt .Te.lock > ../modes\n"
                             "echo 'CREATE TABLE t (a INT);'\necho '-- Dump completed'\n");
    const ProcessResult run = RunDirect({}, [] { ::umask(0); });
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    QFile modes(Path("modes"));
    ASSERT_TRUE(modes.open(QIODevice::ReadOnly));
    EXPECT_EQ(modes.readAll(), QByteArray(".Te 700\n.Te/__1p.txt 600\n.Te.lock 600\n"));
    ASSERT_EQ(Archives().size(), 1);
    EXPECT_EQ(FileMode(BackupFolder() + Archives()[0]), 0600u);
    EXPECT_EQ(FileMode(AppFolder() + "/.Te.lock"), 0600u);
}

TEST_F(RunOutcomeTest, TheArchiveIsNamedWhenItsWriteStartsAfterTheTokenFile)
{
    // The dump flows into the archive as it is made, so the archive step begins with
    // the dump; the token file is written before either.
    UseFakeDump("fake-dump", "test -s .Te/__1p.txt && echo token-first > ../order\n"
                             "sleep 3\necho 'CREATE TABLE t (a INT);'\necho '-- Dump completed'\n");
    QDateTime started = QDateTime::currentDateTime();
    started.setTime(QTime(started.time().hour(), started.time().minute(), started.time().second()));
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    QFile order(Path("order"));
    ASSERT_TRUE(order.open(QIODevice::ReadOnly));
    EXPECT_EQ(order.readAll(), "token-first\n");
    ASSERT_EQ(Archives().size(), 1);
    const QString stamp = Archives()[0].mid(5, 12);
    const QDateTime named = QDateTime::fromString("20" + stamp, "yyyyMMddHHmmss");
    ASSERT_TRUE(named.isValid()) << stamp.toStdString();
    EXPECT_GE(started.secsTo(named), 0);
    EXPECT_LT(started.secsTo(named), 3) << "named when the dump started, not when it ended";
    // The dump entry carries the same moment (zip times have a 2-second grain).
    QProcess python;
    python.start("python3", {"-c", "import sys, zipfile; print('%04d%02d%02d%02d%02d%02d' % "
                                   "zipfile.ZipFile(sys.argv[1]).getinfo('shop.sql').date_time)",
                             BackupFolder() + Archives()[0]});
    ASSERT_TRUE(python.waitForFinished(20000));
    const QDateTime entryTime = QDateTime::fromString(QString::fromLatin1(python.readAllStandardOutput().trimmed()), "yyyyMMddHHmmss");
    ASSERT_TRUE(entryTime.isValid());
    EXPECT_LE(std::abs(entryTime.secsTo(named)), 2);
}

TEST_F(RunOutcomeTest, ANameTakenWhileTheDumpRanGetsTheNextNumber)
{
    // The dump client itself takes the names of the next few seconds, as a second
    // installation writing the same folder and prefix would.
    UseFakeDump("fake-dump", "for s in 0 1 2 3 4; do printf other > \"" + BackupFolder().toUtf8() +
                                 "shop_$(date -d \"+$s sec\" +%y%m%d%H%M%S).zip\"; done\n"
                                 "echo 'CREATE TABLE t (a INT);'\necho '-- Dump completed'\n");
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    QStringList ours;
    for (const QString& name : Archives()) {
        QFile f(BackupFolder() + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (f.readAll() != "other")
            ours << name;
    }
    ASSERT_EQ(ours.size(), 1);
    EXPECT_TRUE(ArchiveRegex("shop", 2).match(ours[0]).hasMatch()) << ours[0].toStdString();
    EXPECT_EQ(Archives().size(), 6);
}

TEST_F(RunOutcomeTest, KilledArchiveWritesOfThisPrefixGoUnlessTheirWriterLives)
{
    const auto touch = [&](const QString& name) {
        QFile f(BackupFolder() + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    };
    // A killed write: its lock is free (or gone).
    touch(".shop_261215010101.zip.0123abcd.part");
    touch(".shop_261215010101.zip.0123abcd.lock");
    touch(".shop_261215010102.zip.4567cdef.part.Ab12Cd");
    // A write in progress: its lock is held.
    touch(".shop_261215010103.zip.89abcdef.part");
    touch(".shop_261215010103.zip.89abcdef.lock");
    const int held = ::open(QFile::encodeName(BackupFolder() + ".shop_261215010103.zip.89abcdef.lock").constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Another prefix's leftover, and a file that only looks similar.
    touch(".other_261215010101.zip.0123abcd.part");
    touch("shop-notes.part");

    SetConf(GoodSettings());
    const ProcessResult run = RunDirect();
    ::close(held);
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    QStringList left = Archives();
    left.removeIf([](const QString& name) { return ArchiveRegex("shop").match(name).hasMatch(); });
    EXPECT_EQ(left, QStringList({".other_261215010101.zip.0123abcd.part", ".shop_261215010103.zip.89abcdef.lock",
                                 ".shop_261215010103.zip.89abcdef.part", "shop-notes.part"}));
}

} // namespace

namespace {

// The privileges of the dump user: a complete dump holds every object kind, and a
// missing privilege fails the run, except where the dump client itself stays silent.
struct PrivilegeRow {
    const char* name;
    const char* grants;   // on the database
    bool procGrant;       // SELECT on mysql.proc (routine bodies)
    int exitCode;
    const char* missing;  // object kind the archive silently lacks, if any
};

class Privileges : public BackupFixture, public testing::WithParamInterface<PrivilegeRow> {};

TEST_P(Privileges, ACompleteDumpOrALoudFailure)
{
    const PrivilegeRow& row = GetParam();
    const QString db = m_database;
    TestMariaDb::Exec("CREATE TRIGGER bump BEFORE INSERT ON customers FOR EACH ROW SET NEW.note = 'trigger'", db);
    TestMariaDb::Exec("CREATE PROCEDURE answer() SELECT 42", db);
    TestMariaDb::Exec("CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM newver", db);
    TestMariaDb::Exec("CREATE VIEW named AS SELECT name FROM customers", db);
    TestMariaDb::Exec(QStringLiteral("REVOKE ALL PRIVILEGES ON `%1`.* FROM '%2'@'%'").arg(db, m_user));
    TestMariaDb::Exec(QStringLiteral("GRANT %1 ON `%2`.* TO '%3'@'%'").arg(row.grants, db, m_user));
    if (row.procGrant)
        TestMariaDb::Exec(QStringLiteral("GRANT SELECT ON mysql.proc TO '%1'@'%'").arg(m_user));
    SetConf(GoodSettings());
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, row.exitCode) << run.stdErr.toStdString();
    if (row.exitCode != 0) {
        EXPECT_TRUE(run.stdErr.contains("denied")) << run.stdErr.toStdString();
        EXPECT_TRUE(Archives().isEmpty());
        return;
    }
    ASSERT_EQ(Archives().size(), 1);
    const QString archive = BackupFolder() + Archives()[0];
    QByteArray token, dump;
    ASSERT_TRUE(Extract(Reader::InfoZip, archive, "__1p.txt", QString(), token));
    ASSERT_TRUE(Extract(Reader::InfoZip, archive, "shop.sql", "q3x7k" + QString::fromLatin1(token.left(6)), dump));
    const struct {
        const char* kind;
        QByteArray text;
    } objects[] = {{"trigger", "TRIGGER bump"}, {"procedure", "PROCEDURE `answer`"}, {"event", "EVENT `nightly`"},
                   {"view", "VIEW `named`"}};
    for (const auto& object : objects) {
        const bool expected = QByteArray(object.kind) != row.missing;
        EXPECT_EQ(dump.contains(object.text), expected) << object.kind;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grants, Privileges,
    testing::Values(PrivilegeRow{"AllThatAreNeeded", "SELECT, SHOW VIEW, TRIGGER, EVENT", true, 0, ""},
                    PrivilegeRow{"WithoutSelect", "SHOW VIEW, TRIGGER, EVENT", true, 1, ""},
                    PrivilegeRow{"WithoutShowView", "SELECT, TRIGGER, EVENT", true, 1, ""},
                    PrivilegeRow{"WithoutEvent", "SELECT, SHOW VIEW, TRIGGER", true, 1, ""},
                    // The dump client says nothing about these: the README warns.
                    PrivilegeRow{"WithoutTriggerTheClientIsSilent", "SELECT, SHOW VIEW, EVENT", true, 0, "trigger"},
                    PrivilegeRow{"WithoutRoutineBodiesTheClientIsSilent", "SELECT, SHOW VIEW, TRIGGER, EVENT", false, 0, "procedure"}),
    [](const testing::TestParamInfo<PrivilegeRow>& info) { return std::string(info.param.name); });

} // namespace
