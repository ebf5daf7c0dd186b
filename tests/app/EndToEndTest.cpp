// `dumpero direct` against the real server: archives that restore, failures that say so.
#include "BackupFixture.h"

#include "archive/ArchiveReaders.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace ArchiveReaders;

namespace {

const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890./*,+-:\"[]!?<>@#$%&()^~=\\");

class EndToEndTest : public BackupFixture {};

TEST_F(EndToEndTest, DirectRunMakesAnArchiveThatRestores)
{
    SetConf(GoodSettings());
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.isEmpty()) << run.stdErr.toStdString();
    const QStringList archives = Archives();
    ASSERT_EQ(archives.size(), 1);
    EXPECT_TRUE(QRegularExpression("^shop_\\d{12}\\.zip$").match(archives[0]).hasMatch()) << archives[0].toStdString();
    const QString archive = BackupFolder() + archives[0];
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
    EXPECT_TRUE(FilesMatching({"*.sql"}).isEmpty());

    QList<bool> encrypted;
    EXPECT_EQ(Entries(archive, &encrypted), QStringList({"__1p.txt", "shop.sql"}));
    EXPECT_EQ(encrypted, QList<bool>({false, true}));

    QByteArray token;
    ASSERT_TRUE(Extract(Reader::InfoZip, archive, "__1p.txt", QString(), token));
    ASSERT_EQ(token.size(), 10);
    for (const char c : token)
        EXPECT_TRUE(kAlphabet.contains(QLatin1Char(c))) << c;
    const QString password = QStringLiteral("q3x7k") + QString::fromLatin1(token.left(6));

    QByteArray dump;
    for (const Reader reader : kAll) {
        QByteArray data;
        EXPECT_TRUE(Extract(reader, archive, "shop.sql", password, data)) << Name(reader);
        QByteArray refused;
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", QString(), refused) && refused == data) << Name(reader);
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", password + "x", refused) && refused == data) << Name(reader);
        if (dump.isEmpty())
            dump = data;
        EXPECT_EQ(data, dump) << Name(reader);
    }
    EXPECT_TRUE(dump.trimmed().endsWith(dump.mid(dump.lastIndexOf("-- Dump completed")).trimmed()));

    const QString restored = Restore(dump);
    QMap<QString, QString> original = Checksums(m_database);
    ASSERT_TRUE(original.contains("newver"));
    original.remove("newver");
    EXPECT_EQ(Checksums(restored), original);
}

TEST_F(EndToEndTest, FailuresExitNonZeroSayWhyAndLeaveNothing)
{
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
        QMap<QString, QString> settings = GoodSettings();
        settings[row.key] = row.value;
        SetConf(settings);
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 1) << row.name;
        EXPECT_TRUE(run.stdErr.contains(row.cause)) << row.name << ": " << run.stdErr.toStdString();
        EXPECT_FALSE(run.stdErr.contains(kPassword.toUtf8())) << row.name;
        EXPECT_TRUE(Archives().isEmpty()) << row.name;
        EXPECT_TRUE(FilesMatching({"*.zip", "*.part", "*.sql", "client.cnf"}).isEmpty()) << row.name;
        EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te")) << row.name;
    }
}

TEST_F(EndToEndTest, SettingValuesReachTheDumpClientLiterally)
{
    // A stand-in dump client that records what it was given.
    WriteFakeDump("fake-dump", "dir=$(dirname \"$0\")\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/../args\"\n"
                               "cat \"${1#--defaults-file=}\" > \"$dir/../options\"\n"
                               "echo 'CREATE TABLE t (a INT);'\n"
                               "echo '-- Dump completed on 2026-12-15'\n");

    const QString marker = Path("PWNED");
    const QString nasty = QStringLiteral("a\"b'c & d | e < f > g ^ h % i $(touch %1) `touch %1` ;").arg(marker);
    QMap<QString, QString> settings = GoodSettings();
    settings["dump"] = "fake-dump"; // a bare name is looked for beside the program first
    settings["host"] = nasty;
    settings["user"] = "-" + nasty;
    settings["port"] = "--help";
    settings["db"] = "-x" + nasty;
    settings["ps"] = nasty;
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();

    QFile argsFile(Path("args"));
    ASSERT_TRUE(argsFile.open(QIODevice::ReadOnly));
    QStringList args;
    for (const QByteArray& a : argsFile.readAll().split('\0'))
        args << QString::fromUtf8(a);
    args.removeLast(); // after the final terminator
    ASSERT_EQ(args.size(), 12);
    EXPECT_EQ(args[0], "--defaults-file=/dev/fd/3"); // first, so no other option file is read
    EXPECT_EQ(args.mid(1), QStringList({"--skip-lock-tables", "--single-transaction", "--routines", "--events", "-h" + nasty, "-u-" + nasty,
                                        "-P--help", "-C", "--ignore-table=-x" + nasty + ".newver", "--", "-x" + nasty}));
    QFile options(Path("options"));
    ASSERT_TRUE(options.open(QIODevice::ReadOnly));
    QString escaped = nasty;
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    EXPECT_EQ(QString::fromUtf8(options.readAll()), "[client]\npassword=\"" + escaped + "\"\n");
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(Archives().size(), 1);
}

TEST_F(EndToEndTest, AStoppedRunKillsTheDumpAndLeavesNoPlaintext)
{
    // A sleep of its own length, so no other run's process is taken for it.
    const QByteArray sleepFor = "31." + QByteArray::number(QRandomGenerator::global()->bounded(100000, 999999));
    WriteFakeDump("slow-dump", "echo 'INSERT INTO t VALUES (1);'\nexec sleep " + sleepFor + "\n");
    QMap<QString, QString> settings = GoodSettings();
    settings["dump"] = "slow-dump";
    SetConf(settings);

    QProcess p;
    StartDirect(p);
    ASSERT_TRUE(p.waitForStarted());
    const QString partial = AppFolder() + "/.Te/shop.sql";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(partial).size() > 0; }, 20000));
    EXPECT_EQ(FileMode(AppFolder() + "/.Te"), 0700u); // the plaintext's folder is private
    p.terminate(); // SIGTERM, as systemd stops a unit
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("přerušena"));
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
    EXPECT_TRUE(FilesMatching({"*.sql", "*.zip", "*.part"}).isEmpty());
    bool stillRunning = false;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QByteArray("sleep\0", 6) + sleepFor))
            stillRunning = true;
    }
    EXPECT_FALSE(stillRunning);
}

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
            for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile cmdline("/proc/" + pid + "/cmdline");
                if (!cmdline.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = cmdline.readAll();
                if (line.contains("--skip-lock-tables"))
                    ++dumpsSeen;
                if (line.contains(secret) || line.contains("p#a"))
                    ++leaks;
            }
        }
    });
    const ProcessResult run = RunDirect();
    done = true;
    watcher.join();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_GT(dumpsSeen.load(), 0); // the watcher did see the dump client running
    EXPECT_EQ(leaks.load(), 0);
}

TEST_F(EndToEndTest, OneBackupAtATimeAcrossProcessesAndDamagedSettingsAreKept)
{
    SetConf(GoodSettings());
    const int fd = ::open(QFile::encodeName(AppFolder() + "/.Te.lock").constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ProcessResult run = RunDirect();
    ::close(fd);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.stdErr.contains("Jiná záloha právě probíhá")) << run.stdErr.toStdString();
    EXPECT_TRUE(Archives().isEmpty());

    QFile dat(AppFolder() + "/set.dat");
    ASSERT_TRUE(dat.open(QIODevice::ReadWrite));
    QByteArray bytes = dat.readAll();
    bytes[1] = static_cast<char>(bytes[1] ^ 0x55);
    dat.seek(0);
    dat.write(bytes);
    dat.close();
    run = RunDirect();
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.stdErr.contains("Invalid file format.")) << run.stdErr.toStdString();
    ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
    EXPECT_EQ(dat.readAll(), bytes);
}

} // namespace
