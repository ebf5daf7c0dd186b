// InstanceLock: the installation's flock() lock, opened in the folder as it was checked.
#include "backup/InstanceLock.h"

#include "util/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

InstanceLock::InstanceLock(const QString& path)
{
    // In the instance folder as it was checked, never through a link.
    TrustedPath where;
    if (!where.Walk(path, TrustedPath::Kind::File)) {
        m_error = where.Errno() != 0 ? QStringLiteral("Nelze otevřít zámek záloh %1: %2").arg(path, ErrnoText(where.Errno()))
                                     : QStringLiteral("Zámek záloh nelze použít: %1.").arg(where.Problem());
        return;
    }
    m_fd = where.Open(O_RDWR | O_CREAT, 0600);
    if (!m_fd) {
        m_error = QStringLiteral("Nelze otevřít zámek záloh %1: %2").arg(path, ErrnoText(errno));
        return;
    }
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)
        m_locked = true;
    else if (errno == EWOULDBLOCK)
        m_busy = true;
    else
        m_error = QStringLiteral("Nelze zamknout zámek záloh %1: %2").arg(path, ErrnoText(errno));
}
