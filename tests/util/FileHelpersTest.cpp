// DeleteFolderTree, SaveTextToFile and AppendLineToFile on real files.
#include "util/FileHelpers.h"

#include "platform/Exception.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The file helpers run here against real files in a temporary folder of each test's own, and the
// results are then checked on disk through the fixture's Read() and Write(), not through the
// helpers themselves. The tests go from deleting a folder tree, for good or into the trash, over
// replacing and appending text, to the exceptions raised for a missing folder or a locked file.
// The last ones follow a descriptor from one UniqueFd to the next and check the text of a file
// error.
class FileHelpersTest : public TempDirTest {
protected:
    QString MakeTree(const QString& name)
    {
        const QString root = Path(name);
        EXPECT_TRUE(QDir().mkpath(root + "/inner/deeper"));
        Write(root + "/a.sql", "data");
        Write(root + "/inner/deeper/b.txt", "more");
        return root;
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // A failed assertion leaves only Write(), so the test is marked as failed but its body
        // goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // The marker text keeps a file that cannot be opened apart from one that is there but
        // empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(FileHelpersTest, DeleteFolderTreeRemovesForGood)
{
    const struct {
        const char* name;
        QString suffix;
    } rows[] = {{"plain", QString()}, {"trailing separator", QStringLiteral("/")}};
    for (const auto& row : rows) {
        // The tree is made anew for each row, as the row before has deleted it.
        const QString root = MakeTree(QStringLiteral("tree"));
        EXPECT_TRUE(DeleteFolderTree(root + row.suffix, false)) << row.name;
        EXPECT_FALSE(QFileInfo::exists(root)) << row.name;
    }
}

TEST_F(FileHelpersTest, DeleteFolderTreeRefusesEmptyAndMissingPaths)
{
    EXPECT_FALSE(DeleteFolderTree(QString(), false));
    EXPECT_FALSE(DeleteFolderTree(Path("does-not-exist"), false));
    EXPECT_FALSE(DeleteFolderTree(Path("does-not-exist"), true));
}

TEST_F(FileHelpersTest, DeleteFolderTreeHandlesPathsOfAnyLength)
{
    QString deep = Path();
    // Each pass adds a slash and 60 letters, so the path ends up 600 to 660 characters long while
    // every added name stays short enough for a file system.
    while (deep.size() < 600)
        deep += QLatin1Char('/') + QString(60, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    Write(deep + "/f", "x");
    const QString top = Path(QString(60, QLatin1Char('d')));
    // This removes only the innermost folder; its parents stay and give the second call a deep
    // chain to delete from the top.
    EXPECT_TRUE(DeleteFolderTree(deep, false));
    EXPECT_FALSE(QFileInfo::exists(deep));
    EXPECT_TRUE(DeleteFolderTree(top, false));
    EXPECT_FALSE(QFileInfo::exists(top));
}

TEST_F(FileHelpersTest, DeleteFolderTreeToTrashKeepsTheFilesInTheTrash)
{
    // The process id tells this tree from those of other runs in a shared trash, and the search by
    // prefix still finds it if the trash appends something to the name.
    const QString name = QStringLiteral("trash-me-%1").arg(QCoreApplication::applicationPid());
    const QString root = MakeTree(name);
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    ASSERT_TRUE(DeleteFolderTree(root, true));
    EXPECT_FALSE(QFileInfo::exists(root));

    // The home trash, or the trash at the top of the volume when it is elsewhere.
    const QStringList trashes = {
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files",
        QDir::homePath() + "/.local/share/Trash/files",
    };
    QString found;
    for (const QString& trash : trashes)
        for (const QFileInfo& fi : QDir(trash).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (fi.fileName().startsWith(name))
                found = fi.filePath();
    if (found.isEmpty()) {
        // Hidden is needed because these names begin with a dot; without a subdirectory flag only
        // the entries directly under the root are visited.
        QDirIterator it(QStringLiteral("/"), {QStringLiteral(".Trash-*")}, QDir::Dirs | QDir::Hidden);
        while (it.hasNext())
            for (const QFileInfo& fi : QDir(it.next() + "/files").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (fi.fileName().startsWith(name))
                    found = fi.filePath();
    }
    ASSERT_FALSE(found.isEmpty());
    // A file two levels down shows that the whole tree was moved and not just its top folder.
    EXPECT_EQ(Read(found + "/inner/deeper/b.txt"), QByteArray("more"));
    QDir(found).removeRecursively();
}

TEST_F(FileHelpersTest, SaveTextToFileReplacesTheWholeFile)
{
    const QString file = Path("token.txt");
    // The old content is longer than the new text, so bytes left over from it would show up in the
    // comparison.
    Write(file, QByteArray(100, 'x'));
    SaveTextToFile(file, QStringLiteral("Ab1\"\\<>%&"));
    EXPECT_EQ(Read(file), QByteArray("Ab1\"\\<>%&"));
    SaveTextToFile(file, QString());
    EXPECT_EQ(Read(file), QByteArray());
}

TEST_F(FileHelpersTest, AppendLineToFileCreatesThenAppends)
{
    const QString file = Path("log.txt");
    AppendLineToFile(file, QStringLiteral("první"));
    EXPECT_EQ(Read(file), QStringLiteral("první\r\n").toUtf8());
    AppendLineToFile(file, QStringLiteral("second"));
    EXPECT_EQ(Read(file), QStringLiteral("první\r\nsecond\r\n").toUtf8());
}

TEST_F(FileHelpersTest, WritersRaiseOnMissingFolderAndOnLockedFile)
{
    EXPECT_THROW(SaveTextToFile(Path("missing/x.txt"), QStringLiteral("a")), Exception);
    EXPECT_THROW(AppendLineToFile(Path("missing/x.txt"), QStringLiteral("a")), Exception);

    const QString file = Path("held.txt");
    Write(file, "kept");
    // flock() belongs to the open file and not to the process, so this lock stands in the way of
    // the helpers even though they run in the same process. A read-only descriptor is enough to
    // hold it exclusively.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_THROW(SaveTextToFile(file, QStringLiteral("new")), Exception);
    EXPECT_THROW(AppendLineToFile(file, QStringLiteral("new")), Exception);
    ::close(fd);
    // The old text must still be there, so a writer may not truncate the file before it has the
    // lock.
    EXPECT_EQ(Read(file), QByteArray("kept"));
}

bool IsOpen(int fd)
{
    // F_GETFD only reads the descriptor's flags, so the check changes nothing; it fails for a
    // number that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

// The descriptor is closed exactly once: by the owner that holds it last.
TEST_F(FileHelpersTest, UniqueFdClosesWhatItHoldsOnce)
{
    const auto openOne = [this] { return ::open(QFile::encodeName(Path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); };
    int raw = -1;
    {
        // One descriptor passes through three owners. The two that were moved from must leave it
        // alone when the block ends, and the third closes it.
        UniqueFd first(openOne());
        raw = first.get();
        ASSERT_TRUE(first);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        UniqueFd third;
        third = std::move(second);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    UniqueFd held(openOne());
    const int kept = held.release();
    EXPECT_FALSE(held);
    EXPECT_TRUE(IsOpen(kept));
    held.reset(kept);
    // Opened while the first is still open, so it has another number and cannot make IsOpen(kept)
    // true by reusing it.
    const int other = openOne();
    held.reset(other); // closes the one it held
    EXPECT_FALSE(IsOpen(kept));
    EXPECT_TRUE(IsOpen(other));
    held.reset();
    EXPECT_FALSE(IsOpen(other));
}

TEST_F(FileHelpersTest, RaiseFileErrorNamesTheFileAndTheSystemsReason)
{
    try {
        RaiseFileError(QStringLiteral("Nelze otevřít soubor"), QStringLiteral("/x/set.dat"), ENOENT);
    } catch (const Exception& e) {
        // The reason comes from strerror() because its wording depends on the system and its
        // language.
        EXPECT_EQ(e.Message(), QStringLiteral("Nelze otevřít soubor /x/set.dat: ") + QString::fromLocal8Bit(std::strerror(ENOENT)));
        EXPECT_EQ(e.ClassName(), QStringLiteral("EFileError"));
    }
}

} // namespace
