// TDataFile: the on-disk bytes, the read and write rules, and hostile files.
#include "settings/TDataFile.h"

#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral("setup");

// Gives each test a temporary folder and one data file in it, set.dat, which the tests write
// through TDataFile and read or replace as raw bytes. A TDataFile keeps hold of its file while it
// lives, so many tests put it in a block of its own and open the next one after that block has
// ended.
class TDataFileTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The expected bytes are built with the default key. A key left in the environment, by the
        // caller or by an earlier test, would change each of them.
        qunsetenv(kDataFileKeyVariable);
    }
    QString File() const { return Path("set.dat"); }
    // An absent file and an empty one both give an empty array, so tests that care about the
    // difference check for existence as well.
    QByteArray Bytes() const
    {
        QFile f(File());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A failed ASSERT_TRUE returns from this helper only, and the calling test goes on. The bytes
    // are flushed when the QFile goes out of scope, so they are on disk once the call is over.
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
    // The loop starts at 1, so byte 0 is copied as it is and byte k is combined with key byte (k -
    // 1) modulo the key's length. XOR undoes itself, so the same call also turns disk bytes back
    // into plain ones. The key must not be empty, since its size is the divisor.
    for (int k = 1; k < block.size(); ++k)
        block[k] = static_cast<char>(block[k] ^ key[(k - 1) % key.size()]);
    return block;
}

// Lays out the 80 bytes of a header: the marker at 0, the section at 4, the ident at 40 and the
// data size at 76, numbers with the low byte first. The marker 274 is 0x0112 and so begins 12 01.
// Unused name bytes stay zero. Names over 36 bytes would run into the next field.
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
    // Header and data are scrambled apart, each starting the key anew. The data size is 10 because
    // the nine letters of "localhost" are stored with their closing NUL, which the explicit length
    // takes in. 80 + 10 gives the 90 bytes checked below.
    const QByteArray expected = Scramble(PlainHeader("setup", "host", 10), key) + Scramble(QByteArray("localhost", 10), key);
    const QByteArray disk = Bytes();
    // Stops the test on a wrong size, because the checks below index into the array.
    ASSERT_EQ(disk.size(), 90);
    EXPECT_EQ(disk, expected);
    // A few bytes by hand: the first byte of each block stands as it is.
    EXPECT_EQ(static_cast<unsigned char>(disk[0]), 0x12);
    // 0x01 is the second byte of the marker, and it meets the first key character.
    EXPECT_EQ(static_cast<unsigned char>(disk[1]), 0x01 ^ 'T');
    EXPECT_EQ(static_cast<unsigned char>(disk[4]), 's' ^ 'm'); // key index (4-1) % 29 = 3
    EXPECT_EQ(static_cast<unsigned char>(disk[80]), 'l');
    // The second byte of the data block meets the first key character again, which shows that the
    // key does not run on from the header.
    EXPECT_EQ(static_cast<unsigned char>(disk[81]), 'o' ^ 'T');
}

TEST_F(TDataFileTest, MissingFileIsCreatedEmptyAndPrivate)
{
    // Opening for writing is enough to create the file; no value has to be written first.
    TDataFile file(File());
    EXPECT_TRUE(QFileInfo::exists(File()));
    EXPECT_EQ(QFileInfo(File()).size(), 0);
    EXPECT_EQ(FileMode(File()), 0600u);
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("host"), QStringLiteral("dflt")), QStringLiteral("dflt"));
}

