// Verify after write and retention on the real server: damaged archives fail the run
// and are set aside, a good run keeps exactly the newest archives and no look-alike.
#include "support/BackupFixture.h"

#include "app/AppGlobals.h"
#include "app/Tdata.h"
#include "archive/TZipMaster19.h"
#include "archive/ArchiveReaders.h"
#include "platform/TerminateRequest.h"
#include "settings/TDataFile.h"
#include "support/FileFlags.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// Three depths of damage: a changed byte leaves the archive's size and structure as they were, a
// cut destroys the structure, and a foreign token sits in an archive that is itself well formed.
enum class Damage { FlippedByteInDump, Truncated, WrongTokenEntry };

struct DamageRow {
    const char* name;
    Damage damage;
};
void PrintTo(const DamageRow& row, std::ostream* os) { *os << row.name; }

// The archives of earlier runs (oldest first) and files that only look like archives.
const QStringList kEarlier = {"shop_250101030000.zip", "shop_250102030000.zip", "shop_250103030000.zip",
                              "shop_250104030000.zip", "shop_250105030000.zip", "shop_250105030000_2.zip",
                              "shop_250106030000.zip"};
// Each name misses the pattern in its own way: no time stamp, a stamp that is too short, another
// prefix, a suffix after .zip, and a longer prefix that merely begins with the right one. Together
// with the seven earlier archives the folder starts with 12 files.
const QStringList kLookAlikes = {"shop_old.zip", "shop_2612.zip", "other_250101030000.zip", "shop_250101030000.zip.bad",
                                 "shopping_250101030000.zip"};

class KeepingTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        // The content is not a zip at all, yet the tests expect these files to be ranked and
        // pruned, so retention must not depend on being able to read an old archive.
        for (const QString& name : kEarlier + kLookAlikes) {
            QFile f(BackupFolder() + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an earlier file");
        }
    }
    QStringList Earlier() const { return kEarlier; }
    // A backup job of the program folder with `keep` set, run in this process; its
    // failures are collected in m_failures.
    std::unique_ptr<Tdata> InProcessJob(const char* keep)
    {
        // Builds on the good settings, so `keep` is the only value that differs. The settings are
        // saved before the job is set up on the program folder.
        auto settings = GoodSettings();
        settings["keep"] = keep;
        SetConf(settings);
        auto job = std::make_unique<Tdata>();
        job->SetBaseDir(AppFolder());
        job->DataModuleCreate();
        // The callback captures the fixture, so the job must not outlive it; the tests hold the
        // job in a local variable.
        job->OnFailure = [this](const QString& why) { m_failures << why; };
        return job;
    }
    // Grows over all runs of one job and is not cleared between them. A test that calls MakeBackup
    // several times has to check the count after the run it means.
    QStringList m_failures;
};

class DamagedArchiveTest : public KeepingTest, public ::testing::WithParamInterface<DamageRow> {};

// From here on a bare `Damage` names this function, which hides the enum. `Damage::Truncated`
// still works, because lookup before `::` ignores functions, but declaring a variable of the type
// would need `enum Damage`. An ASSERT that fails in here leaves only this function, and the backup
// that called it goes on.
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
        token.close();
        QFile dump(workFolder + "other/shop.sql");
        ASSERT_TRUE(dump.open(QIODevice::WriteOnly));
        // The dump ends with its completion line, so the token is left as the one thing wrong with
        // this archive.
        dump.write("CREATE TABLE t (a INT);\n-- Dump completed\n");
        dump.close();
        TZipMaster19 zp;
        zp.SetZipFileName(archive);
        zp.SetPassword("unused");
        zp.SetFSpecArgs({token.fileName() + "<", dump.fileName()});
        ASSERT_EQ(zp.Add(), 0) << zp.ErrMessage().toStdString();
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    if (damage == Damage::Truncated) {
        // Without an archive comment, the closing record of a zip is 22 bytes long, so cutting 30
        // takes all of it and the last 8 bytes of the directory before it.
        ASSERT_TRUE(f.resize(size - 30)); // the end of the central directory is gone
        return;
    }
    f.seek(size / 2); // the dump entry fills most of the archive
    char byte = 0;
    f.getChar(&byte);
    // Reading the byte moved the position on by one. Without seeking back, the changed byte would
    // overwrite its neighbour.
    f.seek(size / 2);
    // Flipping one bit is certain to change the byte, whatever it was, and the file keeps its
    // length. The write reaches the disk when `f` is closed at the end of the function, before the
    // run reads the archive back.
    f.putChar(char(byte ^ 0x01));
}

