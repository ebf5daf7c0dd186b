// Processes: a scan of /proc/*/cmdline and /proc/*/io.
#include "support/Processes.h"

#include <QDir>
#include <QFile>

// Each call scans /proc afresh and matches the marker against raw command-line bytes, so a marker
// spanning two arguments needs the NUL between them. Folders without a cmdline, and processes gone
// since the listing, fail to open and are skipped.
void ForEachCommandLine(const std::function<void(const QByteArray& line)>& take)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            take(cmdline.readAll());
    }
}

bool ProcessRunningWith(const QByteArray& marker)
{
    bool found = false;
    // The callback cannot stop the scan; after a match, `found ||` only spares the later searches.
    ForEachCommandLine([&](const QByteArray& line) { found = found || line.contains(marker); });
    return found;
}

qint64 BytesWrittenByProcessesWith(const QByteArray& marker)
{
    qint64 total = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(marker))
            continue;
        QFile io(QStringLiteral("/proc/%1/io").arg(pid));
        // Another user's io can be unreadable although its cmdline is not; such a process adds
        // nothing.
        if (!io.open(QIODevice::ReadOnly))
            continue;
        // "wchar: 4096" loses its six-character label and the space, adding 4096.
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("wchar:"))
                total += line.mid(6).trimmed().toLongLong();
    }
    return total;
}