// A reader makes nothing: a missing file reads as an empty one and stays missing.
TEST_F(TDataFileTest, MissingFileReadsEmptyAndIsNotCreatedByAReader)
{
    {
        TDataFile file(File(), TDataFile::Access::ReadOnly);
        EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("host"), QStringLiteral("dflt")), QStringLiteral("dflt"));
        // The refusal has to come from the write itself, since opening the missing file read-only
        // went through without an error.
        EXPECT_THROW(file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("x")), Exception);
    }
    EXPECT_FALSE(QFileInfo::exists(File()));
    // The whole folder is compared, hidden entries included, so a leftover lock or temporary file
    // would also fail the test.
    EXPECT_EQ(QDir(QFileInfo(File()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(TDataFileTest, RewritingMovesTheRecordToTheEndAndKeepsTheNewIdentSpelling)
{
    TDataFile file(File());
    file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("a"));
    file.WriteString(kSetup, QStringLiteral("user"), QStringLiteral("root"));
    file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("b"));
    // Two headers of 80 bytes, two bytes for "b" and five for "root", each with its NUL. A third
    // record would show that the old "host" had been kept.
    EXPECT_EQ(Bytes().size(), 2 * 80 + 2 + 5);
    // The first record is now "user"; "host" stands at the end.
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$test"), QString()), QStringLiteral("root"));

    // Names match without regard to case, so this replaces the record "host" in "setup" and adds
    // none.
    file.WriteString(QStringLiteral("SETUP"), QStringLiteral("Host"), QStringLiteral("c"));
    const QByteArray disk = Bytes();
    EXPECT_EQ(disk.size(), 2 * 80 + 2 + 5);
    // The record "user" takes the first 80 + 5 bytes, so the header of the rewritten record starts
    // at 85. Scramble turns it back into plain bytes, and the ident is found at 40 within it.
    const QByteArray lastHeader = Scramble(disk.mid(80 + 5, 80), kDefaultDataFileKey);
    EXPECT_EQ(lastHeader.mid(40, 5), QByteArray("Host", 5));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("HOST"), QString()), QStringLiteral("c"));
}

TEST_F(TDataFileTest, NamesOfThirtySixBytesFitAndLongerOnesAreRefused)
{
    TDataFile file(File());
    const QString section36(36, QLatin1Char('s'));
    // The limit counts bytes and not characters: 34 letters and the two bytes of "č" make 36,
    // although the name has just 35 characters.
    const QString ident36 = QString(34, QLatin1Char('i')) + QStringLiteral("č"); // 36 bytes in UTF-8
    file.WriteString(section36, ident36, QStringLiteral("v"));
    const QByteArray header = Scramble(Bytes().left(80), kDefaultDataFileKey);
    // A name of full length fills its field to the last byte and leaves no room for a NUL, so a
    // reader cannot rely on finding one.
    EXPECT_EQ(header.mid(4, 36), QByteArray(36, 's'));
    EXPECT_EQ(header.mid(40, 36), ident36.toUtf8());
    EXPECT_EQ(file.ReadString(section36, ident36, QString()), QStringLiteral("v"));

    const QByteArray before = Bytes();
    // Two names that share their first 36 bytes must never meet in one record.
    EXPECT_THROW(file.WriteString(section36 + "x", ident36, QStringLiteral("w")), Exception);
    EXPECT_THROW(file.WriteString(kSetup, QString(37, QLatin1Char('i')), QStringLiteral("w")), Exception);
    EXPECT_EQ(Bytes(), before);
    // Reading with a name that is too long gives the default. It must not be cut to 36 bytes, or
    // it would find the value stored under section36.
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

    // An empty text is a stored value with a block of its own, so the default must not take its
    // place.
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("empty"), QStringLiteral("dflt")), QString());
    EXPECT_EQ(file.ReadInteger(kSetup, QStringLiteral("two"), 7), 7); // 3-byte block
    // The block holds 61 62 63 64 and a NUL. An integer takes the first four bytes, low byte
    // first, which gives 0x64636261. The three bytes of "two" are too few for an integer, so the
    // line above gets the default.
    EXPECT_EQ(file.ReadInteger(kSetup, QStringLiteral("four"), 7), 0x64636261);
    EXPECT_EQ(file.ReadInteger(kSetup, QStringLiteral("int"), 7), -123456);
    EXPECT_EQ(file.ReadFloat(kSetup, QStringLiteral("float"), 0), 45291.75);
    // The stored integer has four bytes and a double needs eight, so the default is returned.
    EXPECT_EQ(file.ReadFloat(kSetup, QStringLiteral("int"), 1.5), 1.5);
    EXPECT_TRUE(file.ReadBool(kSetup, QStringLiteral("bool"), false));
    EXPECT_TRUE(file.ReadBool(kSetup, QStringLiteral("missing"), true));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("czech"), QString()), QStringLiteral("Žluťoučký kůň"));

    QBuffer stream;
    // The stream starts out longer than the value to be read. If its old content were not cut off,
    // 47 letters would remain after the three bytes.
    stream.setData(QByteArray(50, 'q'));
    EXPECT_EQ(file.ReadStream(kSetup, QStringLiteral("two"), stream), 3);
    EXPECT_EQ(stream.data(), QByteArray("ab", 3));
    EXPECT_EQ(stream.pos(), 0);
    // A missing value is told by -1, and the stream keeps what the previous read put there.
    EXPECT_EQ(file.ReadStream(kSetup, QStringLiteral("missing"), stream), -1);
    EXPECT_EQ(stream.data(), QByteArray("ab", 3));

    char raw[2];
    // The block has five bytes but the buffer only two. The read stops at the buffer's size and
    // returns the number copied.
    EXPECT_EQ(file.ReadData(kSetup, QStringLiteral("four"), raw, 2), 2);
    EXPECT_EQ(QByteArray(raw, 2), QByteArray("ab"));
    EXPECT_EQ(file.ReadData(kSetup, QStringLiteral("missing"), raw, 2), -1);
}

