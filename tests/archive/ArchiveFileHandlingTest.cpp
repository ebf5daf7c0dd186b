// The archive's files on disk: handed-over entries, private mode, name clashes met at
// the last moment, and the clean-up of killed writes told apart by their locks.
#include "archive/TZipMaster19.h"
#include "archive/TempArchiveFiles.h"
#include "archive/ZipWriter.h"

#include "archive/ArchiveReaders.h"
#include "support/NoHardLinkMount.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ArchiveReaders;

namespace {

class ArchiveFileHandlingTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(Path("w<ork"));
        QDir().mkpath(Path("backup"));
        Write(Path("w<ork/__1p.txt"), "Ab3<>%&\\~x");
        Write(Path("w<ork/a<b.sql"), "-- dump\n-- Dump completed\n");
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on with its failure
    // recorded.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Hidden files are listed as well, since temporary archives and their locks have names
    // starting with a dot.
    QStringList Backup() const { return QDir(Path("backup")).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Another writer takes the archive's name in `folder` while ours is being written,
    // and also the first other name the caller's rule gives. Ours gets the rule's second
    // name, if it has one; with no rule, or a rule out of names, the write fails.
    void WriteWhileTheNameIsTaken(const QString& folder)
    {
        // Not the backup's rule: the writer must take the one it is given.
        const ZipWriter::ClashName twoMore = [](const QString& name, int n) {
            return n <= 3 ? name + QStringLiteral("~%1").arg(n) : QString();
        };
        const ZipWriter::ClashName oneMore = [](const QString& name, int n) {
            return n == 2 ? name + QStringLiteral("~%1").arg(n) : QString();
        };
        const struct {
            const char* file;
            ZipWriter::ClashName rule;
            QString failsAs; // empty: written under the rule's name for 3
        } cases[] = {
            {"/fail_261215084700.zip", {}, folder + "/fail_261215084700.zip"},
            {"/out_261215084700.zip", oneMore, folder + "/out_261215084700.zip~2"},
            {"/next_261215084700.zip", twoMore, QString()},
        };
        for (const auto& c : cases) {
            const QString name = folder + c.file;
            ZipEntry entry;
            entry.sourcePath = Path("w<ork/a<b.sql");
            entry.entryName = "a<b.sql";
            entry.password = "pw";
            const QList<ZipEntry> entries = {entry};
            bool taken = false;
            const auto progress = [&](double) {
                if (!taken) {
                    taken = true;
                    Write(name, "theirs");
                    Write(twoMore(name, 2), "theirs too");
                }
            };
            QString error, written;
            const bool ok = ZipWriter::Write(name, entries, progress, error, ZipWriter::FileSource, c.rule, &written);
            EXPECT_EQ(ok, c.failsAs.isEmpty()) << error.toStdString();
            QFile theirs(name);
            ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
            EXPECT_EQ(theirs.readAll(), QByteArray("theirs")); // never replaced
            if (c.failsAs.isEmpty()) {
                EXPECT_EQ(written, twoMore(name, 3));
                EXPECT_EQ(Entries(written), QStringList{"a<b.sql"});
            } else {
                EXPECT_TRUE(error.contains(c.failsAs + " již existuje")) << error.toStdString();
                EXPECT_TRUE(written.isEmpty()) << written.toStdString();
            }
        }
        for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(file.startsWith('.')) << file.toStdString();
    }
};


TEST_F(ArchiveFileHandlingTest, HandedOverEntriesTakeAngleBracketsAsCharactersAndTheArchiveIsPrivate)
{
    // With an empty umask the 0600 found below must come from the archive code itself and not from
    // the environment. The old mask is restored before the first ASSERT, which could leave the
    // test.
    const mode_t before = ::umask(0);
    TZipMaster19 zp;
    zp.SetZipFileName(Path("backup/a<b_261215084700.zip"));
    zp.SetPassword(QStringLiteral("q3x7kAb3<>%"));
    // The flag set on __1p.txt leaves that entry unencrypted, while a<b.sql is encrypted with the
    // password; the list read back confirms both.
    const int rc = zp.Add({{Path("w<ork/__1p.txt"), true, QString()}, {Path("w<ork/a<b.sql"), false, QString()}});
    ::umask(before);
    ASSERT_EQ(rc, 0) << zp.ErrMessage().toStdString();
    const QString archive = Path("backup/a<b_261215084700.zip");
    EXPECT_EQ(FileMode(archive), 0600u);
    QList<bool> encrypted;
    EXPECT_EQ(Entries(archive, &encrypted), QStringList({"__1p.txt", "a<b.sql"}));
    EXPECT_EQ(encrypted, QList<bool>({false, true}));
    QByteArray dump;
    EXPECT_TRUE(Extract(Reader::Python, archive, "a<b.sql", "q3x7kAb3<>%", dump));
    EXPECT_EQ(Backup(), QStringList{"a<b_261215084700.zip"}); // no temporary file, no lock
}

TEST_F(ArchiveFileHandlingTest, ANameTakenDuringTheWriteGetsTheNextNumberOnlyWhenAsked)
{
    WriteWhileTheNameIsTaken(Path("backup"));
}

// Where there are neither hard links nor renameat2() flags (exfat-fuse, sshfs), an
// archive once failed to get its name at all.
TEST_F(ArchiveFileHandlingTest, WithoutHardLinksTheArchiveGetsItsNameAndReplacesNothing)
{
    NoHardLinkMount mount;
    if (!mount.Mount(Path("exfat.img"), Path("exfat")))
        GTEST_SKIP() << "this machine cannot mount a file system without hard links (exfat-fuse, loop devices)";
    WriteWhileTheNameIsTaken(Path("exfat"));
}

TEST_F(ArchiveFileHandlingTest, StaleTemporaryArchivesGoOnlyWhenTheirWriterIsGone)
{
    // Held by this process for the whole test, so its files stand for a write still in progress.
    TempArchiveLock alive;
    QString error;
    ASSERT_TRUE(alive.Acquire(Path("backup/shop_261215084700.zip"), error)) << error.toStdString();
    Write(alive.PartPath(), "in progress");
    // Cutting the five characters of ".part" leaves the stem that the lock file shares.
    EXPECT_EQ(FileMode(alive.PartPath().chopped(5) + ".lock"), 0600u);
    Write(Path("backup/.shop_261215084600.zip.0123abcd.part"), "killed, no lock");
    Write(Path("backup/.shop_261215084600.zip.4567cdef.part.Xy12Ab"), "killed inside libzip");
    Write(Path("backup/.shop_261215084600.zip.4567cdef.lock"), "");
    Write(Path("backup/.other_261215084600.zip.0123abcd.part"), "another prefix");
    Write(Path("backup/shop_261215084500.zip"), "a finished archive");
    // Look-alikes: another series whose name starts the same, a user's hidden file.
    Write(Path("backup/.shop_eu_261215084600.zip.0123abcd.part"), "another series");
    // The name starts with "shop_" but not with "shop_2", so the filter below turns it down.
    Write(Path("backup/.shop_notes.abcdef12.part.keep"), "a user's file");
    // This one passes the filter, so its ending alone has to keep it from being removed.
    Write(Path("backup/.shop_261215084600.zip.0123abcd.part.notes"), "a user's file");

    // The filter sees the name without its leading dot. Requiring the first digit of the timestamp
    // keeps out shop_eu_ and shop_notes.
    const auto shop = [](const QString& name) { return name.startsWith("shop_2"); };
    // The three are the part without a lock, the part with libzip's extra suffix, and the lock
    // file that nobody holds.
    EXPECT_EQ(RemoveStaleTempArchives(Path("backup"), shop), 3);
    const QString ours = QFileInfo(alive.PartPath()).fileName();
    QStringList left = Backup();
    QStringList expected{".other_261215084600.zip.0123abcd.part", ".shop_261215084600.zip.0123abcd.part.notes",
                         ".shop_eu_261215084600.zip.0123abcd.part", ".shop_notes.abcdef12.part.keep",
                         ours.chopped(5) + ".lock", ours, "shop_261215084500.zip"};
    // Both lists are sorted the same way, because QDir's order need not match that of a plain
    // string sort.
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

} // namespace
