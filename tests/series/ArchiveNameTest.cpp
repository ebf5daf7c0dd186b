// ArchiveName: names made and read back, their clash forms, and what only looks like one.
#include "series/ArchiveName.h"

#include "support/TestPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct NameRow {
    const char* name;
    QString fileName;
    QString prefix;
    bool archive;      // Parse takes it for `prefix`
    QDateTime time;    // what it says when it is one (the wall clock, held as UTC)
    int clash = 1;
    bool shaped = {};  // RegExp(prefix) takes it: an archive, or a stamp that only has a time's form
};
void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }

QDateTime Utc(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }
NameRow Archive(const char* name, const char* fileName, const char* prefix, const QDateTime& time, int clash = 1)
{
    return {name, fileName, prefix, true, time, clash, true};
}
NameRow NotOne(const char* name, const char* fileName, const char* prefix = "shop", bool shaped = false)
{
    return {name, fileName, prefix, false, QDateTime(), 1, shaped};
}
bool WholeMatch(const QString& pattern, const QString& text)
{
    return QRegularExpression(QStringLiteral("^(?:%1)$").arg(pattern)).match(text).hasMatch();
}

class ArchiveNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(ArchiveNameTest, ReadsBackWhatItMakesAndNothingElse)
{
    const NameRow& row = GetParam();
    const std::optional<ArchiveName::Parsed> parsed = ArchiveName::Parse(row.fileName, row.prefix);
    ASSERT_EQ(parsed.has_value(), row.archive);
    EXPECT_EQ(IsArchiveOf(row.fileName, row.prefix), row.archive);
    EXPECT_EQ(WholeMatch(ArchiveName::RegExp(row.prefix), row.fileName), row.shaped);
    if (!row.archive)
        return;
    EXPECT_EQ(parsed->time, row.time);
    EXPECT_EQ(parsed->time.timeSpec(), Qt::UTC);
    EXPECT_EQ(parsed->clash, row.clash);
    EXPECT_EQ(ArchiveNameTime(row.fileName), row.time); // whatever its prefix
    EXPECT_TRUE(WholeMatch(ArchiveName::RegExp(row.prefix, row.clash), row.fileName));
    EXPECT_FALSE(WholeMatch(ArchiveName::RegExp(row.prefix, row.clash == 1 ? 2 : 1), row.fileName));
    // The round trip: a run of that local time writes this very name, or it after a clash.
    const QString made = ArchiveName::Make(row.prefix, QDateTime(row.time.date(), row.time.time()));
    EXPECT_EQ(row.clash == 1 ? made : ArchiveName::ClashName(made, row.clash), row.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ArchiveNameTest,
    ::testing::Values(
        Archive("Plain", "shop_261215030000.zip", "shop", Utc(2026, 12, 15, 3, 0, 0)),
        Archive("SecondInTheSameSecond", "shop_261215030000_2.zip", "shop", Utc(2026, 12, 15, 3, 0, 0), 2),
        Archive("TenthInTheSameSecond", "shop_261215030000_10.zip", "shop", Utc(2026, 12, 15, 3, 0, 0), 10),
        Archive("LastClashNumber", "shop_261215030000_9999.zip", "shop", Utc(2026, 12, 15, 3, 0, 0), 9999),
        Archive("EmptyNazev", "_261215030000.zip", "", Utc(2026, 12, 15, 3, 0, 0)),
        Archive("PrefixEndingInDigits", "shop_2_261215030000.zip", "shop_2", Utc(2026, 12, 15, 3, 0, 0)),
        Archive("PrefixLikeAStamp", "shop_261215030000_270101000000.zip", "shop_261215030000", Utc(2027, 1, 1, 0, 0, 0)),
        Archive("LeapDay", "shop_280229120000.zip", "shop", Utc(2028, 2, 29, 12, 0, 0)),
        Archive("FirstSecondOfTheCentury", "shop_000101000000.zip", "shop", Utc(2000, 1, 1, 0, 0, 0)),
        Archive("LastSecondOfTheCentury", "shop_991231235959.zip", "shop", Utc(2099, 12, 31, 23, 59, 59)),
        Archive("HiddenByItsBackpth", ".shop_261215030000.zip", ".shop", Utc(2026, 12, 15, 3, 0, 0)),
        // Other series: another prefix, also one that ends or begins like this one.
        NotOne("AnotherPrefix", "crm_261215030000.zip"),
        NotOne("PrefixWithMore", "shopx_261215030000.zip"),
        NotOne("PrefixWithLess", "eshop_261215030000.zip"),
        NotOne("AnEmptyNazevIsItsOwnSeries", "shop_261215030000.zip", ""),
        NotOne("PrefixEndingInDigitsIsAnother", "shop_2_261215030000.zip"),
        // Set aside after a failed check, and the writers' temporary files.
        NotOne("SetAside", "shop_261215030000.zip.bad"),
        NotOne("SetAsideAgain", "shop_261215030000.zip.bad2"),
        NotOne("TemporaryName", ".shop_261215030000.zip.0123abcd.part"),
        NotOne("LibzipsTemporaryName", ".shop_261215030000.zip.0123abcd.part.Xy12Ab"),
        NotOne("TemporaryLock", ".shop_261215030000.zip.0123abcd.lock"),
        NotOne("EditorsBackup", "shop_261215030000.zip~"),
        NotOne("SeriesLock", ".shop_series.lock"),
        // Look-alikes.
        NotOne("NoStamp", "shop_old.zip"),
        NotOne("ShortStamp", "shop_2612.zip"),
        NotOne("ElevenDigits", "shop_26121503000.zip"),
        NotOne("ThirteenDigits", "shop_2612150300000.zip"),
        NotOne("UpperCaseExtension", "shop_261215030000.ZIP"),
        NotOne("NoExtension", "shop_261215030000"),
        NotOne("ClashOne", "shop_261215030000_1.zip"),
        NotOne("ClashWithLeadingZero", "shop_261215030000_01.zip"),
        NotOne("ClashZero", "shop_261215030000_0.zip"),
        NotOne("ClashBeyondTheLast", "shop_261215030000_10000.zip"),
        NotOne("TwoStamps", "shop_261215030000_261215040000.zip"),
        // The form of a time, but none.
        NotOne("MonthThirteen", "shop_261399030000.zip", "shop", true),
        NotOne("FebruaryThirty", "shop_260230030000.zip", "shop", true),
        NotOne("NoLeapDay", "shop_270229120000.zip", "shop", true),
        NotOne("HourTwentyFour", "shop_261215240000.zip", "shop", true),
        NotOne("SecondSixty", "shop_261215030060.zip", "shop", true)),
    [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

TEST(ArchiveNameClash, NumbersBeforeTheExtensionWithinTheGrammarsRange)
{
    EXPECT_EQ(ArchiveName::ClashName("/b/shop_261215084700.zip", 2), "/b/shop_261215084700_2.zip");
    EXPECT_EQ(ArchiveName::ClashName("/b/shop.ZIP", 10), "/b/shop_10.ZIP");
    EXPECT_EQ(ArchiveName::ClashName("/b/shop", 3), "/b/shop_3");
    EXPECT_EQ(ArchiveName::ClashName("/b/shop_261215084700.zip", ArchiveName::kLastClash), "/b/shop_261215084700_9999.zip");
    // Outside the range the names of one second are used up: the writer stops there.
    EXPECT_EQ(ArchiveName::ClashName("/b/shop_261215084700.zip", 1), QString());
    EXPECT_EQ(ArchiveName::ClashName("/b/shop_261215084700.zip", ArchiveName::kLastClash + 1), QString());
}

TEST(ArchiveNameSample, StandsForEveryNameOfTheSeries)
{
    EXPECT_EQ(ArchiveName::Pattern(), "_RRMMDDHHNNSS.zip");
    EXPECT_EQ(ArchiveName::Sample("/srv/backups/shop"), "/srv/backups/shop_RRMMDDHHNNSS.zip");
    const QString made = ArchiveName::Make("/srv/backups/shop", QDateTime(QDate(2026, 12, 15), QTime(3, 0)));
    EXPECT_EQ(made, "/srv/backups/shop_261215030000.zip");
    // What is checked before the dump holds for every name a run may write.
    EXPECT_EQ(ArchiveName::Sample("/srv/backups/shop").size(), made.size());
    EXPECT_EQ(ArchiveName::Longest("/srv/backups/shop"), "/srv/backups/shop_RRMMDDHHNNSS_9999.zip");
    EXPECT_EQ(ArchiveName::Longest("shop").size(), ArchiveName::ClashName(ArchiveName::Make("shop", QDateTime::currentDateTime()),
                                                                          ArchiveName::kLastClash).size());
}

} // namespace