TEST_P(DamagedArchiveTest, FailsTheRunSetsTheArchiveAsideAndDeletesNothing)
{
    auto settings = GoodSettings();
    // With 3 kept, a successful run would delete five of the seven earlier archives, so an
    // untouched folder at the end shows that the failed check held pruning back.
    settings["keep"] = "3";
    SetConf(settings);
    Tdata job;
    job.SetBaseDir(AppFolder());
    job.DataModuleCreate();
    QStringList failures, reports;
    job.OnFailure = [&](const QString& why) { failures << why; };
    job.OnReport = [&](const QString& line) { reports << line; };
    QString written;
    // The hook runs after the archive is written and before it is checked, which is the only point
    // where the damage can be noticed by this same run. The replacement's source files go into the
    // work folder, so the check that `.Te` is gone covers them too.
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
    // A failed run must not name an archive in its report, although one was written and now stands
    // under its .bad name.
    EXPECT_TRUE(job.LastRun().archive.isEmpty());

    QStringList expected = kEarlier + kLookAlikes;
    // The damaged archive is expected under its own full name with .bad added, and no longer under
    // the original one.
    expected << QFileInfo(written).fileName() + ".bad";
    expected.sort();
    EXPECT_EQ(Archives(), expected); // the bad one set aside, not one earlier archive gone
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedArchiveTest,
                         ::testing::Values(DamageRow{"FlippedByteInDump", Damage::FlippedByteInDump},
                                           DamageRow{"Truncated", Damage::Truncated},
                                           DamageRow{"WrongTokenEntry", Damage::WrongTokenEntry}),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven earlier archives and the new one make eight; with 3 kept, the five oldest go. Look-alikes
// are neither counted nor deleted.
TEST_F(KeepingTest, AVerifiedRunKeepsTheNewestArchivesAndEveryLookAlike)
{
    auto settings = GoodSettings();
    settings["keep"] = "3";
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_EQ(run.stdErr, DefaultPrefixWarning());

    QStringList left = Archives();
    QStringList fresh;
    for (const QString& name : left)
        if (!kEarlier.contains(name) && !kLookAlikes.contains(name))
            fresh << name;
    ASSERT_EQ(fresh.size(), 1) << left.join(" ").toStdString();
    // Two of the earlier archives carry the same second. The one with _2 counts as the newer, so
    // it takes the third place and shop_250105030000.zip is deleted.
    QStringList expected = kLookAlikes + QStringList{"shop_250105030000_2.zip", "shop_250106030000.zip"} + fresh;
    expected.sort();
    EXPECT_EQ(left, expected);

    // Standard output: each deleted archive, then the summary line.
    const QStringList lines = QString::fromLocal8Bit(run.stdOut).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << run.stdOut.toStdString();
    // The deletions are reported oldest first, in the order of kEarlier, so its first five entries
    // can be compared by index.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i], QString::fromUtf8("smazána stará záloha ") + QFileInfo(BackupFolder() + kEarlier[i]).absoluteFilePath());
    // The groups are the archive's path, the dump's bytes and the archive's bytes. The pattern is
    // anchored at both ends, so anything added to the summary line breaks this test.
    const QRegularExpression summary(QString::fromUtf8("^záloha (.*): výpis .* \\((\\d+) B\\), archiv .* \\((\\d+) B\\), trvání \\d+:\\d\\d:\\d\\d; vynechané tabulky: newver$"));
    const auto m = summary.match(lines[5]);
    ASSERT_TRUE(m.hasMatch()) << lines[5].toStdString();
    EXPECT_EQ(QFileInfo(m.captured(1)).fileName(), fresh[0]);
    EXPECT_EQ(m.captured(3).toLongLong(), QFileInfo(BackupFolder() + fresh[0]).size());
    // Only a rough lower bound, since for a small dump the zip's own headers can outweigh what
    // compression saves. An archive of 1000 bytes needs a dump of more than 500.
    EXPECT_GT(m.captured(2).toLongLong(), m.captured(3).toLongLong() / 2);
}

// Archives of earlier months under a stand-in clock (their names): the calendar rules
// keep the newest of each month and of today, and the preview named beforehand exactly
// what the run then deleted.
TEST_F(KeepingTest, CalendarRulesKeepTheNewestOfEachBucketAsThePreviewSaid)
{
    // Two archives share one day and month, so only the later of them can be the newest of
    // December 2024. The November one adds a fourth month, one more than the rule keeps.
    const QStringList months = {"shop_241130030000.zip", "shop_241215030000.zip", "shop_241215040000.zip"};
    for (const QString& name : months) {
        QFile f(BackupFolder() + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier file");
    }
    auto settings = GoodSettings();
    settings["keep_daily"] = "1";
    settings["keep_monthly"] = "3";
    SetConf(settings);
    const ProcessResult shown = RunProgram("dumpero-setconf", {"--show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.stdErr.toStdString();
    // The upper limit is the sum of the rules, 1 + 3 = 4. The run below ends with three, because
    // the new archive is the newest of its day and of its month at once.
    EXPECT_TRUE(shown.stdOut.contains(QString::fromUtf8("\n# uchovávání zde: 1 den, 3 měsíce: nejvýše 4 archivy\n").toUtf8()))
        << shown.stdOut.toStdString();
    // Taken before the preview, this list serves twice: to show that the preview deleted nothing,
    // and later to pick out the archive the run added.
    const QStringList before = Archives();
    const ProcessResult preview = RunProgram("dumpero-setconf", {"--prune-preview"});
    ASSERT_EQ(preview.exitCode, 0) << preview.stdErr.toStdString();
    EXPECT_EQ(Archives(), before) << "the preview deleted something";

    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    QStringList fresh;
    for (const QString& name : Archives())
        if (!before.contains(name))
            fresh << name;
    ASSERT_EQ(fresh.size(), 1);
    // The monthly rule counts months that have an archive, not calendar months in a row: the new
    // archive's month, January 2025 and December 2024. November 2024 is the fourth and goes.
    QStringList expected = kLookAlikes + QStringList{"shop_241215040000.zip", "shop_250106030000.zip"} + fresh;
    expected.sort();
    EXPECT_EQ(Archives(), expected);

    QStringList deleted;
    // Both lists run oldest first and every month archive is older than those in kEarlier, so the
    // result is in the order that the preview's lines are compared in.
    for (const QString& name : months + kEarlier)
        if (!expected.contains(name))
            deleted << QFileInfo(BackupFolder() + name).absoluteFilePath();
    // Only lines starting with a slash are paths; the rest of the preview's output is passed over.
    QStringList previewed = QString::fromLocal8Bit(preview.stdOut).split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^/"));
    for (QString& path : previewed)
        path = QFileInfo(path).absoluteFilePath();
    // The preview must reckon with the archive still to come. Counting only those present,
    // November 2024 would be the third month and stay, yet it has to be in this list because the
    // run deletes it.
    EXPECT_EQ(previewed, deleted) << preview.stdOut.toStdString();
    QStringList reported = QString::fromLocal8Bit(run.stdOut).split('\n', Qt::SkipEmptyParts).filter(QString::fromUtf8("smazána stará záloha "));
    EXPECT_EQ(reported.size(), deleted.size()) << run.stdOut.toStdString();
}

// Both halves use the strictest rule, one archive kept, so any pruning at all would show at once
// in the folder's listing.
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
    settings["keep"] = "1";
    settings["verify"] = "0";
    SetConf(settings);
    run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    // The 12 files from the start and the new archive make 13, although the rule allows a single
    // archive.
    EXPECT_EQ(Archives().size(), all.size() + 1);
}

// A damaged archive never stays under a real archive's name, or pruning would count it
// as a good one and delete a good one in its place.
TEST_F(KeepingTest, ADamagedArchiveThatCannotBeSetAsideIsRemoved)
{
    const auto job = InProcessJob("2");
    const QStringList& failures = m_failures;
    QString written;
    job->OnArchiveWritten = [&](const QString& archive) {
        written = archive;
        Damage(archive, Damage::FlippedByteInDump, AppFolder() + "/.Te/");
        for (int n = 1; n < 1000; ++n) { // every ".bad" name is taken
            // The names follow the program's numbering: .bad, then .bad2, .bad3 and so on up to
            // .bad999. If that scheme or its limit changes, this loop has to change with it, or a
            // free name is left and the archive is set aside, not removed.
            QFile taken(archive + (n == 1 ? QString(".bad") : QString(".bad%1").arg(n)));
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        }
    };
    EXPECT_EQ(job->MakeBackup(), Tdata::Result::Failed);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QString::fromUtf8("Archiv byl proto smazán"))) << failures[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(written));
    // Two archives may be kept, yet all seven earlier ones must stand: losing the new archive is
    // no reason to prune.
    for (const QString& name : kEarlier)
        EXPECT_TRUE(QFileInfo::exists(BackupFolder() + name)) << name.toStdString();
}

TEST_F(KeepingTest, ADamagedArchiveThatCannotBeRemovedBlocksPruningUntilItGoes)
{
    const auto job = InProcessJob("2");
    const QStringList& failures = m_failures;
    QString stuck;
    bool immutable = false;
    job->OnArchiveWritten = [&](const QString& archive) {
        stuck = archive;
        Damage(archive, Damage::FlippedByteInDump, AppFolder() + "/.Te/");
        // An immutable file can be neither renamed nor deleted, so both ways out are closed to the
        // run. The result is stored because a skip inside the lambda would not leave the test.
        immutable = SetImmutable(archive, true);
    };
    EXPECT_EQ(job->MakeBackup(), Tdata::Result::Failed);
    if (!immutable)
        GTEST_SKIP() << "this machine does not let the tests make a file immutable";
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QString::fromUtf8("žádné staré zálohy se nemažou"))) << failures[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(stuck));

    // The next good run writes its archive but prunes nothing while the damaged one stands.
    job->OnArchiveWritten = nullptr;
    EXPECT_EQ(job->MakeBackup(), Tdata::Result::Success);
    // The blocked pruning is a warning and not a failure, and it names the file that somebody has
    // to remove.
    ASSERT_EQ(job->LastRun().warnings.size(), 1);
    EXPECT_TRUE(job->LastRun().warnings[0].contains(stuck)) << job->LastRun().warnings[0].toStdString();
    for (const QString& name : kEarlier)
        EXPECT_TRUE(QFileInfo::exists(BackupFolder() + name)) << name.toStdString();

    // Once it is gone, pruning goes on.
    ASSERT_TRUE(SetImmutable(stuck, false));
    ASSERT_TRUE(QFile::remove(stuck));
    EXPECT_EQ(job->MakeBackup(), Tdata::Result::Success);
    EXPECT_TRUE(job->LastRun().warnings.isEmpty()) << job->LastRun().warnings.join('\n').toStdString();
    QStringList series;
    for (const QString& name : Archives())
        if (!kLookAlikes.contains(name))
            series << name;
    // The two left are the archives of the second and the third run. All seven earlier ones fall
    // out of the two places, even the newest of them.
    EXPECT_EQ(series.size(), 2) << series.join(' ').toStdString();
    EXPECT_FALSE(series.contains(kEarlier.last()));
}

