// The status check's judgement of a history: what counts as a good backup, and a
// status line that nothing from the history can bend.
#include "monitor/RunStatus.h"

#include "support/RunRecords.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>

namespace {

class RunStatusTest : public TempDirTest {};

// An archive that is no longer the one the run wrote (replaced, cut short) is no good
// backup, and text from the history cannot bend the plugin's status line.
TEST_F(RunStatusTest, TheStatusCheckTrustsOnlyTheArchiveAsWrittenAndKeepsItsLineWhole)
{
    const QString archive = Path("shop|x.zip");
    const RunRecord good = RecordWithArchive(1, archive);
    RunRecord failed = Record(2);
    failed.outcome = QStringLiteral("failure");
    failed.exitCode = 1;
    failed.cause = QStringLiteral("a|b\nDUMPERO OK - fine");
    const QDateTime now = Record(3).end;
    QString text;
    EXPECT_EQ(JudgeHistory({good, failed}, 26, now, text), StatusLevel::Warning) << text.toStdString();
    const QString status = text.section('\n', 0, 0);
    EXPECT_EQ(status.count('|'), 1) << "only the performance data's: " << status.toStdString();
    EXPECT_TRUE(status.contains("a/b DUMPERO OK - fine")) << status.toStdString();
    EXPECT_FALSE(text.section('\n', 1).contains("\nDUMPERO OK")) << text.toStdString();

    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("012");
    file.close();
    EXPECT_EQ(JudgeHistory({good, failed}, 26, now, text), StatusLevel::Critical) << text.toStdString();
}

// A last run that ended with exit 5 (the copy off the machine failed) is a warning, with
// its cause, not "OK": the archive here stands, but the copy is missing night after night.
TEST_F(RunStatusTest, ALastRunThatEndedWithAWarningIsAWarning)
{
    RunRecord warned = RecordWithArchive(1, Path("shop_1.zip"));
    warned.outcome = QStringLiteral("warning");
    warned.exitCode = 5;
    warned.cause = QStringLiteral("kopie mimo počítač se nezdařila");
    QString text;
    EXPECT_EQ(JudgeHistory({warned}, 26, Record(2).end, text), StatusLevel::Warning) << text.toStdString();
    EXPECT_TRUE(text.section('\n', 0, 0).contains("kopie mimo počítač se nezdařila")) << text.toStdString();
}

} // namespace
