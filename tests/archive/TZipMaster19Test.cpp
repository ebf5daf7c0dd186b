// TZipMaster19 archives opened by independent readers; failures leave nothing behind.
#include "archive/TZipMaster19.h"

#include "archive/ArchiveReaders.h"
#include "archive/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include "archive/ParallelDeflate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace ArchiveReaders;

namespace {

// Sets up a token file, a small dump and one component whose error messages are collected, so that
// tests can count how often a failure is reported.
class TZipMaster19Test : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(Path("work"));
        QDir().mkpath(Path("backup"));
        // Quotes, angle brackets, a percent sign and a backslash must come back from the archive
        // unchanged.
        Write(Path("work/__1p.txt"), "Ab3\"<>%&\\~");
        QByteArray dump = "-- dump\nINSERT INTO t VALUES ('Žluťoučký kůň', 'it''s', 'a\\\\b');\n";
        for (int i = 0; i < 2000; ++i)
            dump += "INSERT INTO t VALUES (" + QByteArray::number(i) + ", 'row');\n";
        m_dump = dump;
        Write(Path("work/shop.sql"), dump);
        zp.OnError = [this](const QString& m) { m_errors << m; };
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A failure
    // therefore ends only this helper, and the calling test goes on.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void Prepare(const QString& archive)
    {
        zp.SetZipFileName(archive);
        zp.SetAddOptions(TZipMaster19::AddEncrypt);
        zp.SetPassword(QStringLiteral("q3x7kAb3\"<>"));
        // Text after a < in a file argument is that entry's own password. Here it is empty, so the
        // token stays unencrypted although AddEncrypt is set, and the dump takes the common
        // password.
        zp.SetFSpecArgs({Path("work/__1p.txt") + "<", Path("work/shop.sql")});
    }
    QStringList Leftovers() const { return QDir(Path("backup")).entryList(QDir::Files | QDir::Hidden); }

    TZipMaster19 zp;
    QByteArray m_dump;
    QStringList m_errors;
};

TEST_F(TZipMaster19Test, ReadersOpenTheDumpWithThePasswordAndOnlyWithIt)
{
    const QString archive = Path("backup/shop_261215084700.zip");
    Prepare(archive);
    int reports = 0;
    zp.OnProgress = [&](double) { ++reports; };
    ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
    EXPECT_GT(reports, 0);
    EXPECT_TRUE(m_errors.isEmpty());
    EXPECT_EQ(Leftovers(), QStringList{"shop_261215084700.zip"});
    EXPECT_EQ(FileMode(archive), 0600u); // the token entry gives the password away

    QList<bool> encrypted;
    // The entries carry bare file names without the work folder, in the order in which the
    // arguments were given.
    EXPECT_EQ(Entries(archive, &encrypted), QStringList({"__1p.txt", "shop.sql"}));
    EXPECT_EQ(encrypted, QList<bool>({false, true}));

    for (const Reader reader : kAll) {
        QByteArray token, dump;
        EXPECT_TRUE(Extract(reader, archive, "__1p.txt", QString(), token)) << Name(reader);
        EXPECT_EQ(token, QByteArray("Ab3\"<>%&\\~")) << Name(reader);
        EXPECT_TRUE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3\"<>"), dump)) << Name(reader);
        EXPECT_EQ(dump, m_dump) << Name(reader);
        QByteArray wrong;
        // Differs from the right password in its last character only. Success with other bytes is
        // tolerated, as a reader may not notice a wrong password; getting the true dump is not.
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3\"<!"), wrong) && wrong == m_dump) << Name(reader);
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", QString(), wrong) && wrong == m_dump) << Name(reader);
    }
}

TEST_F(TZipMaster19Test, AnExistingArchiveIsNeverReplaced)
{
    const QString archive = Path("backup/shop.zip");
    // Recognisable content that is no archive at all, so the comparison below shows whether a
    // single byte was touched.
    Write(archive, "an older backup");
    Prepare(archive);
    EXPECT_NE(zp.Add(), 0);
    EXPECT_EQ(m_errors.size(), 1);
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("an older backup"));
    EXPECT_EQ(Leftovers(), QStringList{"shop.zip"});
}