TEST_F(TDataFileTest, TestIdentActsOnTheSectionsFirstRecord)
{
    TDataFile file(File());
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$test"), QStringLiteral("none")), QStringLiteral("none"));
    // A record of another section stands first in the file, so "$test" has to look for the first
    // record of its own section and not simply take the first one.
    file.WriteString(QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("o"));
    file.WriteString(kSetup, QStringLiteral("first"), QStringLiteral("1"));
    file.WriteString(kSetup, QStringLiteral("second"), QStringLiteral("2"));
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$test"), QString()), QStringLiteral("1"));
    // "$test" is matched with its exact case, unlike ordinary names. "$TEST" is looked up as a
    // plain name and not found.
    EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("$TEST"), QStringLiteral("none")), QStringLiteral("none"));
    // Deletion follows the same rule as reading and removes the record "first", after which
    // "second" is the section's first.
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
    // The record "b" remains, with 80 bytes of header and three for "22" and its NUL. It now
    // begins at byte 0, where "a" stood.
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
        // The key has eight characters, and the key tried later differs in the last one, which
        // meets byte 8 of a header, then 16, 24 and so on. Bytes 1 to 3 of the marker and 76 to 79
        // of the size miss it, but byte 8 is the "p" of "setup", so the section no longer matches.
        TDataFile file(File(), QStringLiteral("OtherKey"));
        file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("db1"));
        file.WriteString(kSetup, QStringLiteral("port"), QStringLiteral("3306"));
    }
    const QByteArray disk = Bytes();
    EXPECT_EQ(static_cast<unsigned char>(disk[0]), 0x12);
    // The first record takes 80 + 4 bytes, so the second header starts at 84. Its first byte is
    // again the plain 0x12.
    EXPECT_EQ(static_cast<unsigned char>(disk[80 + 4]), 0x12);

    EXPECT_EQ(TDataFile(File(), QStringLiteral("OtherKey")).ReadString(kSetup, QStringLiteral("port"), QString()),
              QStringLiteral("3306"));
    // Same first three characters (and the ones over DataSize): the marker passes, the names do not match.
    EXPECT_EQ(TDataFile(File(), QStringLiteral("OtherKeX")).ReadString(kSetup, QStringLiteral("host"), QStringLiteral("d")),
              QStringLiteral("d"));
    // A different key from the start: the marker fails.
    try {
        // Unscrambling with the wrong key gives other marker bytes: the 0x01 at position 1 becomes
        // 0x01 ^ 'O' ^ 'T'. The file is refused and not read as one without the value.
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
    // The data size is 2 for the one letter and its NUL. With no key, the file is simply the plain
    // header followed by the plain block.
    EXPECT_EQ(plain.readAll(), PlainHeader("setup", "h", 2) + QByteArray("v", 2));
}

TEST_F(TDataFileTest, InstallationKeyComesFromTheEnvironment)
{
    // The constructor with the path alone takes its key from the environment, so the variable has
    // to be set before the object is made.
    qputenv(kDataFileKeyVariable, "SiteKey");
    { TDataFile(File()).WriteString(kSetup, QStringLiteral("h"), QStringLiteral("v")); }
    EXPECT_EQ(Bytes(), Scramble(PlainHeader("setup", "h", 2), "SiteKey") + Scramble(QByteArray("v", 2), "SiteKey"));
    qputenv(kDataFileKeyVariable, ""); // set but empty: unset, never "no scrambling"
    EXPECT_EQ(DataFileKey(), QString::fromLatin1(kDefaultDataFileKey));
    qunsetenv(kDataFileKeyVariable);
    EXPECT_EQ(DataFileKey(), QString::fromLatin1(kDefaultDataFileKey));
}

