// File helpers over POSIX calls, with advisory locks while writing.
#include "util/FileHelpers.h"

#include "platform/Exception.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

bool DeleteFolderTree(const QString& path, bool toRecycleBin)
{
    try {
        if (path.isEmpty())
            return false;
        QString target = path;
        if (target.size() > 1 && target.endsWith(QLatin1Char('/')))
            target.chop(1);
        const std::filesystem::path fsPath(QFile::encodeName(target).toStdString());
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(fsPath, ec)))
            return false;
        if (toRecycleBin)
            return QFile::moveToTrash(target);
        return std::filesystem::remove_all(fsPath, ec) > 0 && !ec;
    } catch (...) {
        return false;
    }
}

namespace {

[[noreturn]] void RaiseFileError(const QString& what, const QString& fileName, int error)
{
    throw Exception(QStringLiteral("%1 %2: %3").arg(what, fileName, QString::fromLocal8Bit(std::strerror(error))),
                    QStringLiteral("EFileError"));
}

void WriteLocked(const QString& fileName, const QByteArray& bytes, bool append)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        RaiseFileError(QStringLiteral("Nelze otevřít soubor"), fileName, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); } // closing also drops the lock
    } closer{fd};

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        RaiseFileError(QStringLiteral("Soubor je používán jiným programem:"), fileName, errno);
    if (append ? ::lseek(fd, 0, SEEK_END) < 0 : ::ftruncate(fd, 0) != 0)
        RaiseFileError(QStringLiteral("Nelze zapsat soubor"), fileName, errno);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseFileError(QStringLiteral("Nelze zapsat soubor"), fileName, n < 0 ? errno : ENOSPC);
        data += n;
        left -= n;
    }
}

} // namespace

void SaveTextToFile(const QString& fileName, const QString& text)
{
    WriteLocked(fileName, text.toUtf8(), false);
}

void AppendLineToFile(const QString& fileName, const QString& text)
{
    WriteLocked(fileName, text.toUtf8() + "\r\n", true);
}
