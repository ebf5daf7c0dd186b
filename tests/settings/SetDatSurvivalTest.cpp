// set.dat under failure: a failing write, fsync or rename at every step of a save, a
// file-size limit, two processes saving at once, and writers killed mid-save.
#include "settings/TNastaveniX.h"

#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "settings/TDataFile.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"
#include "util/FileHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QStringList kNames = {QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("user"), QStringLiteral("ps")};

class SetDatSurvivalTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        qunsetenv(kDataFileKeyVariable);
        Configure(m_nast);
    }
    void TearDown() override { SetFileFaultHook({}); }

    void Configure(TNastaveniX& nast) const
    {
        nast.SetBaseDir(Path() + "/");
        nast.Dat()->SetDatFile("set.dat");
        for (const QString& name : kNames) {
            TNastaveniItem* item = nast.Nastaveni()->Add();
            item->SetValueName(name);
            item->SetSection("setup");
            item->SetVCLType(tv_Text);
        }
    }
    void SetAll(const QString& prefix)
    {
        for (const QString& name : kNames)
            m_nast.ItemByName(name)->SetValue(Variant(prefix + name));
    }
    // What a fresh load finds: the common prefix of all values, or "<mixed>".
    QString StoredPrefix() const
    {
        TNastaveniX reader;
        Configure(reader);
        reader.LoadConf();
        QString prefix;
        for (const QString& name : kNames) {
            QString value = reader.ItemByName(name)->AsString();
            if (!value.endsWith(name))
                return QStringLiteral("<mixed>");
            value.chop(name.size());
            if (name != kNames.first() && value != prefix)
                return QStringLiteral("<mixed>");
            prefix = value;
        }
        return prefix;
    }
    bool AllModified()
    {
        for (const QString& name : kNames)
            if (!m_nast.ItemByName(name)->Modified())
                return false;
        return true;
    }
    QStringList FolderEntries() const
    {
        return QDir(Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    TNastaveniX m_nast;
};

// The k-th write, fsync or rename of a save fails, for k = 1, 2, ... until a save runs
// without a fault: set.dat holds all old values or all new ones, loads, and no
// temporary file stays behind. A save that stored nothing leaves its items to be saved.
TEST_F(SetDatSurvivalTest, AFaultAtAnyStepLeavesAllOldOrAllNewValues)
{
    SetAll("old-");
    m_nast.SaveConf();
    QString old = QStringLiteral("old-");
    bool injected = true;
    int k = 0;
    while (injected) {
        ++k;
        const QString fresh = QStringLiteral("new%1-").arg(k);
        SetAll(fresh);
        int calls = 0;
        injected = false;
        SetFileFaultHook([&](FileStep, const QString&) {
            if (++calls != k)
                return 0;
            injected = true;
            return k % 2 ? EIO : ENOSPC;
        });
        bool raised = false;
        try {
            m_nast.SaveConf();
        } catch (const Exception& e) {
            raised = true;
            EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(k % 2 ? EIO : ENOSPC))))
                << "k=" << k << ": " << e.Message().toStdString();
        }
        SetFileFaultHook({});
        EXPECT_EQ(raised, injected) << "k=" << k;
        const QString stored = StoredPrefix();
        EXPECT_TRUE(stored == old || stored == fresh) << "k=" << k << ": " << stored.toStdString();
        EXPECT_EQ(FolderEntries(), QStringList{"set.dat"}) << "k=" << k;
        EXPECT_EQ(FileMode(Path("set.dat")), 0600u) << "k=" << k;
        if (stored == old) {
            EXPECT_TRUE(AllModified()) << "k=" << k;
        }
        old = stored;
        ASSERT_LT(k, 50) << "a save that never ends without a fault";
    }
    EXPECT_GT(k, 3); // write, fsync and rename were each made to fail
    EXPECT_EQ(StoredPrefix(), QStringLiteral("new%1-").arg(k));
}

