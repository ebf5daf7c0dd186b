// Verify after write and retention on the real server: damaged archives fail the run
// and are set aside, a good run keeps exactly the newest archives and no look-alike.
#include "BackupFixture.h"

#include "app/AppGlobals.h"
#include "app/Tdata.h"
#include "archive/TZipMaster19.h"
#include "settings/TDataFile.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// The tests seed a backup folder with seven dated archive names and five near misses, run a backup
// against it and compare the folder listing and the reported lines with what must remain. The
// damage tests run the job inside the test process, because they need its callback to spoil the
// new archive before it is checked. The others start the program as its own process and read its
// exit code and output. In both cases the settings have to be stored with SetConf before the run
// starts.
enum class Damage { FlippedByteInDump, Truncated, WrongTokenEntry };

struct DamageRow {
    const char* name;
    Damage damage;
};
// GoogleTest finds this by argument type and prints a failing row by its name instead of as raw
// bytes.
void PrintTo(const DamageRow& row, std::ostream* os) { *os << row.name; }

// The archives of earlier runs (oldest first) and files that only look like archives.
const QStringList kEarlier = {"shop_250101030000.zip", "shop_250102030000.zip", "shop_250103030000.zip",
                              "shop_250104030000.zip", "shop_250105030000.zip", "shop_250105030000_2.zip",
                              "shop_250106030000.zip"};
// Each name breaks the pattern in one way: no timestamp, too few digits, another prefix, something
// after .zip, a longer prefix.
const QStringList kLookAlikes = {"shop_old.zip", "shop_2612.zip", "other_250101030000.zip", "shop_250101030000.zip.bad",
                                 "shopping_250101030000.zip"};

class KeepingTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        // The contents are not zip data, so a run must cope with earlier archives it could not
        // open.
        for (const QString& name : kEarlier + kLookAlikes) {
            QFile f(BackupFolder() + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an earlier file");
        }
    }
    QStringList Earlier() const { return kEarlier; }
};

// KeepingTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base a second time.
class DamagedArchiveTest : public KeepingTest, public ::testing::WithParamInterface<DamageRow> {};

// The function hides the enum of the same name from here on: Damage:: still finds the enum, but
// plain Damage as a type no longer does. workFolder must end in "/". A failed ASSERT leaves only
// this function, and the run that called it goes on.
void Damage(const QString& archive, Damage damage, const QString& workFolder)
{
    QFile f(archive);
    if (damage == Damage::WrongTokenEntry) {
        // Another archive in its place: right dump, right password, a different token.
        ASSERT_TRUE(f.remove());
        QFile token(workFolder + "other/__1p.txt");
        ASSERT_TRUE(QDir().mkpath(workFolder + "other"));
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("Zz9Zz9Zz9Z");
        // Closed before Add reads it, since QFile may still hold the written bytes in its buffer.
        token.close();
        QFile dump(workFolder + "other/shop.sql");
        ASSERT_TRUE(dump.open(QIODevice::WriteOnly));
        dump.write("CREATE TABLE t (a INT);\n-- Dump completed\n");
        dump.close();
        TZipMaster19 zp;
        zp.SetZipFileName(archive);
        zp.SetPassword("unused");
        zp.SetFSpecArgs({token.fileName() + "<", dump.fileName()});
        ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
        return;
    }
    // ReadWrite keeps the contents; WriteOnly alone would empty the file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    if (damage == Damage::Truncated) {
        // Without an archive comment a zip's end record is 22 bytes, so cutting 30 takes all of it
        // and 8 bytes before it.
        ASSERT_TRUE(f.resize(size - 30)); // the end of the central directory is gone
        return;
    }
    f.seek(size / 2); // the dump entry fills most of the archive
    char byte = 0;
    f.getChar(&byte);
    // getChar moved the position on by one, so seek back to overwrite the same byte. Flipping the
    // lowest bit changes any value and leaves the size alone.
    f.seek(size / 2);
    f.putChar(char(byte ^ 0x01));
}

