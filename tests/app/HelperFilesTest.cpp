// Helper files are written from the resources only when missing, in the current folder.
#include "app/HelperFiles.h"

#include "platform/Exception.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class HelperFilesTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_previous = QDir::currentPath();
        QDir::setCurrent(Path());
    }
    void TearDown() override { QDir::setCurrent(m_previous); }
    QString m_previous;
};

TEST_F(HelperFilesTest, MissingHelpersAreWrittenExistingOnesStay)
{
    QFile existing(Path("kept.sh"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close(); // empty, and still never replaced

    WriteMissingHelperFiles({{"dump", "mysqldump"}, {"DUMP", "kept.sh"}});
    QFile written(Path("mysqldump"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("#!/bin/sh\necho helper\n"));
    EXPECT_TRUE(QFileInfo(Path("mysqldump")).isExecutable());
    EXPECT_EQ(QFileInfo(Path("kept.sh")).size(), 0);

    EXPECT_THROW(WriteMissingHelperFiles({{"ZipDll", "ziplib.so"}}), Exception);
    EXPECT_FALSE(QFileInfo::exists(Path("ziplib.so")));
    EXPECT_TRUE(BuiltInHelperFiles().isEmpty()); // the default Linux build embeds none
}

} // namespace