TEST_F(TDataFileTest, HostileFilesGiveAClearErrorOrTheDefaultAndStayUnchanged)
{
    const QByteArray key(kDefaultDataFileKey);
    // A complete record of 83 bytes, from which most of the rows below are built by cutting it,
    // changing its header or adding to it.
    const QByteArray good = Scramble(PlainHeader("setup", "host", 3), key) + Scramble(QByteArray("ab", 3), key);
    const QByteArray prefix = Scramble(PlainHeader("setup", "ArchivePasswordPrefix", 7), key) +
                              Scramble(QByteArray("secret", 7), key);
    const struct {
        const char* name;
        QByteArray bytes;
        // The flag tells whether the walk over the records must fail. A size of -80 matters most:
        // header and data would add up to 0, so a reader that trusted it would stay on the same
        // record for ever. A size of 0x7FFFFFFF would overflow a 32-bit sum once the 80 header
        // bytes are added.
        bool invalid; // otherwise reads of missing values give the default
    } rows[] = {
        {"empty file", QByteArray(), false},
        {"ends exactly at a record boundary", good + good, false},
        {"stray bytes shorter than a header", good.left(50), true},
        {"record then a header cut in two", good + good.left(79), true},
        {"record then one stray byte", good + QByteArray(1, '\0'), true},
        {"bad marker", Scramble(PlainHeader("setup", "host", 3, 275), key) + good.mid(80), true},
        {"huge DataSize before the record", Scramble(PlainHeader("other", "x", 0x7FFFFFFF), key) + good, true},
        {"huge DataSize of the record", Scramble(PlainHeader("setup", "host", 0x7FFFFFFF), key) + good.mid(80), true},
        {"negative DataSize", Scramble(PlainHeader("other", "x", -80), key) + good, true},
        {"block cut short", Scramble(PlainHeader("setup", "host", 30), key) + QByteArray("ab", 3), true},
        {"last record's block cut short", good + prefix.left(84), true},
    };
    for (const auto& row : rows) {
        SetBytes(row.bytes);
        {
            TDataFile file(File());
            if (row.invalid) {
                try {
                    // A name that is not in the file makes the reader go through every record, so
                    // damage anywhere has to be noticed.
                    file.ReadString(kSetup, QStringLiteral("missing"), QString());
                    ADD_FAILURE() << row.name << ": read without error";
                } catch (const Exception& e) {
                    EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format.")) << row.name;
                    EXPECT_EQ(e.ClassName(), QStringLiteral("EInvalidOperation")) << row.name;
                }
                // Never written to, also where the record wanted stands before the damage.
                EXPECT_THROW(file.WriteString(kSetup, QStringLiteral("host"), QStringLiteral("new")), Exception) << row.name;
                // Adding a record needs no existing one to be found, yet it too has to check the
                // whole file before changing it.
                EXPECT_THROW(file.WriteString(kSetup, QStringLiteral("other"), QStringLiteral("new")), Exception) << row.name;
                EXPECT_THROW(file.DeleteValue(kSetup, QStringLiteral("host")), Exception) << row.name;
            } else {
                EXPECT_EQ(file.ReadString(kSetup, QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d")) << row.name;
            }
        }
        if (row.invalid) {
            // Compared after the object is gone, so bytes written on closing would be seen as
            // well.
            EXPECT_EQ(Bytes(), row.bytes) << row.name;
        }
    }

    // A file cut inside the record of a custom archive password prefix must not hand
    // out the public default.
    SetBytes(good + prefix.left(prefix.size() - 1));
    // One byte of the last block is missing, so the record wanted is there but damaged. Treating
    // it as absent would return the default passed here.
    EXPECT_THROW(TDataFile(File()).ReadString(kSetup, QStringLiteral("ArchivePasswordPrefix"), QStringLiteral("q3x7k")),
                 Exception);

    // Random bytes: an error or a default, never a crash.
    QRandomGenerator rng(20261215);
    // Sizes run from 0 to 399 bytes, and the fixed seed gives the same files on each run. Pure
    // noise rarely gets past the marker, so the odd rounds put a well-formed header with a random
    // size, which may be negative, in front of it.
    for (int round = 0; round < 200; ++round) {
        QByteArray noise(static_cast<int>(rng.bounded(400)), Qt::Uninitialized);
        for (char& c : noise)
            c = static_cast<char>(rng.bounded(256));
        if (round % 2)
            noise.prepend(Scramble(PlainHeader("setup", "x", static_cast<qint32>(rng.generate())), key));
        SetBytes(noise);
        TDataFile file(File(), TDataFile::Access::ReadOnly);
        try {
            // The results are dropped on purpose. Any value is accepted, and an exception has to
            // carry the expected message.
            file.ReadInteger(kSetup, QStringLiteral("host"), 1);
            file.ReadString(QStringLiteral("other"), QStringLiteral("$test"), QString());
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format."));
        }
    }
}

// Something other than a file in set.dat's place: a clear error at once, for reads and
// writes, never a wait (a pipe) and nothing created or changed.
TEST_F(TDataFileTest, ThingsThatAreNotAFileAreRefusedAtOnce)
{
    // mkfifo and unlink take the path as native bytes. The lambdas below hold a reference to this
    // array, so it has to outlive the table.
    const QByteArray path = QFile::encodeName(File());
    const struct {
        const char* name;
        std::function<void()> make;
        // A part of the message that must appear in it. For the folder only the file's name is
        // required.
        const char* message;
    } rows[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }, "není obyčejný soubor"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkdir(File())); }, "set.dat"},
        {"link to a missing file", [&] { ASSERT_TRUE(QFile::link(Path("gone.dat"), File())); }, "neexistuje"},
        // A save would rename its new file over the device.
        {"link to a device", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), File())); }, "není obyčejný soubor"},
    };
    for (const auto& row : rows) {
        for (const TDataFile::Access access : {TDataFile::Access::ReadOnly, TDataFile::Access::ReadWrite}) {
            // The object is made anew for each kind of access, because the end of the loop body
            // removes it. unlink takes away pipes and links and rmdir the folder; the call that
            // does not fit simply fails.
            row.make();
            try {
                TDataFile file(File(), access);
                ADD_FAILURE() << row.name << ": opened";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(row.message))) << row.name << ": " << e.Message().toStdString();
            }
            // Creating a file through the link would make its target appear, even where the open
            // then fails.
            EXPECT_FALSE(QFileInfo::exists(Path("gone.dat"))) << row.name;
            ::unlink(path.constData());
            ::rmdir(path.constData());
        }
    }
}

