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
    QString MakeArchive(const QByteArray& token, const QByteArray& dump, const QStringList& lines, const QByteArray& password = kPassword)
    {
        Write(Path("work/__1p.txt"), token);
        Write(Path("work/shop.sql"), dump);
        Write(Path("work/extra.txt"), "extra");
        const QString archive = Path("shop_261215100000.zip");
        TZipMaster19 zp;
        zp.SetZipFileName(archive);
        zp.SetPassword(QString::fromUtf8(password));
        QStringList files;
        for (const QString& line : lines)
            files << Path("work/") + line;
        zp.SetFSpecArgs(files);
        EXPECT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
        m_expected.dumpSize = dump.size();
        m_expected.dumpCrc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(dump.constData()), static_cast<uInt>(dump.size())));
        return archive;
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
                      DamageRow{"OtherDumpExpected", Damage::OtherDumpExpected, "se liší od výpisu"}),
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
