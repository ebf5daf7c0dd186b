// The notify command: its line split into words as a shell would, with nothing expanded,
// and what the run is told when the command does not do its part.
#include "monitor/Notify.h"

#include "support/RunRecords.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>

#include <functional>

namespace {

// Two tables of rows drive the tests, one for each half of the notify setting's path. The first
// feeds lines to SplitNotifyCommand and compares the words that come out, with a separate test for
// lines it must refuse. The second hands RunNotifyCommand a failed run's record and a command
// line, usually a small script written into the test's own folder, and compares the single line of
// text it returns. An empty text means the command succeeded.
struct SplitRow {
    const char* name;
    QString line;
    QStringList words; // what the command gets
};
void PrintTo(const SplitRow& row, std::ostream* os) { *os << row.name; }

class NotifyLine : public ::testing::TestWithParam<SplitRow> {};

TEST_P(NotifyLine, SplitsAsAShellWouldWithNothingExpanded)
{
    // The list starts non-empty so that a splitter which appended to it, or left it alone for an
    // empty line, would fail; the Empty row expects no words at all.
    QStringList command{"left over"};
    QString error;
    ASSERT_TRUE(SplitNotifyCommand(GetParam().line, command, error)) << error.toStdString();
    EXPECT_EQ(command, GetParam().words);
}

// Within double quotes a backslash escapes only the quote, the backslash, the dollar and the
// backtick, so the \n there stays two characters. Quotes end no word: a'b c'"d e"f is read as a,
// then b c, then d e, then f, and gives the one word "ab cd ef".
INSTANTIATE_TEST_SUITE_P(
    Rows, NotifyLine,
    ::testing::Values(SplitRow{"Empty", "", {}},
                      SplitRow{"BlanksAndTabsBetweenWords", "  mail \t-s  x ", {"mail", "-s", "x"}},
                      SplitRow{"SingleQuotesTakeEverything", R"('a "b" \$x $y `id`')", {R"(a "b" \$x $y `id`)"}},
                      SplitRow{"DoubleQuotesEscapeFourCharacters", R"("q\" b\\ d\$ t\` n\n")", {R"(q" b\ d$ t` n\n)"}},
                      SplitRow{"ABackslashOutsideQuotesKeepsTheNext", R"(one\ word \'x)", {"one word", "'x"}},
                      SplitRow{"QuotedPartsOfOneWordJoin", R"(a'b c'"d e"f)", {"ab cd ef"}},
                      SplitRow{"EmptyQuotesAreAnEmptyWord", "run '' \"\"", {"run", "", ""}},
                      SplitRow{"NothingIsExpanded", "echo $HOME $(id) `id` * ~ ;&|>", {"echo", "$HOME", "$(id)", "`id`", "*", "~", ";&|>"}}),
    [](const ::testing::TestParamInfo<SplitRow>& info) { return std::string(info.param.name); });

TEST(NotifyLineRefused, AnOpenQuoteIsNamedAndGivesNoCommand)
{
    // The second line reads mail "root\" once C++ has unescaped it: the backslash makes the last
    // quote part of the word, so the opening one is never closed.
    for (const QString& line : {QStringLiteral("mail 'root"), QStringLiteral("mail \"root\\\"")}) {
        QStringList command{"left over"};
        QString error;
        EXPECT_FALSE(SplitNotifyCommand(line, command, error)) << line.toStdString();
        EXPECT_EQ(error, "Nastavení notify má neuzavřené uvozovky: „" + line + "“.");
        EXPECT_TRUE(command.isEmpty());
    }
}

// A command that does not do its part is named in one line, with the reason; one that
// does says nothing. Real programs, run as the run runs them.
struct CommandRow {
    const char* name;
    // A function, because the test's folder is known only once the test runs; calling it also
    // writes the script.
    std::function<QString(const QString& folder)> line; // the notify setting
    const char* env;                                     // for the run, "" for none
    QString says;                                        // the line (FOLDER: the test's folder); empty: none
    bool whole = true;                                   // false: how it starts (the system's reason follows)
};
void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name; }

class NotifyCommand : public TempDirTest, public ::testing::WithParamInterface<CommandRow> {
protected:
    // The environment belongs to the whole process, so a limit left set would also apply to the
    // rows run after this one.
    void TearDown() override { qunsetenv("DUMPERO_NOTIFY_TIMEOUT"); }
};

TEST_P(NotifyCommand, IsToldInOneLineWhenItFails)
{
    const CommandRow& row = GetParam();
    if (*row.env)
        qputenv("DUMPERO_NOTIFY_TIMEOUT", row.env);
    RunRecord record = Record(1);
    // The script of the Succeeds row exits 0 only if DUMPERO_OUTCOME is "failure", so its silence
    // also shows that the outcome reached the command.
    record.outcome = QStringLiteral("failure");
    record.exitCode = 1;
    const QString said = RunNotifyCommand(row.line(Path()), record, QStringLiteral("shop"), QStringLiteral("db1"));
    const QString says = QString(row.says).replace("FOLDER", Path());
    if (says.isEmpty())
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    else if (!row.whole)
        EXPECT_TRUE(said.startsWith(says)) << said.toStdString();
    else
        EXPECT_EQ(said, says);
}

// A shell script at `folder`/`name` with `body`, mode `mode`.
QString Script(const QString& folder, const QString& name, const QByteArray& body, QFile::Permissions mode)
{
    QFile file(folder + "/" + name);
    // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and this
    // function returns a string.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Closed before the script is run: this flushes the text, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    // Set explicitly after creation, so the umask has no say in the mode.
    EXPECT_TRUE(file.setPermissions(mode));
    return file.fileName();
}

// Mode 0700. The last row adds write and execute for others, 2 + 1, which gives the 0703 in its
// message.
constexpr QFile::Permissions kRunnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

INSTANTIATE_TEST_SUITE_P(
    Rows, NotifyCommand,
    ::testing::Values(
        CommandRow{"Succeeds", [](const QString& f) { return Script(f, "ok", "test \"$DUMPERO_OUTCOME\" = failure\n", kRunnable); }, "", ""},
        CommandRow{"ExitsWithACode",
                   [](const QString& f) { return Script(f, "fails", "echo \"no mail for $DUMPERO_NAZEV\" >&2\nexit 3\n", kRunnable); }, "",
                   "Oznamovací příkaz FOLDER/fails selhal (kód 3): no mail for shop"},
        CommandRow{"IsKilled", [](const QString& f) { return Script(f, "killed", "kill -9 $$\n", kRunnable); }, "",
                   "Oznamovací příkaz FOLDER/killed selhal (signál 9): "},
        CommandRow{"IsNotThere", [](const QString& f) { return f + "/missing --to root"; }, "",
                   "Oznamovací příkaz FOLDER/missing nelze spustit: Nelze spustit FOLDER/missing: No such file or directory"},
        CommandRow{"OutlivesItsLimit", [](const QString& f) { return Script(f, "hangs", "exec sleep 303\n", kRunnable); }, "1",
                   "Oznamovací příkaz FOLDER/hangs nedoběhl do 1 s a byl zastaven."},
        CommandRow{"CouldBeChangedByOthers",
                   [](const QString& f) { return Script(f, "open", "exit 0\n", kRunnable | QFile::WriteOther | QFile::ExeOther); }, "",
                   "Oznamovací příkaz FOLDER/open nelze spustit: FOLDER/open má práva 0703, měnit smí i jiní než vlastník", false}),
    [](const ::testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.name); });

} // namespace
