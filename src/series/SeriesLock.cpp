// SeriesLock: an flock() on a file beside the archives, taken with a stop request in view.
#include "series/SeriesLock.h"

#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How often a wait for the lock looks again (flock() itself cannot wait on a stop).
constexpr int kRetryMs = 50;

} // namespace

SeriesLock::SeriesLock(const ArchiveSeries& series) : m_path(series.folder + QLatin1Char('.') + series.prefix + QStringLiteral("_series.lock"))
{
    // A failed open is kept for Take and SetDamaged to report. The file is not truncated, as it
    // may hold the damaged list; O_CLOEXEC keeps an executed program from inheriting the
    // descriptor and with it the lock.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        m_openErrno = errno;
}

SeriesLock::~SeriesLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SeriesLock::Share(QString& error)
{
    return Take(LOCK_SH, error);
}

bool SeriesLock::Exclusive(QString& error)
{
    return Take(LOCK_EX, error);
}

bool SeriesLock::ExclusiveWithin(qint64 limitMs, QString& error)
{
    return Take(LOCK_EX, error, limitMs);
}

bool SeriesLock::Take(int operation, QString& error, qint64 limitMs)
{
    QElapsedTimer waited;
    waited.start();
    if (m_fd < 0) {
        error = QStringLiteral("Zámek záloh %1 nelze otevřít: %2").arg(m_path, ErrnoText(m_openErrno));
        return false;
    }
    for (;;) {
        // Checked before the first attempt, so after a stop request not even a free lock is taken.
        if (TerminateRequested()) {
            error = QStringLiteral("Záloha byla přerušena.");
            return false;
        }
        // A failed change of mode can lose the lock held before, so after false the caller must
        // not count on holding either.
        if (::flock(m_fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = QStringLiteral("Zámek záloh %1 nelze zamknout: %2").arg(m_path, ErrnoText(errno));
            return false;
        }
        // Tested after an attempt, so a limit of 0 still tries once; the default of -1 waits
        // without limit.
        if (limitMs >= 0 && waited.elapsed() >= limitMs) {
            error = QStringLiteral("jiná záloha téže řady (%1) ještě běží; smaže je příští běh.").arg(m_path);
            return false;
        }
        // A stop request ends this pause early; without a descriptor for it, the poll is a plain
        // 50 ms sleep.
        pollfd stop{TerminateRequestFd(), POLLIN, 0};
        ::poll(&stop, stop.fd >= 0 ? 1 : 0, kRetryMs);
    }
}

QStringList SeriesLock::Damaged() const
{
    if (m_fd < 0)
        return {};
    const QByteArray text = ReadWholeFile(m_fd);
    QStringList names;
    // The newline after the last name leaves an empty piece, which is no entry.
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            names << QFile::decodeName(line);
    return names;
}

bool SeriesLock::SetDamaged(const QStringList& names, QString& error)
{
    QByteArray text;
    for (const QString& name : names)
        text += QFile::encodeName(name) + '\n';
    // ftruncate does not move the file offset, so without the seek the text could start behind a
    // gap of zero bytes. The chain ends at the first failure, whose errno is reported below.
    const bool ok = m_fd >= 0 && ::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0 && WriteAll(m_fd, text) &&
                    ::fsync(m_fd) == 0;
    if (!ok)
        error = QStringLiteral("Do zámku záloh %1 nelze zapsat: %2").arg(m_path, ErrnoText(m_fd < 0 ? m_openErrno : errno));
    return ok;
}
