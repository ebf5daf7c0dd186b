// The read-back check of backup archives: a good archive passes, each kind of damage
// is caught with its reason, and a bad archive is set aside without replacing anything.
#include "archive/ArchiveVerifier.h"

#include "archive/ArchiveReader.h"
#include "archive/TZipMaster19.h"
#include "platform/Exception.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <zlib.h>

namespace {

const QByteArray kToken = "Ab3\"<>%&\\~";
const QByteArray kPassword = "q3x7kAb3\"<>";
const QByteArray kClosing = "-- Dump completed on 2026-12-15 10:00:00\n";

enum class Damage {
    None,
    FlippedByteInDump,
    Truncated,
    WrongTokenEntry,
    TokenEntryEncrypted,
    MissingDumpEntry,
    ExtraEntry,
    WrongPassword,
    DumpNotEncrypted,
    NoClosingLine,
    OtherDumpExpected,
    TokenStreamNotFinal,  // the final-block bit of the token's deflate data cleared
    DumpLocalFlagsDiffer, // the data-descriptor flag set in the dump's local header only
};

struct DamageRow {
    const char* name;
    Damage damage;
    const char* reason; // a part of the expected error text; empty: no error
};
void PrintTo(const DamageRow& row, std::ostream* os) { *os << row.name; }

class ArchiveVerifierTest : public TempDirTest, public ::testing::WithParamInterface<DamageRow> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("work")));
        // Text that deflates poorly, so the dump entry fills most of the archive.
        QRandomGenerator random(7);
        for (int i = 0; i < 4000; ++i)
            m_dump += "INSERT INTO t VALUES (" + QByteArray::number(random.generate64()) + ",'" +
                      QByteArray::number(random.generate64(), 36) + "');\n";
        m_dump += kClosing;
        m_expected.tokenEntry = "__1p.txt";
        m_expected.token = kToken;
        m_expected.dumpEntry = "shop.sql";
        m_expected.password = kPassword;
        m_expected.lastLineStart = "-- Dump completed";
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // An archive as the backup job writes it, with the zip component.
    QString MakeArchive(const QByteArray& token, const QByteArray& dump, const QStringList& lines, const QByteArray& password = kPassword,
                        ZipEncryption encryption = ZipEncryption::Traditional)
    {
        Write(Path("work/__1p.txt"), token);
        Write(Path("work/shop.sql"), dump);
        Write(Path("work/extra.txt"), "extra");
        const QString archive = Path("shop_261215100000.zip");
        TZipMaster19 zp;
        zp.SetZipFileName(archive);
        zp.SetPassword(QString::fromUtf8(password));
        zp.SetAddEncryption(encryption);
        QStringList files;
        for (const QString& line : lines)
            files << Path("work/") + line;
        zp.SetFSpecArgs(files);
        EXPECT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
        m_expected.dumpSize = dump.size();
        m_expected.dumpCrc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(dump.constData()), static_cast<uInt>(dump.size())));
        return archive;
    }

    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static quint16 U16(const QByteArray& b, qint64 at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); }
    static quint32 U32(const QByteArray& b, qint64 at) { return quint32(U16(b, at)) | quint32(U16(b, at + 2)) << 16; }
    // Where the data of the entry whose local header is at `local` begins.
    static qint64 DataStart(const QByteArray& zip, qint64 local) { return local + 30 + U16(zip, local + 26) + U16(zip, local + 28); }
    // Where the second local header begins (the first is at offset 0).
    static qint64 SecondLocal(const QByteArray& zip) { return DataStart(zip, 0) + U32(zip, 18); }
    static void FlipBit(const QString& path, qint64 offset, int bit)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(offset));
        char byte = 0;
        ASSERT_TRUE(f.getChar(&byte));
        ASSERT_TRUE(f.seek(offset));
        ASSERT_TRUE(f.putChar(char(byte ^ (1 << bit))));
    }

    QString Damaged(Damage damage)
    {
        const QStringList normal{"__1p.txt<", "shop.sql"};
        switch (damage) {
        case Damage::None:
        case Damage::OtherDumpExpected:
            return MakeArchive(kToken, m_dump, normal);
        case Damage::FlippedByteInDump:
        case Damage::Truncated: {
            const QString archive = MakeArchive(kToken, m_dump, normal);
            QFile f(archive);
            EXPECT_TRUE(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            if (damage == Damage::Truncated) {
                f.resize(size * 2 / 3);
            } else {
                f.seek(size / 2); // well inside the dump entry's data
                char byte = 0;
                f.getChar(&byte);
                f.seek(size / 2);
                f.putChar(char(byte ^ 0x10));
            }
            return archive;
        }
        case Damage::WrongTokenEntry:
            return MakeArchive("Zz9!!!!!!!", m_dump, normal);
        case Damage::TokenEntryEncrypted:
            return MakeArchive(kToken, m_dump, {"__1p.txt", "shop.sql"});
        case Damage::MissingDumpEntry:
            return MakeArchive(kToken, m_dump, {"__1p.txt<"});
        case Damage::ExtraEntry:
            return MakeArchive(kToken, m_dump, {"__1p.txt<", "shop.sql", "extra.txt"});
        case Damage::WrongPassword:
            return MakeArchive(kToken, m_dump, normal, "q3x7kXXXXXX");
        case Damage::DumpNotEncrypted:
            return MakeArchive(kToken, m_dump, {"__1p.txt<", "shop.sql<"});
        case Damage::NoClosingLine:
            return MakeArchive(kToken, m_dump.left(m_dump.size() - kClosing.size()), normal);
        case Damage::TokenStreamNotFinal: {
            // The token is one final block; cleared, the stream asks for more after it.
            const QString archive = MakeArchive(kToken, m_dump, normal);
            const QByteArray zip = Bytes(archive);
            EXPECT_EQ(U16(zip, 8), 8) << "the token entry is not deflated";
            FlipBit(archive, DataStart(zip, 0), 0);
            return archive;
        }
        case Damage::DumpLocalFlagsDiffer: {
            const QString archive = MakeArchive(kToken, m_dump, normal);
            FlipBit(archive, SecondLocal(Bytes(archive)) + 6, 3);
            return archive;
        }
        }
        return QString();
    }

    QByteArray m_dump;
    ArchiveExpectation m_expected;
};

