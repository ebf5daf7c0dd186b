// dumpero-extract on real backups: a restore in one pipe with equal checksums, and
// clear errors with their own exit codes for everything that can go wrong.
#include "support/BackupFixture.h"

#include "archive/ArchiveReaders.h"
#include "archive/TZipMaster19.h"
#include "archive/ZipWriter.h"
#include "support/MariaDb.h"
#include "support/NoHardLinkMount.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The line that opens every restore: mariadb-dump's own first line.
const QByteArray kSandboxLine = "/*M!999999\\- enable the sandbox mode */ \n";

class ExtractTest : public BackupFixture {
protected:
    // One real backup; returns its archive.
    QString Backup()
    {
        SetConf(GoodSettings());
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        const QStringList archives = Archives();
        EXPECT_EQ(archives.size(), 1);
        return archives.isEmpty() ? QString() : BackupFolder() + archives[0];
    }

    struct Extracted {
        int exitCode = -1;
        QByteArray out, err;
    };
    // `childSetup` runs in the child before the program starts (limits, say).
    Extracted RunExtract(const QStringList& args, const QByteArray& input = {}, const QStringList& env = {},
                         const std::function<void()>& childSetup = {})
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        if (childSetup)
            p.setChildProcessModifier(childSetup);
        p.start(AppFolder() + "/dumpero-extract", args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // An archive forged with libzip's ziptool, as someone with write access to the
    // storage could make one: the token entry with `token` and the dump entry "db.sql",
    // encrypted with `cipher` ("PKWARE", "AES-256" or "none") under the password
    // "abcTOKEN1" (the prefix "abc" and a token "TOKEN1xyz!"), and with the time `time`
    // of this machine's clock (libzip takes it from the file it adds).
    QString Forge(const QString& name, const QByteArray& dump, const char* cipher, const QDateTime& time,
                  const QByteArray& token = "TOKEN1xyz!")
    {
        const QString source = Path("forge.sql");
        QFile::remove(source);
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dump);
        file.flush();
        EXPECT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
        file.close();
        const QString archive = Path(name);
        QFile::remove(archive);
        QStringList args{"-n", archive, "add", "__1p.txt", QString::fromLatin1(token), "add_file", "db.sql", source, "0", "0"};
        if (QByteArray(cipher) != "none")
            args << "set_file_encryption" << "1" << cipher << "abcTOKEN1";
        QProcess ziptool;
        ziptool.start("ziptool", args);
        EXPECT_TRUE(ziptool.waitForFinished(30000));
        EXPECT_EQ(ziptool.exitCode(), 0) << ziptool.readAllStandardError().toStdString();
        return archive;
    }