TEST_F(TZipMaster19Test, FailuresAreReportedAndLeaveNoArchive)
{
    // The token file in front of each source is good, so the missing source is met as the second
    // entry, after one that can be written.
    const struct {
        const char* name;
        QString archive;
        QString source;
    } rows[] = {
        {"missing source", Path("backup/a.zip"), Path("work/missing.sql")},
        {"missing folder", Path("no-such-folder/a.zip"), Path("work/shop.sql")},
        {"empty name", QString(), Path("work/shop.sql")},
    };
    // The same component is used for all rows, so a failed Add must not spoil the next one. The
    // messages are cleared each time to count those of one row.
    for (const auto& row : rows) {
        m_errors.clear();
        zp.SetZipFileName(row.archive);
        zp.SetPassword(QStringLiteral("pw"));
        zp.SetFSpecArgs({Path("work/__1p.txt") + "<", row.source});
        EXPECT_NE(zp.Add(), 0) << row.name;
        EXPECT_EQ(m_errors.size(), 1) << row.name;
        // The callback and ErrMessage() must give the same text. value(0) yields an empty string
        // when no message came, where an index would stop the program.
        EXPECT_EQ(zp.ErrMessage(), m_errors.value(0)) << row.name;
        EXPECT_TRUE(Leftovers().isEmpty()) << row.name;
    }

    // A folder that cannot be written (root ignores permissions, so a file stands in).
    m_errors.clear();
    // A path that runs through a regular file cannot be opened by any user, root included.
    Write(Path("not-a-folder"), "x");
    Prepare(Path("not-a-folder/a.zip"));
    EXPECT_NE(zp.Add(), 0);
    EXPECT_EQ(m_errors.size(), 1);
}

TEST_F(TZipMaster19Test, StoreSuffixesAndPerEntryPasswords)
{
    // The suffix is in capitals, so it has to be recognised whatever its case.
    Write(Path("work/photo.PNG"), QByteArray(5000, 'p'));
    const QString archive = Path("backup/mixed.zip");
    zp.SetZipFileName(archive);
    // Without AddEncrypt no common password applies, so the picture stays open and only the dump,
    // which brings its own password after the <, is encrypted.
    zp.SetAddOptions({});
    zp.SetFSpecArgs({Path("work/photo.PNG"), Path("work/shop.sql") + "<own"});
    ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
    QList<bool> encrypted;
    EXPECT_EQ(Entries(archive, &encrypted), QStringList({"photo.PNG", "shop.sql"}));
    EXPECT_EQ(encrypted, QList<bool>({false, true}));
    QByteArray dump;
    EXPECT_TRUE(Extract(Reader::InfoZip, archive, "shop.sql", QStringLiteral("own"), dump));
    EXPECT_EQ(dump, m_dump);
    EXPECT_GT(QFileInfo(archive).size(), 5000); // the picture was stored, not deflated
}

