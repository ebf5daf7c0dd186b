// TempArchiveFiles: lock files that tell a write in progress from a killed one.
#include "archive/TempArchiveFiles.h"
#include "util/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".<archive name>.<8 hex digits>" followed by ".lock", ".part" or libzip's own
// ".part.XXXXXX" (mkstemp's six letters or digits).
const QRegularExpression kTempName(QStringLiteral("^(\\.(.+)\\.[0-9a-f]{8})\\.(lock|part|part\\.[A-Za-z0-9]{6})$"));

// True when `fd` is still the file at `path` (nobody removed or replaced it).
bool StillAt(int fd, const QString& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

TempArchiveLock::~TempArchiveLock()
{
    if (m_fd >= 0) {
        ::unlink(QFile::encodeName(m_lock).constData());
        ::close(m_fd);
    }
}

bool TempArchiveLock::Acquire(const QString& archive, QString& error)
{
    const QFileInfo target(archive);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString base = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
                             QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const QString lock = base + QStringLiteral(".lock");
        const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = QStringLiteral("Nelze vytvořit soubor %1: %2").arg(lock, ErrnoText(errno));
            return false;
        }
        // A clean-up may have taken the new file for a leftover between open and lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillAt(fd, lock)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_lock = lock;
        m_part = base + QStringLiteral(".part");
        return true;
    }
    error = QStringLiteral("Pro archiv %1 nelze vytvořit dočasný soubor.").arg(archive);
    return false;
}

int RemoveStaleTempArchives(const QString& folder, const std::function<bool(const QString& archiveName)>& ours)
{
    QMap<QString, QStringList> byWrite; // ".name.RRRRRRRR" -> its files
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = kTempName.match(name);
        if (m.hasMatch() && ours(m.captured(2)))
            byWrite[m.captured(1)] << name;
    }
    int removed = 0;
    const QString dir = QDir(folder).absolutePath() + QLatin1Char('/');
    for (auto it = byWrite.cbegin(); it != byWrite.cend(); ++it) {
        const QString lock = dir + it.key() + QStringLiteral(".lock");
        int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillAt(fd, lock))) {
            ::close(fd); // its writer is alive
            continue;
        }
        if (fd < 0 && errno != ENOENT)
            continue;
        for (const QString& name : it.value())
            if (!name.endsWith(QLatin1String(".lock")) && QFile::remove(dir + name))
                ++removed;
        if (fd >= 0) {
            if (::unlink(QFile::encodeName(lock).constData()) == 0)
                ++removed;
            ::close(fd);
        }
    }
    return removed;
}
