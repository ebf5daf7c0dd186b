// SeriesLock: what keeps runs that share a backup folder and a prefix out of each
// other's way while they check and prune their archives.
#pragma once

#include "series/ArchiveName.h"

#include <QString>
#include <QStringList>

// The lock of one archive series: a file beside its archives, ".<prefix>_series.lock"
// (mode 0600, never removed: removing a lock file lets two runs lock two files). A run
// holds it shared from before its archive gets its final name until that archive has
// passed its check, so no pruning of another run (another installation writing the same
// folder, say) deletes an archive still being checked; pruning holds it exclusively.
//
// The file also lists archives that failed their check but could be neither set aside
// nor removed: while one of them still carries its real name, no run prunes, since
// pruning would count it as a good archive and delete a good one in its place.
//
//     SeriesLock lock(SeriesOf(backpth + nazev));
//     if (!lock.Share(error)) ...          // waits for a pruning in progress
//     ... check the archive ...
//     if (!lock.Exclusive(error)) ...      // waits for other runs' checks
//     if (lock.Damaged() ...) ... else prune
class SeriesLock {
public:
    explicit SeriesLock(const ArchiveSeries& series);
    ~SeriesLock();
    SeriesLock(const SeriesLock&) = delete;
    SeriesLock& operator=(const SeriesLock&) = delete;

    // Wait for the lock in the given mode; a stop request ends the wait (false, `error`
    // set). Changing mode lets the lock go for a moment.
    bool Share(QString& error);
    bool Exclusive(QString& error);
    // Exclusive, but gives up after `limitMs` (false, `error` says another run of the
    // series still holds it): a pruning need not wait out another run's whole dump.
    bool ExclusiveWithin(qint64 limitMs, QString& error);

    // The damaged archives that block pruning, one entry each (the caller's format);
    // with Exclusive() held.
    QStringList Damaged() const;
    // Replaces that list; with Exclusive() held.
    bool SetDamaged(const QStringList& names, QString& error);

    QString Path() const { return m_path; }

private:
    bool Take(int operation, QString& error, qint64 limitMs = -1);

    QString m_path;
    int m_fd = -1;
    int m_openErrno = 0;
};