// The dump entry straight from the dump client's output: a good run gives the usual
// two entries, a failed one leaves nothing and is reported once.
TEST_F(TZipMaster19Test, StreamedDumpEntryFromAChild)
{
    const struct {
        const char* name;
        const char* script;
        bool kept;
    } rows[] = {
        {"completed", "cat shop.sql; printf -- '-- Dump completed on 2026-12-15\\n'", true},
        {"failed", "head -c 5000 shop.sql; exit 2", false},
    };
    for (const auto& row : rows) {
        m_errors.clear();
        const QString archive = Path("backup/stream.zip");
        // A new child for each row, as its output can be read only once. It lives until the end of
        // the round and so through the whole of Add.
        Child child(QStringLiteral("cd '%1' && %2").arg(Path("work"), QString::fromUtf8(row.script)));
        zp.SetZipFileName(archive);
        zp.SetAddOptions(TZipMaster19::AddEncrypt);
        zp.SetPassword(QStringLiteral("q3x7kAb3\"<>"));
        zp.SetFSpecArgs({Path("work/__1p.txt") + "<"});
        // The stream comes after the file arguments in the archive, so the result has the same two
        // entries as one made from files.
        zp.SetStreamArg({"shop.sql", child.Output(),
                         [&child](const StreamEnd& end, QString& error) { return DumpSucceeded(child, end.tail, error); }, {}, {}});
        EXPECT_EQ(zp.Add() == 0, row.kept) << row.name << " " << zp.ErrMessage().toStdString();
        // The component outlives the child, so the descriptor and the callback that refers to the
        // child are dropped while it still exists.
        zp.ClearStreamArg();
        if (!row.kept) {
            EXPECT_EQ(m_errors.size(), 1) << row.name;
            EXPECT_TRUE(Leftovers().isEmpty()) << row.name;
            continue;
        }
        QList<bool> encrypted;
        EXPECT_EQ(Entries(archive, &encrypted), QStringList({"__1p.txt", "shop.sql"}));
        EXPECT_EQ(encrypted, QList<bool>({false, true}));
        QByteArray dump;
        EXPECT_TRUE(Extract(Reader::InfoZip, archive, "shop.sql", QStringLiteral("q3x7kAb3\"<>"), dump));
        EXPECT_TRUE(dump == m_dump + "-- Dump completed on 2026-12-15\n");
        // The next row uses the same name: a file left here would stand in its way and would also
        // be counted among the leftovers.
        QFile::remove(archive);
    }
}

// The sizes where the parallel engine cuts or ends its stream, and data that does not
// deflate: each entry restores byte for byte in every reader, with the password only.
struct SizeCase {
    const char* name;
    int64_t size;
    bool random;
};
void PrintTo(const SizeCase& row, std::ostream* os) { *os << row.name; }


// Runs with the set-up of the plain fixture and takes its sizes through WithParamInterface.
class TZipMaster19Sizes : public TZipMaster19Test, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TZipMaster19Sizes, EntriesRestoreByteForByte)
{
    const SizeCase& c = GetParam();
    QRandomGenerator random(42);
    QByteArray data(c.size, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = c.random ? static_cast<char>(random.bounded(256)) : "INSERT (1,'a');\n"[i % 16];
    // Replaces the dump written by SetUp, so m_dump does not describe the file any more and the
    // results are compared with data.
    Write(Path("work/shop.sql"), data);
    const QString archive = Path("backup/sizes.zip");
    Prepare(archive);
    ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
    for (const Reader reader : kAll) {
        QByteArray back;
        EXPECT_TRUE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3\"<>"), back)) << Name(reader);
        EXPECT_EQ(back.size(), data.size()) << Name(reader);
        EXPECT_TRUE(back == data) << Name(reader);
        QByteArray wrong;
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3\"<?"), wrong) && wrong == data) << Name(reader);
    }
}

