// The instance folder (--home, DUMPERO_HOME), the arguments every program refuses, the
// settings a run refuses or warns about, and the tables left out of the dump.
#include "support/BackupFixture.h"

#include "backup/BackupSettings.h"
#include "archive/ArchiveReaders.h"
#include "settings/TDataFile.h"
#include "support/ArchiveRegex.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <unistd.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray out, err;
};

class InstanceTest : public BackupFixture {
protected:
    ProgramRun Start(const QString& program, const QStringList& args, const QByteArray& input = {}, const QStringList& env = {})
    {
        const ProcessResult run = RunProgram(program, args, input, env);
        return {run.exitCode, run.stdOut, run.stdErr};
    }
    static QByteArray Lines(const QMap<QString, QString>& settings)
    {
        QByteArray input;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            input += (it.key() + "=" + it.value() + "\n").toUtf8();
        return input;
    }
    // Every file below the test's folder with its size and time, to see that nothing changed.
    QStringList Snapshot() const
    {
        QStringList files;
        for (const QString& path : FilesMatching({"*"}))
            files << path + " " + QString::number(QFileInfo(path).size()) + " " +
                         QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
        files.sort();
        return files;
    }
};

struct ArgsRow {
    const char* name;
    const char* program;
    QStringList args;
};
void PrintTo(const ArgsRow& row, std::ostream* os) { *os << row.name; }

class WrongArguments : public InstanceTest, public testing::WithParamInterface<ArgsRow> {};

