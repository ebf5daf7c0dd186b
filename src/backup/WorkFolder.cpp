// WorkFolder: emptying and removing the work folder with *at() calls, no links followed.
#include "backup/WorkFolder.h"

#include "platform/Exception.h"
#include "util/FileHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Strips final slashes, since lstat() on "link/" would follow the link, and QFileInfo would give
// "/a/b" as the parent of "/a/b/". A lone "/" stays as it is.
QByteArray Native(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return QFile::encodeName(p);
}

// Removes everything inside the open folder `dirFd` (which it closes). First error wins.
int EmptyFolder(int dirFd)
{
    // On success the stream owns dirFd and closedir() closes it; only on failure must it be closed
    // here, with errno saved before close() can change it.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        const int err = errno;
        ::close(dirFd);
        return err;
    }
    // An error does not stop the loop: as much as possible is removed, and the first cause is
    // reported.
    int first = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        // Looked up relative to the open folder, without following links, so a link to a folder
        // counts as a plain entry and is itself unlinked.
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            first = first ? first : errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes this fail if a link has replaced the folder since fstatat(), so the
            // recursion cannot leave the tree.
            const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int err = sub < 0 ? errno : EmptyFolder(sub);
            if (err)
                first = first ? first : err;
            // Tried even after a failure inside; the resulting ENOTEMPTY does not replace the
            // deeper cause already in `first`.
            if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0)
                first = first ? first : errno;
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
            first = first ? first : errno;
        }
    }
    ::closedir(dir);
    return first;
}

} // namespace

bool IsMountPoint(const QString& path)
{
    const QByteArray native = Native(path);
    struct stat self {}, parent {};
    if (::lstat(native.constData(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    // A bind mount of a folder of the same file system shows no change of device; the
    // kernel says whether a path is the root of a mount.
    struct statx sx {};
    // The mask says whether the attribute is reported at all; without it a clear bit proves
    // nothing, and the device numbers decide below.
    if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const QByteArray up = QFile::encodeName(QFileInfo(QFile::decodeName(native)).absolutePath());
    return ::stat(up.constData(), &parent) == 0 && parent.st_dev != self.st_dev;
}

bool ClearWorkFolder(const QString& path, QString& error)
{
    const QByteArray native = Native(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
        return false;
    }
    int err = 0;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.constData()) != 0)
            err = errno;
    } else {
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        err = fd < 0 ? errno : EmptyFolder(fd);
        // rmdir() on a mount point fails with EBUSY, so there an emptied folder counts as success.
        if (!err && !IsMountPoint(path) && ::rmdir(native.constData()) != 0)
            err = errno;
    }
    if (err) {
        error = QStringLiteral("%1: %2").arg(path, ErrnoText(err));
        return false;
    }
    return true;
}

void PrepareWorkFolder(const QString& path)
{
    const QByteArray native = Native(path);
    QString error;
    // A mount point survives the clearing, so mkdir() would fail on it with EEXIST; only the other
    // branch creates the folder.
    if (IsMountPoint(path)) {
        if (!ClearWorkFolder(path, error))
            throw Exception(QStringLiteral("Pracovní složku nelze vyprázdnit: %1").arg(error));
    } else {
        if (!ClearWorkFolder(path, error))
            throw Exception(QStringLiteral("Pracovní složku z přerušené zálohy nelze odstranit: %1").arg(error));
        if (::mkdir(native.constData(), 0700) != 0)
            throw Exception(QStringLiteral("Nelze vytvořit pracovní složku %1: %2").arg(path, ErrnoText(errno)));
    }
    // mkdir() obeys the umask, and a mount point comes with the mode it was given.
    if (::chmod(native.constData(), 0700) != 0)
        throw Exception(QStringLiteral("Pracovní složku %1 nelze zpřístupnit jen vlastníkovi: %2").arg(path, ErrnoText(errno)));
}
