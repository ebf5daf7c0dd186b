// TDataFile: the on-disk bytes, the read and write rules, and hostile files.
#include "settings/TDataFile.h"

#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString kSetup = QStringLiteral("setup");

class TDataFileTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        qunsetenv(kDataFileKeyVariable);
    }
    QString File() const { return Path("set.dat"); }
    QByteArray Bytes() const
    {
        QFile f(File());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void SetBytes(const QByteArray& bytes) const
    {
        QFile f(File());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

// The scrambling written out here on its own, so the test does not trust the class.
QByteArray Scramble(QByteArray block, const QByteArray& key)
{
    for (int k = 1; k < block.size(); ++k)
        block[k] = static_cast<char>(block[k] ^ key[(k - 1) % key.size()]);
    return block;
}

QByteArray PlainHeader(const QByteArray& section, const QByteArray& ident, qint32 dataSize, qint32 marker = 274)
{
    QByteArray h(80, '\0');
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<char>((marker >> (8 * i)) & 0xFF);
        h[76 + i] = static_cast<char>((dataSize >> (8 * i)) & 0xFF);
    }
    h.replace(4, section.size(), section);
    h.replace(40, ident.size(), ident);
    return h;
}

TEST_F(TDataFileTest, WorkedExampleIsByteExactOnDisk)
{
    {
        TDataFile file(File());
        file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("localhost"));
    }
    const QByteArray key(kDefaultDataFileKey);
    const QByteArray expected = Scramble(PlainHeader("setup", "host", 10), key) + Scramble(QByteArray("localhost", 10), key);
    const QByteArray disk = Bytes();
    ASSERT_EQ(disk.size(), 90);
    EXPECT_EQ(disk, expected);
    // A few bytes by hand: the first byte of each block stands as it is.
    EXPECT_EQ(static_cast<unsigned char>(disk[0]), 0x12);
    EXPECT_EQ(static_cast<unsigned char>(disk[1]), 0x01 ^ 'T');
    EXPECT_EQ(static_cast<unsigned char>(disk[4]), 's' ^ 'm'); // key index (4-1) % 29 = 3
    EXPECT_EQ(static_cast<unsigned char>(disk[80]), 'l');
    EXPECT_EQ(static_cast<unsigned char>(disk[81]), 'o' ^ 'T');
}

TEST_F(TDataFileTest, MissingFileIsCreatedEmptyAndPrivate)
{
    TDataFile file(File());
    EXPECT_TRUE(QFileInfo::exists(File()));
    EXPECT_EQ(QFileInfo(File()).size(), 0);
    EXPECT_EQ(FileMode(File()), 0600u);
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("host"), QStringLiteral("dflt")), QStringLiteral("dflt"));
}

TEST_F(TDataFileTest, RewritingMovesTheRecordToTheEndAndKeepsTheNewIdentSpelling)
{
    TDataFile file(File());
    file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("a"));
    file.WriteString(kSetup, QStringLiteral("user"), QStringLiteral("root"));
    file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("b"));
    EXPECT_EQ(Bytes().size(), 2 * 80 + 2 + 5);
    // The first record is now "user"; "host" stands at the end.
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$test"), QString()), QStringLiteral("root"));

    file.WriteString(QStringLiteral("SETUP"), QStringLiteral("Host"), QStringLiteral("c"));
    const QByteArray disk = Bytes();
    EXPECT_EQ(disk.size(), 2 * 80 + 2 + 5);
    const QByteArray lastHeader = Scramble(disk.mid(80 + 5, 80), kDefaultDataFileKey);
    EXPECT_EQ(lastHeader.mid(40, 5), QByteArray("Host", 5));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("HOST"), QString()), QStringLiteral("c"));
}

TEST_F(TDataFileTest, NamesOfThirtySixBytesFitAndLongerOnesAreRefused)
{
    TDataFile file(File());
    const QString section36(36, QLatin1Char('s'));
    const QString ident36 = QString(34, QLatin1Char('i')) + QStringLiteral("č"); // 36 bytes in UTF-8
    file.WriteString(section36, ident36, QStringLiteral("v"));
    const QByteArray header = Scramble(Bytes().left(80), kDefaultDataFileKey);
    EXPECT_EQ(header.mid(4, 36), QByteArray(36, 's'));
    EXPECT_EQ(header.mid(40, 36), ident36.toUtf8());
    EXPECT_EQ(file.ReadString(section36, ident36, QString()), QStringLiteral("v"));

    const QByteArray before = Bytes();
    // Two names that share their first 36 bytes must never meet in one record.
    EXPECT_THROW(file.WriteString(section36 + "x", ident36, QStringLiteral("w")), Exception);
    EXPECT_THROW(file.WriteString(kSetup, QString(37, QLatin1Char('i')), QStringLiteral("w")), Exception);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(file.ReadString(section36 + "x", ident36, QStringLiteral("dflt")), QStringLiteral("dflt"));
}