// A file-size limit cuts the new file short at every length: the old values stand
// until the limit lets the whole file through.
TEST_F(SetDatSurvivalTest, AFileSizeLimitNeverCutsTheFileShort)
{
    SetAll("old-");
    m_nast.SaveConf();
    QString old = QStringLiteral("old-");
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of a signal
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const QString fresh = QStringLiteral("new-");
    qint64 newSize = 0; // a record per item: header, value, zero byte
    for (const QString& name : kNames)
        newSize += TDataFile::kHeaderSize + fresh.size() + name.size() + 1;
    for (const qint64 limit : {qint64(0), qint64(1), qint64(79), qint64(80), qint64(200), newSize - 1, newSize}) {
        SetAll(fresh);
        rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(limit);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        QString message;
        try {
            m_nast.SaveConf();
        } catch (const Exception& e) {
            message = e.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        if (limit < newSize) {
            EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << limit << ": " << message.toStdString();
            EXPECT_EQ(StoredPrefix(), old) << limit;
            EXPECT_TRUE(AllModified()) << limit;
        } else {
            EXPECT_EQ(message, QString()) << limit;
            EXPECT_EQ(StoredPrefix(), fresh) << limit;
        }
        EXPECT_EQ(FolderEntries(), QStringList{"set.dat"}) << limit;
        SetAll(old); // back to the old values for the next limit
        m_nast.SaveConf();
        ASSERT_EQ(StoredPrefix(), old);
    }
    std::signal(SIGXFSZ, previousHandler);
}

QProcess* StartWriter(QObject* parent, const QStringList& arguments)
{
    auto* p = new QProcess(parent);
    p->start(QStringLiteral(SETTINGS_WRITER_EXE), arguments);
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

// Two processes save 300 times each at once: each one's own values survive every
// save of the other (no lost update, no torn file).
TEST_F(SetDatSurvivalTest, TwoProcessesSavingAtOnceLoseNothing)
{
    QObject owner;
    QProcess* a = StartWriter(&owner, {Path(), "race", "A", "300"});
    QProcess* b = StartWriter(&owner, {Path(), "race", "B", "300"});
    for (QProcess* p : {a, b}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    TDataFile file(Path("set.dat"), TDataFile::Access::ReadOnly);
    EXPECT_EQ(file.ReadString("setup", "countA", QString()), QStringLiteral("299"));
    EXPECT_EQ(file.ReadString("setup", "countB", QString()), QStringLiteral("299"));
    EXPECT_EQ(file.ReadString("setup", "aA", QString()), QStringLiteral("A-299"));
    EXPECT_EQ(file.ReadString("setup", "aB", QString()), QStringLiteral("B-299"));
}

// A writer killed at random moments of its saves: the file always loads, and holds
// the values of one whole save.
TEST_F(SetDatSurvivalTest, AWriterKilledMidSaveLeavesALoadableFile)
{
    QRandomGenerator random(20261215);
    int saves = 0;
    for (int kill = 0; kill < 40; ++kill) {
        QObject owner;
        QProcess* writer = StartWriter(&owner, {Path(), "steady", "1000000"});
        // Let it finish a few saves, then strike somewhere inside a later one.
        const int rounds = 1 + static_cast<int>(random.bounded(10));
        int seen = 0;
        while (seen < rounds && writer->waitForReadyRead(30000))
            while (writer->canReadLine()) {
                writer->readLine();
                ++seen;
            }
        ASSERT_EQ(seen >= rounds, true) << writer->readAllStandardError().toStdString();
        ::usleep(random.bounded(3000u));
        ::kill(static_cast<pid_t>(writer->processId()), SIGKILL);
        ASSERT_TRUE(writer->waitForFinished(30000));
        saves += seen;

        TDataFile file(Path("set.dat"), TDataFile::Access::ReadOnly);
        const QString x = file.ReadString("setup", "x", "<none>");
        EXPECT_NE(x, QStringLiteral("<none>")) << kill;
        EXPECT_EQ(file.ReadString("setup", "y", "<none>"), x) << kill;
        EXPECT_EQ(file.ReadString("setup", "z", "<none>"), x) << kill;
    }
    EXPECT_GE(saves, 40);
    // The next save sweeps away the temporary files of writers killed before their rename.
    SetAll("after-");
    m_nast.SaveConf();
    EXPECT_EQ(FolderEntries(), QStringList{"set.dat"});
}

} // namespace
