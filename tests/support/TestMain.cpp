// The shared main of every test executable: an offscreen QApplication, then GoogleTest.
#include "query/QueryReportBoxes.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    // Forced, not defaulted: CTest's discovery runs the binaries at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray runtime = QDir::tempPath().toLocal8Bit() + "/dumpero-test-runtime-" + QByteArray::number(::getuid());
    ::mkdir(runtime.constData(), 0700);
    ::chmod(runtime.constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime);
    QStandardPaths::setTestModeEnabled(true);

    QApplication app(argc, argv);
    QueryReport::InstallWindowDefaults(); // as the window program does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
