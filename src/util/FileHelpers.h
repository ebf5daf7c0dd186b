// File helpers: delete a folder tree, write a text file, append a line to a file;
// the descriptor wrapper, the errno text, the write loop, the atomic replace and the
// file-error raiser that the file code shares. Use these; keep no local copies.
#pragma once

#include <QString>

#include <functional>

// Owns one POSIX file descriptor and closes it when it goes (which also drops any
// flock() held through it). Move-only.
//
//     UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//     if (!fd) RaiseFileError(QStringLiteral("Nelze otevřít soubor"), name, errno);
//     ::read(fd.get(), buffer, size);
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

// The system's text for an errno value, in the user's language.
QString ErrnoText(int error);

// Writes all `size` bytes to `fd` at its current offset, retrying short writes and
// EINTR. False with errno set on failure (ENOSPC for a write that made no progress).
bool WriteAll(int fd, const char* data, qint64 size);
inline bool WriteAll(int fd, const QByteArray& bytes) { return WriteAll(fd, bytes.constData(), bytes.size()); }

// Makes the new contents written to `fd` (open under the name `temporary`) the file
// `target`: fsync, rename over `target`, fsync of the folder, so that after a power
// cut either the old file or the whole new one is there. False with errno set; the
// temporary file is then left for the caller to remove.
bool ReplaceSynced(int fd, const QString& temporary, const QString& target);

// Raises Exception (class "EFileError") with "<what> <fileName>: <system text of error>".
[[noreturn]] void RaiseFileError(const QString& what, const QString& fileName, int error);

// Deletes `path` and everything below it, for good or into the desktop trash.
// Never raises: false for an empty or missing path and for any failure.
bool DeleteFolderTree(const QString& path, bool toRecycleBin);

// Creates or truncates `fileName` and writes `text` (UTF-8, no line end added).
// The file is locked (advisory, exclusive) while it is written; a file locked by
// someone else, or one that cannot be created or written, raises Exception.
void SaveTextToFile(const QString& fileName, const QString& text);

// Appends `text` and CR LF to `fileName`, creating it when missing; same locking
// and errors as SaveTextToFile.
void AppendLineToFile(const QString& fileName, const QString& text);

// Writes all `count` bytes at `offset` of `fd`, retrying short writes; raises
// through RaiseFileError ("Nelze zapsat soubor") on failure.
void WriteFully(int fd, qint64 offset, const void* data, qint64 count, const QString& fileName);

// The steps that make a file durable: data written, fsync, rename over the old file.
// A test may make any of them fail to show what a failure at that point leaves behind.
enum class FileStep { Write, Sync, Rename };
// Returns 0 to let the step run, or the errno value with which it is to fail.
using FileFaultHook = std::function<int(FileStep step, const QString& fileName)>;
// Installs `hook` for the whole process (an empty one removes it). For tests only.
void SetFileFaultHook(FileFaultHook hook);

// fsync(fd), raising on failure.
void SyncFully(int fd, const QString& fileName);
// Everything an open file holds, read with pread() from its start (the file offset is
// left alone); stops at the first error.
QByteArray ReadWholeFile(int fd);

// rename(from, to), raising on failure.
void RenameFile(const QString& from, const QString& to);
// renameat() of the name `from` to `to`, both in the folder `folderFd`, raising on
// failure; `shownName` stands for `to` in the message (and to the fault hook).
void RenameFileAt(int folderFd, const QByteArray& from, const QByteArray& to, const QString& shownName);
// fsync of a folder, so a rename in it survives a power cut; raises on failure.
void SyncFolder(const QString& folder);

// Gives the file `from` the new name `to` as well, never replacing a file called `to`:
// link(); where the file system has no hard links, renameat2() with RENAME_NOREPLACE;
// where it has neither (FUSE file systems such as exfat-fuse or sshfs), rename() once
// lstat() has found no `to`. Returns 0 or the errno of the failure (EEXIST when `to`
// exists). After a link `from` still exists: the caller removes it.
int LinkNoReplace(const QString& from, const QString& to);
// The same for two names in the folder `folderFd` (AT_FDCWD: the current folder).
int LinkNoReplaceAt(int folderFd, const QByteArray& from, const QByteArray& to);
