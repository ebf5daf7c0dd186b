// Retention: the archives of one series, oldest first, and nothing that only looks like one.
#include "series/Retention.h"

#include "support/FileFlags.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Checks which archive names of one series are chosen for deletion, first as plain list-in,
// list-out calls on ArchivesToDelete, then on a real folder through SeriesOf and PruneArchives.
// The two table tests feed literal listings, once with a simple count and once with KeepRules, and
// the newest name in a row stands for the archive just written and bounds what may go. kLookAlikes
// is shared by both tables and by the IsArchiveOf test, so a name added there is held against all
// three. The folder tests add what a list of names cannot show: file types, a missing folder and a
// delete that fails.
struct RetentionRow {
    const char* name;
    QStringList files;
    // How many of the newest archives to hold. 0 switches pruning off instead of deleting
    // everything, as the first row shows.
    int keep;
    // A bare file name that need not appear in files. When it is empty nothing but keep limits the
    // choice.
    QString newest;
    // Compared as a list, so order counts: oldest first, and within one second the plain name
    // before its numbered clashes.
    QStringList deleted;
};
void PrintTo(const RetentionRow& row, std::ostream* os) { *os << row.name; }

class RetentionTest : public ::testing::TestWithParam<RetentionRow> {};

TEST_P(RetentionTest, PicksTheOldestArchivesOfTheSeries)
{
    const RetentionRow& row = GetParam();
    // The prefix is fixed here, so a row about another series has to put the foreign names into
    // files.
    EXPECT_EQ(ArchivesToDelete(row.files, QStringLiteral("shop"), row.keep, row.newest), row.deleted);
}

// Every name here must be refused by IsArchiveOf for the prefix shop, or rows in both tables
// change their meaning. Several miss by a single detail: 11 or 13 digits where a stamp has 12,
// clash number 1 or 01 where numbering starts at 2 without a leading zero, or a month 13 in a
// stamp whose form is otherwise right.
const QStringList kLookAlikes = {
    "shop_old.zip", "shop_2612.zip", "shop_261215030000.zip.bad", "shop_261215030000.zip.bad2",
    "shopx_261215030000.zip", "eshop_261215030000.zip", "shop_261215030000_01.zip", "shop_261215030000_1.zip",
    "shop_261215030000_261215040000.zip", "shop_261399030000.zip" /* month 13 */, "shop_261215030000.ZIP",
    "shop_26121503000.zip", "shop_2612150300000.zip", "shop_261215030000.zip~", ".shop_261215030000.zip.1a2b.part",
};