TEST_F(KeepingTest, AnOldArchiveThatCannotBeDeletedWarnsAndTheBackupStands)
{
    auto settings = GoodSettings();
    settings["keep"] = "3";
    SetConf(settings);
    // The second oldest is one of the five due for deletion, with others before and after it, so
    // the test also shows that pruning goes on past the failure.
    const QString stuck = QFileInfo(BackupFolder() + kEarlier[1]).absoluteFilePath();
    if (!SetImmutable(stuck, true))
        GTEST_SKIP() << "this machine does not let the tests make a file immutable";
    const ProcessResult run = RunDirect();
    // Cleared straight after the run, before a failing assertion could end the test and leave a
    // file that the cleanup cannot delete.
    SetImmutable(stuck, false);
    // This code stands for a backup that succeeded with a warning; 0 is expected of a run with
    // nothing to report and 1 of a failed one.
    EXPECT_EQ(run.exitCode, 5) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(QString::fromUtf8("varování: Starou zálohu %1 nelze smazat").arg(stuck).toLocal8Bit()))
        << run.stdErr.toStdString();
    EXPECT_TRUE(QFileInfo::exists(stuck));
    // The others went all the same, and the summary came last.
    const QStringList lines = QString::fromLocal8Bit(run.stdOut).split('\n', Qt::SkipEmptyParts);
    // Four deletions and the summary: five were due, and the immutable one has no line.
    ASSERT_EQ(lines.size(), 5) << run.stdOut.toStdString();
    for (int i : {0, 2, 3, 4})
        EXPECT_TRUE(lines.contains(QString::fromUtf8("smazána stará záloha ") + QFileInfo(BackupFolder() + kEarlier[i]).absoluteFilePath()));
    EXPECT_TRUE(lines[4].startsWith(QString::fromUtf8("záloha "))) << lines[4].toStdString();
}

