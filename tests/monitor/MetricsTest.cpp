// The metrics of the last run as the textfile collector reads them, and the file that
// is replaced whole or not at all.
#include "monitor/Metrics.h"

#include "support/RunRecords.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The whole text for one run, as operators' dashboards and alerts read it: names, HELP
// texts and the escaping of the labels.
TEST(MetricsText, IsTheExpositionFormatWithEscapedLabels)
{
    RunRecord run = Record(1);
    run.dumpBytes = 1000;
    run.archiveBytes = 300;
    run.verify = QStringLiteral("passed");
    const QString text = MetricsText(run, run.end, QStringLiteral("sh\"o\\p\nx"), QStringLiteral("shop"));
    const QString labels = QStringLiteral("{nazev=\"sh\\\"o\\\\p\\nx\",db=\"shop\"}");
    EXPECT_EQ(text,
              "# HELP dumpero_last_run_timestamp_seconds Unix time the last backup run ended.\n"
              "# TYPE dumpero_last_run_timestamp_seconds gauge\n"
              "dumpero_last_run_timestamp_seconds" + labels + " 1700000065\n"
              "# HELP dumpero_last_success_timestamp_seconds Unix time the last backup run that wrote a checked archive ended (0: none).\n"
              "# TYPE dumpero_last_success_timestamp_seconds gauge\n"
              "dumpero_last_success_timestamp_seconds" + labels + " 1700000065\n"
              "# HELP dumpero_last_exit_code Exit code of the last backup run (0: success; 1: failure; 5: the archive was "
              "written and checked, but old archives were left, the off-site copy failed or the metrics file could not be replaced).\n"
              "# TYPE dumpero_last_exit_code gauge\n"
              "dumpero_last_exit_code" + labels + " 0\n"
              "# HELP dumpero_last_duration_seconds Duration of the last backup run.\n"
              "# TYPE dumpero_last_duration_seconds gauge\n"
              "dumpero_last_duration_seconds" + labels + " 5\n"
              "# HELP dumpero_last_dump_bytes Size of the last run's dump.\n"
              "# TYPE dumpero_last_dump_bytes gauge\n"
              "dumpero_last_dump_bytes" + labels + " 1000\n"
              "# HELP dumpero_last_archive_bytes Size of the last run's archive.\n"
              "# TYPE dumpero_last_archive_bytes gauge\n"
              "dumpero_last_archive_bytes" + labels + " 300\n"
              "# HELP dumpero_last_verify_ok Read-back check of the last run's archive (1: passed; 0: failed; -1: not checked, verify=0).\n"
              "# TYPE dumpero_last_verify_ok gauge\n"
              "dumpero_last_verify_ok" + labels + " 1\n");
}

// The gauges of the steps a run reached, and only those: a 0 means the step failed.
struct GaugeRow {
    const char* name;
    int exitCode;
    const char* verify;
    const char* offsite;
    qint64 durationMs;
    bool succeededBefore; // an earlier run wrote a checked archive
    QStringList lines;    // in the text; L stands for the labels
    QStringList absent;   // metrics the text does not hold
};
void PrintTo(const GaugeRow& row, std::ostream* os) { *os << row.name; }

class MetricsGauges : public ::testing::TestWithParam<GaugeRow> {};

TEST_P(MetricsGauges, AreThoseOfTheStepsTheRunReached)
{
    const GaugeRow& row = GetParam();
    RunRecord run = Record(1);
    run.exitCode = row.exitCode;
    run.verify = QString::fromLatin1(row.verify);
    run.offsite = QString::fromLatin1(row.offsite);
    run.end = run.start.addMSecs(row.durationMs);
    const QDateTime lastSuccess = row.succeededBefore ? Record(0).end : QDateTime();
    const QString text = MetricsText(run, lastSuccess, QStringLiteral("shop"), QStringLiteral("shop"));
    for (const QString& line : row.lines)
        EXPECT_TRUE(text.contains("\n" + QString(line).replace("{L}", "{nazev=\"shop\",db=\"shop\"}") + "\n")) << line.toStdString()
                                                                                                          << " in\n" << text.toStdString();
    for (const QString& metric : row.absent)
        EXPECT_FALSE(text.contains(metric)) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MetricsGauges,
    ::testing::Values(GaugeRow{"NeverChecked", 0, "off", "", 5000, true, {"dumpero_last_verify_ok{L} -1"}, {"dumpero_last_offsite_ok"}},
                      GaugeRow{"FailedItsCheck", 1, "failed", "", 5000, true,
                               {"dumpero_last_verify_ok{L} 0", "dumpero_last_exit_code{L} 1",
                                "dumpero_last_success_timestamp_seconds{L} 1700000005"},
                               {"dumpero_last_offsite_ok"}},
                      GaugeRow{"FailedBeforeItsCheck", 1, "", "", 1500, false,
                               {"dumpero_last_success_timestamp_seconds{L} 0", "dumpero_last_duration_seconds{L} 1.500"},
                               {"dumpero_last_verify_ok", "dumpero_last_offsite_ok"}},
                      GaugeRow{"CopiedOffsite", 0, "passed", "copied", 5000, true,
                               {"dumpero_last_offsite_ok{L} 1",
                                "# HELP dumpero_last_offsite_ok Off-site copy of the last run's archive (1: copied and checked there; 0: failed)."},
                               {}},
                      GaugeRow{"OffsiteCopyFailed", 5, "passed", "failed", 5000, true,
                               {"dumpero_last_offsite_ok{L} 0", "dumpero_last_exit_code{L} 5"}, {}}),
    [](const ::testing::TestParamInfo<GaugeRow>& info) { return std::string(info.param.name); });

class MetricsFile : public TempDirTest {};

// The collector, another user, reads the file whole: 0644, renamed over the old one,
// no temporary file left. Something at the temporary name leaves the old file serving,
// and is told.
TEST_F(MetricsFile, IsReplacedWholeOrNotAtAll)
{
    const QString path = Path("dumpero.prom");
    QString error;
    ASSERT_TRUE(WriteMetricsFile(path, "old\n", error)) << error.toStdString();
    ASSERT_TRUE(WriteMetricsFile(path, "new\n", error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new\n");
    file.close();
    EXPECT_EQ(FileMode(path), 0644u);
    EXPECT_FALSE(QFileInfo::exists(path + ".new"));

    ASSERT_TRUE(QDir().mkpath(path + ".new"));
    EXPECT_FALSE(WriteMetricsFile(path, "newer\n", error));
    EXPECT_TRUE(error.startsWith("Soubor metrik " + path + " nelze zapsat: " + path + ".new: ")) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new\n");
}

} // namespace
