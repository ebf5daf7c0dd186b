// InstanceLock: one run of an installation at a time.
#pragma once

#include "util/FileHelpers.h"

#include <QString>

// The installation's lock file (".Te.lock" in the instance folder, beside the work
// folder it guards), held exclusively with flock() for as long as the object lives, so
// that a second run of the same installation never shares the work folder with the
// first. Only a lock that another process holds means "busy"; a lock file that cannot
// be opened or locked at all is a failure with its own cause, and a path that another
// user could change (TrustedPath) is never opened. SeriesLock is its twin for the runs
// of different installations that write one archive series.
//
//     InstanceLock lock(instanceDir + ".Te.lock");
//     if (lock.Busy()) return busy;                // another run holds it
//     if (!lock.Locked()) fail(lock.Error());
class InstanceLock {
public:
    explicit InstanceLock(const QString& path);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool Locked() const { return m_locked; }
    bool Busy() const { return m_busy; }
    // Why the lock could be neither taken nor found busy; empty otherwise.
    const QString& Error() const { return m_error; }

private:
    UniqueFd m_fd;
    bool m_locked = false;
    bool m_busy = false;
    QString m_error;
};
