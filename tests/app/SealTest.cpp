// Sealed archives: encryption=aes256 makes WinZip AES-256 entries that 7-Zip and libzip
// open with the right password and no other, that verify and dumpero-extract read, and
// whose every damage is a failure.
#include "support/BackupFixture.h"

#include "app/Tdata.h"
#include "archive/ArchiveReaders.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace ArchiveReaders;

namespace {

// Makes real backups with encryption on, reads them back with outside readers and with
// dumpero-extract, and then damages them. SetUp stores the settings before each test, so both the
// started programs and the in-process Tdata work from the same ones. The password is the prefix
// below followed by the first six characters of __1p.txt, an entry that stays unencrypted in the
// archive. DumpData finds the dump's bytes in the file, and the damage test changes them once
// between writing and checking, and once in a finished archive.
const QString kPrefix = QStringLiteral("Sealed0prefix9");

class SealTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        auto settings = GoodSettings();
        settings["encryption"] = "aes256";
        settings["ArchivePasswordPrefix"] = kPrefix;
        SetConf(settings);
    }
    // exitCode starts at -1, so a result that was never filled in cannot pass for the success code
    // 0.
    struct Extracted {
        int exitCode = -1;
        QByteArray out, err;
    };
    Extracted RunExtract(const QString& archive, const QStringList& env = {})
    {
        const ProcessResult run = RunProgram("dumpero-extract", {archive}, {}, env);
        return {run.exitCode, run.stdOut, run.stdErr};
    }
    // Where the dump entry's data lies in the file: its first byte and its length.
    static std::pair<qint64, qint64> DumpData(const QString& archive)
    {
        // The lengths come from the local header, because its extra field may differ from the one
        // in the central directory. The fixed part is 30 bytes, with both lengths at offset 26: a
        // header at 100 with an 8-byte name and 11 extra bytes puts the data at 149. infolist()[1]
        // relies on the dump being the second entry.
        QProcess p;
        p.start("python3", {"-c", "import sys,zipfile,struct\n"
                                  "z=zipfile.ZipFile(sys.argv[1]);i=z.infolist()[1];f=open(sys.argv[1],'rb');f.seek(i.header_offset)\n"
                                  "h=f.read(30);n,e=struct.unpack('<HH',h[26:30]);print(i.header_offset+30+n+e,i.compress_size)",
                            archive});
        p.waitForFinished(30000);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        // Without usable output from Python both values become 0, which the caller's length check
        // catches.
        return {parts.value(0).toLongLong(), parts.value(1).toLongLong()};
    }
    QString WriteArchive()
    {
        // The checks here do not stop the caller. An empty result means that no archive was
        // written, so callers assert on it before using the path.
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        EXPECT_TRUE(run.stdErr.isEmpty()) << "a secret prefix is no public default: " << run.stdErr.toStdString();
        return Archives().isEmpty() ? QString() : BackupFolder() + Archives().last();
    }
};

TEST_F(SealTest, OpensWithTheRightPasswordOnlyAndRestores)
{
    const QString archive = WriteArchive();
    ASSERT_FALSE(archive.isEmpty());
    QList<bool> encrypted;
    EXPECT_EQ(Entries(archive, &encrypted), QStringList({"__1p.txt", "shop.sql"}));
    EXPECT_EQ(encrypted, QList<bool>({false, true}));
    QByteArray token;
    ASSERT_TRUE(Extract(Reader::InfoZip, archive, "__1p.txt", QString(), token)); // the token stays readable
    // A token starting with abc123 gives Sealed0prefix9abc123; whatever follows the sixth
    // character is not part of the password.
    const QString password = kPrefix + QString::fromLatin1(token.left(6));
    for (const Reader reader : {Reader::SevenZip, Reader::Libzip}) {
        QByteArray dump, wrong;
        ASSERT_TRUE(Extract(reader, archive, "shop.sql", password, dump)) << Name(reader);
        EXPECT_TRUE(dump.contains("\n-- Dump completed")) << Name(reader);
        QMap<QString, QString> original = Checksums(m_database);
        // The restored database is expected to lack newver, so its checksum is dropped before the
        // maps are compared.
        original.remove("newver");
        EXPECT_EQ(Checksums(Restore(dump)), original) << Name(reader);
        // The token is readable by anyone who has the archive, so the right token behind another
        // prefix has to fail.
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", "q3x7k" + QString::fromLatin1(token.left(6)), wrong)) << Name(reader);
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", password + "x", wrong)) << Name(reader);
    }
    QByteArray none;
    EXPECT_FALSE(Extract(Reader::InfoZip, archive, "shop.sql", password, none)) << "Info-ZIP unzip 6.0 cannot read AES";

    // No password or prefix is passed here, so success shows that dumpero-extract finds them
    // itself.
    const Extracted restored = RunExtract(archive);
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_TRUE(restored.out.contains("-- Dump completed"));
}