TEST_P(ArchiveVerifierTest, FindsWhatIsWrong)
{
    const DamageRow row = GetParam();
    const QString archive = Damaged(row.damage);
    ASSERT_FALSE(archive.isEmpty());
    if (row.damage == Damage::OtherDumpExpected)
        m_expected.dumpCrc = *m_expected.dumpCrc ^ 1u;
    const QString error = VerifyArchive(archive, m_expected);
    if (*row.reason == 0) {
        EXPECT_EQ(error, QString());
        return;
    }
    EXPECT_TRUE(error.contains(QString::fromUtf8(row.reason))) << error.toStdString();
    EXPECT_FALSE(error.contains(QString::fromUtf8(kPassword))) << "the password leaked into: " << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ArchiveVerifierTest,
    ::testing::Values(DamageRow{"Good", Damage::None, ""},
                      DamageRow{"FlippedByteInDump", Damage::FlippedByteInDump, "shop.sql"},
                      DamageRow{"Truncated", Damage::Truncated, "nelze otevřít"},
                      DamageRow{"WrongTokenEntry", Damage::WrongTokenEntry, "neobsahuje zapsaný token"},
                      DamageRow{"TokenEntryEncrypted", Damage::TokenEntryEncrypted, "nemá být zašifrovaná"},
                      DamageRow{"MissingDumpEntry", Damage::MissingDumpEntry, "obsahuje: __1p.txt."},
                      DamageRow{"ExtraEntry", Damage::ExtraEntry, "obsahuje: __1p.txt, shop.sql, extra.txt."},
                      DamageRow{"WrongPassword", Damage::WrongPassword, "shop.sql"},
                      DamageRow{"DumpNotEncrypted", Damage::DumpNotEncrypted, "není zašifrovaná"},
                      DamageRow{"NoClosingLine", Damage::NoClosingLine, "nekončí závěrečným řádkem"},
                      DamageRow{"OtherDumpExpected", Damage::OtherDumpExpected, "se liší od výpisu"},
                      // Both once passed; Info-ZIP and 7-Zip refuse them.
                      DamageRow{"TokenStreamNotFinal", Damage::TokenStreamNotFinal, "komprimovaný proud je neúplný"},
                      DamageRow{"DumpLocalFlagsDiffer", Damage::DumpLocalFlagsDiffer, "příznaky"}),
    [](const ::testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.name); });

