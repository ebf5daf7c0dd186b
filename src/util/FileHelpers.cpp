// File helpers over POSIX calls, with advisory locks while writing.
#include "util/FileHelpers.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool DeleteFolderTree(const QString& path, bool toRecycleBin)
{
    try {
        if (path.isEmpty())
            return false;
        QString target = path;
        // A trailing slash would make the lookup follow a symbolic link, so it goes first:
        // "/a/link/" becomes "/a/link", the link itself. The root "/" stays whole.
        if (target.size() > 1 && target.endsWith(QLatin1Char('/')))
            target.chop(1);
        const std::filesystem::path fsPath(QFile::encodeName(target).toStdString());
        std::error_code ec;
        // The link's own status is asked for, so a link whose target is gone still counts as
        // existing and can be deleted.
        if (!std::filesystem::exists(std::filesystem::symlink_status(fsPath, ec)))
            return false;
        if (toRecycleBin)
            return QFile::moveToTrash(target);
        // On failure remove_all returns the largest unsigned value, which is also above 0, so the
        // count alone proves nothing and `ec` has to be checked as well.
        return std::filesystem::remove_all(fsPath, ec) > 0 && !ec;
    } catch (...) {
        return false;
    }
}

void UniqueFd::reset(int fd) noexcept
{
    // Resetting to the descriptor already held must not close it, or the wrapper would keep a dead
    // number.
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

void RaiseFileError(const QString& what, const QString& fileName, int error)
{
    throw Exception(QStringLiteral("%1 %2: %3").arg(what, fileName, QString::fromLocal8Bit(std::strerror(error))),
                    QStringLiteral("EFileError"));
}

namespace {

FileFaultHook g_faultHook;

// Asked by WriteFully, SyncFully, RenameFile and RenameFileAt before their system call; a nonzero
// answer takes the place of that call. WriteLocked, WriteAll and ReplaceSynced do not ask it.
int InjectedFault(FileStep step, const QString& fileName)
{
    return g_faultHook ? g_faultHook(step, fileName) : 0;
}

// The file is opened without O_TRUNC because emptying it must wait for the lock; otherwise a file
// that someone else is writing would lose its contents before the lock is refused.
void WriteLocked(const QString& fileName, const QByteArray& bytes, bool append)
{
    // Closing the descriptor also drops the lock.
    const UniqueFd fd(::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd)
        RaiseFileError(QStringLiteral("Nelze otevřít soubor"), fileName, errno);
    // LOCK_NB makes a held lock an immediate error instead of a wait.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        RaiseFileError(QStringLiteral("Soubor je používán jiným programem:"), fileName, errno);
    // The end is looked up only under the lock, so an append starts after whatever the previous
    // lock holder wrote.
    if (append ? ::lseek(fd.get(), 0, SEEK_END) < 0 : ::ftruncate(fd.get(), 0) != 0)
        RaiseFileError(QStringLiteral("Nelze zapsat soubor"), fileName, errno);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so ENOSPC is reported in its place.
        if (n <= 0)
            RaiseFileError(QStringLiteral("Nelze zapsat soubor"), fileName, n < 0 ? errno : ENOSPC);
        data += n;
        left -= n;
    }
}

} // namespace

void SetFileFaultHook(FileFaultHook hook)
{
    g_faultHook = std::move(hook);
}

// Each pwrite names its own position, so the descriptor's offset neither matters nor moves. With
// offset 100 and count 10, a first write of 4 bytes is followed by one of 6 bytes at 104.
void WriteFully(int fd, qint64 offset, const void* data, qint64 count, const QString& fileName)
{
    if (const int error = InjectedFault(FileStep::Write, fileName))
        RaiseFileError(QStringLiteral("Nelze zapsat soubor"), fileName, error);
    const auto* bytes = static_cast<const char*>(data);
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, bytes + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseFileError(QStringLiteral("Nelze zapsat soubor"), fileName, n < 0 ? errno : ENOSPC);
        done += n;
    }
}