TEST_F(TDataFileTest, TypedValuesRoundTripAndReadTheirBlocksLiterally)
{
    TDataFile file(File());
    file.WriteString(kSetup, QStringLiteral("empty"), QString());
    file.WriteString(kSetup, QStringLiteral("two"), QStringLiteral("ab"));
    file.WriteString(kSetup, QStringLiteral("four"), QStringLiteral("abcd"));
    file.WriteInteger(kSetup, QStringLiteral("int"), -123456);
    file.WriteFloat(kSetup, QStringLiteral("float"), 45291.75);
    file.WriteBool(kSetup, QStringLiteral("bool"), true);
    file.WriteString(kSetup, QStringLiteral("czech"), QStringLiteral("Žluťoučký kůň"));

    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("empty"), QStringLiteral("dflt")), QString());
    EXPECT_EQ(file.ReadInteger(kSetup, QStringLiteral("two"), 7), 7); // 3-byte block
    EXPECT_EQ(file.ReadInteger(kSetup, QStringLiteral("four"), 7), 0x64636261);
    EXPECT_EQ(file.ReadInteger(kSetup, QStringLiteral("int"), 7), -123456);
    EXPECT_EQ(file.ReadFloat(kSetup, QStringLiteral("float"), 0), 45291.75);
    EXPECT_EQ(file.ReadFloat(kSetup, QStringLiteral("int"), 1.5), 1.5);
    EXPECT_TRUE(file.ReadBool(kSetup, QStringLiteral("bool"), false));
    EXPECT_TRUE(file.ReadBool(kSetup, QStringLiteral("missing"), true));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("czech"), QString()), QStringLiteral("Žluťoučký kůň"));

    QBuffer stream;
    stream.setData(QByteArray(50, 'q'));
    EXPECT_EQ(file.ReadStream(kSetup, QStringLiteral("two"), stream), 3);
    EXPECT_EQ(stream.data(), QByteArray("ab", 3));
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(file.ReadStream(kSetup, QStringLiteral("missing"), stream), -1);
    EXPECT_EQ(stream.data(), QByteArray("ab", 3));

    char raw[2];
    EXPECT_EQ(file.ReadData(kSetup, QStringLiteral("four"), raw, 2), 2);
    EXPECT_EQ(QByteArray(raw, 2), QByteArray("ab"));
    EXPECT_EQ(file.ReadData(kSetup, QStringLiteral("missing"), raw, 2), -1);
}

TEST_F(TDataFileTest, TestIdentActsOnTheSectionsFirstRecord)
{
    TDataFile file(File());
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$test"), QStringLiteral("none")), QStringLiteral("none"));
    file.WriteString(QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("o"));
    file.WriteString(kSetup, QStringLiteral("first"), QStringLiteral("1"));
    file.WriteString(kSetup, QStringLiteral("second"), QStringLiteral("2"));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$test"), QString()), QStringLiteral("1"));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$TEST"), QStringLiteral("none")), QStringLiteral("none"));
    file.DeleteValue(kSetup, QStringLiteral("$test"));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("first"), QStringLiteral("gone")), QStringLiteral("gone"));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$test"), QString()), QStringLiteral("2"));
}

TEST_F(TDataFileTest, DeletingMovesTheTailAndTheLastRecordLeavesAnEmptyFile)
{
    TDataFile file(File());
    file.WriteString(kSetup, QStringLiteral("a"), QStringLiteral("1"));
    file.WriteString(kSetup, QStringLiteral("b"), QStringLiteral("22"));
    file.DeleteValue(kSetup, QStringLiteral("a"));
    EXPECT_EQ(Bytes().size(), 83);
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("b"), QString()), QStringLiteral("22"));
    file.DeleteValue(kSetup, QStringLiteral("missing"));
    EXPECT_EQ(Bytes().size(), 83);
    file.DeleteValue(kSetup, QStringLiteral("B"));
    EXPECT_EQ(Bytes().size(), 0);
}