TEST_F(ArchiveVerifierTest, TheReaderTellsAWrongPasswordFromDamage)
{
    const QString archive = MakeArchive(kToken, m_dump, {"__1p.txt<", "shop.sql"});
    ArchiveReader reader(archive);
    ASSERT_EQ(reader.Entries().size(), 2);
    EXPECT_EQ(reader.Entries()[1].size, m_dump.size());
    EXPECT_EQ(reader.ReadAll(1, kPassword), m_dump);
    // A wrong password is refused by the header check (or, one time in 256, by the CRC).
    try {
        reader.ReadAll(1, "q3x7kAb3\"<!");
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const Exception& e) {
        const auto kind = ArchiveReader::FailureOf(e);
        EXPECT_TRUE(kind == ArchiveReader::Failure::WrongPassword || kind == ArchiveReader::Failure::Damaged);
    }
    try {
        ArchiveReader missing(Path("nothing.zip"));
        ADD_FAILURE() << "a missing archive opened";
    } catch (const Exception& e) {
        EXPECT_EQ(ArchiveReader::FailureOf(e), ArchiveReader::Failure::NotFound);
    }
}

// A wrong password whose 2-byte verifier happens to match (one in 65536; here the stored
// verifier is made to match it) fails only the authentication code, just as changed
// data would: the reason names both, not damage alone.
TEST_F(ArchiveVerifierTest, ASealedEntryTellsAWrongPasswordPastItsVerifierAsPossiblyEither)
{
    const QString archive = MakeArchive(kToken, m_dump, {"__1p.txt<", "shop.sql"}, kPassword, ZipEncryption::Aes256);
    const QByteArray wrong = "q3x7kAb3\"<!";
    const qint64 salt = DataStart(Bytes(archive), SecondLocal(Bytes(archive)));
    QProcess forge;
    forge.start("python3", {"-c", "import sys,hashlib\n"
                                  "f=open(sys.argv[1],'r+b');at=int(sys.argv[2]);f.seek(at);salt=f.read(16)\n"
                                  "f.seek(at+16);f.write(hashlib.pbkdf2_hmac('sha1',sys.argv[3].encode('latin-1'),salt,1000,66)[64:])",
                            archive, QString::number(salt), QString::fromLatin1(wrong)});
    ASSERT_TRUE(forge.waitForFinished(30000));
    ASSERT_EQ(forge.exitCode(), 0) << forge.readAllStandardError().toStdString();
    ArchiveReader reader(archive);
    ASSERT_EQ(reader.Entries()[1].aesBits, 256);
    try {
        reader.ReadAll(1, wrong);
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(ArchiveReader::FailureOf(e), ArchiveReader::Failure::Damaged);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("(nebo heslo nesouhlasí)"))) << e.Message().toStdString();
    }
    try {
        reader.ReadAll(1, kPassword); // its verifier now disagrees
        ADD_FAILURE() << "the forged verifier was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(ArchiveReader::FailureOf(e), ArchiveReader::Failure::WrongPassword);
    }
}

