// Retention: which old archives of one backup go once a new one has been verified.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// True when `fileName` is an archive this program writes for the file-name prefix
// `prefix`: prefix + "_" + a real YYMMDDHHNNSS time + ".zip", or the same with "_2",
// "_3" ... before ".zip" for runs within one second. Look-alikes are not:
// "shop_old.zip", "shop_2612.zip", "shop_261215030000.zip.bad", another prefix.
bool IsArchiveOf(const QString& fileName, const QString& prefix);

// The time stamp of `fileName` when it has the form of an archive of some prefix (as
// IsArchiveOf accepts it), the last such stamp if several could be meant: the writer's
// local wall clock, to the second, held as UTC so that no zone shifts it. Invalid for
// any other name ("latest.zip", "shop_261215030000.zip.bad").
QDateTime ArchiveNameTime(const QString& fileName);

// From the file names of one folder, the archives of `prefix` to delete so that the
// `keep` newest remain, oldest first. `newest` (the archive just written) always stays
// and counts as one of them; only archives older than it may go, so an archive that
// another run wrote after it (or after a clock was set back) is that run's to prune.
// Without `newest`, the oldest beyond `keep` go. keep <= 0 deletes nothing.
QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, int keep, const QString& newest);

// The archives of `prefix` among `fileNames`, oldest first (look-alikes left out).
QStringList ArchivesOldestFirst(const QStringList& fileNames, const QString& prefix);

// The folder and file-name prefix that `backpth` + `nazev` name (a `backpth` without a
// final "/" is glued to `nazev`, as the archive name is).
struct ArchiveSeries {
    QString folder;  // absolute, ending in "/"
    QString prefix;
};
ArchiveSeries SeriesOf(const QString& backpthAndNazev);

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
