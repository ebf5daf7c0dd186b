// Whole unattended runs with a fault injected at every step they take, killed at random
// moments, short of file size and short of disk: the exit code and what is left on disk
// must always agree.
#include "support/BackupFixture.h"

#include "archive/ArchiveReaders.h"
#include "support/ArchiveRegex.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace ArchiveReaders;

namespace {

const QRegularExpression kArchiveName = ArchiveRegex("shop", kAnyClash);

class FaultLoopTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        SetConf(GoodSettings());
        m_setDat = ReadAll(AppFolder() + "/set.dat");
        QMap<QString, QString> original = Checksums(m_database);
        original.remove("newver");
        m_checksums = original;
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_tmpfs).constData(), MNT_DETACH);
        BackupFixture::TearDown();
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A complete archive: both entries, the right password, a dump that ends well and
    // restores to the original tables.
    void ExpectCompleteArchive(const QString& archive, const std::string& what)
    {
        EXPECT_EQ(FileMode(archive), 0600u) << what;
        EXPECT_EQ(Entries(archive), QStringList({"__1p.txt", "shop.sql"})) << what;
        QByteArray token, dump;
        ASSERT_TRUE(Extract(Reader::InfoZip, archive, "__1p.txt", QString(), token)) << what;
        ASSERT_TRUE(Extract(Reader::InfoZip, archive, "shop.sql", "q3x7k" + QString::fromLatin1(token.left(6)), dump)) << what;
        EXPECT_TRUE(dump.trimmed().contains("-- Dump completed")) << what;
        if (m_restoreEvery || !m_restored) {
            m_restored = true;
            EXPECT_EQ(Checksums(Restore(dump)), m_checksums) << what;
        }
    }

    // After a run that exited with `exitCode`, given what the shim failed (`fault`, may
    // be empty): the outcome and the disk agree. Returns the archive written, if any.
    void ExpectOutcomeAgrees(const ProcessResult& run, const QString& backupFolder, const QString& fault, const std::string& what)
    {
        QStringList archives, leftovers;
        for (const QString& name : QDir(backupFolder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            (kArchiveName.match(name).hasMatch() ? archives : leftovers) << name;
        // A lock file whose removal was the injected fault is harmless: the next run
        // of the prefix removes it.
        leftovers.removeIf([&](const QString& name) { return name.endsWith(".lock") && fault.contains(name); });
        leftovers.removeAll(QStringLiteral(".shop_series.lock")); // stays beside the archives for good
        EXPECT_TRUE(leftovers.isEmpty()) << what << ": left " << leftovers.join(' ').toStdString();
        if (run.exitCode == 0) {
            EXPECT_EQ(archives.size(), 1) << what;
            for (const QString& archive : archives)
                ExpectCompleteArchive(backupFolder + archive, what);
        } else {
            EXPECT_EQ(run.exitCode, 1) << what << ": " << run.stdErr.toStdString();
            EXPECT_TRUE(run.stdErr.startsWith("dumpero: ")) << what << ": " << run.stdErr.toStdString();
            EXPECT_TRUE(archives.isEmpty()) << what << ": " << archives.join(' ').toStdString() << " / "
                                            << run.stdErr.toStdString();
        }
        EXPECT_FALSE(run.stdErr.contains(kPassword.toUtf8())) << what;
        EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te")) << what << ": " << run.stdErr.toStdString();
        EXPECT_TRUE(FilesMatching({"*.sql", "__1p.txt", "*.cnf"}).isEmpty()) << what;
        EXPECT_EQ(ReadAll(AppFolder() + "/set.dat"), m_setDat) << what;
        for (const QString& archive : archives)
            QFile::remove(backupFolder + archive);
    }

    QByteArray m_setDat;
    QMap<QString, QString> m_checksums;
    bool m_restoreEvery = false;
    bool m_restored = false;
    bool m_mounted = false;
    QString m_tmpfs;
};

TEST_F(FaultLoopTest, EveryFileSystemCallOfARunFailingInTurn)
{
    int k = 1;
    for (;; ++k) {
        ASSERT_LT(k, 2000) << "the run never got through without a fault";
        const QString report = Path(QStringLiteral("fault-%1").arg(k));
        const ProcessResult run = RunDirect(ShimEnv({QStringLiteral("DUMPERO_FAULT_AT=%1").arg(k), "DUMPERO_FAULT_REPORT=" + report}));
        const QString fault = QString::fromUtf8(ReadAll(report)).trimmed();
        const std::string what = QStringLiteral("fault %1 (%2)").arg(k).arg(fault.isEmpty() ? "none" : fault).toStdString();
        ExpectOutcomeAgrees(run, BackupFolder(), fault, what);
        if (HasFailure())
            break;
        if (fault.isEmpty()) {
            EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
            break;
        }
        // What a failed call left behind goes with the next run of the prefix.
        QDir(BackupFolder()).removeRecursively();
        QDir().mkpath(BackupFolder());
    }
    EXPECT_GT(k, 10) << "the shim saw hardly any call: is it loaded?";
    std::cout << "[          ] runs with a fault injected: " << (k - 1) << "\n";
}

TEST_F(FaultLoopTest, FileSizeLimits)
{
    m_restoreEvery = false;
    bool someFailed = false, someSucceeded = false;
    for (const rlim_t limit : {rlim_t(0), rlim_t(512), rlim_t(4096), rlim_t(16384), rlim_t(1) << 30}) {
        const ProcessResult run = RunDirect({}, [limit] {
            const rlimit l{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &l);
        });
        ExpectOutcomeAgrees(run, BackupFolder(), QString(), "limit " + std::to_string(limit));
        (run.exitCode == 0 ? someSucceeded : someFailed) = true;
    }
    EXPECT_TRUE(someFailed);
    EXPECT_TRUE(someSucceeded);
}

TEST_F(FaultLoopTest, ABackupFolderOnATinyFileSystem)
{
    // Enough data that the archive cannot fit.
    QString rows;
    for (int i = 0; i < 200; ++i)
        rows += QStringLiteral("%1(%2, SHA2('%2', 512))").arg(i ? "," : "").arg(i);
    TestMariaDb::Exec("CREATE TABLE filler (id INT PRIMARY KEY, v TEXT)", m_database);
    TestMariaDb::Exec("INSERT INTO filler VALUES " + rows, m_database);
    m_checksums = Checksums(m_database);
    m_checksums.remove("newver");

    m_tmpfs = Path("tiny");
    ASSERT_TRUE(QDir().mkpath(m_tmpfs));
    if (::mount("tmpfs", QFile::encodeName(m_tmpfs).constData(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "this machine does not let the tests mount a tmpfs";
    m_mounted = true;
    QMap<QString, QString> settings = GoodSettings();
    settings["backpth"] = m_tmpfs + "/";
    SetConf(settings);
    m_setDat = ReadAll(AppFolder() + "/set.dat");
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains("No space left") || run.stdErr.contains("místo")) << run.stdErr.toStdString();
    ExpectOutcomeAgrees(run, m_tmpfs + "/", QString(), "tiny tmpfs");
}

TEST_F(FaultLoopTest, KilledAtRandomMoments)
{
    // Enough data that the dump takes a moment, so kills land in every phase.
    LoadGeneratedRows(1, 5);
    m_checksums = Checksums(m_database);
    m_checksums.remove("newver");

    QElapsedTimer timer;
    timer.start();
    ExpectOutcomeAgrees(RunDirect(), BackupFolder(), QString(), "first run");
    const int runMs = std::max<int>(200, static_cast<int>(timer.elapsed()));
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray marker = "--ignore-table=" + m_database.toUtf8() + ".newver";
    for (int i = 0; i < 20; ++i) {
        const int killAt = random.bounded(runMs * 11 / 10);
        const std::string what = "seed " + std::to_string(seed) + ", kill after " + std::to_string(killAt) + " ms";
        QProcess p;
        StartDirect(p);
        ASSERT_TRUE(p.waitForStarted());
        p.waitForFinished(killAt);
        p.kill();
        p.waitForFinished(10000);
        EXPECT_TRUE(NoProcessWith(marker)) << what << ": the dump client outlived the run";
        EXPECT_TRUE(FilesMatching({"*.cnf"}).isEmpty()) << what;
        // An archive under its final name is always complete.
        for (const QString& name : Archives())
            if (kArchiveName.match(name).hasMatch()) {
                ExpectCompleteArchive(BackupFolder() + name, what);
                QFile::remove(BackupFolder() + name);
            }
        // The next run succeeds and leaves nothing behind, its predecessor's leftovers
        // included.
        const ProcessResult next = RunDirect();
        EXPECT_EQ(next.exitCode, 0) << what << ": " << next.stdErr.toStdString();
        ExpectOutcomeAgrees(next, BackupFolder(), QString(), what + ", the run after");
        if (HasFailure())
            break;
    }
}

} // namespace