// Entries built byte by byte by a script of their own, so the damage does not depend on
// our writer: each read either gives every byte or fails as damage, never as success.
TEST_F(ArchiveVerifierTest, TheReaderChecksEveryWayADecryptedStreamCanBeWrong)
{
    QProcess make;
    make.start(QStringLiteral("python3"), {QStringLiteral(DUMPERO_SOURCE_DIR "/tests/archive/res/make_damaged_entries.py"), Path("")});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    QFile wrong(Path("wrongpw.txt"));
    ASSERT_TRUE(wrong.open(QIODevice::ReadOnly));
    const QByteArray wrongPassword = wrong.readAll();
    const QByteArray password = "abcTOKEN1";

    const struct {
        const char* file;
        QByteArray password;
        ArchiveReader::Failure failure;
        const char* says;
    } rows[] = {
        {"good.zip", password, ArchiveReader::Failure::None, ""},
        {"empty.zip", password, ArchiveReader::Failure::None, ""},
        {"trailing.zip", password, ArchiveReader::Failure::Damaged, "za koncem"},
        {"truncated.zip", password, ArchiveReader::Failure::Damaged, "neúplný"},
        {"badcrc.zip", password, ArchiveReader::Failure::Damaged, "CRC"},
        {"badsize.zip", password, ArchiveReader::Failure::Damaged, "bajtů místo"},
        // Passes the header check, so only the data can tell.
        {"good.zip", wrongPassword, ArchiveReader::Failure::Damaged, "heslo nesouhlasí"},
    };
    for (const auto& row : rows) {
        try {
            ArchiveReader reader(Path(row.file));
            const QByteArray data = reader.ReadAll(reader.IndexOf("db.sql"), row.password);
            EXPECT_EQ(row.failure, ArchiveReader::Failure::None) << row.file << " was read";
            EXPECT_EQ(data.size(), reader.Entries()[1].size) << row.file;
            EXPECT_TRUE(data.isEmpty() || data.endsWith("-- Dump completed\n")) << row.file;
        } catch (const Exception& e) {
            EXPECT_EQ(ArchiveReader::FailureOf(e), row.failure) << row.file << ": " << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(row.says))) << row.file << ": " << e.Message().toStdString();
        }
    }
}

// The token entry of a backup is ten characters, stored in clear. Anything else is a
// damaged archive, found by the check and by the reader, without ever holding more
// than a little of a forged entry in memory.
TEST_F(ArchiveVerifierTest, AWrongTokenEntryIsDamageAndIsNeverReadWhole)
{
    QProcess make;
    make.start(QStringLiteral("python3"), {QStringLiteral(DUMPERO_SOURCE_DIR "/tests/archive/res/make_damaged_entries.py"), Path("")});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    ArchiveExpectation expected;
    expected.tokenEntry = "__1p.txt";
    expected.token = "TOKEN1xyz!";
    expected.dumpEntry = "db.sql";
    expected.password = "abcTOKEN1";
    expected.lastLineStart = "-- Dump completed";

    const struct {
        const char* file;
        const char* says; // empty: intact
    } rows[] = {
        {"good.zip", ""},
        {"tokenbig.zip", "víc než 1024 bajtů"},
        // Records 10 bytes, inflates to 256 MiB: once read whole into memory.
        {"tokenbomb.zip", "víc než 1024 bajtů"},
        {"tokenencrypted.zip", "nemá být zašifrovaná"},
        {"tokentrailing.zip", "za koncem"},
        {"tokenunended.zip", "neúplný"},
    };
    for (const auto& row : rows) {
        const QString error = VerifyArchive(Path(row.file), expected);
        if (*row.says == 0) {
            EXPECT_EQ(error, QString()) << row.file;
            continue;
        }
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.says))) << row.file << ": " << error.toStdString();
        if (QByteArray(row.file) == "tokenencrypted.zip")
            continue; // the check refuses it before reading; the reader asks for its password
        try {
            ArchiveReader reader(Path(row.file));
            reader.ReadSmall(reader.IndexOf("__1p.txt"), kMaxTokenEntrySize);
            ADD_FAILURE() << row.file << " was read";
        } catch (const Exception& e) {
            EXPECT_EQ(ArchiveReader::FailureOf(e), ArchiveReader::Failure::Damaged) << row.file;
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(row.says))) << row.file << ": " << e.Message().toStdString();
        }
    }
}