// In SameSecondNumberedInOrder keep 2 holds the archive of 2 December and then _10, so the plain
// name, _2 and _9 go. Sorting the names as text would put _10 before _2 and wrongly hold _9. In
// NothingNewerThanTheNewArchiveGoes the new stamp 010101 reads as the year 2001, so the other two
// are newer than it and stay, although three files exceed keep 2. In
// TheNewArchiveOutsideKeepStillStays keep 1 holds only 3 December, yet the new archive of the 2nd
// stays too.
INSTANTIATE_TEST_SUITE_P(
    Listings, RetentionTest,
    ::testing::Values(
        RetentionRow{"KeepZeroKeepsEverything",
                     {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip"}, 0, "shop_261203030000.zip", {}},
        RetentionRow{"OldestGoFirst",
                     {"shop_261203030000.zip", "shop_261201030000.zip", "shop_261204030000.zip", "shop_261202030000.zip"},
                     2, "shop_261204030000.zip", {"shop_261201030000.zip", "shop_261202030000.zip"}},
        RetentionRow{"FewerThanKeep", {"shop_261201030000.zip", "shop_261202030000.zip"}, 5, "shop_261202030000.zip", {}},
        RetentionRow{"KeepOneLeavesOnlyTheNewest",
                     {"shop_261201030000.zip", "shop_261202030000.zip"}, 1, "shop_261202030000.zip", {"shop_261201030000.zip"}},
        RetentionRow{"SameSecondNumberedInOrder",
                     {"shop_261201030000_10.zip", "shop_261201030000.zip", "shop_261201030000_2.zip", "shop_261201030000_9.zip",
                      "shop_261202030000.zip"},
                     2, "shop_261202030000.zip",
                     {"shop_261201030000.zip", "shop_261201030000_2.zip", "shop_261201030000_9.zip"}},
        RetentionRow{"LookAlikesNeverGo", kLookAlikes + QStringList{"shop_261201030000.zip", "shop_261202030000.zip"}, 1,
                     "shop_261202030000.zip", {"shop_261201030000.zip"}},
        // A clock set back, or another installation's newer archive: only archives
        // older than the new one may go, and the new one always stays.
        RetentionRow{"NothingNewerThanTheNewArchiveGoes",
                     {"shop_010101000000.zip", "shop_261201030000.zip", "shop_261202030000.zip"}, 2, "shop_010101000000.zip", {}},
        RetentionRow{"ANewerArchiveCountsButStays",
                     {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip", "shop_261203030000_2.zip"}, 2,
                     "shop_261203030000.zip", {"shop_261201030000.zip", "shop_261202030000.zip"}},
        RetentionRow{"TheNewArchiveOutsideKeepStillStays",
                     {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip"}, 1, "shop_261202030000.zip",
                     {"shop_261201030000.zip"}},
        // Another run's pruning already removed the new archive: it still bounds what goes.
        RetentionRow{"TheNewArchiveAlreadyGone",
                     {"shop_261201030000.zip", "shop_261203030000.zip"}, 1, "shop_261202030000.zip", {"shop_261201030000.zip"}},
        // Without a new archive in the listing, keep counts only what is there.
        RetentionRow{"NoNewArchive", {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip"}, 2, "",
                     {"shop_261201030000.zip"}}),
    [](const ::testing::TestParamInfo<RetentionRow>& info) { return std::string(info.param.name); });

// The archives of nights `from` .. `to` at 03:00.
QStringList Nightly(const QDate& from, const QDate& to)
{
    QStringList names;
    // Both ends are included and the step is a calendar day, so month and year ends need no
    // special case: 20 December 2026 to 10 January 2027 gives 12 + 10 = 22 names. A from later
    // than to gives an empty list.
    for (QDate day = from; day <= to; day = day.addDays(1))
        names << ArchiveName::Make(QStringLiteral("shop"), QDateTime(day, QTime(3, 0)));
    return names;
}

// A row states the survivors, not the deletions: in AYearOfNights 20 of 365 names remain.
struct CalendarRow {
    const char* name;
    QStringList files;
    // A row sets just the rules it needs, and a rule left out holds nothing by itself. With no
    // rule set at all, nothing is deleted.
    KeepRules rules;
    // May name an archive that is not in files. In ARunStartingNow the unwritten name of 4
    // December takes one of the two daily places, so only 3 December is left for the other and the
    // 2nd goes.
    QString newest;
    QStringList remaining; // the files that stay, look-alikes among them
};
void PrintTo(const CalendarRow& row, std::ostream* os) { *os << row.name; }

class CalendarRetentionTest : public ::testing::TestWithParam<CalendarRow> {};

TEST_P(CalendarRetentionTest, KeepsTheNewestOfEachBucket)
{
    const CalendarRow& row = GetParam();
    const QStringList deleted = ArchivesToDelete(row.files, QStringLiteral("shop"), row.rules, row.newest);
    EXPECT_EQ(deleted, ArchivesOldestFirst(deleted, QStringLiteral("shop"))); // every one an archive, oldest first
    QStringList remaining = row.files;
    // Each deleted name must occur exactly once in what is left of the listing. A count of 0 means
    // a name that was never listed or was returned twice.
    for (const QString& name : deleted)
        EXPECT_EQ(remaining.removeAll(name), 1) << name.toStdString();
    // The order of deletion is settled by now, so both sides are sorted and only membership is
    // compared; rows may list their names in any order.
    remaining.sort();
    QStringList expected = row.remaining;
    expected.sort();
    EXPECT_EQ(remaining, expected);
}

// Built during static initialisation, so ArchiveName::Make runs before main here and must not
// depend on anything set up there.
const QStringList kYear = Nightly(QDate(2026, 1, 1), QDate(2026, 12, 31));

// AYearOfNights adds up as follows: daily holds 25 to 31 December, 7 names. Weekly picks the 31st,
// 27th, 20th and 13th, of which two are new. Monthly picks the last night of each month, 11 of
// them new, and yearly finds only 31 December again, which makes 20. The rules are a union, not a
// sequence: in KeepCombines last picks 21:00 and 15:00 of the 3rd, daily picks 21:00 of the 3rd
// and the 2nd, and three names stay.
INSTANTIATE_TEST_SUITE_P(
    Calendar, CalendarRetentionTest,
    ::testing::Values(
        // 31 December 2026 is a Thursday of ISO week 53; its Sundays before are the 27th, 20th, 13th.
        CalendarRow{"AYearOfNights", kYear, {.daily = 7, .weekly = 4, .monthly = 12, .yearly = 3}, "shop_261231030000.zip",
                    Nightly(QDate(2026, 12, 25), QDate(2026, 12, 31)) +
                        QStringList{"shop_261220030000.zip", "shop_261213030000.zip", "shop_260131030000.zip", "shop_260228030000.zip",
                                    "shop_260331030000.zip", "shop_260430030000.zip", "shop_260531030000.zip", "shop_260630030000.zip",
                                    "shop_260731030000.zip", "shop_260831030000.zip", "shop_260930030000.zip", "shop_261031030000.zip",
                                    "shop_261130030000.zip"}},
        CalendarRow{"WeeksAcrossTheNewYear", Nightly(QDate(2026, 12, 20), QDate(2027, 1, 10)), {.weekly = 3}, "shop_270110030000.zip",
                    {"shop_270110030000.zip", "shop_270103030000.zip", "shop_261227030000.zip"}},
        CalendarRow{"YearsKeepTheirLastArchive",
                    {"shop_240601030000.zip", "shop_241231030000.zip", "shop_250101030000.zip", "shop_251231030000.zip",
                     "shop_260105030000.zip"},
                    {.yearly = 2}, "shop_260105030000.zip", {"shop_251231030000.zip", "shop_260105030000.zip"}},
        // Days without an archive count for nothing: the N newest days that hold one.
        CalendarRow{"GapsAreSkipped",
                    {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261205030000.zip", "shop_261209030000.zip",
                     "shop_261210030000.zip"},
                    {.daily = 3}, "shop_261210030000.zip",
                    {"shop_261205030000.zip", "shop_261209030000.zip", "shop_261210030000.zip"}},
        CalendarRow{"TwoInOneDayKeepTheLater",
                    {"shop_261201030000.zip", "shop_261201150000.zip", "shop_261202030000.zip", "shop_261202150000.zip",
                     "shop_261202150000_2.zip"},
                    {.daily = 2}, "shop_261202150000_2.zip", {"shop_261201150000.zip", "shop_261202150000_2.zip"}},
        CalendarRow{"ClashNamesInOrder",
                    {"shop_261201030000.zip", "shop_261201030000_2.zip", "shop_261201030000_10.zip", "shop_261201030000_9.zip",
                     "shop_261202030000.zip"},
                    {.daily = 2}, "shop_261202030000.zip", {"shop_261201030000_10.zip", "shop_261202030000.zip"}},
        // keep counts the newest archives on its own; an archive either rule keeps stays.
        CalendarRow{"KeepCombines",
                    {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip", "shop_261203150000.zip",
                     "shop_261203210000.zip"},
                    {.last = 2, .daily = 2}, "shop_261203210000.zip",
                    {"shop_261202030000.zip", "shop_261203150000.zip", "shop_261203210000.zip"}},
        // The clock set back to the 2nd: the 3rd's archive is newer, counts, and stays.
        CalendarRow{"AClockSetBack",
                    {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip", "shop_261202150000.zip"},
                    {.daily = 2}, "shop_261202150000.zip", {"shop_261202150000.zip", "shop_261203030000.zip"}},
        CalendarRow{"TheNewArchiveOutsideTheRulesStays",
                    {"shop_261201030000.zip", "shop_261203030000.zip", "shop_261203150000.zip"}, {.daily = 1},
                    "shop_261203030000.zip", {"shop_261203030000.zip", "shop_261203150000.zip"}},
        // A run about to start (its name not yet written) counts as the newest of its day.
        CalendarRow{"ARunStartingNow",
                    {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip"}, {.daily = 2},
                    "shop_261204030000.zip", {"shop_261203030000.zip"}},
        CalendarRow{"OtherSeriesAndLookAlikesNeverGo",
                    kLookAlikes + QStringList{"shopx_261101030000.zip", "eshop_261101030000.zip", "shop_261101030000.zip",
                                              "shop_261201030000.zip", "shop_261202030000.zip"},
                    {.monthly = 1}, "shop_261202030000.zip",
                    kLookAlikes + QStringList{"shopx_261101030000.zip", "eshop_261101030000.zip", "shop_261202030000.zip"}},
        CalendarRow{"NoRuleKeepsEverything", Nightly(QDate(2026, 12, 1), QDate(2026, 12, 5)), {}, "shop_261205030000.zip",
                    Nightly(QDate(2026, 12, 1), QDate(2026, 12, 5))}),
    [](const ::testing::TestParamInfo<CalendarRow>& info) { return std::string(info.param.name); });

TEST(KeepRulesText, ReadAsKeepIs)
{
    KeepRules rules;
    // The texts stand for last, daily, weekly, monthly and yearly in that order. An empty text
    // reads as 0, and blanks around a number or a leading plus are accepted.
    ASSERT_TRUE(ParseKeepRules("", " 7 ", "+4", "12", "0", rules));
    EXPECT_EQ(rules.last, 0);
    EXPECT_EQ(rules.daily, 7);
    EXPECT_EQ(rules.weekly, 4);
    EXPECT_EQ(rules.monthly, 12);
    EXPECT_EQ(rules.yearly, 0);
    EXPECT_FALSE(ParseKeepRules("1", "-1", "", "", "", rules));
    // The empty daily text would turn 7 into 0 if fields were stored as they are read, before the
    // bad yearly text is reached. This call is what gives the check below its force.
    EXPECT_FALSE(ParseKeepRules("1", "", "", "", "1e3", rules));
    EXPECT_EQ(rules.daily, 7); // unchanged by a refusal
}

TEST(RetentionNames, LookAlikesAreNotArchivesAndRealOnesAre)
{
    for (const QString& name : kLookAlikes)
        EXPECT_FALSE(IsArchiveOf(name, "shop")) << name.toStdString();
    EXPECT_TRUE(IsArchiveOf("shop_261215030000.zip", "shop"));
    EXPECT_TRUE(IsArchiveOf("shop_261215030000_2.zip", "shop"));
    EXPECT_TRUE(IsArchiveOf("_261215030000.zip", "")); // an empty nazev
    // The prefix has to account for everything before the stamp's underscore, so the series with
    // an empty prefix does not take in the archives of the others.
    EXPECT_FALSE(IsArchiveOf("shop_261215030000.zip", ""));
    EXPECT_TRUE(IsArchiveOf("bshop_261215030000.zip", "bshop"));
}

TEST(RetentionNames, TheSeriesFollowsTheGluedName)
{
    // The split is at the last slash, which stays with the folder, so folder plus file name is a
    // full path again.
    EXPECT_EQ(SeriesOf("/srv/backups/shop").folder, "/srv/backups/");
    EXPECT_EQ(SeriesOf("/srv/backups/shop").prefix, "shop");
    // backpth without its final "/": the archive lands beside the folder.
    EXPECT_EQ(SeriesOf("/srv/backups" + QString("shop")).folder, "/srv/");
    EXPECT_EQ(SeriesOf("/srv/backups" + QString("shop")).prefix, "backupsshop");
    // A path ending in a slash gives an empty prefix, which is a usable series whose names begin
    // with the underscore.
    EXPECT_EQ(SeriesOf("/srv/backups/").prefix, "");
}

class PruneTest : public TempDirTest {};

TEST_F(PruneTest, DeletesOnlyRegularFilesOfTheSeries)
{
    const QString folder = Path() + "/";
    for (const char* name : {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip", "shop_old.zip"}) {
        // The files stay empty, as the choice rests on name and file type. Each one is closed when
        // f goes out of scope at the end of its turn.
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder, a link and a pipe with archive names are nobody's archives.
    ASSERT_TRUE(QDir().mkpath(folder + "shop_261101030000.zip"));
    // The link leads to a regular file, so a type check that follows links would take it for an
    // archive.
    ASSERT_TRUE(QFile::link(folder + "shop_old.zip", folder + "shop_261102030000.zip"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "shop_261103030000.zip").constData(), 0600), 0);

    // Three real archives and keep 2 leave one to delete. The folder, link and pipe carry November
    // stamps, older than the real ones, so they would be the first to go if names alone decided.
    // They must not show up as failures either.
    const PruneOutcome outcome = PruneArchives(SeriesOf(folder + "shop"), 2, folder + "shop_261203030000.zip");
    EXPECT_EQ(outcome.deleted, QStringList{folder + "shop_261201030000.zip"});
    EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join('\n').toStdString();
    // QDir::System is needed for the pipe to be listed at all, and sorting by name makes the
    // result comparable.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
              QStringList({"shop_261101030000.zip", "shop_261102030000.zip", "shop_261103030000.zip", "shop_261202030000.zip",
                           "shop_261203030000.zip", "shop_old.zip"}));

    // A folder that does not exist is reported as one failure naming it, neither thrown nor passed
    // over as an empty listing.
    const PruneOutcome missing = PruneArchives(SeriesOf(folder + "missing/shop"), 2, QString());
    EXPECT_TRUE(missing.deleted.isEmpty());
    // Has to be an ASSERT, since the next line indexes the list.
    ASSERT_EQ(missing.failures.size(), 1);
    EXPECT_TRUE(missing.failures[0].contains(folder + "missing/")) << missing.failures[0].toStdString();
}

TEST_F(PruneTest, AnArchiveThatCannotGoIsNamedAndTheRestStillGo)
{
    const QString folder = Path() + "/";
    for (const char* name : {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip", "shop_261204030000.zip"}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With keep 1 the archives of the 1st, 2nd and 3rd are due. The stuck one is in the middle, so
    // the test sees a delete before the failure and one after it.
    const QString stuck = folder + "shop_261202030000.zip";
    // Removing a file is governed by the folder's permissions, which would stop all three deletes.
    // The immutable flag stops just this one.
    if (!SetImmutable(stuck, true))
        GTEST_SKIP() << "this machine does not let the tests make a file immutable";
    const PruneOutcome outcome = PruneArchives(SeriesOf(folder + "shop"), 1, folder + "shop_261204030000.zip");
    // Cleared before any check, because a failing ASSERT leaves the test at once and the temporary
    // folder could then not be removed.
    SetImmutable(stuck, false);
    EXPECT_EQ(outcome.deleted, QStringList({folder + "shop_261201030000.zip", folder + "shop_261203030000.zip"}));
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_TRUE(outcome.failures[0].contains(stuck)) << outcome.failures[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(stuck));
}

} // namespace