// An injected error skips the fsync and is raised just as a real one would be.
void SyncFully(int fd, const QString& fileName)
{
    int error = InjectedFault(FileStep::Sync, fileName);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0)
        RaiseFileError(QStringLiteral("Nelze uložit soubor"), fileName, error);
}

void RenameFile(const QString& from, const QString& to)
{
    // The hook is given the target name, not the temporary one, so it can pick out a file by its
    // final name.
    int error = InjectedFault(FileStep::Rename, to);
    if (error == 0 && ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        error = errno;
    if (error != 0)
        RaiseFileError(QStringLiteral("Nelze přejmenovat soubor na"), to, error);
}

void RenameFileAt(int folderFd, const QByteArray& from, const QByteArray& to, const QString& shownName)
{
    int error = InjectedFault(FileStep::Rename, shownName);
    if (error == 0 && ::renameat(folderFd, from.constData(), folderFd, to.constData()) != 0)
        error = errno;
    if (error != 0)
        RaiseFileError(QStringLiteral("Nelze přejmenovat soubor na"), shownName, error);
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteAll(int fd, const char* data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // The caller reads errno after a false result, and a zero-length write would leave an
            // old value there.
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool ReplaceSynced(int fd, const QString& temporary, const QString& target)
{
    // The data is synced before the rename; in the other order a power cut could leave the target
    // name on contents that never reached the disk.
    if (::fsync(fd) != 0 || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    // The rename itself is a change to the folder, so the folder needs its own fsync to make the
    // new name last.
    const QString folder = QFileInfo(target).absolutePath();
    const UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0;
}

void SyncFolder(const QString& folder)
{
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        RaiseFileError(QStringLiteral("Nelze otevřít složku"), folder, errno);
    SyncFully(fd.get(), folder);
}

void SaveTextToFile(const QString& fileName, const QString& text)
{
    WriteLocked(fileName, text.toUtf8(), false);
}

void AppendLineToFile(const QString& fileName, const QString& text)
{
    // Text and line end go out as one buffer under one lock, so another writer that takes the lock
    // cannot get between them.
    WriteLocked(fileName, text.toUtf8() + "\r\n", true);
}

int LinkNoReplace(const QString& from, const QString& to)
{
    // AT_FDCWD resolves relative names against the current folder, while absolute names ignore it.
    return LinkNoReplaceAt(AT_FDCWD, QFile::encodeName(from), QFile::encodeName(to));
}

// Tries three ways in turn, from the strictest down. A result of 0 does not tell which one worked:
// after a link both names exist, after a rename only `to` does.
int LinkNoReplaceAt(int folderFd, const QByteArray& from, const QByteArray& to)
{
    if (::linkat(folderFd, from.constData(), folderFd, to.constData(), 0) == 0)
        return 0;
    // Only an existing `to` settles the matter here; after any other link error the rename is
    // still worth trying.
    if (errno == EEXIST)
        return EEXIST;
    if (::renameat2(folderFd, from.constData(), folderFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three errors mean that the no-replace rename is not supported; any other is a real
    // failure and ends the attempt.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // No way to rename without replacing: look first. Only a file created in the
    // instant between the look and the rename could still be replaced.
    struct stat st {};
    // Without following links, a dangling link called `to` also counts as taken.
    if (::fstatat(folderFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    // Only ENOENT shows that the name is free; after any other error the rename could hit an
    // existing file.
    if (errno != ENOENT)
        return errno;
    return ::renameat(folderFd, from.constData(), folderFd, to.constData()) == 0 ? 0 : errno;
}

QByteArray ReadWholeFile(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    // The position is kept here and not in the descriptor. A file of 70000 bytes takes reads of
    // 65536 and 4464, then a read of 0 ends the loop.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
        at += n;
    }
    return bytes;
}