// Stands before the instantiation that uses it, because variables at namespace level in one file
// are initialised in the order of their definitions.
const int64_t kBlock = ParallelDeflate::BlockSize(ParallelDeflate::Coder::Zlib);
INSTANTIATE_TEST_SUITE_P(Sizes, TZipMaster19Sizes,
                         ::testing::Values(SizeCase{"Empty", 0, false}, SizeCase{"OneByte", 1, false},
                                           SizeCase{"OneBlock", kBlock, false}, SizeCase{"OneBlockPlusOne", kBlock + 1, false},
                                           SizeCase{"Incompressible", 3 * kBlock + 77, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dump that deflates the way real ones do: rows of numbers, names and dates, varied
// enough that the levels differ.
QByteArray VariedDump()
{
    static const char* const words[] = {"Novák", "Dvořák", "Černá", "Praha", "Brno", "Ostrava", "objednávka", "zboží",
                                        "dodání", "faktura", "sklad", "kůň", "žluťoučký", "e-shop", "zákazník"};
    // The seed is fixed, so each call gives the same dump and archive sizes from different levels
    // can be compared.
    QRandomGenerator random(7);
    QByteArray dump = "-- dump\n";
    for (int i = 0; i < 12000; ++i) {
        // Days go only up to 28, so each month has them. Months and days are not padded, which
        // also varies the row length, as in 2026-3-7.
        dump += "INSERT INTO orders VALUES (" + QByteArray::number(i) + ",'" + words[random.bounded(15)] + " " +
                words[random.bounded(15)] + "'," + QByteArray::number(random.bounded(100000)) + ".5,'2026-" +
                QByteArray::number(1 + random.bounded(12)) + "-" + QByteArray::number(1 + random.bounded(28)) + "');\n";
    }
    return dump;
}

// Every level of the component writes an entry that every reader restores; 0 stores it,
// a level out of range counts as the nearest one.
struct LevelCase {
    // The last field tells whether the archive must come out smaller than half of the dump.
    const char* name;
    int level;
    bool deflated;
};
void PrintTo(const LevelCase& row, std::ostream* os) { *os << row.name; }

class TZipMaster19Levels : public TZipMaster19Test, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(TZipMaster19Levels, EntriesRestoreAtEveryLevel)
{
    const LevelCase& c = GetParam();
    const QByteArray dump = VariedDump();
    Write(Path("work/shop.sql"), dump);
    for (const ParallelDeflate::Coder coder : {ParallelDeflate::Coder::Libdeflate, ParallelDeflate::Coder::Zlib}) {
        const QString archive = Path("backup/level.zip");
        Prepare(archive);
        zp.SetAddCompLevel(c.level);
        zp.SetAddCoder(coder);
        ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
        // Comparing the two conditions works in both directions: a deflated dump must fall below
        // half its size, and a stored one must not.
        EXPECT_EQ(QFileInfo(archive).size() < dump.size() / 2, c.deflated) << QFileInfo(archive).size();
        for (const Reader reader : kAll) {
            QByteArray back;
            EXPECT_TRUE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3\"<>"), back)) << Name(reader);
            EXPECT_TRUE(back == dump) << Name(reader);
        }
        // Add refuses to replace an existing archive, so the second coder needs the name free.
        QFile::remove(archive);
    }
}

// The two rows out of range show the nearest level at work: 12 deflates like 9, while -1 counts as
// 0 and stores the entry.
INSTANTIATE_TEST_SUITE_P(Levels, TZipMaster19Levels,
                         ::testing::Values(LevelCase{"Stored", 0, false}, LevelCase{"Fastest", 1, true},
                                           LevelCase{"Two", 2, true}, LevelCase{"Three", 3, true},
                                           LevelCase{"Four", 4, true}, LevelCase{"Five", 5, true},
                                           LevelCase{"Six", 6, true}, LevelCase{"Seven", 7, true},
                                           LevelCase{"Eight", 8, true}, LevelCase{"Smallest", 9, true},
                                           LevelCase{"AboveNine", 12, true}, LevelCase{"BelowZero", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A higher level never makes the archive larger, 1 makes it clearly larger than 9, and
// a level above 9 deflates exactly as 9 does.
TEST_F(TZipMaster19Test, HigherLevelsMakeSmallerArchives)
{
    Write(Path("work/shop.sql"), VariedDump());
    QList<qint64> sizes; // index: the level asked for, 1 to 10
    for (int level = 1; level <= 10; ++level) {
        const QString archive = Path("backup/level.zip");
        Prepare(archive);
        zp.SetAddCompLevel(level);
        // The coder is not set here, so the comparison holds for the component's default one.
        ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
        // Measured before the archive is removed to free its name for the next level.
        sizes << QFileInfo(archive).size();
        QFile::remove(archive);
    }
    // Index i holds level i + 1, so the pairs run from level 2 against 1 up to level 9 against 8.
    // Equal sizes are allowed.
    for (int i = 1; i < 9; ++i)
        EXPECT_LE(sizes[i], sizes[i - 1]) << "level " << i + 1 << " against " << i;
    // Level 1 must be more than 5 percent larger: if level 9 gives 100000 bytes, level 1 has to
    // exceed 105000. This shows that the level reaches the coder at all.
    EXPECT_GT(sizes[0], sizes[8] + sizes[8] / 20) << "level 1 against 9";
    // Names, password and dump are the same in both rounds, so equal levels must give equal sizes
    // to the byte.
    EXPECT_EQ(sizes[9], sizes[8]) << "level 10 against 9";
}

} // namespace
