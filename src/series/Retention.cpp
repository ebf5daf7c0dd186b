// Retention: the archives of a series, ordered by their time, and the pruning.
#include "series/Retention.h"
#include "util/FileHelpers.h"
#include "util/Numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

// An archive of the series with what its name says.
struct Member {
    QString fileName;
    ArchiveName::Parsed name;
};

bool Parse(const QString& fileName, const QString& prefix, Member& out)
{
    const std::optional<ArchiveName::Parsed> name = ArchiveName::Parse(fileName, prefix);
    if (!name)
        return false;
    out = {fileName, *name};
    return true;
}

// Orders by time, then by `clash`. It is both the sort order and the age limit in
// ArchivesToDelete; an archive is not older than itself.
bool Older(const Member& a, const Member& b)
{
    return a.name.time != b.name.time ? a.name.time < b.name.time : a.name.clash < b.name.clash;
}

// The bucket an archive's local date falls in, for each calendar rule: two archives
// share one exactly when they share the number.
qint64 DayOf(const QDate& d) { return qint64(d.year()) * 10000 + d.month() * 100 + d.day(); }
qint64 MonthOf(const QDate& d) { return qint64(d.year()) * 100 + d.month(); }
qint64 YearOf(const QDate& d) { return d.year(); }
qint64 IsoWeekOf(const QDate& d)
{
    int year = 0;
    // 30 December 2024 lies in week 1 of ISO year 2025 and gives 202501; with the calendar year it
    // would give 202401 and share a bucket with the first days of January 2024.
    const int week = d.weekNumber(&year); // the ISO year: 31 December may be in week 1
    return qint64(year) * 100 + week;
}

// Which of `archives` (oldest first) the rules keep: walking from the newest, each rule
// keeps the first archive of every bucket it has not seen yet, while its count lasts.
QList<bool> Kept(const QList<Member>& archives, const KeepRules& rules)
{
    struct Rule {
        int left;
        qint64 (*bucket)(const QDate&);
        // One remembered bucket is enough: the walk goes back in time, so archives of one bucket
        // follow each other. Unset, it differs from every number.
        std::optional<qint64> seen = std::nullopt;
    };
    Rule calendar[] = {{rules.daily, DayOf}, {rules.weekly, IsoWeekOf}, {rules.monthly, MonthOf}, {rules.yearly, YearOf}};
    QList<bool> kept(archives.size(), false);
    int last = rules.last;
    for (qsizetype i = archives.size() - 1; i >= 0; --i) {
        if (last > 0) {
            kept[i] = true;
            --last;
        }
        const QDate date = archives[i].name.time.date();
        // One archive can use up a count in several rules. With daily 2 and weekly 1, archives of
        // Monday 10:00, Monday 22:00 and Tuesday 22:00 lose only the first: Tuesday serves both
        // rules, Monday 22:00 the second day.
        for (Rule& rule : calendar) {
            const qint64 bucket = rule.bucket(date);
            if (rule.left > 0 && rule.seen != bucket) {
                kept[i] = true;
                rule.seen = bucket;
                --rule.left;
            }
        }
    }
    return kept;
}

} // namespace

QStringList ArchivesOldestFirst(const QStringList& fileNames, const QString& prefix)
{
    QList<Member> archives;
    for (const QString& fileName : fileNames) {
        Member member;
        if (Parse(fileName, prefix, member))
            archives << member;
    }
    std::sort(archives.begin(), archives.end(), Older);
    QStringList names;
    for (const Member& a : archives)
        names << a.fileName;
    return names;
}

bool ParseKeepRules(const QString& last, const QString& daily, const QString& weekly, const QString& monthly,
                    const QString& yearly, KeepRules& rules)
{
    // Read into a copy, so a bad fifth value cannot leave the first four changed in `rules`.
    KeepRules read;
    if (!ParseKeepCount(last, read.last) || !ParseKeepCount(daily, read.daily) || !ParseKeepCount(weekly, read.weekly) ||
        !ParseKeepCount(monthly, read.monthly) || !ParseKeepCount(yearly, read.yearly))
        return false;
    rules = read;
    return true;
}

QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, const KeepRules& rules, const QString& newest)
{
    // Without this, Kept would mark nothing and every archive older than `newest` would be listed
    // for deletion.
    if (!rules.Any())
        return {};
    Member own;
    const bool bounded = Parse(newest, prefix, own);
    QList<Member> archives;
    for (const QString& fileName : fileNames) {
        Member name;
        // `newest` is skipped here because it is added once below; counted twice, it would fill
        // both places of a `last` of 2.
        if (fileName != newest && Parse(fileName, prefix, name))
            archives << name;
    }
    if (bounded)
        archives << own; // it counts, listed or not: it is being kept
    std::sort(archives.begin(), archives.end(), Older);
    const QList<bool> kept = Kept(archives, rules);
    QStringList doomed;
    // Archives newer than `newest` use up counts too but are not deleted. With last 1 and archives
    // of 1:00, 2:00 (`newest`) and 3:00, the rule keeps 3:00, 2:00 stays as the limit itself, and
    // 1:00 goes.
    for (qsizetype i = 0; i < archives.size(); ++i)
        if (!kept[i] && (!bounded || Older(archives[i], own)))
            doomed << archives[i].fileName;
    return doomed;
}

bool SeriesFolderFiles(const ArchiveSeries& series, QStringList& names)
{
    QDir folder(series.folder);
    // An unreadable folder would give an empty list, just like a folder without archives, so it is
    // refused first.
    if (!folder.exists() || !folder.isReadable())
        return false;
    names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    return true;
}

PruneOutcome PruneArchives(const ArchiveSeries& series, const KeepRules& rules, const QString& newestArchive)
{
    PruneOutcome outcome;
    if (!rules.Any())
        return outcome;
    QStringList names;
    if (!SeriesFolderFiles(series, names)) {
        outcome.failures << QStringLiteral("Složku záloh %1 nelze projít.").arg(series.folder);
        return outcome;
    }
    // The names compared are bare, so the new archive's path is cut to its last part. Deletion
    // goes oldest first.
    for (const QString& name : ArchivesToDelete(names, series.prefix, rules, QFileInfo(newestArchive).fileName())) {
        // Joined without a separator: series.folder has to end in one.
        const QString path = series.folder + name;
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            outcome.deleted << path;
        else if (errno != ENOENT)
            outcome.failures << QStringLiteral("Starou zálohu %1 nelze smazat: %2").arg(path, ErrnoText(errno));
    }
    return outcome;
}