TEST_P(DamagedArchiveTest, FailsTheRunSetsTheArchiveAsideAndDeletesNothing)
{
    auto settings = GoodSettings();
    // With the new archive there would be eight, so a keep of 3 would delete five if the failed
    // check did not prevent it.
    settings["keep"] = "3";
    SetConf(settings);
    Tdata job;
    job.SetBaseDir(AppFolder());
    job.DataModuleCreate();
    QStringList failures, reports;
    job.OnFailure = [&](const QString& why) { failures << why; };
    job.OnReport = [&](const QString& line) { reports << line; };
    QString written;
    // This relies on the callback coming after the archive has its final path and before the check
    // reads it.
    job.OnArchiveWritten = [&](const QString& archive) {
        written = archive;
        Damage(archive, GetParam().damage, AppFolder() + "/.Te/");
    };

    EXPECT_EQ(job.MakeBackup(), Tdata::Result::Failed);
    ASSERT_FALSE(written.isEmpty());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QString::fromUtf8("Kontrola archivu selhala"))) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(written + ".bad")) << failures[0].toStdString();
    EXPECT_FALSE(failures[0].contains(kPassword));
    // Nothing deleted: the only line is the failed run's summary.
    ASSERT_EQ(reports.size(), 1) << reports.join("\n").toStdString();
    EXPECT_TRUE(reports[0].startsWith(QString::fromUtf8("záloha selhala, trvání "))) << reports[0].toStdString();
    EXPECT_TRUE(job.LastArchive().isEmpty());

    // Lists compare position by position, hence the sort: twelve seeded names and the new .bad
    // one.
    QStringList expected = kEarlier + kLookAlikes;
    expected << QFileInfo(written).fileName() + ".bad";
    expected.sort();
    EXPECT_EQ(Archives(), expected); // the bad one set aside, not one earlier archive gone
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedArchiveTest,
                         ::testing::Values(DamageRow{"FlippedByteInDump", Damage::FlippedByteInDump},
                                           DamageRow{"Truncated", Damage::Truncated},
                                           DamageRow{"WrongTokenEntry", Damage::WrongTokenEntry}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeepingTest, AVerifiedRunKeepsTheNewestArchivesAndEveryLookAlike)
{
    auto settings = GoodSettings();
    // The new archive counts towards the three. It stays with shop_250106030000 and
    // shop_250105030000_2, which ranks as newer than the same timestamp without a suffix; the
    // other five go.
    settings["keep"] = "3";
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.isEmpty()) << run.stdErr.toStdString();

    QStringList left = Archives();
    QStringList fresh;
    // The new name depends on the clock, so it is found by ruling out the seeded ones.
    for (const QString& name : left)
        if (!kEarlier.contains(name) && !kLookAlikes.contains(name))
            fresh << name;
    ASSERT_EQ(fresh.size(), 1) << left.join(" ").toStdString();
    QStringList expected = kLookAlikes + QStringList{"shop_250105030000_2.zip", "shop_250106030000.zip"} + fresh;
    expected.sort();
    EXPECT_EQ(left, expected);

    // Standard output: each deleted archive, then the summary line.
    const QStringList lines = QString::fromLocal8Bit(run.stdOut).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << run.stdOut.toStdString();
    // Deletions are reported oldest first, so line i belongs to kEarlier[i]; index 5 is the _2
    // archive that stays.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i], QString::fromUtf8("smazána stará záloha ") + QFileInfo(BackupFolder() + kEarlier[i]).absoluteFilePath());
    const QRegularExpression summary(QString::fromUtf8("^záloha (.*): výpis .* \\((\\d+) B\\), archiv .* \\((\\d+) B\\), trvání \\d+:\\d\\d:\\d\\d$"));
    const auto m = summary.match(lines[5]);
    ASSERT_TRUE(m.hasMatch()) << lines[5].toStdString();
    EXPECT_EQ(QFileInfo(m.captured(1)).fileName(), fresh[0]);
    EXPECT_EQ(m.captured(3).toLongLong(), QFileInfo(BackupFolder() + fresh[0]).size());
    // Only a loose bound, because zip headers and the token entry can make the archive of a small
    // dump larger than the dump.
    EXPECT_GT(m.captured(2).toLongLong(), m.captured(3).toLongLong() / 2);
}

TEST_F(KeepingTest, AFailedRunAndAnUncheckedRunDeleteNothing)
{
    auto settings = GoodSettings();
    settings["keep"] = "1";
    settings["ps"] = "wrong password";
    SetConf(settings);
    ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^záloha selhala, trvání \\d+:\\d\\d:\\d\\d\n$"))
                    .match(QString::fromLocal8Bit(run.stdOut)).hasMatch())
        << run.stdOut.toStdString();
    QStringList all = kEarlier + kLookAlikes;
    all.sort();
    EXPECT_EQ(Archives(), all);

    // With verify=0 nothing is checked, so nothing is given up for the new archive.
    settings = GoodSettings();
    // Starting again from GoodSettings dropped the wrong password, so this run succeeds.
    settings["keep"] = "1";
    settings["verify"] = "0";
    SetConf(settings);
    run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    // Twelve seeded files and the new one make 13, although keep is 1.
    EXPECT_EQ(Archives().size(), all.size() + 1);
}

TEST_F(KeepingTest, BadVerifyOrKeepValuesFailBeforeTheDump)
{
    for (const auto& [name, value] : {std::pair{"keep", "-1"}, std::pair{"keep", "three"}, std::pair{"verify", "yes"}}) {
        auto settings = GoodSettings();
        // SetConf gets valid values first; the bad one is then written over them directly.
        settings["keep"] = "0";
        settings["verify"] = "1";
        SetConf(settings);
        // dumpero-setconf refuses such values; another writer of set.dat may not.
        TDataFile(AppFolder() + "/set.dat").WriteString(QStringLiteral("setup"), QString::fromLatin1(name), QString::fromLatin1(value));
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_TRUE(run.stdErr.contains(QByteArray("Nastavení ") + name)) << run.stdErr.toStdString();
        // The count is still twelve, so the refused run left no archive.
        EXPECT_EQ(Archives().size(), kEarlier.size() + kLookAlikes.size());
    }
}

} // namespace
