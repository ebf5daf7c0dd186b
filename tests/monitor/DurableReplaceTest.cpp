// The files the run replaces whole (the metrics file, the history when it is trimmed).
// These cases only do the replacing; durable_replace.py runs them under strace and checks
// that every rename over one of them is followed by an fsync of its folder, without
// which a power cut after the run can bring the old file back.
#include "monitor/Metrics.h"
#include "monitor/RunHistory.h"

#include "support/RunRecords.h"
#include "support/TempDir.h"

namespace {

class DurableReplace : public TempDirTest {};

TEST_F(DurableReplace, TheMetricsFile)
{
    QString error;
    ASSERT_TRUE(WriteMetricsFile(Path("dumpero.prom"), "old\n", error)) << error.toStdString();
    ASSERT_TRUE(WriteMetricsFile(Path("dumpero.prom"), "new\n", error)) << error.toStdString();
}

TEST_F(DurableReplace, TheHistoryWhenItIsTrimmed)
{
    const RunHistory history(Path() + "/");
    QString error;
    for (int n = 0; n < RunHistory::kKeep + 1; ++n)
        ASSERT_TRUE(history.Append(Record(n), error)) << error.toStdString();
    EXPECT_EQ(history.Read().size(), RunHistory::kKeep);
}

} // namespace
