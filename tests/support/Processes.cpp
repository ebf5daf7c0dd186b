// Processes: a scan of /proc/*/cmdline.
#include "support/Processes.h"

#include <QDir>
#include <QFile>

bool ProcessRunningWith(const QByteArray& marker)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
            return true;
    }
    return false;
}