// A file that others than its owner may write could hold anybody's values: it is never
// read nor written, and the message says which right is too wide.
TEST_F(TDataFileTest, AFileOthersMayWriteIsNeitherReadNorWritten)
{
    // Creates a file with mode 0600 to start from, so that the chmod calls below are what gets it
    // refused.
    TDataFile(File()).WriteString(kSetup, "host", "db1");
    const QByteArray before = Bytes();
    // 0620 lets just the group write and 0602 just the others, so each of the two bits has to be
    // enough by itself.
    for (const mode_t mode : {mode_t(0666), mode_t(0620), mode_t(0602)}) {
        ASSERT_EQ(::chmod(QFile::encodeName(File()).constData(), mode), 0);
        for (const TDataFile::Access access : {TDataFile::Access::ReadOnly, TDataFile::Access::ReadWrite}) {
            try {
                TDataFile file(File(), access);
                ADD_FAILURE() << std::oct << mode << ": opened";
            } catch (const Exception& e) {
                // The mode is printed in octal, padded with zeros to four digits, as in 0620.
                EXPECT_TRUE(e.Message().contains(QStringLiteral("má práva %1").arg(mode, 4, 8, QLatin1Char('0'))))
                    << e.Message().toStdString();
            }
        }
        EXPECT_EQ(Bytes(), before);
        // The refusal leaves the mode as it was. The file is not quietly made private, which would
        // hide that somebody may have changed it.
        EXPECT_EQ(FileMode(File()), unsigned(mode));
    }
}

