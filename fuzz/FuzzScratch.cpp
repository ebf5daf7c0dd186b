// FuzzScratch: one private folder per process for the files the targets write.
#include "FuzzTargets.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

// The folder is made with mkdtemp on the first call, and later calls return the same path. A
// normal exit removes it with its contents; an abort skips that and leaves it.
QString FuzzScratch()
{
    static const QString folder = [] {
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                : QDir::tempPath();
        QByteArray path = QFile::encodeName(base) + "/dumpero-fuzz-XXXXXX";
        if (!::mkdtemp(path.data()))
            FuzzFail("no scratch folder");
        const QString made = QFile::decodeName(path) + QLatin1Char('/');
        // Static so that the captureless atexit handler can reach it.
        static const QString removeAtExit = made;
        std::atexit([] { QDir(removeAtExit).removeRecursively(); });
        return made;
    }();
    return folder;
}
