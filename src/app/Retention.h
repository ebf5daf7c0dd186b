// Retention: which old archives of one backup go once a new one has been verified.
#pragma once

#include <QString>
#include <QStringList>

// True when `fileName` is an archive this program writes for the file-name prefix
// `prefix`: prefix + "_" + a real YYMMDDHHNNSS time + ".zip", or the same with "_2",
// "_3" ... before ".zip" for runs within one second. Look-alikes are not:
// "shop_old.zip", "shop_2612.zip", "shop_261215030000.zip.bad", another prefix.
bool IsArchiveOf(const QString& fileName, const QString& prefix);

// From the file names of one folder, the archives of `prefix` to delete so that `keep`
// remain, oldest first. `newest` (the archive just written) always stays and counts as
// one of them, whatever time its name holds. keep <= 0 deletes nothing.
QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, int keep, const QString& newest);

// The folder and file-name prefix that `backpth` + `nazev` name (a `backpth` without a
// final "/" is glued to `nazev`, as the archive name is).
struct ArchiveSeries {
    QString folder;  // absolute, ending in "/"
    QString prefix;
};
ArchiveSeries SeriesOf(const QString& backpthAndNazev);

// Deletes the archives ArchivesToDelete picks among the regular files of the series'
// folder; returns the paths deleted. Raises Exception when the folder cannot be listed
// or a file cannot be deleted (those deleted before it are in `deleted`).
QStringList PruneArchives(const ArchiveSeries& series, int keep, const QString& newestArchive, QStringList& deleted);