TEST_P(WrongArguments, ExitFourWithTheUsageAndTouchNothing)
{
    SetConf(GoodSettings());
    const QStringList before = Snapshot();
    const ProgramRun run = Start(GetParam().program, GetParam().args);
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QByteArray(GetParam().program) + ": ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Použití: " + QByteArray(GetParam().program))) << run.err.toStdString();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(Archives().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WrongArguments,
    testing::Values(ArgsRow{"DumperoUnknownOption", "dumpero", {"direct", "--bogus"}},
                    ArgsRow{"DumperoUnknownWord", "dumpero", {"help"}},
                    ArgsRow{"DumperoDirectWithASlash", "dumpero", {"/direct"}},
                    ArgsRow{"DumperoHomeWithoutFolder", "dumpero", {"direct", "--home"}},
                    ArgsRow{"DumperoHomeMissing", "dumpero", {"--home", "no-such-folder", "direct"}},
                    ArgsRow{"DumperoHomeTwice", "dumpero", {"--home=app", "--home=app", "direct"}},
                    ArgsRow{"SetConfUnknownOption", "dumpero-setconf", {"--bogus"}},
                    ArgsRow{"SetConfUnknownWord", "dumpero-setconf", {"show"}},
                    ArgsRow{"SetConfShowOfAMissingHome", "dumpero-setconf", {"--show", "--home", "no-such-folder"}},
                    ArgsRow{"ExtractUnknownOption", "dumpero-extract", {"--bogus", "a.zip"}},
                    ArgsRow{"ExtractHomeMissing", "dumpero-extract", {"--home", "no-such-folder", "a.zip"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An instance folder that is a file or a link to nothing is named as not a folder, not
// as missing, and nothing is made in its place.
TEST_F(InstanceTest, AHomeThatIsNoFolderIsToldSo)
{
    QFile file(Path("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(Path("nowhere"), Path("dangling")));
    for (const QString& home : {Path("a-file"), Path("dangling")}) {
        const ProgramRun run = Start("dumpero-setconf", {"--home", home}, "nazev=shop\n");
        EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("dumpero-setconf: " + home.toUtf8() + "/: není složka\n")) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(Path("nowhere")));
}

// An instance folder this user may not enter is no missing set.dat: --show does not
// pass the defaults off as its settings, nor does the extract try the default prefix.
TEST_F(InstanceTest, ASetDatBehindALockedFolderIsNotTakenForMissing)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to take away root's right to enter any folder";
    const QString home = Path("locked");
    ASSERT_EQ(Start("dumpero-setconf", {"--home", home}, Lines(GoodSettings())).exitCode, 0);
    ASSERT_TRUE(QFile::setPermissions(home, {}));
    for (const QStringList& args : {QStringList{"dumpero-setconf", "--show"}, QStringList{"dumpero-extract", "a.zip"}}) {
        QProcess p;
        p.start("setpriv", QStringList{"--bounding-set=-dac_override,-dac_read_search", AppFolder() + "/" + args[0],
                                       "--home", home} + args.mid(1));
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), args[0] == "dumpero-setconf" ? 1 : 2) << args[0].toStdString() << ": " << err.toStdString();
        EXPECT_FALSE(out.contains("chybí: výchozí hodnoty")) << out.toStdString();
        EXPECT_TRUE(err.contains(home.toUtf8() + "/set.dat")) << args[0].toStdString() << ": " << err.toStdString();
    }
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Root does not run a backup in another user's instance folder: its lock and history
// would be root's, and that user's later runs would fail on them.
TEST_F(InstanceTest, RootLeavesAServiceUsersInstanceToThatUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const QString home = Path("service");
    ASSERT_EQ(Start("dumpero-setconf", {"--home", home}, Lines(GoodSettings())).exitCode, 0);
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    const QStringList before = Snapshot();
    const ProgramRun run = Start("dumpero", {"--home", home, "direct"});
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("spusťte zálohu jako on")) << run.err.toStdString();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(Archives().isEmpty());
}

// A set.dat that cannot be loaded is named where it is: in the instance folder.
TEST_F(InstanceTest, AnUnloadableSetDatIsNamedInItsInstance)
{
    ASSERT_TRUE(QDir().mkpath(Path("inst/set.dat")));
    const ProgramRun run = Start("dumpero", {"--home", Path("inst"), "direct"});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Nastavení ze souboru " + Path("inst").toUtf8() + "/set.dat nelze načíst")) << run.err.toStdString();
}

// A program that only reads the settings creates no set.dat where there is none: the
// defaults are used (or shown), and the folder keeps nothing a later save would have to
// tell from real settings.
TEST_F(InstanceTest, AMissingSetDatIsReadAsTheDefaultsAndNeverCreated)
{
    const struct {
        const char* program;
        QStringList args;
    } rows[] = {
        {"dumpero", {"direct"}},
        {"dumpero-setconf", {"--show"}},
        {"dumpero-setconf", {"--status"}},
        {"dumpero-extract", {Path("none.zip")}},
    };
    int fresh = 0;
    for (const auto& row : rows) {
        const QString home = Path("fresh-%1").arg(++fresh);
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const ProgramRun run = Start(row.program, QStringList{"--home", home} + row.args);
        EXPECT_NE(run.exitCode, -1) << row.program;
        EXPECT_FALSE(QFileInfo::exists(home + "/set.dat")) << row.program << " " << row.args.join(' ').toStdString();
    }
}

// One installation, two instance folders: each keeps its own settings, work folder and
// lock, and the program's folder is never written.
TEST_F(InstanceTest, EachInstanceFolderHoldsItsOwnSettingsAndWorkFolder)
{
    const QString shop = Path("var/shop"), crm = Path("var/crm");
    ASSERT_TRUE(QDir().mkpath(Path("var")));
    QMap<QString, QString> settings = GoodSettings();
    settings["nazev"] = "shop";
    ProgramRun run = Start("dumpero-setconf", {"--home", shop}, Lines(settings));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QFileInfo(shop).permissions() & QFile::ReadGroup, 0); // created private
    settings["nazev"] = "crm";
    settings["ArchivePasswordPrefix"] = "crm-own-prefix"; // extract must find it in crm's set.dat
    run = Start("dumpero-setconf", {}, Lines(settings), {"DUMPERO_HOME=" + crm});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(shop + "/set.dat"));
    EXPECT_TRUE(QFileInfo::exists(crm + "/set.dat"));
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/set.dat"));

    // The program's folder is made read-only: everything a run writes is in the instance.
    // Nor does it write the user's own settings (a service user's home is its instances).
    ASSERT_TRUE(QFile::setPermissions(AppFolder(), QFile::ReadOwner | QFile::ExeOwner));
    const QString home = Path("home");
    ASSERT_TRUE(QDir().mkpath(home));
    run = Start("dumpero", {"--home=" + shop, "direct"}, {}, {"HOME=" + home, "XDG_CONFIG_HOME="});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = Start("dumpero", {"DIRECT"}, {}, {"DUMPERO_HOME=" + crm, "HOME=" + home, "XDG_CONFIG_HOME="});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile::setPermissions(AppFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(QFileInfo::exists(home + "/.config")) << "an unattended run wrote the user's settings";
    EXPECT_TRUE(QFileInfo::exists(shop + "/.Te.lock"));
    EXPECT_TRUE(QFileInfo::exists(crm + "/.Te.lock"));
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te.lock"));

    QStringList shopArchives = Archives().filter(ArchiveRegex("shop"));
    QStringList crmArchives = Archives().filter(ArchiveRegex("crm"));
    ASSERT_EQ(shopArchives.size(), 1) << Archives().join(' ').toStdString();
    ASSERT_EQ(crmArchives.size(), 1) << Archives().join(' ').toStdString();

    // The extract takes the instance's prefix; --show reads the instance's set.dat.
    run = Start("dumpero-extract", {"--home", crm, BackupFolder() + crmArchives[0]});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("-- Dump completed"));
    run = Start("dumpero-setconf", {"--show", "--home", crm});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\nnazev=crm\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.startsWith("# " + QFile::encodeName(QDir::cleanPath(crm)) + "/set.dat")) << run.out.toStdString();
}