// Hidden and System are needed to see names that begin with a dot and entries such as pipes and
// broken links, which a plain listing leaves out.
QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// stat follows symbolic links, so this is the number of the target. 0 stands for a failed call.
ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every kind of change replaces the file whole (a new inode), leaves it 0600 whatever
// the mode it had, and leaves no temporary file behind.
TEST_F(TDataFileTest, EveryChangeReplacesTheFileAndLeavesItPrivate)
{
    const struct {
        const char* name;
        // These modes give others read access at most. With a write bit for the group or others
        // the file would be refused before the change.
        mode_t modeBefore; // 0: no file before
        std::function<void(TDataFile&)> change;
        const char* host; // expected afterwards, null: absent
    } rows[] = {
        {"first write creates", 0, [](TDataFile& f) { f.WriteString(kSetup, "host", "db1"); }, "db1"},
        {"rewrite of a 0644 file", 0644, [](TDataFile& f) { f.WriteString(kSetup, "host", "db2"); }, "db2"},
        {"new value in a 0604 file", 0604, [](TDataFile& f) { f.WriteInteger(kSetup, "n", 5); }, "old"},
        {"delete in a 0640 file", 0640, [](TDataFile& f) { f.DeleteValue(kSetup, "host"); }, nullptr},
        {"committed update", 0644,
         [](TDataFile& f) {
             // Two writes in one update, which still have to end in a single private file with
             // nothing beside it.
             f.BeginUpdate();
             f.WriteString(kSetup, "host", "db3");
             f.WriteBool(kSetup, "b", true);
             f.Commit();
         },
         "db3"},
    };
    for (const auto& row : rows) {
        // Each row starts without a file, so a mode or value left by the row before cannot help it
        // pass.
        QFile::remove(File());
        ino_t before = 0;
        if (row.modeBefore != 0) {
            TDataFile(File()).WriteString(kSetup, "host", "old");
            ::chmod(QFile::encodeName(File()).constData(), row.modeBefore);
            // Taken after the chmod and before the change. Writing in place would keep this
            // number, and the comparison below would then fail.
            before = Inode(File());
        }
        {
            TDataFile file(File());
            row.change(file);
        }
        EXPECT_EQ(FileMode(File()), 0600u) << row.name;
        EXPECT_EQ(FolderEntries(Path()), QStringList{"set.dat"}) << row.name;
        if (before != 0) {
            EXPECT_NE(Inode(File()), before) << row.name;
        }
        // Nobody stores "<absent>", so getting it back proves that the record is missing, which an
        // empty default could not.
        const QString host = TDataFile(File()).ReadString(kSetup, "host", "<absent>");
        EXPECT_EQ(host, row.host ? QString::fromUtf8(row.host) : QStringLiteral("<absent>")) << row.name;
    }

    // A symbolic link stays a link; its target takes the new bytes.
    QDir().mkpath(Path("real"));
    // The name has to be free, because QFile::link does not replace an existing file.
    QFile::remove(File());
    TDataFile(Path("real/set.dat")).WriteString(kSetup, "host", "a");
    ASSERT_TRUE(QFile::link(Path("real/set.dat"), File()));
    TDataFile(File()).WriteString(kSetup, "host", "b");
    EXPECT_TRUE(QFileInfo(File()).isSymLink());
    EXPECT_EQ(TDataFile(Path("real/set.dat")).ReadString(kSetup, "host", QString()), QStringLiteral("b"));
    // The target's folder is checked too, since a temporary file could have been left beside the
    // target and not beside the link.
    EXPECT_EQ(FolderEntries(Path("real")), QStringList{"set.dat"});
}

