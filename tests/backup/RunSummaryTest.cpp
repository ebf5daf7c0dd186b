// The accounts of a run made of its report: units, the summary lines, the done box and
// the history record.
#include "backup/RunSummary.h"

#include "support/TestPrinters.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

struct BytesRow {
    const char* name;
    qint64 bytes;
    const char* text;
};
void PrintTo(const BytesRow& row, std::ostream* os) { *os << row.name; }
class FormatBytesTest : public ::testing::TestWithParam<BytesRow> {};

TEST_P(FormatBytesTest, BinaryUnitsOneDecimal)
{
    EXPECT_EQ(FormatBytes(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormatBytesTest,
                         ::testing::Values(BytesRow{"Zero", 0, "0 B"}, BytesRow{"BelowOneKiB", 1023, "1023 B"},
                                           BytesRow{"OneKiB", 1024, "1.0 KiB"}, BytesRow{"OneAndAHalfKiB", 1536, "1.5 KiB"},
                                           BytesRow{"JustBelowOneMiB", 1024 * 1024 - 1, "1.0 MiB"},
                                           BytesRow{"ThreeGiB", 3LL << 30, "3.0 GiB"},
                                           BytesRow{"FiveTiB", 5LL << 40, "5.0 TiB"}),
                         [](const auto& info) { return std::string(info.param.name); });

RunReport Report(const QString& archive, qint64 dumpBytes, qint64 archiveBytes, qint64 elapsedMs, const QStringList& ignored = {},
                 bool unchecked = false, const char* offsite = "")
{
    RunReport report;
    report.result = BackupResult::Success;
    report.archive = archive;
    report.dumpBytes = dumpBytes;
    report.archiveBytes = archiveBytes;
    report.elapsedMs = elapsedMs;
    report.ignored = ignored;
    report.ignoredUnchecked = unchecked;
    report.offsite = QString::fromLatin1(offsite);
    return report;
}

// The summary line carries every fact: sizes in units and in bytes, the duration, the
// tables left out (unchecked when the server could not be asked) and a failed copy.
struct SummaryRow {
    const char* name;
    RunReport report;
    const char* line;
};
void PrintTo(const SummaryRow& row, std::ostream* os) { *os << row.name; }
class SummaryLineTest : public ::testing::TestWithParam<SummaryRow> {};

TEST_P(SummaryLineTest, CarriesEveryFact)
{
    EXPECT_EQ(BackupSummary(GetParam().report), QString::fromUtf8(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SummaryLineTest,
    ::testing::Values(
        SummaryRow{"Plain", Report("/srv/b/shop_261215030000.zip", 3LL << 30, 300LL << 20, 83'000),
                   "záloha /srv/b/shop_261215030000.zip: výpis 3.0 GiB (3221225472 B), archiv 300.0 MiB (314572800 B), trvání 0:01:23"},
        SummaryRow{"TablesLeftOut", Report("/srv/b/x%1_261215030000.zip", 10, 5, 1000, {"newver", "log%2"}),
                   "záloha /srv/b/x%1_261215030000.zip: výpis 10 B (10 B), archiv 5 B (5 B), trvání 0:00:01; "
                   "vynechané tabulky: newver, log%2"},
        SummaryRow{"TablesUnchecked", Report("/b/x_261215030000.zip", 10, 5, 1000, {"newver"}, true),
                   "záloha /b/x_261215030000.zip: výpis 10 B (10 B), archiv 5 B (5 B), trvání 0:00:01; "
                   "vynechané tabulky (neověřeno): newver"},
        SummaryRow{"CopyFailedLast", Report("/b/x_261215030000.zip", 10, 5, 1000, {"newver"}, false, "failed"),
                   "záloha /b/x_261215030000.zip: výpis 10 B (10 B), archiv 5 B (5 B), trvání 0:00:01; "
                   "vynechané tabulky: newver; kopie mimo počítač se nezdařila"},
        SummaryRow{"CopiedSaysNothingMore", Report("/b/x_261215030000.zip", 10, 5, 1000, {}, false, "copied"),
                   "záloha /b/x_261215030000.zip: výpis 10 B (10 B), archiv 5 B (5 B), trvání 0:00:01"}),
    [](const ::testing::TestParamInfo<SummaryRow>& info) { return std::string(info.param.name); });

TEST(RunSummary, DurationAndTheFailedRunsLine)
{
    EXPECT_EQ(FormatDuration(0), "0:00:00");
    EXPECT_EQ(FormatDuration(3'723'999), "1:02:03");
    EXPECT_EQ(FormatDuration(26 * 3600 * 1000LL), "26:00:00");
    RunReport failed;
    failed.elapsedMs = 61'500;
    EXPECT_EQ(BackupFailedSummary(failed), QString::fromUtf8("záloha selhala, trvání 0:01:01"));
}

// The done box gives the archive's size as the run's summary line does (binary units,
// a decimal point) and, on its last line, what became of the copy off the machine.
struct DoneBoxRow {
    const char* name;
    qint64 size;
    QStringList ignored;
    const char* offsite;
    const char* expected; // after "Dokončeno..." and the archive's path: " (size)" and on
    QStringList warnings = {};
};

void PrintTo(const DoneBoxRow& row, std::ostream* os)
{
    *os << row.name;
}

class DoneBoxTest : public ::testing::TestWithParam<DoneBoxRow> {};

TEST_P(DoneBoxTest, SizeAndOffsiteCopyAsTheSummarySaysThem)
{
    const DoneBoxRow& row = GetParam();
    const QString archive = "/srv/zalohy/shop_260101120000.zip";
    RunReport report = Report(archive, 1, row.size, 1000, row.ignored, false, row.offsite);
    report.notices = row.warnings;
    EXPECT_EQ(FinishedText(report, QStringLiteral("zaloha:obchod")), "Dokončeno...\n" + archive + QString::fromUtf8(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoneBoxTest,
    ::testing::Values(
        DoneBoxRow{"megabytes_no_remote", 24'200'000, {}, "", " (23.1 MiB)\nKopie mimo počítač: vypnuta (nastavení remote je prázdné)"},
        DoneBoxRow{"kilobytes_copied", 1'600, {}, "copied", " (1.6 KiB)\nKopie mimo počítač: zkopírováno na zaloha:obchod"},
        DoneBoxRow{"bytes_copy_failed", 999, {}, "failed", " (999 B)\nKopie mimo počítač: nezdařila se"},
        DoneBoxRow{"tables_left_out_then_the_copy", 5'000'000'000, {QStringLiteral("newver"), QStringLiteral("log")}, "copied",
                   " (4.7 GiB)\nVynechané tabulky: newver, log\nKopie mimo počítač: zkopírováno na zaloha:obchod"},
        DoneBoxRow{"warnings_last", 999, {}, "", " (999 B)\nKopie mimo počítač: vypnuta (nastavení remote je prázdné)\nVarování: první\nVarování: druhé",
                   {QStringLiteral("první"), QStringLiteral("druhé")}}),
    [](const ::testing::TestParamInfo<DoneBoxRow>& info) { return std::string(info.param.name); });

// The history names the archive of a run that did its work, and only that; its time
// goes there once, as the status check reads it (milliseconds) and as the off-site
// catch-up reads it (nanoseconds), both from the one reading after the write.
struct RecordRow {
    const char* name;
    BackupResult result;
    bool named;    // the job did its work: the report names its archive
    bool sent;     // the off-site copy noted the archive's time
    const char* cause;
};
void PrintTo(const RecordRow& row, std::ostream* os) { *os << row.name; }
class HistoryRecordTest : public ::testing::TestWithParam<RecordRow> {};

TEST_P(HistoryRecordTest, NamesTheArchiveOfARunThatDidItsWork)
{
    const RecordRow& row = GetParam();
    constexpr qint64 kWrittenNs = 1'797'393'600'123'456'789;
    RunReport report = Report(row.named ? "/srv/zalohy/shop_261215030000.zip" : "", 4000, 1000, 2000, {"newver"});
    report.result = row.result;
    report.error = row.result == BackupResult::Success ? QString() : QStringLiteral("první řádek\ndruhý řádek");
    report.archiveMtimeNs = kWrittenNs;
    report.start = QDateTime::fromSecsSinceEpoch(1'797'393'600);
    report.verify = QStringLiteral("passed");
    report.offsite = row.sent ? QStringLiteral("copied") : QString();
    report.offsiteSent.archiveMtimeNs = row.sent ? kWrittenNs + 5 : 0; // the copy's own reading gives way
    report.offsiteSent.archiveMd5 = row.sent ? QStringLiteral("d41d8cd98f00b204e9800998ecf8427e") : QString();
    if (row.result == BackupResult::Success && *row.cause) // a warning is the cause of a good run's
        report.warnings << QString::fromUtf8(row.cause);
    const QDateTime end = report.start.addSecs(3);

    const RunRecord record = HistoryRecord(report, end, true);
    EXPECT_EQ(record.start, report.start);
    EXPECT_EQ(record.end, end);
    EXPECT_TRUE(record.unattended);
    EXPECT_EQ(record.exitCode, int(ExitCodeOf(row.result, report.warnings)));
    EXPECT_EQ(record.outcome, OutcomeWord(ExitCodeOf(row.result, report.warnings)));
    EXPECT_EQ(record.cause, QString::fromUtf8(row.cause));
    EXPECT_EQ(record.archive, row.named ? report.archive : QString());
    EXPECT_EQ(record.dumpBytes, row.named ? 4000 : 0);
    EXPECT_EQ(record.archiveBytes, row.named ? 1000 : 0);
    EXPECT_EQ(record.archiveTime, row.named ? QDateTime::fromMSecsSinceEpoch(1'797'393'600'123) : QDateTime());
    EXPECT_EQ(record.verify, "passed");
    EXPECT_EQ(record.sent.archiveMtimeNs, row.sent ? kWrittenNs : 0);
    EXPECT_EQ(record.sent.archiveMd5, report.offsiteSent.archiveMd5);
    // As history.jsonl has them: the ISO time to the millisecond, the nanoseconds as text.
    const QByteArray line = record.ToJsonLine();
    EXPECT_EQ(line.contains("\"archive_mtime\""), row.named) << line.toStdString();
    EXPECT_EQ(line.contains("\"archive_mtime_ns\":\"1797393600123456789\""), row.sent) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistoryRecordTest,
    ::testing::Values(RecordRow{"SuccessWithAWarning", BackupResult::Success, true, false, "Stará záloha nejde smazat."},
                      RecordRow{"SuccessSent", BackupResult::Success, true, true, ""},
                      // The archive is written and checked, but the work folder stayed.
                      RecordRow{"FailedAfterItsWork", BackupResult::Failed, true, false, "první řádek"},
                      // Stopped during the copy: the time the copy noted stays in the record.
                      RecordRow{"StoppedWhileSending", BackupResult::Failed, false, true, "první řádek"},
                      RecordRow{"FailedEarly", BackupResult::Failed, false, false, "první řádek"}),
    [](const ::testing::TestParamInfo<RecordRow>& info) { return std::string(info.param.name); });

} // namespace
