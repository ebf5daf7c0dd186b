// NoHardLinkMount: mkfs.exfat, a loop device, mount.exfat-fuse; the reverse on the way out.
#include "support/NoHardLinkMount.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/mount.h>
#include <unistd.h>

namespace {
// Each outside tool goes through Run(), which counts as success only a normal exit with code 0
// within the wait. Mount() records the loop device and then the mount point as soon as each one
// exists, and the destructor undoes just what was recorded, the mount before the device under it,
// so a Mount() that stops halfway is still taken down.
bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(60000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

NoHardLinkMount::~NoHardLinkMount()
{
    // MNT_DETACH takes the mount out of the tree even while a file on it is open, where a plain
    // unmount would fail as busy.
    if (!m_mountPoint.isEmpty())
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    if (!m_loopDevice.isEmpty())
        Run(QStringLiteral("losetup"), {"-d", m_loopDevice});
}

bool NoHardLinkMount::Mount(const QString& image, const QString& mountPoint, int megabytes)
{
    if (::geteuid() != 0 || !QDir().mkpath(mountPoint))
        return false;
    QFile file(image);
    // 64 << 20 is 67108864 bytes; widening to qint64 first matters, as an int would overflow from
    // 2048 megabytes on.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20))
        return false;
    file.close();
    QByteArray device;
    if (!Run(QStringLiteral("mkfs.exfat"), {image}) || !Run(QStringLiteral("losetup"), {"-f", "--show", image}, &device))
        return false;
    m_loopDevice = QString::fromLocal8Bit(device).trimmed();
    if (!Run(QStringLiteral("mount.exfat-fuse"), {m_loopDevice, mountPoint}))
        return false;
    m_mountPoint = mountPoint;
    // What the rows rely on: a hard link there fails.
    const QByteArray probe = QFile::encodeName(mountPoint + QStringLiteral("/.probe"));
    const QByteArray link = QFile::encodeName(mountPoint + QStringLiteral("/.probe-link"));
    QFile(QString::fromLocal8Bit(probe)).open(QIODevice::WriteOnly);
    const bool linked = ::link(probe.constData(), link.constData()) == 0;
    ::unlink(link.constData());
    ::unlink(probe.constData());
    return !linked;
}
