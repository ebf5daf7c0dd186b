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

struct RetentionRow {
    const char* name;
    QStringList files;
    int keep;
    QString newest;
    QStringList deleted;
};
void PrintTo(const RetentionRow& row, std::ostream* os) { *os << row.name; }

class RetentionTest : public ::testing::TestWithParam<RetentionRow> {};

TEST_P(RetentionTest, PicksTheOldestArchivesOfTheSeries)
{
    const RetentionRow& row = GetParam();
    EXPECT_EQ(ArchivesToDelete(row.files, QStringLiteral("shop"), row.keep, row.newest), row.deleted);
}

const QStringList kLookAlikes = {
    "shop_old.zip", "shop_2612.zip", "shop_261215030000.zip.bad", "shop_261215030000.zip.bad2",
    "shopx_261215030000.zip", "eshop_261215030000.zip", "shop_261215030000_01.zip", "shop_261215030000_1.zip",
    "shop_261215030000_261215040000.zip", "shop_261399030000.zip" /* month 13 */, "shop_261215030000.ZIP",
    "shop_26121503000.zip", "shop_2612150300000.zip", "shop_261215030000.zip~", ".shop_261215030000.zip.1a2b.part",
};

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

TEST(RetentionNames, LookAlikesAreNotArchivesAndRealOnesAre)
{
    for (const QString& name : kLookAlikes)
        EXPECT_FALSE(IsArchiveOf(name, "shop")) << name.toStdString();
    EXPECT_TRUE(IsArchiveOf("shop_261215030000.zip", "shop"));
    EXPECT_TRUE(IsArchiveOf("shop_261215030000_2.zip", "shop"));
    EXPECT_TRUE(IsArchiveOf("_261215030000.zip", "")); // an empty nazev
    EXPECT_FALSE(IsArchiveOf("shop_261215030000.zip", ""));
    EXPECT_TRUE(IsArchiveOf("bshop_261215030000.zip", "bshop"));
}

TEST(RetentionNames, TheSeriesFollowsTheGluedName)
{
    EXPECT_EQ(SeriesOf("/srv/backups/shop").folder, "/srv/backups/");
    EXPECT_EQ(SeriesOf("/srv/backups/shop").prefix, "shop");
    // backpth without its final "/": the archive lands beside the folder.
    EXPECT_EQ(SeriesOf("/srv/backups" + QString("shop")).folder, "/srv/");
    EXPECT_EQ(SeriesOf("/srv/backups" + QString("shop")).prefix, "backupsshop");
    EXPECT_EQ(SeriesOf("/srv/backups/").prefix, "");
}

class PruneTest : public TempDirTest {};

TEST_F(PruneTest, DeletesOnlyRegularFilesOfTheSeries)
{
    const QString folder = Path() + "/";
    for (const char* name : {"shop_261201030000.zip", "shop_261202030000.zip", "shop_261203030000.zip", "shop_old.zip"}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder, a link and a pipe with archive names are nobody's archives.
    ASSERT_TRUE(QDir().mkpath(folder + "shop_261101030000.zip"));
    ASSERT_TRUE(QFile::link(folder + "shop_old.zip", folder + "shop_261102030000.zip"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "shop_261103030000.zip").constData(), 0600), 0);

    const PruneOutcome outcome = PruneArchives(SeriesOf(folder + "shop"), 2, folder + "shop_261203030000.zip");
    EXPECT_EQ(outcome.deleted, QStringList{folder + "shop_261201030000.zip"});
    EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join('\n').toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
              QStringList({"shop_261101030000.zip", "shop_261102030000.zip", "shop_261103030000.zip", "shop_261202030000.zip",
                           "shop_261203030000.zip", "shop_old.zip"}));

    const PruneOutcome missing = PruneArchives(SeriesOf(folder + "missing/shop"), 2, QString());
    EXPECT_TRUE(missing.deleted.isEmpty());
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
    const QString stuck = folder + "shop_261202030000.zip";
    if (!SetImmutable(stuck, true))
        GTEST_SKIP() << "this machine does not let the tests make a file immutable";
    const PruneOutcome outcome = PruneArchives(SeriesOf(folder + "shop"), 1, folder + "shop_261204030000.zip");
    SetImmutable(stuck, false);
    EXPECT_EQ(outcome.deleted, QStringList({folder + "shop_261201030000.zip", folder + "shop_261203030000.zip"}));
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_TRUE(outcome.failures[0].contains(stuck)) << outcome.failures[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(stuck));
}

} // namespace
