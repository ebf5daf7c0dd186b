// A real file system without hard links, for the rows that need one.
#pragma once

#include <QString>

// Mounts a fresh exfat image through FUSE (exfat-fuse): no hard links there, no
// O_TMPFILE and no renameat2() flags, as on many FUSE and network file systems.
// Needs root, a loop device and the packages exfat-fuse and exfatprogs; Mount() says
// false without them and the caller skips. Unmounted when it goes.
//
//     NoHardLinkMount mount;
//     if (!mount.Mount(Path("exfat.img"), Path("exfat"))) GTEST_SKIP() << "...";
class NoHardLinkMount {
public:
    NoHardLinkMount() = default;
    ~NoHardLinkMount();
    NoHardLinkMount(const NoHardLinkMount&) = delete;
    NoHardLinkMount& operator=(const NoHardLinkMount&) = delete;

    // A sparse image of `megabytes` at `image`, mounted at `mountPoint` (created).
    bool Mount(const QString& image, const QString& mountPoint, int megabytes = 64);

private:
    QString m_mountPoint;
    QString m_loopDevice;
};