// Every single-bit flip of a small archive of our writer: wherever Info-ZIP's
// `unzip -t` or 7-Zip's `7zz t` refuses the archive (given its password), the check
// refuses it too; so an archive that passes is one that the restore recipe can read.
// Only the flips the check passes need the outside readers, all in one shell. A sealed
// (AES) archive is asked of 7-Zip alone: Info-ZIP's unzip cannot read AES.
class BitFlipSweep : public ArchiveVerifierTest {
protected:
    void Sweep(ZipEncryption encryption)
    {
        const QByteArray dump = "-- dump of shop\nINSERT INTO t VALUES (1,'a'),(2,'b');\n" + kClosing;
        const QString archive = MakeArchive(kToken, dump, {"__1p.txt<", "shop.sql"}, kPassword, encryption);
        const QByteArray good = Bytes(archive);
        ASSERT_FALSE(good.isEmpty());
        ASSERT_LT(good.size(), 1024) << "keep the sweep small";
        ASSERT_EQ(VerifyArchive(archive, m_expected), QString());
        ASSERT_TRUE(QDir().mkpath(Path("flips")));

        QStringList passed{archive}; // the intact archive must pass the outside readers too
        int refused = 0;
        for (qint64 offset = 0; offset < good.size(); ++offset)
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bytes = good;
                bytes[offset] = char(bytes[offset] ^ (1 << bit));
                const QString flipped = Path(QStringLiteral("flips/%1.%2.zip").arg(offset).arg(bit));
                Write(flipped, bytes);
                if (VerifyArchive(flipped, m_expected).isEmpty())
                    passed << flipped;
                else
                    ++refused;
            }
        const bool infoZip = encryption == ZipEncryption::Traditional;
        // One line per archive: "<unzip status> <7zz status> <archive>".
        const char* script = R"(pw=$1; infozip=$2; shift 2
for f in "$@"; do
  u=0; [ "$infozip" = 1 ] && { unzip -tqq -P "$pw" "$f" >/dev/null 2>&1; u=$?; }
  7zz t -bso0 -bse0 -bsp0 "-p$pw" "$f" >/dev/null 2>&1; s=$?
  echo "$u $s $f"
done)";
        QProcess readers;
        readers.start(QStringLiteral("sh"), QStringList{"-c", script, "sh", QString::fromUtf8(kPassword), infoZip ? "1" : "0"} + passed);
        readers.closeWriteChannel(); // no reader may wait for a password
        ASSERT_TRUE(readers.waitForFinished(600000));
        const QList<QByteArray> lines = readers.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), passed.size()) << "the outside readers did not answer for every archive";
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            ASSERT_EQ(fields.size(), 3) << line.toStdString();
            EXPECT_EQ(fields[0], "0") << "unzip -t refuses " << fields[2].toStdString() << ", which the check passed";
            EXPECT_EQ(fields[1], "0") << "7zz t refuses " << fields[2].toStdString() << ", which the check passed";
        }
        EXPECT_GT(refused, good.size() * 8 / 2) << "the check refused few flips: is it reading anything?";
    }
};

TEST_F(BitFlipSweep, EveryBitFlipThatAnotherReaderRefusesFailsTheCheck)
{
    Sweep(ZipEncryption::Traditional);
}

