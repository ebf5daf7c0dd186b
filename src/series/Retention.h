// Retention: which old archives of one backup go once a new one has been verified.
#pragma once

#include "series/ArchiveName.h"

#include <QString>
#include <QStringList>

// From the file names of one folder, the archives of `prefix` to delete so that the
// `keep` newest remain, oldest first. `newest` (the archive just written) always stays
// and counts as one of them; only archives older than it may go, so an archive that
// another run wrote after it (or after a clock was set back) is that run's to prune.
// Without `newest`, the oldest beyond `keep` go. keep <= 0 deletes nothing.
QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, int keep, const QString& newest);

// The archives of `prefix` among `fileNames`, oldest first (look-alikes left out).
QStringList ArchivesOldestFirst(const QStringList& fileNames, const QString& prefix);

// What a pruning did: the paths it deleted, and one line for each archive it could not
// delete (or for a folder it could not list). An archive that is already gone counts as
// deleted by someone else and is in neither list. A failure never stops the others.
struct PruneOutcome {
    QStringList deleted;
    QStringList failures;
};

// Deletes the archives ArchivesToDelete picks among the regular files of the series'
// folder. The caller holds the series' lock (SeriesLock) exclusively.
PruneOutcome PruneArchives(const ArchiveSeries& series, int keep, const QString& newestArchive);
