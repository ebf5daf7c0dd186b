// QueryLog: the record template, the clock text and the seconds, by locale.
#include "query/QueryLog.h"

#include "support/TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Checks the text that QueryLog produces without a database or a file: the record's size and line
// breaks, the seconds on its time line, the clock text and the normalised SQL lines. Functions
// that read the default locale run inside a LocaleScope, which sets it and falls back to the C
// locale on leaving, even when an assertion returns early. The table-driven tests take one row per
// case and name the case after it.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

TEST(QueryLogTest, TheEmptyTemplateIs323Characters)
{
    LocaleScope scope(QLocale::c());
    TQueryLogFacts facts;
    facts.When = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7));
    // The 323 characters include eight placeholders of four characters, so the expected size is
    // 323 - 32 + 21 + 1 + 1 = 314.
    const QString record = QueryLogRecord(facts);
    // Filled with empty texts, only the clock (21) and the two numbers ("0", "0") remain.
    EXPECT_EQ(record.size(), 323 - 8 * 4 + 21 + 1 + 1);
    EXPECT_FALSE(record.endsWith(QStringLiteral("\r\n")));
    // Eleven breaks with none at the end make twelve lines.
    EXPECT_EQ(record.count(QStringLiteral("\r\n")), 11);
}

struct SecondsRow {
    const char* name;
    QLocale::Language language;
    QLocale::Territory territory;
    quint32 ms;
    const char* line;
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const SecondsRow& row, std::ostream* os) { *os << row.name; }

class QueryLogSecondsTest : public ::testing::TestWithParam<SecondsRow> {};

TEST_P(QueryLogSecondsTest, OpenTimeLine)
{
    const SecondsRow& row = GetParam();
    // QueryLogRecord receives no locale, so the default must be set before the call.
    LocaleScope scope(QLocale(row.language, row.territory));
    TQueryLogFacts facts;
    facts.ExecTime = row.ms;
    const QStringList lines = QueryLogRecord(facts).split(QStringLiteral("\r\n"));
    // Stops the test before lines[3], the fourth line, could be read out of range.
    ASSERT_GT(lines.size(), 3);
    EXPECT_EQ(lines[3], QString::fromUtf8(row.line));
}

// The seconds drop trailing zeros (1500 gives 1,5) but keep milliseconds (15 gives 0,015). The
// last row is the largest quint32, which must come out without a sign, rounding or digit grouping.
INSTANTIATE_TEST_SUITE_P(Rows, QueryLogSecondsTest,
                         ::testing::Values(SecondsRow{"CzechOneAndAHalf", QLocale::Czech, QLocale::Czechia, 1500, "#OpenTime : 1500 ms (1,5 s)"},
                                           SecondsRow{"CzechFifteen", QLocale::Czech, QLocale::Czechia, 15, "#OpenTime : 15 ms (0,015 s)"},
                                           SecondsRow{"CzechZero", QLocale::Czech, QLocale::Czechia, 0, "#OpenTime : 0 ms (0 s)"},
                                           SecondsRow{"EnglishOneAndAHalf", QLocale::English, QLocale::UnitedStates, 1500,
                                                      "#OpenTime : 1500 ms (1.5 s)"},
                                           SecondsRow{"EnglishLong", QLocale::English, QLocale::UnitedStates, 4294967295u,
                                                      "#OpenTime : 4294967295 ms (4294967.295 s)"}),
                         [](const auto& info) { return info.param.name; });

struct ClockRow {
    const char* name;
    QLocale::Language language;
    QLocale::Territory territory;
    const char* text;
};

void PrintTo(const ClockRow& row, std::ostream* os) { *os << row.name; }

class QueryLogClockTest : public ::testing::TestWithParam<ClockRow> {};

TEST_P(QueryLogClockTest, SeparatorsComeFromTheLocale)
{
    const ClockRow& row = GetParam();
    // The locale is an argument here, so the default stays untouched.
    EXPECT_EQ(QueryLogDateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)), QLocale(row.language, row.territory)),
              QString::fromUtf8(row.text));
}

// Only the mark between date and time follows the locale; the day.month.year order and the padded
// hours are the same in the three rows.
INSTANTIATE_TEST_SUITE_P(Rows, QueryLogClockTest,
                         ::testing::Values(ClockRow{"Czech", QLocale::Czech, QLocale::Czechia, "14.12.2026 . 09:05:07"},
                                           ClockRow{"American", QLocale::English, QLocale::UnitedStates, "14.12.2026 / 09:05:07"},
                                           ClockRow{"Swedish", QLocale::Swedish, QLocale::Sweden, "14.12.2026 - 09:05:07"}),
                         [](const auto& info) { return info.param.name; });

TEST(QueryLogTest, EverySQLLineEndsInCrLf)
{
    // Empty text yields no line at all, not an empty one.
    EXPECT_EQ(QueryLogSQLLines(QString()), QString());
    EXPECT_EQ(QueryLogSQLLines(QStringLiteral("SELECT 1")), QStringLiteral("SELECT 1\r\n"));
    // Both break styles become CRLF, and a final break does not add an empty line. The next case
    // shows that an empty line in the middle is kept.
    EXPECT_EQ(QueryLogSQLLines(QStringLiteral("a\r\nb\n")), QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(QueryLogSQLLines(QStringLiteral("a\n\nb")), QStringLiteral("a\r\n\r\nb\r\n"));
}

} // namespace