TEST_F(TDataFileTest, KeysDecideWhatCanBeRead)
{
    {
        TDataFile file(File(), QStringLiteral("OtherKey"));
        file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("db1"));
        file.WriteString(kSetup, QStringLiteral("port"), QStringLiteral("3306"));
    }
    const QByteArray disk = Bytes();
    EXPECT_EQ(static_cast<unsigned char>(disk[0]), 0x12);
    EXPECT_EQ(static_cast<unsigned char>(disk[80 + 4]), 0x12);

    EXPECT_EQ(TDataFile(File(), QStringLiteral("OtherKey")).ReadString(kSetup, QStringLiteral("port"), QString()),
              QStringLiteral("3306"));
    // Same first three characters (and the ones over DataSize): the marker passes, the names do not match.
    EXPECT_EQ(TDataFile(File(), QStringLiteral("OtherKeX")).ReadString(kSetup, QStringLiteral("host"), QStringLiteral("d")),
              QStringLiteral("d"));
    // A different key from the start: the marker fails.
    try {
        TDataFile(File()).ReadString(kSetup, QStringLiteral("host"), QString());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format."));
        EXPECT_EQ(e.ClassName(), QStringLiteral("EInvalidOperation"));
    }
    // An empty key leaves blocks as they are.
    { TDataFile(Path("plain.dat"), QString()).WriteString(kSetup, QStringLiteral("h"), QStringLiteral("v")); }
    QFile plain(Path("plain.dat"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), PlainHeader("setup", "h", 2) + QByteArray("v", 2));
}

TEST_F(TDataFileTest, InstallationKeyComesFromTheEnvironment)
{
    qputenv(kDataFileKeyVariable, "SiteKey");
    { TDataFile(File()).WriteString(kSetup, QStringLiteral("h"), QStringLiteral("v")); }
    EXPECT_EQ(Bytes(), Scramble(PlainHeader("setup", "h", 2), "SiteKey") + Scramble(QByteArray("v", 2), "SiteKey"));
    qunsetenv(kDataFileKeyVariable);
    EXPECT_EQ(DataFileKey(), QString::fromLatin1(kDefaultDataFileKey));
}

TEST_F(TDataFileTest, HostileFilesGiveAClearErrorOrTheDefaultAndStayUnchanged)
{
    const QByteArray key(kDefaultDataFileKey);
    const QByteArray good = Scramble(PlainHeader("setup", "host", 3), key) + Scramble(QByteArray("ab", 3), key);
    const struct {
        const char* name;
        QByteArray bytes;
        bool invalid; // otherwise reads give the default
    } rows[] = {
        {"empty file", QByteArray(), false},
        {"truncated header", good.left(50), false},
        {"record then truncated header", good + good.left(79), false},
        {"bad marker", Scramble(PlainHeader("setup", "host", 3, 275), key) + good.mid(80), true},
        {"huge DataSize before the record", Scramble(PlainHeader("other", "x", 0x7FFFFFFF), key) + good, false},
        {"huge DataSize of the record", Scramble(PlainHeader("setup", "host", 0x7FFFFFFF), key) + good.mid(80), true},
        {"negative DataSize", Scramble(PlainHeader("other", "x", -80), key) + good, true},
        {"block cut short", Scramble(PlainHeader("setup", "host", 30), key) + QByteArray("ab", 3), true},
    };
    for (const auto& row : rows) {
        SetBytes(row.bytes);
        TDataFile file(File());
        if (row.invalid) {
            EXPECT_THROW(file.ReadString(kSetup, QStringLiteral("host"), QString()), Exception) << row.name;
            EXPECT_THROW(file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("new")), Exception) << row.name;
        } else {
            EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d")) << row.name;
        }
        if (row.invalid) {
            EXPECT_EQ(Bytes(), row.bytes) << row.name;
        }
    }

    // Random bytes: an error or a default, never a crash.
    QRandomGenerator rng(20261215);
    for (int round = 0; round < 200; ++round) {
        QByteArray noise(static_cast<int>(rng.bounded(400)), Qt::Uninitialized);
        for (char& c : noise)
            c = static_cast<char>(rng.bounded(256));
        if (round % 2)
            noise.prepend(Scramble(PlainHeader("setup", "x", static_cast<qint32>(rng.generate())), key));
        SetBytes(noise);
        TDataFile file(File());
        try {
            file.ReadInteger(kSetup, QStringLiteral("host"), 1);
            file.ReadString(QStringLiteral("other"), QStringLiteral("$test"), QString());
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format."));
        }
    }
}

} // namespace