TEST_F(KeepingTest, AStopDuringTheCheckKeepsTheArchiveAndDeletesNothing)
{
    const auto job = InProcessJob("1");
    const QStringList& failures = m_failures;
    QString written;
    job->OnArchiveWritten = [&](const QString& archive) {
        written = archive;
        RequestTerminate(); // SIGTERM while the archive is read back
    };
    // The result is kept and the stop request withdrawn before anything is checked. The request
    // reaches the job without being handed to it, so if it were left set it could stop the runs of
    // later tests in this process.
    const Tdata::Result result = job->MakeBackup();
    ResetTerminateRequestForTests();
    EXPECT_EQ(result, Tdata::Result::Failed);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QString::fromUtf8("před mazáním starých záloh"))) << failures[0].toStdString();
    // The archive was not found damaged, only not fully checked, so it keeps its real name. The
    // run still counts as failed, and with one archive to keep, all the earlier ones stay.
    EXPECT_TRUE(QFileInfo::exists(written));
    for (const QString& name : kEarlier)
        EXPECT_TRUE(QFileInfo::exists(BackupFolder() + name)) << name.toStdString();
}

// Two installations writing one folder and prefix, finishing together, with a slow disk:
// neither may delete the other's new archive before it is checked, neither reports a
// size of an archive it did not write, and the newest archive always stays.
// Two installations sharing one folder and prefix, the first with `rule`, the second
// with keep=1: the newest archive always stays, no look-alike goes, and of the earlier
// archives only `mayOutlive` (what the first's rule keeps) may still stand.
struct RaceRow {
    const char* name;
    const char* rule;
    const char* value;
    // These archives may stay but need not: the second installation's keep=1 is free to delete
    // what the first one's rule would hold on to.
    QStringList mayOutlive;
};
void PrintTo(const RaceRow& row, std::ostream* os) { *os << row.name; }

