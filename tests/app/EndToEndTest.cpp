// `dumpero direct` against the real server: archives that restore, failures that say so.
#include "support/BackupFixture.h"
#include "support/Processes.h"

#include "archive/ArchiveReaders.h"
#include "support/ArchiveRegex.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace ArchiveReaders;

namespace {

// The characters a token may be made of; the first test checks each byte of the token against it.
const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890./*,+-:\"[]!?<>@#$%&()^~=\\");

class EndToEndTest : public BackupFixture {};

// Follows one backup from the command to a restored database: output format, archive name,
// entries, token, decryption by each reader, and finally table checksums.
TEST_F(EndToEndTest, DirectRunMakesAnArchiveThatRestores)
{
    SetConf(GoodSettings());
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    // Equality, not a search, so one unexpected extra warning fails the test.
    EXPECT_EQ(run.stdErr, DefaultPrefixWarning());
    // Every line of an unattended run starts with the local time and its offset.
    bool errDated = false, outDated = false;
    Undated(run.rawStdErr, &errDated);
    Undated(run.rawStdOut, &outDated);
    EXPECT_TRUE(errDated && outDated) << run.rawStdErr.toStdString() << run.rawStdOut.toStdString();
    EXPECT_TRUE(run.rawStdOut.startsWith(QDateTime::currentDateTime().toString("yyyy-MM-ddT").toLatin1())) << run.rawStdOut.toStdString();
    // ... and every line of ours names its program.
    for (const QByteArray& line : (Undated(run.rawStdErr) + Undated(run.rawStdOut)).split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.startsWith("dumpero: ")) << line.toStdString();
    const QStringList archives = Archives();
    ASSERT_EQ(archives.size(), 1);
    EXPECT_TRUE(ArchiveRegex("shop").match(archives[0]).hasMatch()) << archives[0].toStdString();
    const QString archive = BackupFolder() + archives[0];
    // The work folder and plain dump files must be gone once the run has ended.
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
    EXPECT_TRUE(FilesMatching({"*.sql"}).isEmpty());

    // Filled in the same order as the entry names: the token entry is readable without a password,
    // the dump entry is encrypted.
    QList<bool> encrypted;
    EXPECT_EQ(Entries(archive, &encrypted), QStringList({"__1p.txt", "shop.sql"}));
    EXPECT_EQ(encrypted, QList<bool>({false, true}));

    QByteArray token;
    ASSERT_TRUE(Extract(Reader::InfoZip, archive, "__1p.txt", QString(), token));
    ASSERT_EQ(token.size(), 10);
    for (const char c : token)
        EXPECT_TRUE(kAlphabet.contains(QLatin1Char(c))) << c;
    // The archive password is the fixed prefix followed by the first 6 of the token's 10
    // characters: a token "Ab3def9876" contributes "Ab3def", and the other four play no part.
    const QString password = QStringLiteral("q3x7k") + QString::fromLatin1(token.left(6));

    QByteArray dump;
    // The first reader to return data sets the reference, and the later ones must yield the same
    // bytes.
    for (const Reader reader : kAll) {
        QByteArray data;
        EXPECT_TRUE(Extract(reader, archive, "shop.sql", password, data)) << Name(reader);
        QByteArray refused;
        // A reader may report success with a wrong password and hand back garbage, since the zip
        // header check is short. Only success together with the right data counts as a failure
        // here.
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", QString(), refused) && refused == data) << Name(reader);
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", password + "x", refused) && refused == data) << Name(reader);
        if (dump.isEmpty())
            dump = data;
        EXPECT_EQ(data, dump) << Name(reader);
    }
    EXPECT_TRUE(dump.trimmed().endsWith(dump.mid(dump.lastIndexOf("-- Dump completed")).trimmed()));

    const QString restored = Restore(dump);
    QMap<QString, QString> original = Checksums(m_database);
    // The source must really contain newver, or its absence from the restored copy would prove
    // nothing. It is then removed from the expected sums because the dump client is told to ignore
    // that table.
    ASSERT_TRUE(original.contains("newver"));
    original.remove("newver");
    EXPECT_EQ(Checksums(restored), original);
}

// Each row spoils one setting of an otherwise good configuration. The run must exit with 1, name
// the cause, keep the password out of the message and leave neither an archive nor any working
// file behind.
TEST_F(EndToEndTest, FailuresExitNonZeroSayWhyAndLeaveNothing)
{
    // A regular file, used below as if it were a folder: nothing can be created under such a path,
    // whatever rights the test runs with.
    QFile plain(Path("a-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct {
        const char* name;
        const char* key;
        QString value;
        const char* cause;
    } rows[] = {
        {"wrong password", "ps", "wrong", "1045"},
        {"unknown database", "db", "no_such_database", "no_such_database"},
        {"closed port", "port", "1", "2002"},
        {"dump client not found", "dump", "no-such-dump-client", "no-such-dump-client"},
        {"backup folder not writable", "backpth", Path("a-file") + "/", "a-file"},
        {"prefix leaving the work folder", "nazev", "../../escaped", "escaped"},
    };
    for (const auto& row : rows) {
        // Starts from good settings for every row, so a bad value from one row cannot cause the
        // failure of the next.
        QMap<QString, QString> settings = GoodSettings();
        settings[row.key] = row.value;
        SetConf(settings);
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 1) << row.name;
        EXPECT_TRUE(run.stdErr.contains(row.cause)) << row.name << ": " << run.stdErr.toStdString();
        EXPECT_FALSE(run.stdErr.contains(kPassword.toUtf8())) << row.name;
        EXPECT_TRUE(Archives().isEmpty()) << row.name;
        // Searches for partial archives and the option file too, because a run can stop at any
        // stage, before or after the dump client starts.
        EXPECT_TRUE(FilesMatching({"*.zip", "*.part", "*.sql", "client.cnf"}).isEmpty()) << row.name;
        EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te")) << row.name;
    }
}

// Quotes, pipes, redirections and command substitutions in the settings must reach the client as
// plain text. The fake client writes its arguments, each ended by a zero byte, and a copy of its
// option file, which are then compared with the expected values.
TEST_F(EndToEndTest, SettingValuesReachTheDumpClientLiterally)
{
    // A stand-in dump client that records what it was given.
    WriteFakeDump("fake-dump", "dir=$(dirname \"$0\")\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/../args\"\n"
                               "cat \"${1#--defaults-file=}\" > \"$dir/../options\"\n"
                               "echo 'CREATE TABLE t (a INT);'\n"
                               "echo '-- Dump completed on 2026-12-15'\n");

    // This file appears only if a shell ran one of the touch commands inside the value below, so
    // its absence at the end shows that none did.
    const QString marker = Path("PWNED");
    // arg() puts the marker path in place of both %1; the "%" before " i" is no placeholder and
    // stays.
    const QString nasty = QStringLiteral("a\"b'c & d | e < f > g ^ h % i $(touch %1) `touch %1` ;").arg(marker);
    QMap<QString, QString> settings = GoodSettings();
    settings["dump"] = "fake-dump"; // a bare name is looked for beside the program first
    settings["host"] = nasty;
    // The leading dash tests that the user stays glued to its option: "-u-a..." is one argument
    // and cannot turn into an option of its own.
    settings["user"] = "-" + nasty;
    settings["port"] = "03306"; // only a number 1..65535 is taken, as it is
    settings["db"] = "-x" + nasty;
    settings["ps"] = nasty;
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();

    QFile argsFile(Path("args"));
    ASSERT_TRUE(argsFile.open(QIODevice::ReadOnly));
    // Split at zero bytes, the one character an argument cannot contain; splitting at spaces or
    // newlines would break up the values under test.
    QStringList args;
    for (const QByteArray& a : argsFile.readAll().split('\0'))
        args << QString::fromUtf8(a);
    args.removeLast(); // after the final terminator
    // The defaults file plus the eleven arguments listed below. The assertion also guards the
    // indexing that follows.
    ASSERT_EQ(args.size(), 12);
    EXPECT_EQ(args[0], "--defaults-file=/dev/fd/3"); // first, so no other option file is read
    EXPECT_EQ(args.mid(1), QStringList({"--skip-lock-tables", "--single-transaction", "--routines", "--events", "-h" + nasty, "-u-" + nasty,
                                        "-P03306", "-C", "--ignore-table=-x" + nasty + ".newver", "--", "-x" + nasty}));
    QFile options(Path("options"));
    ASSERT_TRUE(options.open(QIODevice::ReadOnly));
    QString escaped = nasty;
    // Backslashes are doubled first; in the other order the backslashes added before the quotes
    // would be doubled as well.
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    EXPECT_EQ(QString::fromUtf8(options.readAll()), "[client]\npassword=\"" + escaped + "\"\n");
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(Archives().size(), 1);
}

// Names created in a few folders while it lives, by inotify; a folder named `subfolder`
// made in the first one is watched too from the moment it appears.
class CreatedNames {
public:
    // The watches are in place before the thread starts, so anything created after the constructor
    // returns is noticed, and the thread finds m_folders complete.
    CreatedNames(const QStringList& folders, const QString& subfolder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_subfolder(subfolder.toUtf8())
    {
        for (const QString& folder : folders) {
            const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
            // Events carry only a watch descriptor and a bare name, so the descriptor is the key
            // that leads back to the folder. The cleaned path has no trailing slash, which lets
            // Watch() join the two with a single "/".
            m_folders[::inotify_add_watch(m_fd, path.constData(), kEvents)] = path;
        }
        m_thread = std::thread([this] { Watch(); });
    }
    // Also covers a test that leaves early: destroying a thread that is still joinable would end
    // the whole process.
    ~CreatedNames() { Stop(); }
    // Can be called again: after the first join the thread is no longer joinable, so the
    // descriptor is closed once and later calls return the same list. The names are read only
    // after the join, hence without a lock.
    QStringList Stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            ::close(m_fd);
        }
        return m_names;
    }

private:
    // A file can appear by being created or by being renamed into place; a finished archive may
    // arrive either way, so both are watched.
    static constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO;
    // Runs on m_thread until Stop() sets the flag, turning each event into a full path in m_names.
    void Watch()
    {
        // The buffer is read through inotify_event pointers, so it needs that type's alignment,
        // and it holds many events per read.
        alignas(inotify_event) char buffer[16384];
        while (!m_stop) {
            pollfd fd{m_fd, POLLIN, 0};
            // Waits at most 20 ms at a time, so a stop request is noticed soon even when no events
            // come.
            if (::poll(&fd, 1, 20) <= 0)
                continue;
            // The descriptor does not block. A failed read gives -1, which skips the loop below.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel pads names with zero bytes; building the array from a C string stops
                // at the first one. An event without a name has len 0 and no name field to read.
                const QByteArray name(event->len ? event->name : "");
                const QByteArray path = m_folders.value(event->wd) + "/" + name;
                m_names << QFile::decodeName(path);
                // inotify does not look into subfolders, so a new work folder needs a watch of its
                // own before the files made in it can be seen.
                if ((event->mask & IN_ISDIR) && name == m_subfolder)
                    m_folders[::inotify_add_watch(m_fd, path.constData(), kEvents)] = path;
                // Events vary in length: a fixed header followed by len bytes of padded name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    int m_fd;
    QByteArray m_subfolder;
    // Watch descriptor to folder path; filled by the constructor, then changed only by the thread.
    QMap<int, QByteArray> m_folders;
    QStringList m_names;
    // The one member both threads use while the watcher runs, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Checks this in two ways: the dump client reports where its output goes, and a watcher records
// every name that appears in the folders involved. Looking for files after the run would miss a
// temporary one already deleted.
TEST_F(EndToEndTest, TheDumpNeverTouchesTheDisk)
{
    LoadGeneratedRows(8, 5);
    // The real client, a moment after the work folder is made, telling what its
    // standard output is.
    UseFakeDump("dump-wrapper", "out=$(readlink /proc/$$/fd/1)\necho \"$out\" > ../stdout-of-dump\nsleep 0.5\nexec mysqldump \"$@\"\n");

    // Must exist before the run starts, since inotify reports only what happens after a watch is
    // added.
    CreatedNames created({AppFolder(), BackupFolder(), Path("")}, ".Te");
    const ProcessResult run = RunDirect();
    const QStringList names = created.Stop();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();

    QFile stdoutOfDump(Path("stdout-of-dump"));
    ASSERT_TRUE(stdoutOfDump.open(QIODevice::ReadOnly));
    const QByteArray stdoutTarget = stdoutOfDump.readAll();
    EXPECT_TRUE(stdoutTarget.startsWith("pipe:")) << "the dump client writes into " << stdoutTarget.toStdString();
    // A watcher that saw nothing would pass this as well; the archive and work folder checks below
    // rule that out.
    EXPECT_TRUE(names.filter(QRegularExpression("\\.sql$")).isEmpty()) << names.join(' ').toStdString();
    ASSERT_EQ(Archives().size(), 1);
    EXPECT_TRUE(names.contains(QDir::cleanPath(BackupFolder() + Archives()[0]))) << "the watch saw the archive made";
    EXPECT_FALSE(names.filter(QRegularExpression("/\\.Te$")).isEmpty()) << "the watch saw the work folder made";

    // And what went into the archive restores the database.
    const QString token = [&] {
        QByteArray t;
        Extract(Reader::Python, BackupFolder() + Archives()[0], "__1p.txt", {}, t);
        return QString::fromLatin1(t);
    }();
    QByteArray dump;
    // Built as in the first test: prefix plus the token's first 6 characters.
    ASSERT_TRUE(Extract(Reader::SevenZip, BackupFolder() + Archives()[0], "shop.sql", "q3x7k" + token.left(6), dump));
    QMap<QString, QString> original = Checksums(m_database);
    original.remove("newver"); // left out of every dump
    EXPECT_EQ(Checksums(Restore(dump)), original);
}

// The same slow dump runs twice, once into a pipe and once on a terminal, so the kind of output is
// the only difference.
TEST_F(EndToEndTest, ProgressShowsOnATerminalAndNowhereElse)
{
    // Eight rows at 0.15 s each keep the dump going for about 1.2 s, long enough for progress to
    // be drawn before it ends.
    UseFakeDump("slow-dump", "for i in 1 2 3 4 5 6 7 8; do echo \"INSERT INTO t VALUES ($i);\"; sleep 0.15; done\n"
                             "echo '-- Dump completed'\n");

    // Into a pipe (cron, journald): the summary line alone, no control characters.
    const ProcessResult piped = RunDirect();
    ASSERT_EQ(piped.exitCode, 0) << piped.stdErr.toStdString();
    EXPECT_EQ(piped.stdErr, DefaultPrefixWarning());
    EXPECT_TRUE(piped.stdOut.startsWith("záloha ")) << piped.stdOut.toStdString();
    EXPECT_FALSE(piped.stdOut.contains('\r') || piped.stdOut.contains('\x1b'));

    // On a terminal: one line rewritten in place, cleared before the summary.
    const ProcessResult terminal = RunDirectOnATerminal();
    const QByteArray& screen = terminal.stdOut;
    EXPECT_EQ(terminal.exitCode, 0) << screen.toStdString();
    EXPECT_TRUE(screen.contains("\rvypsáno ")) << screen.toStdString();
    // Return to the line start, then erase to its end. The last such sequence marks the end of the
    // progress line; it is 4 bytes long, so the summary begins at cleared + 4.
    const qsizetype cleared = screen.lastIndexOf("\r\x1b[K");
    ASSERT_GE(cleared, 0) << screen.toStdString();
    EXPECT_TRUE(ReportLines(screen.mid(cleared + 4)).startsWith("záloha ")) << screen.toStdString();
}

// Command lines are readable by other processes while a program runs, so a second thread keeps
// scanning them during the whole backup.
TEST_F(EndToEndTest, ThePasswordNeverShowsInAnyCommandLine)
{
    // Enough rows that the dump runs for a while.
    LoadGeneratedRows(24, 3);
    SetConf(GoodSettings());

    std::atomic<bool> done{false};
    std::atomic<int> dumpsSeen{0};
    std::atomic<int> leaks{0};
    const QByteArray secret = kPassword.toUtf8();
    std::thread watcher([&] {
        while (!done) {
            ForEachCommandLine([&](const QByteArray& line) {
                // This option identifies the dump client among all processes. Without the count, a
                // watcher that never caught the client running would report no leaks and the test
                // would pass.
                if (line.contains("--skip-lock-tables"))
                    ++dumpsSeen;
                // The short piece matches whatever follows it, so a password whose later
                // characters were quoted or escaped differently is still caught.
                if (line.contains(secret) || line.contains("p#a"))
                    ++leaks;
            });
        }
    });
    const ProcessResult run = RunDirect();
    done = true;
    // Joined before the first assertion: a failed ASSERT returns at once, and destroying a running
    // thread would abort the test program.
    watcher.join();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_GT(dumpsSeen.load(), 0); // the watcher did see the dump client running
    EXPECT_EQ(leaks.load(), 0);
}

// Tells apart two refusals by exit code: 3 when another backup holds the lock, 2 when the settings
// file is damaged. Code 1 remains for a backup that started and failed.
TEST_F(EndToEndTest, OneBackupAtATimeAcrossProcessesAndDamagedSettingsAreKept)
{
    SetConf(GoodSettings());
    // Takes the program's own lock from the test process. flock belongs to the open file, so the
    // program's separate open of the same path conflicts with it until fd is closed.
    const int fd = ::open(QFile::encodeName(AppFolder() + "/.Te.lock").constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ProcessResult run = RunDirect();
    ::close(fd);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.stdErr.contains("Jiná záloha právě probíhá")) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdOut.isEmpty()) << "a run that did not start has no summary: " << run.stdOut.toStdString();
    EXPECT_TRUE(Archives().isEmpty());

    const QByteArray bytes = DamageSetDat();
    run = RunDirect();
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.stdErr.contains("Invalid file format.")) << run.stdErr.toStdString();
    // The damaged file must stay byte for byte as it was; replacing it with defaults would destroy
    // settings that might still be recovered.
    EXPECT_EQ(SetDatBytes(), bytes);
}

} // namespace
