// The temporary files of an archive being written, and the clean-up of killed writes.
#pragma once

#include <QString>
#include <functional>

// An archive `name` is written beside its final place as `.name.RRRRRRRR.part` (libzip
// first writes `.name.RRRRRRRR.part.XXXXXX` and renames it), while its writer holds an
// advisory lock on `.name.RRRRRRRR.lock`. A killed writer leaves these behind; its lock
// dies with it, which is how a clean-up tells its leftovers from a write in progress.
class TempArchiveLock {
public:
    TempArchiveLock() = default;
    TempArchiveLock(const TempArchiveLock&) = delete;
    TempArchiveLock& operator=(const TempArchiveLock&) = delete;
    // Removes the lock file and lets the lock go.
    ~TempArchiveLock();

    // Creates and locks a fresh lock for an archive to be named `archive`. False with
    // `error` set when the folder does not take it.
    bool Acquire(const QString& archive, QString& error);
    // The temporary name to write the archive under.
    const QString& PartPath() const { return m_part; }

private:
    int m_fd = -1;
    QString m_lock;
    QString m_part;
};

// Removes from `folder` the temporary files of archives whose final name `ours` accepts,
// except those whose writer still holds its lock. Only the exact temporary forms count
// (".<name>.<8 hex digits>" + ".lock", ".part" or libzip's ".part.<6 letters or
// digits>"), so nobody else's file that merely looks alike goes. Returns how many files
// went; a file that cannot be removed is left for a later run.
int RemoveStaleTempArchives(const QString& folder, const std::function<bool(const QString& archiveName)>& ours);
