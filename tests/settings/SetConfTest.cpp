// dumpero-setconf: what it stores from its input, and what it refuses.
#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "settings/TDataFile.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <map>
#include <optional>
#include <string>

namespace {

struct SetConfRun {
    int exitCode;
    QByteArray stdErr;
};

class SetConfFixture : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        qunsetenv(kDataFileKeyVariable);
        // The tool writes set.dat beside itself.
        const QString tool = Path("dumpero-setconf");
        ASSERT_TRUE(QFile::copy(QStringLiteral(DUMPERO_SETCONF_EXE), tool));
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // `key`: DUMPERO_DATAFILE_KEY for the run (unset when absent).
    SetConfRun Run(const QByteArray& input, const std::optional<QString>& key = std::nullopt) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(kDataFileKeyVariable));
        if (key)
            env.insert(QString::fromLatin1(kDataFileKeyVariable), *key);
        p.setProcessEnvironment(env);
        p.start(Path("dumpero-setconf"), {});
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
    }
    QString Stored(const char* name) const
    {
        return TDataFile(Path("set.dat"), TDataFile::Access::ReadOnly).ReadString("setup", name, "<absent>");
    }
    QByteArray DatBytes() const
    {
        QFile f(Path("set.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

struct InputRow {
    const char* name;
    QByteArray input;
    std::map<std::string, QString> stored;
};

class SetConfInputTest : public SetConfFixture, public ::testing::WithParamInterface<InputRow> {};

TEST_P(SetConfInputTest, StoresWhatItWasGiven)
{
    const SetConfRun run = Run(GetParam().input);
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    for (const auto& [name, value] : GetParam().stored)
        EXPECT_EQ(Stored(name.c_str()), value) << name;
    EXPECT_EQ(FileMode(Path("set.dat")), 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetConfInputTest,
    ::testing::Values(
        InputRow{"SameNameTwice", "host=db1\nhost=db1\n", {{"host", "db1"}}},
        InputRow{"RepeatedNameKeepsTheLastValue", "host=a\nuser=u\nHOST=b\n", {{"host", "b"}, {"user", "u"}}},
        InputRow{"CrLfLineEnds", "port=3306\r\nps=secret\r\n", {{"port", "3306"}, {"ps", "secret"}}},
        InputRow{"LastLineWithoutLineEnd", "port=3306\r\nps=secret", {{"port", "3306"}, {"ps", "secret"}}},
        InputRow{"EscapedLineBreak", "ps=one\\ntwo\n", {{"ps", "one\ntwo"}}},
        InputRow{"EscapedBackslash", "ps=a\\\\nb\\\\\n", {{"ps", "a\\nb\\"}}},
        InputRow{"OtherBackslashesStay", "backpth=C:\\dir\\x\\\n", {{"backpth", "C:\\dir\\x\\"}}},
        InputRow{"ValueEqualToTheDefaultIsStored", "dump=mysqldump\nbackpth=.\n", {{"dump", "mysqldump"}, {"backpth", "."}}},
        InputRow{"CommentsAndBlankLines", "# a comment\n\n  \nnazev=shop\n", {{"nazev", "shop"}, {"host", "<absent>"}}},
        InputRow{"IndentedComment", "  # host=db9\n\t#ps=x\nnazev=shop\n", {{"nazev", "shop"}, {"host", "<absent>"}, {"ps", "<absent>"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The secrets never become a name or a line: they keep every character they are given.
INSTANTIATE_TEST_SUITE_P(
    Secrets, SetConfInputTest,
    ::testing::Values(InputRow{"PasswordWithControlCharacters", "ps=a\tb\x1b[0m\x7f\xc2\x85\\nc\n", {{"ps", "a\tb\x1b[0m\x7f\u0085\nc"}}},
                      InputRow{"PrefixWithATab", "ArchivePasswordPrefix=pre\tfix\n", {{"ArchivePasswordPrefix", "pre\tfix"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A set.dat damaged at its end (here cut inside the header of the custom archive
// password prefix's record) is reported by both programs and left exactly as it was,
// so no archive is ever made with the public default prefix.
TEST_F(SetConfFixture, DamagedFileIsReportedAndLeftAlone)
{
    ASSERT_EQ(Run("host=db1\nArchivePasswordPrefix=custom\n").exitCode, 0);
    QByteArray cut = DatBytes();
    cut.chop(7 + 40); // the value "custom" and half the header before it
    {
        QFile f(Path("set.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cut);
    }
    const SetConfRun run = Run("host=db2\n");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.stdErr.contains("Invalid file format.")) << run.stdErr.toStdString();
    EXPECT_EQ(DatBytes(), cut);

    const QString program = Path("dumpero");
    ASSERT_TRUE(QFile::copy(QStringLiteral(DUMPERO_EXE), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess dumpero;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    dumpero.setProcessEnvironment(env);
    dumpero.setWorkingDirectory(Path());
    dumpero.start(program, {"direct"});
    ASSERT_TRUE(dumpero.waitForFinished(60000));
    EXPECT_EQ(dumpero.exitCode(), 2);
    EXPECT_TRUE(dumpero.readAllStandardError().contains("Invalid file format."));
    EXPECT_EQ(DatBytes(), cut);
}

// A line without a name, perhaps a pasted password, stores nothing and shows nothing of itself.
TEST_F(SetConfFixture, ALineWithoutANameIsRefusedWithoutShowingIt)
{
    const SetConfRun run = Run("host=db1\nTopSecret-Passw0rd\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.stdErr.contains("TopSecret")) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("jméno=hodnota")) << run.stdErr.toStdString();
    EXPECT_EQ(Stored("host"), QStringLiteral("<absent>"));
}

struct RefusedRow {
    const char* name;
    QByteArray input;
    const char* error; // a part of the message on standard error
};

class SetConfRefusedTest : public SetConfFixture, public ::testing::WithParamInterface<RefusedRow> {};

// Input that a backup could not use fails the whole run: set.dat keeps every byte, so a
// typo found at night never stops the next backup.
TEST_P(SetConfRefusedTest, WritesNothingAndSaysWhy)
{
    ASSERT_EQ(Run("host=db1\nkeep=7\n").exitCode, 0);
    const QByteArray before = DatBytes();
    const SetConfRun run = Run(GetParam().input);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains(GetParam().error)) << run.stdErr.toStdString();
    EXPECT_EQ(DatBytes(), before);
}

// Refused before there is any set.dat: none is left behind, as if nothing had run.
TEST_P(SetConfRefusedTest, LeavesNoSetDatWhereThereWasNone)
{
    const SetConfRun run = Run(GetParam().input);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains(GetParam().error)) << run.stdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("set.dat")));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SetConfRefusedTest,
    ::testing::Values(RefusedRow{"UnknownName", "host=db2\nhots=db3\n", "hots"},
                      RefusedRow{"VerifyNeitherOneNorZero", "host=db2\nverify=yes\n", "verify"},
                      RefusedRow{"KeepNegative", "host=db2\nkeep=-1\n", "keep"},
                      RefusedRow{"KeepNotANumber", "keep=all\n", "keep"},
                      RefusedRow{"NotUtf8", "host=db2\nps=heslo\xe9\n", "řádek 2 není text v UTF-8"},
                      RefusedRow{"PortNotANumber", "port=abc\n", "port"},
                      RefusedRow{"PortZero", "port=0\n", "port"},
                      RefusedRow{"PortBeyondTheLast", "port=65536\n", "port"},
                      RefusedRow{"PortWithASuffix", "port=3306k\n", "port"},
                      RefusedRow{"LevelZero", "level=0\n", "level"},
                      RefusedRow{"LevelTen", "level=10\n", "level"},
                      // Once stored as "ab" with exit 0.
                      RefusedRow{"NulByte", QByteArray("host=db2\ndb=ab\0cd\n", 18), "řádek 2 obsahuje bajt NUL"}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

// Every other value becomes a file name, a command word or a line of the history, the
// log or a mail: a control character (C0, DEL, C1) in any of them is refused, naming the
// setting.
INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, SetConfRefusedTest,
    ::testing::Values(RefusedRow{"NameWithALineBreak", "host=db2\nnazev=shop\\nkeep=99\n", "Nastavení nazev obsahuje řídicí znak U+000A (5. znak)"},
                      RefusedRow{"BackupFolderWithATab", "backpth=/srv/a\tb/\n", "Nastavení backpth obsahuje řídicí znak U+0009"},
                      RefusedRow{"DatabaseWithAnEscape", "db=shop\x1b[2J\n", "Nastavení db obsahuje řídicí znak U+001B"},
                      RefusedRow{"HostWithADelete", "host=db\x7f\n", "Nastavení host obsahuje řídicí znak U+007F"},
                      RefusedRow{"UserWithACarriageReturn", "user=backup\rroot\n", "Nastavení user obsahuje řídicí znak U+000D"},
                      RefusedRow{"DumpClientWithAC1Control", "dump=mysqldump\xc2\x9b\n", "Nastavení dump obsahuje řídicí znak U+009B"},
                      RefusedRow{"RemoteWithABell", "remote=box:shop\x07\n", "Nastavení remote obsahuje řídicí znak U+0007"},
                      RefusedRow{"RcloneWithABackspace", "rclone=rclone\x08\n", "Nastavení rclone obsahuje řídicí znak U+0008"},
                      RefusedRow{"RcloneConfigWithAFormFeed", "rclone_config=rc\x0c.conf\n", "Nastavení rclone_config obsahuje řídicí znak U+000C"},
                      RefusedRow{"MetricsWithANextLine", "metrics=/tmp/m\xc2\x85.prom\n", "Nastavení metrics obsahuje řídicí znak U+0085"},
                      RefusedRow{"NotifyWithALineBreak", "notify=/bin/true\\nBcc: x\n", "Nastavení notify obsahuje řídicí znak U+000A"},
                      RefusedRow{"IgnoreWithAVerticalTab", "ignore=newver\x0blogs\n", "Nastavení ignore obsahuje řídicí znak U+000B"}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

// keep and remote_keep count archives by one rule: each value is taken, or refused, by
// both alike, so a value stored under one still works there and means the same under the
// other. Their calendar rules count days, weeks, months and years by the same rule.
struct KeepCountRow {
    const char* name;
    const char* setting;
    const char* value;
    bool taken;
    const char* counts = "archivů"; // what a refusal says the setting counts
};
void PrintTo(const KeepCountRow& row, std::ostream* os) { *os << row.name; }

class SetConfKeepCountTest : public SetConfFixture, public ::testing::WithParamInterface<KeepCountRow> {};

TEST_P(SetConfKeepCountTest, TakesWhatTheOtherSettingTakes)
{
    const KeepCountRow& row = GetParam();
    ASSERT_EQ(Run("host=db1\n").exitCode, 0);
    const QByteArray before = DatBytes();
    const SetConfRun run = Run(QByteArray(row.setting) + "=" + row.value + "\n");
    if (row.taken) {
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        EXPECT_EQ(Stored(row.setting), QString::fromLatin1(row.value));
    } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.stdErr.contains(QByteArray("Nastavení ") + row.setting + " musí být počet " + row.counts)) << run.stdErr.toStdString();
        EXPECT_EQ(DatBytes(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetConfKeepCountTest,
    ::testing::Values(KeepCountRow{"KeepWithAPlus", "keep", "+5", true}, KeepCountRow{"RemoteKeepWithAPlus", "remote_keep", "+5", true},
                      KeepCountRow{"KeepEmpty", "keep", "", true}, KeepCountRow{"RemoteKeepEmpty", "remote_keep", "", true},
                      KeepCountRow{"KeepSevenDigits", "keep", "1234567", true},
                      KeepCountRow{"RemoteKeepSevenDigits", "remote_keep", "1234567", true},
                      KeepCountRow{"KeepWithLeadingZeros", "keep", "007", true},
                      KeepCountRow{"RemoteKeepWithLeadingZeros", "remote_keep", "007", true},
                      KeepCountRow{"KeepNegative", "keep", "-1", false}, KeepCountRow{"RemoteKeepNegative", "remote_keep", "-1", false},
                      KeepCountRow{"KeepWithASuffix", "keep", "5x", false},
                      KeepCountRow{"RemoteKeepWithASuffix", "remote_keep", "5x", false},
                      KeepCountRow{"KeepWithAnExponent", "keep", "1e3", false},
                      KeepCountRow{"RemoteKeepWithAnExponent", "remote_keep", "1e3", false},
                      KeepCountRow{"KeepBeyondAnInt", "keep", "2147483648", false},
                      KeepCountRow{"RemoteKeepBeyondAnInt", "remote_keep", "2147483648", false},
                      KeepCountRow{"KeepDailyWithAPlus", "keep_daily", "+7", true},
                      KeepCountRow{"KeepWeeklyEmpty", "keep_weekly", "", true},
                      KeepCountRow{"RemoteKeepMonthlyWithLeadingZeros", "remote_keep_monthly", "012", true},
                      KeepCountRow{"KeepDailyNegative", "keep_daily", "-1", false, "dní"},
                      KeepCountRow{"KeepMonthlyWithAnExponent", "keep_monthly", "1e3", false, "měsíců"},
                      KeepCountRow{"RemoteKeepWeeklyWithASuffix", "remote_keep_weekly", "5x", false, "týdnů"},
                      KeepCountRow{"RemoteKeepYearlyBeyondAnInt", "remote_keep_yearly", "2147483648", false, "roků"}),
    [](const ::testing::TestParamInfo<KeepCountRow>& info) { return std::string(info.param.name); });

struct KeyRow {
    const char* name;
    std::optional<QString> variable; // DUMPERO_DATAFILE_KEY; absent: unset
    const char* key;                  // the key set.dat must be scrambled with
};

class SetConfKeyTest : public SetConfFixture, public ::testing::WithParamInterface<KeyRow> {};

// set.dat is scrambled with the key in force, and never left in clear.
TEST_P(SetConfKeyTest, ScramblesWithTheKeyInForce)
{
    const SetConfRun run = Run("ps=TopSecret-Passw0rd\n", GetParam().variable);
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_FALSE(DatBytes().contains("TopSecret")) << "the password stands in clear in set.dat";
    const QString key = QString::fromLatin1(GetParam().key);
    EXPECT_EQ(TDataFile(Path("set.dat"), key, TDataFile::Access::ReadOnly).ReadString("setup", "ps", "<absent>"),
              QStringLiteral("TopSecret-Passw0rd"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SetConfKeyTest,
    ::testing::Values(KeyRow{"Unset", std::nullopt, kDefaultDataFileKey},
                      KeyRow{"InstallationKey", QStringLiteral("SiteKey-123"), "SiteKey-123"},
                      // Set but empty: once wrote set.dat in clear.
                      KeyRow{"EmptyMeansUnset", QString(), kDefaultDataFileKey}),
    [](const ::testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A process that holds set.dat locked and never lets go (stopped, hung) makes a writer
// fail with a clear message after a short wait; it neither hangs nor changes the file.
TEST_F(SetConfFixture, AWriterWaitingForAHeldLockGivesUpAndChangesNothing)
{
    ASSERT_EQ(Run("host=db1\n").exitCode, 0);
    const QByteArray before = DatBytes();
    QProcess holder;
    holder.start(QStringLiteral("flock"), {"--exclusive", Path("set.dat"), "sleep", "60"});
    ASSERT_TRUE(holder.waitForStarted());
    // flock holds the lock once the file is open; wait until a try would fail.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QProcess probe;
        probe.start(QStringLiteral("flock"), {"--nonblock", "--shared", Path("set.dat"), "true"});
        probe.waitForFinished();
        return probe.exitCode() != 0;
    }, 5000));

    const SetConfRun run = Run("host=db2\n");
    holder.kill();
    holder.waitForFinished();
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.stdErr.contains("používán jiným programem")) << run.stdErr.toStdString();
    EXPECT_EQ(DatBytes(), before);
}

} // namespace