    // The time of the writer's clock, as the archive names of these tests carry it.
    static QDateTime At(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss"); }

    QMap<QString, QString> OriginalChecksums()
    {
        QMap<QString, QString> sums = Checksums(m_database);
        sums.remove("newver"); // never dumped
        return sums;
    }
};

TEST_F(ExtractTest, OnePipeRestoresIntoAFreshDatabase)
{
    const QString archive = Backup();
    ASSERT_FALSE(archive.isEmpty());
    const QString fresh = TestMariaDb::CreateDatabase(QStringLiteral("restored"));
    m_databasesToDrop << fresh;

    // dumpero-extract ARCHIVE | mariadb DB, as an administrator types it.
    QProcess extract, client;
    extract.setStandardOutputProcess(&client);
    extract.start(AppFolder() + "/dumpero-extract", {archive});
    client.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", fresh});
    ASSERT_TRUE(extract.waitForFinished(120000));
    ASSERT_TRUE(client.waitForFinished(120000));
    EXPECT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const QMap<QString, QString> original = OriginalChecksums();
    ASSERT_EQ(original.size(), 2);
    EXPECT_EQ(Checksums(fresh), original);

    // Into a file: the same bytes, private, and never over an existing file.
    const QString out = Path("restore.sql");
    Extracted run = RunExtract({archive, out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(FileMode(out), 0600u);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dump = file.readAll();
    EXPECT_TRUE(dump.trimmed().split('\n').last().startsWith("-- Dump completed")) << dump.right(80).toStdString();
    // mariadb-dump opens with the sandbox line itself: it is not given twice.
    EXPECT_TRUE(dump.startsWith(kSandboxLine)) << dump.left(80).toStdString();
    EXPECT_EQ(dump.indexOf("enable the sandbox mode", kSandboxLine.size()), -1) << dump.left(200).toStdString();
    EXPECT_EQ(RunExtract({archive}).out, dump);
    EXPECT_EQ(RunExtract({"--", archive}).out, dump); // "--" ends the options
    run = RunExtract({archive, out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("již existuje")) << run.err.toStdString();
    file.seek(0);
    EXPECT_EQ(file.readAll(), dump);

    // Another installation's prefix from a file or standard input: set.dat says otherwise.
    QMap<QString, QString> other;
    other["ArchivePasswordPrefix"] = "jina-instalace";
    SetConf(other);
    EXPECT_EQ(RunExtract({"--prefix-file", "-", archive}, "q3x7k\n").out, dump);
    EXPECT_EQ(RunExtract({archive}, {}, {"DUMPERO_ARCHIVE_PREFIX=q3x7k"}).out, dump);

    // Without set.dat the default prefix holds, and reading creates no set.dat.
    ASSERT_TRUE(QFile::remove(AppFolder() + "/set.dat"));
    run = RunExtract({archive});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, dump);
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/set.dat"));
}

TEST_F(ExtractTest, AReaderThatStopsEarlyEndsThePipeWithoutAWord)
{
    LoadGeneratedRows(4, 5); // more than a pipe holds
    const QString archive = Backup();
    ASSERT_FALSE(archive.isEmpty());
    QProcess p;
    p.start("bash", {"-c", "set -o pipefail; \"$0\" \"$1\" | head -c 1000 >/dev/null; echo \"status ${PIPESTATUS[0]}\"",
                     AppFolder() + "/dumpero-extract", archive});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.readAllStandardOutput(), "status 141\n"); // ended by SIGPIPE, as the pipe's writers are
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
}

TEST_F(ExtractTest, WrongPrefixDamageAndMissingEntriesFailClearly)
{
    const QString archive = Backup();
    ASSERT_FALSE(archive.isEmpty());

    Extracted run = RunExtract({archive}, {}, {"DUMPERO_ARCHIVE_PREFIX=wrong"});
    // One wrong password in 256 passes the header check and fails on the data instead.
    EXPECT_TRUE(run.exitCode == 3 || run.exitCode == 1) << run.exitCode;
    EXPECT_TRUE(run.err.contains(run.exitCode == 3 ? QByteArray("chybné heslo") : QByteArray("heslo nesouhlasí"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());

    // Damaged in the middle of the dump entry: nothing reaches standard output.
    const QString damaged = Path("damaged.zip");
    ASSERT_TRUE(QFile::copy(archive, damaged));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        char byte = 0;
        f.getChar(&byte);
        f.seek(f.size() / 2);
        f.putChar(char(byte ^ 0x40));
    }
    run = RunExtract({damaged});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("damaged.zip")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.size() << " bytes reached standard output";
    run = RunExtract({damaged, Path("out.sql")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QDir(Path()).entryList({"*out.sql*"}, QDir::Files | QDir::Hidden).isEmpty()); // no partial file

    // Truncated, missing, and an archive without a dump entry.
    QFile::copy(archive, Path("short.zip"));
    QFile(Path("short.zip")).resize(QFileInfo(archive).size() / 3);
    run = RunExtract({Path("short.zip")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("nelze otevřít")) << run.err.toStdString();
    run = RunExtract({Path("none.zip")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("none.zip")) << run.err.toStdString();

    QFile token(Path("__1p.txt"));
    ASSERT_TRUE(token.open(QIODevice::WriteOnly));
    token.write("Ab3def9876");
    token.close();
    TZipMaster19 zp;
    zp.SetZipFileName(Path("tokenonly.zip"));
    zp.SetFSpecArgs({token.fileName() + "<"});
    ASSERT_EQ(zp.Add(), 0);
    run = RunExtract({Path("tokenonly.zip")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("neobsahuje výpis")) << run.err.toStdString();
}

// A dump's client commands run with the restoring user's rights (`\\! cmd` is a shell
// command): whatever the dump holds, the client reads the sandbox line first.
TEST_F(ExtractTest, TheClientReadsTheSandboxLineFirst)
{
    const QString marker = Path("ran");
    const QByteArray statements = "CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);\n";
    const QByteArray closing = "-- Dump completed on 2026-12-15  3:00:09\n";
    const QString hostile = Forge("db_261215030000.zip", statements + "\\! touch " + marker.toUtf8() + "\nINSERT INTO t VALUES (2);\n" + closing,
                                  "AES-256", At("2026-12-15 03:00:00"));
    const QString plain = Forge("db_261215030000_2.zip", statements + closing, "PKWARE", At("2026-12-15 03:00:00"));

    // dumpero-extract ARCHIVE | mariadb DB, as an administrator types it; returns the
    // client's exit code and standard error, and the rows of t.
    const auto restore = [&](const QString& archive, QByteArray& clientErr) {
        const QString db = TestMariaDb::CreateDatabase(QStringLiteral("restored"));
        m_databasesToDrop << db;
        QProcess extract, client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DUMPERO_ARCHIVE_PREFIX", "abc");
        extract.setProcessEnvironment(env);
        extract.setStandardOutputProcess(&client);
        extract.start(AppFolder() + "/dumpero-extract", {archive});
        client.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", db});
        EXPECT_TRUE(extract.waitForFinished(60000));
        EXPECT_TRUE(client.waitForFinished(60000));
        EXPECT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
        clientErr = client.readAllStandardError();
        QProcess rows;
        rows.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", "-N", db, "-e", "SELECT GROUP_CONCAT(a ORDER BY a) FROM t"});
        EXPECT_TRUE(rows.waitForFinished(60000));
        return std::make_pair(client.exitCode(), rows.readAllStandardOutput().trimmed());
    };

    QByteArray err;
    const auto [refused, hostileRows] = restore(hostile, err);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the dump's shell command ran";
    EXPECT_NE(refused, 0);
    EXPECT_TRUE(err.contains("sandbox")) << err.toStdString();
    EXPECT_EQ(hostileRows, "1"); // the client stops at the command

    const auto [restored, plainRows] = restore(plain, err);
    EXPECT_EQ(restored, 0) << err.toStdString();
    EXPECT_EQ(plainRows, "1");

    // A file gets the line too, once, before the dump's own bytes.
    const Extracted run = RunExtract({plain, Path("restore.sql")}, {}, {"DUMPERO_ARCHIVE_PREFIX=abc"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(Path("restore.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kSandboxLine + statements + closing);
}

TEST_F(ExtractTest, ThePrefixIsNeverTakenFromTheCommandLine)
{
    struct Row {
        QStringList args;
        const char* says;
    };
    for (const Row& row : {Row{{"--prefix", "q3x7k", "a.zip"}, "--prefix-file"}, Row{{}, "dumpero-extract [--prefix-file"},
                           Row{{"a.zip", "b.sql", "c"}, "--help"}, Row{{"--bogus", "a.zip"}, "--bogus"}}) {
        const Extracted run = RunExtract(row.args);
        EXPECT_EQ(run.exitCode, 4) << row.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(row.says)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("q3x7k")) << run.err.toStdString();
    }
}

// Edges of dumpero-extract, one row per fault found: each row checks the exit code,
// the message, that nothing but a complete dump ever gets the output's name, and that
// no temporary file stays behind.
enum class Edge {
    HelpAfterOptionsEnd,      // "-- -h": a name, not the help
    EncryptedToken,           // a damaged archive, not a wrong prefix
    TokenBomb,                // a token that inflates to 256 MiB, under a memory limit
    NoHardLinks,              // the output on a file system without hard links
    StoppedWhileWriting,      // SIGTERM halfway through the output
    StoppedWithoutHardLinks,  // the same where a named temporary file is needed
    FileSizeLimit,            // RLIMIT_FSIZE below the dump's size
    PlainDump,                // the token and a dump entry anyone can write
    ZipCryptoUnderAes256,     // encryption=aes256, a ZipCrypto archive: a downgrade
    ZipCryptoAllowed,         // the same with --allow-zipcrypto
    OlderUnderNewerName,      // an older archive renamed to a newer stamp: a rollback
    OlderWithItsTimeEdited,   // the same with the entry's time set to the new name's
    OlderAllowed,             // the rollback with --any-name
    RenamedWithoutStamp,      // "latest.zip": no stamp to compare with
    ClashNameOddSecond,       // "_2" of a run at an odd second, in DOS time's 2 s steps
    TokenChangedWithItsCrc,   // a token byte flipped, the entry's CRC made to match
    TokenByteFlipped,         // a token byte flipped in the stored entry
};

// The dump of the forged archives: it ends as a dump client's does, at the time of the
// archive names below.
const QByteArray kDump = "CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);\n-- Dump completed on 2026-12-15  3:00:09\n";

struct EdgeRow {
    const char* name;
    Edge edge;
    int exitCode;     // -1: ended by its signal
    const char* says; // a part of standard error
};
void PrintTo(const EdgeRow& row, std::ostream* os) { *os << row.name; }

class ExtractEdgeTest : public ExtractTest, public ::testing::WithParamInterface<EdgeRow> {
protected:
    // Archives built byte by byte (tests/archive/res/make_damaged_entries.py); their
    // dump entry opens with the prefix "abc".
    QString ScriptArchive(const char* name)
    {
        if (!QFileInfo::exists(Path("entries/good.zip"))) {
            EXPECT_TRUE(QDir().mkpath(Path("entries")));
            QProcess make;
            make.start(QStringLiteral("python3"), {QStringLiteral(DUMPERO_SOURCE_DIR "/tests/archive/res/make_damaged_entries.py"), Path("entries")});
            EXPECT_TRUE(make.waitForFinished(120000));
            EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
        }
        return Path("entries/") + name;
    }

    // A backup of a 256 MiB dump, deflated fast: extracting it takes long enough to be
    // stopped halfway. Its dump entry opens with the prefix "abc".
    QString LargeArchive()
    {
        QFile token(Path("__1p.txt"));
        EXPECT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("TOKEN1xyz!");
        token.close();
        ZipEntry tokenEntry;
        tokenEntry.sourcePath = token.fileName();
        tokenEntry.entryName = "__1p.txt";
        ZipEntry dump;
        dump.entryName = "db.sql";
        dump.password = "abcTOKEN1";
        dump.level = 1;
        const QByteArray line = "INSERT INTO t VALUES (1,'row of the large dump');\n";
        auto left = std::make_shared<qint64>(256 << 20);
        dump.reader = [line, left](char* data, int64_t max, QString&) -> int64_t {
            const int64_t n = std::min<int64_t>({max, *left, 1 << 16});
            for (int64_t i = 0; i < n; ++i)
                data[i] = line[qsizetype(i % line.size())];
            *left -= n;
            return n;
        };
        QString error;
        const QString archive = Path("large.zip");
        EXPECT_TRUE(ZipWriter::Write(archive, {tokenEntry, dump}, {}, error)) << error.toStdString();
        return archive;
    }

    // A real file system without hard links at `mountPoint`; false when this machine
    // cannot mount one.
    bool MountWithoutHardLinks(const QString& mountPoint) { return m_mount.Mount(Path("exfat.img"), mountPoint, 768); }

    // Starts the extract of `archive` into `output` and stops it with SIGTERM once it
    // has written part of the output; while it is stopped, nothing in `folder` may
    // carry the output's name. Returns the run's result.
    Extracted StopWhileWriting(const QString& archive, const QString& output)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DUMPERO_ARCHIVE_PREFIX", "abc");
        p.setProcessEnvironment(env);
        p.start(AppFolder() + "/dumpero-extract", {archive, output});
        EXPECT_TRUE(p.waitForStarted());
        const QString folder = QFileInfo(output).absolutePath();
        const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
        // The output is open and has bytes: an unnamed file or a ".part" in its folder.
        const auto writing = [&] {
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
                struct stat st {};
                if (fd.symLinkTarget().startsWith(folder + "/") && !fd.symLinkTarget().endsWith(".zip") &&
                    ::stat(QFile::encodeName(fd.filePath()).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
                    return true;
            }
            return false;
        };
        // QProcess learns of the program's end only while it waits: a bare sleep here
        // would poll a program that has ended for ever.
        bool caught = false;
        while (p.state() != QProcess::NotRunning && !(caught = writing()))
            p.waitForFinished(1);
        if (caught) {
            ::kill(pid_t(p.processId()), SIGSTOP);
            EXPECT_FALSE(QFileInfo::exists(output)) << "a partial dump carries the output's name";
            ::kill(pid_t(p.processId()), SIGTERM);
            ::kill(pid_t(p.processId()), SIGCONT);
        }
        EXPECT_TRUE(p.waitForFinished(60000));
        const Extracted run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                            p.readAllStandardError()};
        EXPECT_TRUE(caught) << "the extract ended before it could be stopped: " << run.err.toStdString();
        return run;
    }

    NoHardLinkMount m_mount;
};

TEST_P(ExtractEdgeTest, FailsClearlyAndLeavesNoPartialDump)
{
    const EdgeRow& row = GetParam();
    QString output = Path("out/restore.sql");
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    const QStringList prefix{"DUMPERO_ARCHIVE_PREFIX=abc"};
    Extracted run;
    QByteArray expected; // the output's bytes when the row succeeds
    switch (row.edge) {
    case Edge::HelpAfterOptionsEnd:
        run = RunExtract({"--", "-h"});
        EXPECT_FALSE(run.out.contains("Použití")) << run.out.toStdString();
        break;
    case Edge::EncryptedToken:
        run = RunExtract({ScriptArchive("tokenencrypted.zip")}, {}, prefix);
        break;
    case Edge::TokenBomb:
        // Read whole, the token took 2.1 GB and died of std::bad_alloc (exit 134).
        run = RunExtract({ScriptArchive("tokenbomb.zip")}, {}, prefix, [] {
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer reserves terabytes of address space
            const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_AS, &limit);
#endif
        });
        break;
    case Edge::NoHardLinks: {
        if (!MountWithoutHardLinks(Path("exfat")))
            GTEST_SKIP() << "this machine cannot mount a file system without hard links (exfat-fuse, loop devices)";
        output = Path("exfat/restore.sql");
        ASSERT_TRUE(ArchiveReaders::Extract(ArchiveReaders::Reader::Python, ScriptArchive("good.zip"), "db.sql", "abcTOKEN1", expected));
        expected.prepend(kSandboxLine);
        run = RunExtract({ScriptArchive("good.zip"), output}, {}, prefix);
        break;
    }
    case Edge::StoppedWhileWriting:
        run = StopWhileWriting(LargeArchive(), output);
        break;
    case Edge::StoppedWithoutHardLinks:
        if (!MountWithoutHardLinks(Path("exfat")))
            GTEST_SKIP() << "this machine cannot mount a file system without hard links (exfat-fuse, loop devices)";
        output = Path("exfat/restore.sql");
        run = StopWhileWriting(LargeArchive(), output);
        break;
    case Edge::FileSizeLimit:
        run = RunExtract({ScriptArchive("good.zip"), output}, {}, prefix, [] {
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        break;
    case Edge::PlainDump:
        // Restored with exit 0 before, and its `\\! id` ran as root through `| mariadb`.
        run = RunExtract({Forge("db_261215030000.zip", "\\! id\n" + kDump, "none", At("2026-12-15 03:00:00"))}, {}, prefix);
        break;
    case Edge::ZipCryptoUnderAes256:
    case Edge::ZipCryptoAllowed: {
        SetConf({{"encryption", "aes256"}});
        QStringList args{Forge("db_261215030000.zip", kDump, "PKWARE", At("2026-12-15 03:00:00")), output};
        if (row.edge == Edge::ZipCryptoAllowed)
            args.prepend("--allow-zipcrypto");
        expected = kSandboxLine + kDump;
        run = RunExtract(args, {}, prefix);
        break;
    }
    case Edge::OlderUnderNewerName:
    case Edge::OlderAllowed: {
        QStringList args{Forge("db_261216030000.zip", kDump, "AES-256", At("2026-12-15 03:00:00")), output};
        if (row.edge == Edge::OlderAllowed)
            args.prepend("--any-name");
        expected = kSandboxLine + kDump;
        run = RunExtract(args, {}, prefix);
        break;
    }
    case Edge::OlderWithItsTimeEdited:
        // The entry's time lies outside the encryption; the dump's closing line inside.
        run = RunExtract({Forge("db_261216030000.zip", kDump, "AES-256", At("2026-12-16 03:00:00")), output}, {}, prefix);
        break;
    case Edge::RenamedWithoutStamp:
        expected = kSandboxLine + kDump;
        run = RunExtract({Forge("latest.zip", kDump, "AES-256", At("2026-12-15 03:00:00")), output}, {}, prefix);
        break;
    case Edge::ClashNameOddSecond:
        expected = kSandboxLine + kDump;
        run = RunExtract({Forge("db_261215030001_2.zip", kDump, "PKWARE", At("2026-12-15 03:00:01")), output}, {}, prefix);
        break;
    case Edge::TokenChangedWithItsCrc:
        // 'O' with bit 4 flipped is '_': the password is wrong, exit 3 before.
        run = RunExtract({Forge("db_261215030000.zip", kDump, "AES-256", At("2026-12-15 03:00:00"), "T_KEN1xyz!")}, {}, prefix);
        break;
    case Edge::TokenByteFlipped: {
        const QString archive = Forge("db_261215030000.zip", kDump, "AES-256", At("2026-12-15 03:00:00"));
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf("TOKEN1xyz!"); // ziptool stores so short a token
        ASSERT_GE(at, 0);
        bytes[at + 1] = '_';
        f.seek(0);
        f.write(bytes);
        f.close();
        run = RunExtract({archive}, {}, prefix);
        break;
    }
    }
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(row.says)) << run.err.toStdString();
    if (row.exitCode != 0) {
        EXPECT_TRUE(run.out.isEmpty()) << run.out.size() << " bytes reached standard output";
    }
    const QStringList left = QDir(QFileInfo(output).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    if (row.exitCode == 0) {
        EXPECT_EQ(left, QStringList{QFileInfo(output).fileName()});
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), expected);
    } else {
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExtractEdgeTest,
    ::testing::Values(EdgeRow{"HelpAfterOptionsEnd", Edge::HelpAfterOptionsEnd, 1, "-h nelze otevřít"},
                      EdgeRow{"EncryptedToken", Edge::EncryptedToken, 1, "je zašifrovaná"},
                      EdgeRow{"TokenBomb", Edge::TokenBomb, 1, "víc než 1024 bajtů"},
                      EdgeRow{"NoHardLinks", Edge::NoHardLinks, 0, ""},
                      EdgeRow{"StoppedWhileWriting", Edge::StoppedWhileWriting, -1, ""},
                      EdgeRow{"StoppedWithoutHardLinks", Edge::StoppedWithoutHardLinks, -1, ""},
                      EdgeRow{"FileSizeLimit", Edge::FileSizeLimit, 1, "File too large"},
                      EdgeRow{"PlainDump", Edge::PlainDump, 1, "není zašifrovaná"},
                      EdgeRow{"ZipCryptoUnderAes256", Edge::ZipCryptoUnderAes256, 1, "--allow-zipcrypto"},
                      EdgeRow{"ZipCryptoAllowed", Edge::ZipCryptoAllowed, 0, ""},
                      EdgeRow{"OlderUnderNewerName", Edge::OlderUnderNewerName, 1, "--any-name"},
                      EdgeRow{"OlderWithItsTimeEdited", Edge::OlderWithItsTimeEdited, 1, "--any-name"},
                      EdgeRow{"OlderAllowed", Edge::OlderAllowed, 0, ""},
                      EdgeRow{"RenamedWithoutStamp", Edge::RenamedWithoutStamp, 0, ""},
                      EdgeRow{"ClashNameOddSecond", Edge::ClashNameOddSecond, 0, ""},
                      EdgeRow{"TokenChangedWithItsCrc", Edge::TokenChangedWithItsCrc, 1, "token nemá podobu"},
                      EdgeRow{"TokenByteFlipped", Edge::TokenByteFlipped, 1, "je poškozená: CRC"}),
    [](const ::testing::TestParamInfo<EdgeRow>& info) { return std::string(info.param.name); });

} // namespace
