// Retention: the archives of a series, ordered by their time, and the pruning.
#include "series/Retention.h"
#include "util/FileHelpers.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

bool Older(const Member& a, const Member& b)
{
    return a.name.time != b.name.time ? a.name.time < b.name.time : a.name.clash < b.name.clash;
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

QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, int keep, const QString& newest)
{
    if (keep <= 0)
        return {};
    const auto older = Older;
    Member own;
    const bool bounded = Parse(newest, prefix, own);
    QList<Member> archives;
    for (const QString& fileName : fileNames) {
        Member name;
        if (fileName != newest && Parse(fileName, prefix, name))
            archives << name;
    }
    if (bounded)
        archives << own; // it counts, listed or not: it is being kept
    std::sort(archives.begin(), archives.end(), older);
    QStringList doomed;
    for (qsizetype i = 0; i < archives.size() - keep; ++i)
        if (!bounded || older(archives[i], own))
            doomed << archives[i].fileName;
    return doomed;
}

PruneOutcome PruneArchives(const ArchiveSeries& series, int keep, const QString& newestArchive)
{
    PruneOutcome outcome;
    if (keep <= 0)
        return outcome;
    QDir folder(series.folder);
    if (!folder.exists() || !folder.isReadable()) {
        outcome.failures << QStringLiteral("Složku záloh %1 nelze projít.").arg(series.folder);
        return outcome;
    }
    // Regular files only: a link or folder of a matching name is nobody's archive here.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : ArchivesToDelete(names, series.prefix, keep, QFileInfo(newestArchive).fileName())) {
        const QString path = series.folder + name;
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            outcome.deleted << path;
        else if (errno != ENOENT)
            outcome.failures << QStringLiteral("Starou zálohu %1 nelze smazat: %2").arg(path, ErrnoText(errno));
    }
    return outcome;
}