class KeepingRaceTest : public KeepingTest, public ::testing::WithParamInterface<RaceRow> {};

TEST_P(KeepingRaceTest, TwoInstallationsFinishingTogetherKeepTheNewestArchive)
{
    const RaceRow& row = GetParam();
    const QByteArray barrier = "cat /dev/fd/3 >/dev/null\n"
                               "root=$(dirname \"$0\")/..\n"
                               "touch \"$root/ready-$$\"\n"
                               "i=0; while [ ! -f \"$root/go\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "echo 'CREATE TABLE t (a INT);'\n"
                               "echo '-- Dump completed on 2026-12-15'\n";
    // UseAppFolder changes what AppFolder() returns, so the first folder has to be remembered
    // before the switch.
    const QString first = AppFolder();
    WriteFakeDump("fake-dump", barrier);
    auto settings = GoodSettings();
    settings["dump"] = "fake-dump";
    settings[row.rule] = row.value;
    SetConf(settings);
    UseAppFolder("second");
    const QString second = AppFolder();
    WriteFakeDump("fake-dump", barrier);
    // The first installation's rule must not carry over: in the daily row the second would
    // otherwise have keep_daily beside keep=1. When the rule is `keep` itself, it is removed and
    // set again.
    settings.remove(row.rule);
    settings["keep"] = "1";
    SetConf(settings);

    // Later rounds start with what the round before left, so archives of this test's own runs are
    // also put up for deletion.
    for (int round = 0; round < 3; ++round) {
        QProcess a, b;
        // Slow deletes stretch the pruning, so that the two runs are far more likely to overlap in
        // it.
        const QStringList env = ShimEnv({"DUMPERO_SLOW_UNLINK_MS=150"});
        // StartDirect takes the installation from this member, so it has to be set before each
        // start.
        m_appFolder = first;
        StartDirect(a, env);
        m_appFolder = second;
        StartDirect(b, env);
        // Two ready files mean that both runs are inside their dump. Only then is `go` created,
        // which releases them together.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(Path()).entryList({"ready-*"}, QDir::Files).size() == 2; }, 60000));
        QFile go(Path("go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        ASSERT_TRUE(a.waitForFinished(120000));
        ASSERT_TRUE(b.waitForFinished(120000));
        const QByteArray errA = Undated(a.readAllStandardError()), errB = Undated(b.readAllStandardError());
        EXPECT_EQ(a.exitCode(), 0) << errA.toStdString();
        EXPECT_EQ(b.exitCode(), 0) << errB.toStdString();

        // Each summary names its own archive with the size it was written with.
        const QRegularExpression summary(QString::fromUtf8("^záloha (.*): výpis .*, archiv .* \\((\\d+) B\\), trvání .*$"),
                                         QRegularExpression::MultilineOption);
        QStringList written;
        for (QProcess* p : {&a, &b}) {
            const auto m = summary.match(QString::fromLocal8Bit(ReportLines(p->readAllStandardOutput())));
            ASSERT_TRUE(m.hasMatch());
            EXPECT_GT(m.captured(2).toLongLong(), 100);
            written << QFileInfo(m.captured(1)).fileName();
        }
        // Sorting by name puts the newest last, even within one second: in shop_X.zip and
        // shop_X_2.zip the dot sorts before the underscore, so the _2 archive comes second.
        written.sort();
        QStringList series;
        for (const QString& name : Archives())
            if (!kLookAlikes.contains(name))
                series << name;
        EXPECT_TRUE(series.contains(written.last())) << "the newest archive is gone: " << series.join(' ').toStdString();
        // Whatever is left must come from this round or be allowed by the row, so an archive of
        // the round before counts as an error too.
        for (const QString& name : series)
            EXPECT_TRUE(written.contains(name) || row.mayOutlive.contains(name)) << name.toStdString() << " outlived keep=1";
        for (const QString& name : kLookAlikes)
            EXPECT_TRUE(QFileInfo::exists(BackupFolder() + name)) << name.toStdString();
        for (const QString& name : series) {
            QByteArray token;
            // Reading an entry back shows that each remaining archive is whole and not caught half
            // written or half deleted. The token must open with an empty password.
            EXPECT_TRUE(ArchiveReaders::Extract(ArchiveReaders::Reader::InfoZip, BackupFolder() + name, "__1p.txt", QString(), token))
                << name.toStdString();
        }
        // With `go` left behind, the next round's dumps would not wait for each other, and old
        // ready files would upset the count of exactly two.
        QFile::remove(Path("go"));
        for (const QString& ready : QDir(Path()).entryList({"ready-*"}, QDir::Files))
            QFile::remove(Path(ready));
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, KeepingRaceTest,
                         ::testing::Values(RaceRow{"BothKeepOne", "keep", "1", {}},
                                           // Today's archives and the newest of the day before.
                                           RaceRow{"KeepDailyAgainstKeepOne", "keep_daily", "2", {"shop_250106030000.zip"}}),
                         [](const ::testing::TestParamInfo<RaceRow>& info) { return std::string(info.param.name); });

TEST_F(KeepingTest, BadVerifyOrKeepValuesFailBeforeTheDump)
{
    for (const auto& [name, value] : {std::pair{"keep", "-1"}, std::pair{"keep", "three"}, std::pair{"verify", "yes"}}) {
        // Each pass writes a full set of good values first, so the bad value of the pass before is
        // gone and only one setting is wrong at a time.
        auto settings = GoodSettings();
        settings["keep"] = "0";
        settings["verify"] = "1";
        SetConf(settings);
        // dumpero-setconf refuses such values; another writer of set.dat may not.
        TDataFile(AppFolder() + "/set.dat").WriteString(QStringLiteral("setup"), QString::fromLatin1(name), QString::fromLatin1(value));
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_TRUE(run.stdErr.contains(QByteArray("Nastavení ") + name)) << run.stdErr.toStdString();
        // The count is still the 12 files from the start: no archive was added, and no earlier one
        // was pruned on a value that could not be understood.
        EXPECT_EQ(Archives().size(), kEarlier.size() + kLookAlikes.size());
    }
}

} // namespace