TEST_F(TDataFileTest, AnUpdateLandsWholeOrNotAtAll)
{
    TDataFile(File()).WriteString(kSetup, "host", "old");
    const QByteArray before = Bytes();
    {
        TDataFile file(File());
        file.BeginUpdate();
        file.WriteString(kSetup, "host", "new");
        file.WriteString(kSetup, "user", "root");
        // Reads during an update go to the pending content, while Bytes opens the file on its own
        // and sees what is on disk.
        EXPECT_EQ(file.ReadString(kSetup, "user", QString()), QStringLiteral("root")); // the object sees its update
        EXPECT_EQ(Bytes(), before);                                                    // the disk does not yet
        file.Discard();
        EXPECT_EQ(file.ReadString(kSetup, "host", QString()), QStringLiteral("old"));
        // Also shows that an object can begin a new update after Discard. This one is left open on
        // purpose until the object is destroyed.
        file.BeginUpdate();
        file.WriteString(kSetup, "user", "root");
    } // destroyed without Commit: dropped
    EXPECT_EQ(Bytes(), before);
    {
        TDataFile file(File());
        file.BeginUpdate();
        file.WriteString(kSetup, "host", "new");
        file.WriteString(kSetup, "user", "root");
        file.Commit();
    }
    // The same bytes as two writes in place would leave.
    const QByteArray key(kDefaultDataFileKey);
    // The rewritten "host" moves to the end and "user" is added after it, so the order is the same
    // as before. The sizes are 4 and 5, each counting the NUL.
    EXPECT_EQ(Bytes(), Scramble(PlainHeader("setup", "host", 4), key) + Scramble(QByteArray("new", 4), key) +
                           Scramble(PlainHeader("setup", "user", 5), key) + Scramble(QByteArray("root", 5), key));
}

// A file this process may not write (read-only for everyone, root included, through
// the immutable attribute; or mode 0400 for others) still loads read-only.
TEST_F(TDataFileTest, ReadOnlyAccessReadsAFileThatCannotBeWritten)
{
    TDataFile(File()).WriteString(kSetup, "host", "db1");
    ::chmod(QFile::encodeName(File()).constData(), 0400);
    const QByteArray native = QFile::encodeName(File());
    bool immutable = false;
    // Permission bits do not stop root, so mode 0400 proves nothing there. The immutable attribute
    // does, but not every file system or container lets it be set; the test is then skipped.
    if (::geteuid() == 0) {
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        if (!immutable)
            GTEST_SKIP() << "root and no immutable attribute here: every file is writable";
    }
    // The attribute has to come off again, or the temporary folder could not be removed. The guard
    // does this on every way out of the test, a failed check or an exception included.
    const auto unlock = qScopeGuard([&] {
        if (!immutable)
            return;
        // The file cannot be opened for writing while it is immutable. A read-only descriptor is
        // enough to change its flags.
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    });
    const QByteArray before = Bytes();
    {
        TDataFile file(File(), TDataFile::Access::ReadOnly);
        EXPECT_EQ(file.ReadString(kSetup, "host", QString()), QStringLiteral("db1"));
        try {
            // The object was opened without trouble, so the error comes from the write and names
            // read-only access as the cause.
            file.WriteString(kSetup, "host", "db2");
            ADD_FAILURE() << "wrote through read-only access";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("jen pro čtení"))) << e.Message().toStdString();
        }
    }
    // Asking for write access fails in the constructor, before any value is read or changed.
    EXPECT_THROW(TDataFile(File(), TDataFile::Access::ReadWrite), Exception);
    EXPECT_EQ(Bytes(), before);
}

// Two objects of one process on one file: readers share, a writer is refused at once
// instead of waiting for itself for ever.
TEST_F(TDataFileTest, ObjectsOfOneProcessShareReadsAndRefuseASecondWriter)
{
    TDataFile(File()).WriteString(kSetup, "host", "db1");
    {
        TDataFile a(File(), TDataFile::Access::ReadOnly);
        TDataFile b(File(), TDataFile::Access::ReadOnly);
        EXPECT_EQ(b.ReadString(kSetup, "host", QString()), QStringLiteral("db1"));
        // Both readers are still alive here, so the writer has to be refused although neither of
        // them is changing anything.
        EXPECT_THROW(TDataFile(File(), TDataFile::Access::ReadWrite), Exception);
    }
    {
        TDataFile writer(File());
        // The write has put a new file in the old one's place. A hold tied to the old file alone
        // would let the two opens below through, so it has to pass on to the new one.
        writer.WriteString(kSetup, "host", "db2"); // now a new file, still held
        EXPECT_THROW(TDataFile(File(), TDataFile::Access::ReadOnly), Exception);
        EXPECT_THROW(TDataFile(File(), TDataFile::Access::ReadWrite), Exception);
    }
    // The writer is gone by now, so its hold has ended and the file opens again, with the value it
    // wrote.
    EXPECT_EQ(TDataFile(File(), TDataFile::Access::ReadOnly).ReadString(kSetup, "host", QString()), QStringLiteral("db2"));
}

} // namespace