struct DamageRow {
    const char* name;
    enum { DataByte, AuthenticationCode, Truncated, WrongPrefix } damage;
    int exitCode; // of dumpero-extract
};
void PrintTo(const DamageRow& row, std::ostream* os) { *os << row.name; }

class SealDamage : public SealTest, public testing::WithParamInterface<DamageRow> {};

// Every damage is a failure: of the read-back check, and of dumpero-extract with its code.
TEST_P(SealDamage, IsAFailureNeverASuccess)
{
    const DamageRow& row = GetParam();
    const auto damage = [&](const QString& archive) {
        // This row leaves the archive intact; the false prefix reaches dumpero-extract through its
        // environment further down.
        if (row.damage == DamageRow::WrongPrefix)
            return;
        const auto [start, length] = DumpData(archive);
        // Salt, password check and authentication code take 28 bytes of an AES-256 entry, so a
        // longer one holds encrypted content. A failed ASSERT leaves only this lambda, not the
        // test.
        ASSERT_GT(length, 30);
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        if (row.damage == DamageRow::Truncated) {
            // The cut takes the second half of the dump and everything behind it, the central
            // directory included.
            ASSERT_TRUE(f.resize(start + length / 2));
            return;
        }
        // The authentication code is the entry's last 10 bytes; the data lies before it.
        const qint64 at = row.damage == DamageRow::AuthenticationCode ? start + length - 4 : start + length / 2;
        // With data at 149 and a length of 1000, the middle byte is at 649 and the authentication
        // code fills 1139 to 1148, of which 1145 is changed.
        f.seek(at);
        char byte = 0;
        f.getChar(&byte);
        // Reading moved the position one byte on, so it is set back. The XOR flips a single bit,
        // so the byte changes whatever its value was.
        f.seek(at);
        f.putChar(char(byte ^ 0x10));
    };

    // The check after the write fails the run.
    if (row.damage != DamageRow::WrongPrefix) {
        // The backup runs inside the test process because OnArchiveWritten lets the damage happen
        // after the write and before the check.
        Tdata job;
        job.SetBaseDir(AppFolder());
        job.DataModuleCreate();
        QStringList failures;
        job.OnFailure = [&](const QString& why) { failures << why; };
        job.OnArchiveWritten = damage;
        EXPECT_EQ(job.MakeBackup(), Tdata::Result::Failed);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QString::fromUtf8("Kontrola archivu selhala"))) << failures[0].toStdString();
        // With leftovers gone, WriteArchive below can only return the archive it has just made.
        for (const QString& name : Archives())
            QFile::remove(BackupFolder() + name);
    }

    // The extract of a good archive damaged afterwards.
    const QString archive = WriteArchive();
    ASSERT_FALSE(archive.isEmpty());
    damage(archive);
    const Extracted run = RunExtract(archive, row.damage == DamageRow::WrongPrefix ? QStringList{"DUMPERO_ARCHIVE_PREFIX=not-the-prefix"}
                                                                                 : QStringList{});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    // The completion line ends a dump, so its absence shows that no output could pass for a whole
    // one.
    EXPECT_FALSE(run.out.contains("-- Dump completed")) << "a damaged dump reached standard output";
}

// A wrong prefix has its own exit code, 3, which tells it apart from the 1 of a damaged archive.
INSTANTIATE_TEST_SUITE_P(Damages, SealDamage,
                         testing::Values(DamageRow{"FlippedByteInTheData", DamageRow::DataByte, 1},
                                         DamageRow{"FlippedByteInTheAuthenticationCode", DamageRow::AuthenticationCode, 1},
                                         DamageRow{"Truncated", DamageRow::Truncated, 1},
                                         DamageRow{"WrongPrefix", DamageRow::WrongPrefix, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
