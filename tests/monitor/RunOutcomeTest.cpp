// The outcome table against every text that explains an exit code: `dumpero --help`,
// the metric's HELP, the history's words and the status check that reads them, the
// README's and the manual page's exit tables, the README's notify and metric rows, and
// the list of dumpero-failure@.service.
#include "monitor/RunOutcome.h"

#include "monitor/Metrics.h"
#include "monitor/RunStatus.h"
#include "support/RunRecords.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

// Found by GoogleTest beside the type it prints.
void PrintTo(const RunOutcome& row, std::ostream* os) { *os << "exit " << int(row.code); }

namespace {

QString SourceFile(const char* path)
{
    QFile file(QStringLiteral(DUMPERO_SOURCE_DIR "/") + QLatin1String(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The README's exit table: code to meaning.
QMap<int, QString> ReadmeExitTable()
{
    static const QRegularExpression row(QStringLiteral("^\\| (\\d+) \\| (.*) \\|$"));
    QMap<int, QString> table;
    bool inTable = false;
    for (const QString& line : SourceFile("README.md").split(QLatin1Char('\n'))) {
        if (line == QLatin1String("| Exit code | Meaning |"))
            inTable = true;
        else if (inTable && !line.startsWith(QLatin1Char('|')))
            break;
        else if (const QRegularExpressionMatch m = row.match(line); inTable && m.hasMatch())
            table[m.captured(1).toInt()] = m.captured(2);
    }
    return table;
}

// The manual page's EXIT STATUS OF dumpero direct: code to the text of its item.
QMap<int, QString> ManPageExitStatus()
{
    QMap<int, QString> items;
    bool inSection = false;
    int code = -1;
    for (QString line : SourceFile("docs/dumpero.1").split(QLatin1Char('\n'))) {
        line.replace(QLatin1String("\\-"), QLatin1String("-"));
        if (line.startsWith(QLatin1String(".SH "))) {
            inSection = line == QLatin1String(".SH EXIT STATUS OF dumpero direct");
            code = -1;
        } else if (!inSection) {
            continue;
        } else if (line.startsWith(QLatin1String(".B ")) && code == -2) {
            code = line.mid(3).toInt();
        } else if (line == QLatin1String(".TP")) {
            code = -2; // the tag follows
        } else if (line.startsWith(QLatin1String(".PP"))) {
            code = -1;
        } else if (code >= 0) {
            items[code] += line + QLatin1Char(' ');
        }
    }
    return items;
}

// The codes a line names: every number in the first match of `pattern`'s group 1 in
// the first line of `text` that starts with `start`.
QSet<int> CodesNamed(const QString& text, const QString& start, const QRegularExpression& pattern)
{
    QSet<int> codes;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(start))
            continue;
        static const QRegularExpression number(QStringLiteral("\\d+"));
        for (auto it = number.globalMatch(pattern.match(line.trimmed()).captured(1)); it.hasNext();)
            codes << it.next().captured().toInt();
        break;
    }
    return codes;
}

// `dumpero --help`, as the program prints it.
const QString& DumperoHelp()
{
    static const QString help = [] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DUMPERO_EXE), {"--help"});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }();
    return help;
}

// True when `text` names `setting` as a word of its own (remote_keep does not name remote).
bool Names(const QString& text, const QString& setting)
{
    return QRegularExpression(QStringLiteral("(?<![\\w])%1(?![\\w])").arg(QRegularExpression::escape(setting))).match(text).hasMatch();
}

class EveryOutcome : public TempDirTest, public ::testing::WithParamInterface<RunOutcome> {};