struct BadSettingRow {
    const char* name;
    const char* setting;
    const char* value;
    const char* cause; // on standard error
};
void PrintTo(const BadSettingRow& row, std::ostream* os) { *os << row.name; }

class BadSettings : public InstanceTest, public testing::WithParamInterface<BadSettingRow> {};

// Values written by another writer of set.dat (dumpero-setconf refuses them) stop the
// run before the dump, with the setting named.
TEST_P(BadSettings, StopTheRunBeforeTheDump)
{
    QMap<QString, QString> settings = UseFakeDump("fake-dump", "touch \"$(dirname \"$0\")/../dump-ran\"\necho '-- Dump completed'\n");
    SetConf(settings);
    const BadSettingRow& row = GetParam();
    QString value = QString::fromUtf8(row.value);
    value.replace("{root}", Path());
    TDataFile(AppFolder() + "/set.dat").WriteString(QStringLiteral("setup"), QString::fromLatin1(row.setting), value);
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 1) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(QByteArray(row.cause))) << run.stdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dump-ran")));
    EXPECT_TRUE(Archives().isEmpty());
}

// A control character that another writer of set.dat stored in a value that becomes a
// name or a line (dumpero-setconf refuses it).
INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, BadSettings,
    testing::Values(BadSettingRow{"NameWithALineBreak", "nazev", "shop\nkeep=1", "Nastavení nazev obsahuje řídicí znak U+000A"},
                    BadSettingRow{"BackupFolderWithATab", "backpth", "{root}/backup\t/", "Nastavení backpth obsahuje řídicí znak U+0009"},
                    BadSettingRow{"DatabaseWithAnEscape", "db", "shop\x1b[2J", "Nastavení db obsahuje řídicí znak U+001B"},
                    BadSettingRow{"DumpClientWithAC1Control", "dump", "fake-dump\xc2\x9b", "Nastavení dump obsahuje řídicí znak U+009B"},
                    BadSettingRow{"IgnoreWithADelete", "ignore", "newver\x7f", "Nastavení ignore obsahuje řídicí znak U+007F"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Settings, BadSettings,
    testing::Values(BadSettingRow{"PortNotANumber", "port", "abc", "Nastavení port"},
                    BadSettingRow{"PortTooLarge", "port", "70000", "Nastavení port"},
                    BadSettingRow{"LevelOutOfRange", "level", "12", "Nastavení level"},
                    BadSettingRow{"KeepNotANumber", "keep", "many", "Nastavení keep"},
                    BadSettingRow{"VerifyNeitherOneNorZero", "verify", "2", "Nastavení verify"},
                    BadSettingRow{"BackupFolderMissing", "backpth", "{root}/no-such-folder/", "neexistuje"}),
    [](const auto& info) { return std::string(info.param.name); });

// Settings that work but seldom do what was meant: the run goes on and says so once, and
// --show says the same.
TEST_F(InstanceTest, SurprisingSettingsAreToldAtEveryRunAndInShow)
{
    const struct {
        QMap<QString, QString> changes;
        QByteArray warning;
        QString written; // the archive's path up to its time stamp, when the row says where it goes
    } rows[] = {
        {{{"nazev", ""}}, "nazev je prázdné", {}},
        {{{"backpth", Path("backup") + "/."}}, "skryté soubory", {}}, // the default "." does the same in the current folder
        {{{"keep", "2"}, {"verify", "0"}}, "keep=2 nic nemaže", {}},
        // A folder named without its "/": the archive goes beside it, its name glued on.
        {{{"backpth", Path("backup")}},
         "Archivy budou ve složce " + Path().toUtf8() + " a budou se jmenovat „backupshop_RRMMDDHHNNSS.zip“, ne ve složce " +
             Path("backup").toUtf8() + ":",
         Path("backupshop_")},
    };
    for (const auto& row : rows) {
        QMap<QString, QString> settings = GoodSettings();
        for (auto it = row.changes.cbegin(); it != row.changes.cend(); ++it)
            settings[it.key()] = it.value();
        const ProgramRun set = Start("dumpero-setconf", {}, Lines(settings));
        EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
        EXPECT_TRUE(set.err.contains("dumpero-setconf: varování: ") && set.err.contains(row.warning)) << set.err.toStdString();
        const ProgramRun show = Start("dumpero-setconf", {"--show"});
        EXPECT_EQ(show.exitCode, 0);
        EXPECT_TRUE(show.err.contains("dumpero-setconf: varování: ") && show.err.contains(row.warning)) << show.err.toStdString();
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        EXPECT_TRUE(run.stdErr.contains(QByteArray("dumpero: varování: ")) && run.stdErr.contains(row.warning))
            << run.stdErr.toStdString();
        if (!row.written.isEmpty()) {
            EXPECT_TRUE(run.stdOut.contains("záloha " + row.written.toUtf8())) << run.stdOut.toStdString();
        }
    }
}

// A backup folder named without its "/" whose parent, where the archive really goes,
// cannot be written: the refusal names that parent and the archive's name, not the
// folder the setting names.
TEST_F(InstanceTest, AnUnwritableParentOfABackupFolderWithoutItsSlashIsNamed)
{
    QMap<QString, QString> settings = GoodSettings();
    ASSERT_TRUE(QDir().mkpath(Path("b2/crm")));
    settings["backpth"] = Path("b2/crm");
    settings["nazev"] = "crm";
    SetConf(settings);
    ASSERT_TRUE(QFile::setPermissions(Path("b2"), QFile::ReadOwner | QFile::ExeOwner));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(Path("b2"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    // Root writes into any folder: without its right to override permissions it obeys them.
    QStringList launcher;
    if (::geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "needs setpriv to take away root's right to write into any folder";
        launcher = {"setpriv", "--bounding-set=-dac_override"};
    }
    QProcess p;
    StartDirect(p, {}, launcher);
    ASSERT_TRUE(p.waitForFinished(120000));
    const ProcessResult run{p.exitCode(), Undated(p.readAllStandardError()), {}};
    EXPECT_EQ(run.exitCode, 1) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("dumpero: Do složky pro zálohy " + Path("b2").toUtf8() + " nelze zapisovat: archiv „" +
                                    Path("b2/crmcrm_RRMMDDHHNNSS.zip").toUtf8() + "“ by vznikl v ní, protože backpth „" +
                                    Path("b2/crm").toUtf8() + "“ nekončí „/“."))
        << run.stdErr.toStdString();
    EXPECT_TRUE(QDir(Path("b2/crm")).isEmpty());
}

// The design's table "newver" is still left out by default, but never silently: the
// summary names the tables that exist and were left out, and a name that matches no
// table (or view) of the database is told as such.
TEST_F(InstanceTest, IgnoredTablesAreNamedAndAnEmptyIgnoreDumpsEveryTable)
{
    TestMariaDb::Exec(QStringLiteral("CREATE VIEW recent AS SELECT id FROM customers"), m_database);
    // The dump client itself, beside a command-line client that cannot answer.
    WriteFakeDump("wrapped-dump", "exec mysqldump \"$@\"\n");
    WriteFakeDump("mariadb", "echo 'ERROR 2002 (HY000): no answer' >&2\nexit 1\n");
    const QByteArray noTable = "dumpero: varování: Nastavení ignore jmenuje tabulky, které v databázi " + m_database.toUtf8() + " nejsou: ";
    const struct {
        const char* name;
        QString ignore;
        const char* dump; // empty: the system's dump client
        QByteArray summary; // the end of the summary line; empty: no tables named
        QByteArray warning; // empty: none about ignore
        bool newverDumped;
        const char* sqlFirst = "";
    } rows[] = {
        {"TheDefault", "newver", "", "; vynechané tabulky: newver\n", "", false},
        {"Empty", "", "", "", "", true},
        {"OneNameMatchesNoTable", "newver,nosuchtable", "", "; vynechané tabulky: newver\n", noTable + "nosuchtable.\n", false},
        {"NoNameMatches", "nosuchtable, other", "", "", noTable + "nosuchtable, other.\n", true},
        // The dump client matches names whatever the case of their ASCII letters.
        {"ByTheDumpClientsRule", "nosuchtable,NEWVER", "", "; vynechané tabulky: newver\n", noTable + "nosuchtable.\n", false},
        {"AViewIsLeftOutToo", "recent,newver", "", "; vynechané tabulky: recent, newver\n", "", false},
        {"TheTablesCannotBeListed", "newver,nosuchtable", "wrapped-dump", "; vynechané tabulky (neověřeno): newver, nosuchtable\n",
         "dumpero: varování: Nelze zjistit, které tabulky z nastavení ignore v databázi " + m_database.toUtf8() + " existují: ",
         false},
        // Most databases have no such table: the default alone is not worth a line every night.
        {"TheDefaultWithoutItsTable", "newver", "", "", "", false, "DROP TABLE newver"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (*row.sqlFirst) {
            ASSERT_TRUE(TestMariaDb::Exec(QString::fromLatin1(row.sqlFirst), m_database));
        }
        for (const QString& name : Archives())
            QFile::remove(BackupFolder() + name);
        QMap<QString, QString> settings = GoodSettings();
        settings["ignore"] = row.ignore;
        if (*row.dump)
            settings["dump"] = row.dump;
        SetConf(settings);
        const ProcessResult run = RunDirect();
        ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        if (row.summary.isEmpty())
            EXPECT_FALSE(run.stdOut.contains("vynechané tabulky")) << run.stdOut.toStdString();
        else
            EXPECT_TRUE(run.stdOut.contains(row.summary)) << run.stdOut.toStdString();
        if (row.warning.isEmpty())
            EXPECT_FALSE(run.stdErr.contains("ignore")) << run.stdErr.toStdString();
        else
            EXPECT_TRUE(run.stdErr.contains(row.warning)) << run.stdErr.toStdString();
        const QStringList archives = Archives();
        ASSERT_EQ(archives.size(), 1);
        QByteArray token, dump;
        ASSERT_TRUE(ArchiveReaders::Extract(ArchiveReaders::Reader::InfoZip, BackupFolder() + archives[0], "__1p.txt", QString(), token));
        ASSERT_TRUE(ArchiveReaders::Extract(ArchiveReaders::Reader::InfoZip, BackupFolder() + archives[0], "shop.sql",
                                            "q3x7k" + QString::fromLatin1(token.left(6)), dump));
        const QMap<QString, QString> restored = Checksums(Restore(dump));
        EXPECT_EQ(restored.contains("newver"), row.newverDumped);
        EXPECT_EQ(restored.contains("recent"), !row.ignore.contains("recent"));
        EXPECT_TRUE(restored.contains("customers"));
    }
}

} // namespace

namespace {

// The public default prefix is told at every run; --new-prefix replaces it with a random
// one, shown once, and the next archive opens only with that.
TEST_F(InstanceTest, ANewPrefixIsRandomShownOnceAndOpensOnlyTheNextArchive)
{
    SetConf(GoodSettings());
    const ProcessResult before = RunDirect();
    ASSERT_EQ(before.exitCode, 0) << before.stdErr.toStdString();
    EXPECT_EQ(before.stdErr, DefaultPrefixWarning());

    const ProgramRun first = Start("dumpero-setconf", {"--new-prefix"});
    const ProgramRun second = Start("dumpero-setconf", {"--new-prefix"}, "ps=not read\n");
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    const QRegularExpression shape("^[A-Za-z0-9]{32}\n$");
    EXPECT_TRUE(shape.match(QString::fromLatin1(first.out)).hasMatch()) << first.out.toStdString();
    EXPECT_TRUE(shape.match(QString::fromLatin1(second.out)).hasMatch()) << second.out.toStdString();
    EXPECT_NE(first.out, second.out);
    EXPECT_TRUE(second.err.contains("mimo tento počítač")) << second.err.toStdString();
    const QString prefix = QString::fromLatin1(second.out.trimmed());
    EXPECT_EQ(QFileInfo(AppFolder() + "/set.dat").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const ProgramRun show = Start("dumpero-setconf", {"--show"});
    EXPECT_FALSE(show.out.contains(prefix.toLatin1()));
    EXPECT_TRUE(show.out.contains("\nps=********\n")) << "standard input was read";
    EXPECT_FALSE(show.err.contains("varování")) << show.err.toStdString();

    for (const QString& name : Archives())
        QFile::remove(BackupFolder() + name);
    const ProcessResult after = RunDirect();
    ASSERT_EQ(after.exitCode, 0) << after.stdErr.toStdString();
    EXPECT_TRUE(after.stdErr.isEmpty()) << after.stdErr.toStdString();
    const QString archive = BackupFolder() + Archives().value(0);
    QByteArray token, dump;
    ASSERT_TRUE(ArchiveReaders::Extract(ArchiveReaders::Reader::InfoZip, archive, "__1p.txt", QString(), token));
    EXPECT_TRUE(ArchiveReaders::Extract(ArchiveReaders::Reader::InfoZip, archive, "shop.sql", prefix + QString::fromLatin1(token.left(6)), dump));
    EXPECT_TRUE(dump.contains("-- Dump completed"));
    EXPECT_FALSE(ArchiveReaders::Extract(ArchiveReaders::Reader::InfoZip, archive, "shop.sql", "q3x7k" + QString::fromLatin1(token.left(6)), dump));
}

// An empty prefix leaves the token's six characters, which the archive carries in clear,
// as the whole password: told as loudly as the default, and the run still succeeds.
TEST_F(InstanceTest, AnEmptyPrefixIsToldAsLoudlyAsTheDefault)
{
    auto settings = GoodSettings();
    settings["ArchivePasswordPrefix"] = "";
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_EQ(run.stdErr, (QStringLiteral("dumpero: varování: ") + kEmptyPrefixWarning + QLatin1Char('\n')).toLocal8Bit());
    EXPECT_TRUE(kEmptyPrefixWarning.contains("dumpero-setconf --new-prefix"));
    const ProgramRun show = Start("dumpero-setconf", {"--show"});
    EXPECT_TRUE(show.err.contains(kEmptyPrefixWarning.toLocal8Bit())) << show.err.toStdString();
}

} // namespace
