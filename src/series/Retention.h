// Retention: which old archives of one backup go once a new one has been verified.
#pragma once

#include "series/ArchiveName.h"

#include <QString>
#include <QStringList>

// What a series keeps, each rule counted on its own: the `last` newest archives, and,
// for each calendar day, ISO week, month and year, the newest archive of the `daily`
// (`weekly`, `monthly`, `yearly`) newest of them that hold one. The day of an archive is
// the local date its name carries, never its file's time. An archive kept by any rule
// stays; a rule of 0 keeps nothing, and with every rule 0 nothing is deleted at all.
//
//     keep_daily=7, keep_weekly=4: a week of nights, and the last night of 4 weeks
struct KeepRules {
    int last = 0;
    int daily = 0;
    int weekly = 0;
    int monthly = 0;
    int yearly = 0;

    // False when no rule is set: the series keeps every archive.
    bool Any() const { return last > 0 || daily > 0 || weekly > 0 || monthly > 0 || yearly > 0; }
    // True when a calendar rule is set (not only `last`).
    bool ByCalendar() const { return daily > 0 || weekly > 0 || monthly > 0 || yearly > 0; }
    // The most archives the rules may keep (fewer when one archive is kept by several).
    int Most() const { return last + daily + weekly + monthly + yearly; }
};

// The rules as the settings write them, each read as keep is (ParseKeepCount); false,
// with `rules` unchanged, when one of them is no such count.
bool ParseKeepRules(const QString& last, const QString& daily, const QString& weekly, const QString& monthly,
                    const QString& yearly, KeepRules& rules);

// From the file names of one folder, the archives of `prefix` to delete so that what
// `rules` keep remains, oldest first. `newest` (the archive just written) always stays
// and counts as one of them; only archives older than it may go, so an archive that
// another run wrote after it (or after a clock was set back) is that run's to prune.
// Without `newest`, only the rules decide. `newest` need not be among `fileNames`: the
// name a run starting now would write tells what that run would delete.
QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, const KeepRules& rules, const QString& newest);
// The same with `keep` newest archives alone. keep <= 0 deletes nothing.
inline QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, int keep, const QString& newest)
{
    return ArchivesToDelete(fileNames, prefix, KeepRules{.last = keep}, newest);
}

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
PruneOutcome PruneArchives(const ArchiveSeries& series, const KeepRules& rules, const QString& newestArchive);
inline PruneOutcome PruneArchives(const ArchiveSeries& series, int keep, const QString& newestArchive)
{
    return PruneArchives(series, KeepRules{.last = keep}, newestArchive);
}

// The regular files of the series' folder that ArchivesToDelete may look at (a link or
// folder of a matching name is nobody's archive here); false when it cannot be listed.
bool SeriesFolderFiles(const ArchiveSeries& series, QStringList& names);