TEST_F(BitFlipSweep, EveryBitFlipOfASealedArchiveThat7ZipRefusesFailsTheCheck)
{
    Sweep(ZipEncryption::Aes256);
}

// A streamed dump of several blocks is checked block by block with the writer's cut;
// a cut that does not match the archive fails the check rather than passing it.
TEST_F(ArchiveVerifierTest, AStreamedDumpIsCheckedAgainstTheWritersCut)
{
    QByteArray dump;
    for (int row = 0; dump.size() < 5 * 512 * 1024; ++row)
        dump += "INSERT INTO `orders` VALUES (" + QByteArray::number(row * 7919 % 100003) + ",'Žluťoučký kůň');\n";
    dump += kClosing;
    Write(Path("work/__1p.txt"), kToken);
    Write(Path("work/shop.sql"), dump);
    QFile source(Path("work/shop.sql"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString archive = Path("shop_261215100000.zip");
    StreamEnd end;
    TZipMaster19 zp;
    zp.SetZipFileName(archive);
    zp.SetAddOptions(TZipMaster19::AddEncrypt);
    zp.SetPassword(QString::fromUtf8(kPassword));
    zp.SetFSpecArgs({Path("work/__1p.txt") + "<"});
    zp.SetStreamArg({"shop.sql", source.handle(), [&end](const StreamEnd& e, QString&) { end = e; return true; }, {}, {}});
    ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
    ASSERT_GE(end.blocks.compressed.size(), 3u) << "the dump should span several blocks";

    ArchiveExpectation expected = m_expected;
    expected.dumpSize = qint64(end.size);
    expected.dumpCrc = end.crc;
    expected.dumpBlocks = end.blocks;
    EXPECT_EQ(VerifyArchive(archive, expected), QString());
    ++expected.dumpBlocks.compressed[0];
    --expected.dumpBlocks.compressed[1];
    EXPECT_TRUE(VerifyArchive(archive, expected).contains(QStringLiteral("blok 1"))) << VerifyArchive(archive, expected).toStdString();
}

// "%1" in an archive's name stays as it is in every reason (no text is substituted twice).
TEST_F(ArchiveVerifierTest, APercentSignInTheNameStaysInTheReason)
{
    const QString archive = MakeArchive(kToken, m_dump, {"__1p.txt<", "shop.sql"});
    const QString named = Path("shop%1%2_261215100000.zip");
    ASSERT_TRUE(QFile::rename(archive, named));
    const qint64 size = m_dump.size();
    m_expected.dumpSize = size + 1;
    QString error = VerifyArchive(named, m_expected);
    EXPECT_TRUE(error.contains(named + QStringLiteral(" má %1 bajtů, výpis jich měl %2.").arg(size).arg(size + 1))) << error.toStdString();
    m_expected.dumpSize = size;
    m_expected.dumpCrc = 0x12345678;
    error = VerifyArchive(named, m_expected);
    EXPECT_TRUE(error.contains(named + QStringLiteral(" se liší od výpisu (CRC "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral(" místo 12345678)"))) << error.toStdString();
}

TEST_F(ArchiveVerifierTest, ABadArchiveIsSetAsideAndNothingIsReplaced)
{
    const QString archive = MakeArchive(kToken, m_dump, {"__1p.txt<", "shop.sql"});
    Write(archive + ".bad", "an older bad archive");
    QString error;
    const QString moved = SetAsideBadArchive(archive, error);
    EXPECT_EQ(moved, archive + ".bad2") << error.toStdString();
    EXPECT_FALSE(QFile::exists(archive));
    QFile old(archive + ".bad");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an older bad archive"));
    EXPECT_EQ(VerifyArchive(moved, m_expected), QString()); // moved, not changed

    EXPECT_EQ(SetAsideBadArchive(Path("gone.zip"), error), QString());
    EXPECT_TRUE(error.contains("gone.zip")) << error.toStdString();
}

} // namespace
