// The installation's lock: taken, busy while another run holds it, and a failure with
// its cause when it can be neither.
#include "backup/InstanceLock.h"

#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The state of the folder before the lock is constructed. The switch in the test sets it up, so a
// new value needs a case there as well as a row in the table.
enum class Before { Nothing, HeldElsewhere, FolderMissing, FolderOpenToAll, LockIsAFolder };
enum class State { Locked, Busy, Failed };

struct LockRow {
    const char* name;
    Before before;
    State state;
    const char* error; // how Error() starts, "%1" standing for the lock's path
};
// GoogleTest finds this through argument-dependent lookup and shows the row's name in messages,
// where it would otherwise dump the struct's bytes.
void PrintTo(const LockRow& row, std::ostream* os) { *os << row.name; }

class InstanceLockTest : public TempDirTest, public ::testing::WithParamInterface<LockRow> {
protected:
    void TearDown() override
    {
        // Only the HeldElsewhere row opens this descriptor, and closing it drops the flock. The
        // folder's mode is then put back, because FolderOpenToAll left it at 0777.
        if (m_other >= 0)
            ::close(m_other);
        ::chmod(QFile::encodeName(Path()).constData(), 0700);
    }
    int m_other = -1;
};

TEST_P(InstanceLockTest, LockedBusyOrFailedWithTheCause)
{
    const LockRow& row = GetParam();
    QString folder = Path();
    switch (row.before) {
    case Before::Nothing: break;
    case Before::HeldElsewhere: // another run: its own open file, locked
        // A flock belongs to the open file, not to the process, so a second open here conflicts
        // with the lock under test just as another process would. The mode is 0600 because the
        // Busy row also reaches the mode check at the end.
        m_other = ::open(QFile::encodeName(Path(".Te.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_other, 0);
        ASSERT_EQ(::flock(m_other, LOCK_EX | LOCK_NB), 0);
        break;
    case Before::FolderMissing: folder = Path("gone"); break;
    case Before::FolderOpenToAll: ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0777), 0); break;
    case Before::LockIsAFolder: ASSERT_TRUE(QDir().mkdir(Path(".Te.lock"))); break;
    }
    const QString path = folder + "/.Te.lock";

    const InstanceLock lock(path);
    EXPECT_EQ(lock.Locked(), row.state == State::Locked);
    EXPECT_EQ(lock.Busy(), row.state == State::Busy);
    if (row.state == State::Failed) {
        QString expected = QString::fromUtf8(row.error);
        // The FolderOthersMayChange text has no placeholder, and arg() on such a string only logs
        // a warning. The comparison stops where the row's text ends, so the cause after the colon
        // is left open.
        if (expected.contains("%1"))
            expected = expected.arg(path);
        EXPECT_TRUE(lock.Error().startsWith(expected)) << lock.Error().toStdString();
    } else {
        EXPECT_TRUE(lock.Error().isEmpty()) << lock.Error().toStdString();
        EXPECT_EQ(FileMode(path), 0600u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstanceLockTest,
    ::testing::Values(LockRow{"Free", Before::Nothing, State::Locked, ""},
                      LockRow{"HeldByAnotherRun", Before::HeldElsewhere, State::Busy, ""},
                      LockRow{"FolderMissing", Before::FolderMissing, State::Failed, "Nelze otevřít zámek záloh %1: "},
                      LockRow{"FolderOthersMayChange", Before::FolderOpenToAll, State::Failed, "Zámek záloh nelze použít: "},
                      LockRow{"LockNameIsAFolder", Before::LockIsAFolder, State::Failed, "Nelze otevřít zámek záloh %1: "}),
    [](const ::testing::TestParamInfo<LockRow>& info) { return std::string(info.param.name); });

// The lock lasts as long as the object: the next run takes it once the first is done.
TEST(InstanceLock, GoesWithTheObject)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(".Te.lock");
    {
        const InstanceLock first(path);
        ASSERT_TRUE(first.Locked());
        // The temporary lives only for this statement, while the first object still holds the
        // lock.
        EXPECT_TRUE(InstanceLock(path).Busy());
    }
    EXPECT_TRUE(InstanceLock(path).Locked());
}

} // namespace