TEST_P(EveryOutcome, IsExplainedAlikeByEveryTextThatExplainsIt)
{
    const RunOutcome& row = GetParam();
    const QString code = QString::number(row.code);
    const QStringList settings = QString::fromLatin1(row.settings).split(QLatin1Char(' '), Qt::SkipEmptyParts);

    // The program's help, and the settings its line names.
    const QString line = QString::fromUtf8(row.help).replace(QLatin1Char('\n'), QLatin1String("\n     "));
    EXPECT_TRUE(DumperoHelp().contains("\n  " + code + "  " + line + "\n")) << DumperoHelp().toStdString();
    // The README's and the manual page's exit tables.
    const QMap<int, QString> readme = ReadmeExitTable();
    const QMap<int, QString> man = ManPageExitStatus();
    EXPECT_TRUE(readme.contains(row.code)) << "the README's exit table has no row " << row.code;
    EXPECT_TRUE(man.contains(row.code)) << "the manual page's EXIT STATUS has no item " << row.code;
    for (const QString& setting : settings) {
        EXPECT_TRUE(Names(QString::fromUtf8(row.help), setting)) << "--help's line does not name " << setting.toStdString();
        EXPECT_TRUE(Names(readme.value(row.code), setting)) << "the README's row does not name " << setting.toStdString();
        EXPECT_TRUE(Names(man.value(row.code), setting)) << "the manual page's item does not name " << setting.toStdString();
    }

    // The metric's HELP, and the README's row of it.
    RunRecord run = Record(1);
    run.exitCode = row.code;
    const QString metrics = MetricsText(run, {}, QStringLiteral("shop"), QStringLiteral("shop"));
    const QString help = metrics.section(QStringLiteral("# HELP dumpero_last_exit_code "), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(help.contains(code + ": " + QLatin1String(row.metric)), *row.metric != '\0') << help.toStdString();
    EXPECT_TRUE(metrics.contains("\ndumpero_last_exit_code{nazev=\"shop\",db=\"shop\"} " + code + "\n"));
    static const QRegularExpression metricRow(QStringLiteral("^\\| `dumpero_last_exit_code` \\| (.*) \\|$"));
    EXPECT_EQ(CodesNamed(SourceFile("README.md"), QStringLiteral("| `dumpero_last_exit_code` |"), metricRow).contains(row.code),
              *row.metric != '\0');

    // Who hears of it: the notify command, or else root through the failure unit.
    static const QRegularExpression notifyRow(QStringLiteral("\\(exit ([0-9, or]+)[;)]"));
    EXPECT_EQ(CodesNamed(SourceFile("README.md"), QStringLiteral("| `notify`, `notify_always` |"), notifyRow).contains(row.code),
              row.notifies);
    // The unit's shell leaves alone the runs whose codes its case pattern lists.
    static const QRegularExpression skipped(QStringLiteral(" in ([^)]*)\\) exit 0;;"));
    static const QRegularExpression exitCode(QStringLiteral("^exit-code:(\\d+)$"));
    QSet<int> unitSkips;
    for (const QString& alternative : skipped.match(SourceFile("packaging/dumpero-failure@.service")).captured(1).split(QLatin1Char('|')))
        if (const QRegularExpressionMatch m = exitCode.match(alternative); m.hasMatch())
            unitSkips << m.captured(1).toInt();
    EXPECT_EQ(unitSkips.contains(row.code), row.notifies)
        << "dumpero-failure@.service mails root about exit " << row.code << " unless the notify command hears of it";

    // The history's word, as written and read back, and as the status check judges it: a
    // run its owner is told about is a warning while a good archive stands.
    if (!*row.word)
        return;
    EXPECT_EQ(OutcomeWord(row.code), QLatin1String(row.word));
    const QString good = Path("shop_1.zip");
    RunRecord last = Record(2);
    last.outcome = QString::fromLatin1(row.word);
    last.exitCode = row.code;
    last.cause = QStringLiteral("the cause");
    RunRecord read;
    ASSERT_TRUE(RunRecord::FromJsonLine(last.ToJsonLine(), read));
    EXPECT_EQ(read.outcome, last.outcome);
    QString text;
    const StatusLevel level = JudgeHistory({RecordWithArchive(1, good), read}, 26, Record(3).end, text);
    EXPECT_EQ(level, row.notifies ? StatusLevel::Warning : StatusLevel::Ok) << text.toStdString();
    EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0).contains("the cause"), row.notifies) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, EveryOutcome, ::testing::ValuesIn(RunOutcomes().begin(), RunOutcomes().end()),
                         [](const ::testing::TestParamInfo<RunOutcome>& info) { return "Exit" + std::to_string(int(info.param.code)); });

// Nothing explains a code the table does not have.
TEST(RunOutcomeTable, IsEveryCodeTheDocumentsName)
{
    QSet<int> codes;
    for (const RunOutcome& row : RunOutcomes())
        codes << row.code;
    for (const int code : ReadmeExitTable().keys())
        EXPECT_TRUE(codes.contains(code)) << "the README names exit " << code;
    for (const int code : ManPageExitStatus().keys())
        EXPECT_TRUE(codes.contains(code)) << "the manual page names exit " << code;
    EXPECT_EQ(FindOutcome(6), nullptr);
    EXPECT_EQ(OutcomeWord(ExitCode(6)), QString());
}

TEST(ExitCodeOf, IsTheRunsResultWithItsWarnings)
{
    const struct {
        BackupResult result;
        QStringList warnings;
        ExitCode code;
    } rows[] = {
        {BackupResult::Success, {}, kExitSuccess},
        {BackupResult::Success, {QStringLiteral("Kopie mimo počítač se nezdařila.")}, kExitWarning},
        {BackupResult::Failed, {}, kExitBackupFailed},
        {BackupResult::Failed, {QStringLiteral("a warning before the failure")}, kExitBackupFailed},
        {BackupResult::Busy, {}, kExitBusy},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ExitCodeOf(row.result, row.warnings), row.code) << int(row.result) << " " << row.warnings.size();
}

} // namespace
