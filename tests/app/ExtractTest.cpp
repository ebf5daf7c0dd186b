// dumpero-extract on real backups: a restore in one pipe with equal checksums, and
// clear errors with their own exit codes for everything that can go wrong.
#include "BackupFixture.h"

#include "archive/TZipMaster19.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Adds to the backup fixture a way to make one real archive and to run the extractor on it with
// chosen arguments, standard input and environment.
class ExtractTest : public BackupFixture {
protected:
    // One real backup; returns its archive.
    QString Backup()
    {
        SetConf(GoodSettings());
        const ProcessResult run = RunDirect();
        // ASSERT cannot be used in a function that returns a value, so failures are recorded and
        // an empty path is returned; callers assert on it before going on.
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        const QStringList archives = Archives();
        EXPECT_EQ(archives.size(), 1);
        return archives.isEmpty() ? QString() : BackupFolder() + archives[0];
    }

    // The -1 stands for a process that did not exit normally, so it never matches an expected exit
    // code.
    struct Extracted {
        int exitCode = -1;
        QByteArray out, err;
    };
    // The env entries have the form NAME=value and are added to the inherited environment,
    // replacing variables of the same name.
    Extracted RunExtract(const QStringList& args, const QByteArray& input = {}, const QStringList& env = {})
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Only the first "=" separates: "A=b=c" sets A to "b=c".
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.start(AppFolder() + "/dumpero-extract", args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        // Gives the extractor end of file on standard input; a run that reads its prefix from
        // there could otherwise wait for more.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // What a restored database must match: the source tables without the one that dumps leave out.
    QMap<QString, QString> OriginalChecksums()
    {
        QMap<QString, QString> sums = Checksums(m_database);
        sums.remove("newver"); // never dumped
        return sums;
    }
};

// Restores through a pipe first, then checks that every other way of running the extractor yields
// the same dump: into a file, after "--", and with the prefix from standard input, the environment
// or the default.
TEST_F(ExtractTest, OnePipeRestoresIntoAFreshDatabase)
{
    const QString archive = Backup();
    ASSERT_FALSE(archive.isEmpty());
    const QString fresh = TestMariaDb::CreateDatabase(QStringLiteral("restored"));
    // Registered before the first assertion that could end the test early.
    m_databasesToDrop << fresh;

    // dumpero-extract ARCHIVE | mariadb DB, as an administrator types it.
    QProcess extract, client;
    // Has to be set before either process starts, because the pipe between them is made at start.
    extract.setStandardOutputProcess(&client);
    extract.start(AppFolder() + "/dumpero-extract", {archive});
    client.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", fresh});
    ASSERT_TRUE(extract.waitForFinished(120000));
    ASSERT_TRUE(client.waitForFinished(120000));
    EXPECT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const QMap<QString, QString> original = OriginalChecksums();
    // Two tables must remain after newver is removed; comparing two empty maps would succeed
    // without showing anything.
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
    EXPECT_EQ(RunExtract({archive}).out, dump);
    EXPECT_EQ(RunExtract({"--", archive}).out, dump); // "--" ends the options
    // The same command a second time: the output file now exists, so the run must refuse, and the
    // contents are compared again afterwards.
    run = RunExtract({archive, out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("již existuje")) << run.err.toStdString();
    file.seek(0);
    EXPECT_EQ(file.readAll(), dump);

    // Another installation's prefix from a file or standard input: set.dat says otherwise.
    QMap<QString, QString> other;
    // From here set.dat holds a prefix that does not fit the archive, so a run succeeds only if
    // the prefix given to it takes precedence.
    other["ArchivePasswordPrefix"] = "jina-instalace";
    SetConf(other);
    // "-" means standard input. The newline after the prefix must not become part of it, or the
    // password would be wrong.
    EXPECT_EQ(RunExtract({"--prefix-file", "-", archive}, "q3x7k\n").out, dump);
    EXPECT_EQ(RunExtract({archive}, {}, {"DUMPERO_ARCHIVE_PREFIX=q3x7k"}).out, dump);

    // Without set.dat the default prefix holds, and reading creates no set.dat.
    ASSERT_TRUE(QFile::remove(AppFolder() + "/set.dat"));
    run = RunExtract({archive});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, dump);
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/set.dat"));
}

// Every failure must give its own message and exit code and leave standard output empty, since a
// client at the other end of a pipe would execute whatever arrived.
TEST_F(ExtractTest, WrongPrefixDamageAndMissingEntriesFailClearly)
{
    const QString archive = Backup();
    ASSERT_FALSE(archive.isEmpty());

    Extracted run = RunExtract({archive}, {}, {"DUMPERO_ARCHIVE_PREFIX=wrong"});
    // One wrong password in 256 passes the header check and fails on the data instead.
    EXPECT_TRUE(run.exitCode == 3 || run.exitCode == 1) << run.exitCode;
    // Both outcomes are correct, but each has its own message: exit code 3 goes with a password
    // refused by the header check, 1 with data that fails later.
    EXPECT_TRUE(run.err.contains(run.exitCode == 3 ? QByteArray("chybné heslo") : QByteArray("heslo nesouhlasí"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());

    // Damaged in the middle of the dump entry: nothing reaches standard output.
    const QString damaged = Path("damaged.zip");
    // Damages a copy, because the intact archive is needed again for the truncated case.
    ASSERT_TRUE(QFile::copy(archive, damaged));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        char byte = 0;
        f.getChar(&byte);
        // getChar moved the position on by one; without seeking back, the next byte would be
        // overwritten instead.
        f.seek(f.size() / 2);
        // Flipping a single bit guarantees that the byte changes, whatever its value was. The file
        // is closed at the end of this block, which writes the change out before the extractor
        // reads it.
        f.putChar(char(byte ^ 0x40));
    }
    run = RunExtract({damaged});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("damaged.zip")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.size() << " bytes reached standard output";
    run = RunExtract({damaged, Path("out.sql")});
    EXPECT_EQ(run.exitCode, 1);
    // The wildcards on both sides and the Hidden flag also find a temporary file named after the
    // output, such as one with a leading dot or an added suffix.
    EXPECT_TRUE(QDir(Path()).entryList({"*out.sql*"}, QDir::Files | QDir::Hidden).isEmpty()); // no partial file

    // Truncated, missing, and an archive without a dump entry.
    QFile::copy(archive, Path("short.zip"));
    // A zip file keeps its directory at the end, so cutting it to a third loses the list of
    // entries and it cannot even be opened.
    QFile(Path("short.zip")).resize(QFileInfo(archive).size() / 3);
    run = RunExtract({Path("short.zip")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("nelze otevřít")) << run.err.toStdString();
    run = RunExtract({Path("none.zip")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("none.zip")) << run.err.toStdString();

    // Builds a valid archive that holds only a token entry. It opens normally, so the error has to
    // come from the search for a dump.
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

// Wrong usage has its own exit code, 4. A prefix typed as an argument is refused with a pointer to
// --prefix-file, because command lines are visible to other processes.
TEST_F(ExtractTest, ThePrefixIsNeverTakenFromTheCommandLine)
{
    struct Row {
        QStringList args;
        const char* says;
    };
    // In turn: the option that is refused, no arguments at all, one name more than archive and
    // output file, and an unknown option.
    for (const Row& row : {Row{{"--prefix", "q3x7k", "a.zip"}, "--prefix-file"}, Row{{}, "dumpero-extract [--prefix-file"},
                           Row{{"a.zip", "b.sql", "c"}, "--help"}, Row{{"--bogus", "a.zip"}, "--bogus"}}) {
        const Extracted run = RunExtract(row.args);
        EXPECT_EQ(run.exitCode, 4) << row.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(row.says)) << run.err.toStdString();
        // The refusal must not repeat the prefix either, since error output often ends up in logs.
        EXPECT_FALSE(run.err.contains("q3x7k")) << run.err.toStdString();
    }
}

} // namespace
