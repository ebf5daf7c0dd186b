// Retention: archive names of a series, ordered by their time, and the pruning.
#include "series/Retention.h"


#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

struct ArchiveName {
    QString fileName;
    QString stamp; // YYMMDDHHNNSS: sorts by time within one century
    int sequence;  // 1 for the plain name, then 2, 3 ... for runs within the same second
};

// "_" YYMMDDHHNNSS, then an optional "_N" with N from 2 (no leading zero), then ".zip".
const QRegularExpression kSuffix(QStringLiteral("^_(\\d{12})(?:_([2-9]|[1-9]\\d{1,3}))?\\.zip$"));

bool Parse(const QString& fileName, const QString& prefix, ArchiveName& out)
{
    if (!fileName.startsWith(prefix))
        return false;
    const QRegularExpressionMatch m = kSuffix.match(QStringView(fileName).mid(prefix.size()));
    if (!m.hasMatch())
        return false;
    const QString stamp = m.captured(1);
    // A real time only: "20" + YY, as the archive name was made from the local time.
    if (!QDateTime::fromString(QStringLiteral("20") + stamp, QStringLiteral("yyyyMMddHHmmss")).isValid())
        return false;
    out = {fileName, stamp, m.capturedLength(2) > 0 ? m.captured(2).toInt() : 1};
    return true;
}

bool Older(const ArchiveName& a, const ArchiveName& b)
{
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.sequence < b.sequence;
}

} // namespace

QStringList ArchivesOldestFirst(const QStringList& fileNames, const QString& prefix)
{
    QList<ArchiveName> archives;
    for (const QString& fileName : fileNames) {
        ArchiveName name;
        if (Parse(fileName, prefix, name))
            archives << name;
    }
    std::sort(archives.begin(), archives.end(), Older);
    QStringList names;
    for (const ArchiveName& a : archives)
        names << a.fileName;
    return names;
}

bool IsArchiveOf(const QString& fileName, const QString& prefix)
{
    ArchiveName name;
    return Parse(fileName, prefix, name);
}

QDateTime ArchiveNameTime(const QString& fileName)
{
    // Each "_" may end the prefix; the last one that leaves an archive's suffix does.
    // (lastIndexOf from -1 would start again at the end: the first "_" ends the search.)
    for (qsizetype at = fileName.lastIndexOf(QLatin1Char('_')); at >= 0;
         at = at == 0 ? -1 : fileName.lastIndexOf(QLatin1Char('_'), at - 1)) {
        ArchiveName name;
        if (Parse(fileName, fileName.left(at), name)) {
            const QString digits = QStringLiteral("20") + name.stamp;
            return QDateTime(QDate::fromString(digits.left(8), QStringLiteral("yyyyMMdd")),
                             QTime::fromString(digits.mid(8), QStringLiteral("HHmmss")), Qt::UTC);
        }
    }
    return QDateTime();
}

QStringList ArchivesToDelete(const QStringList& fileNames, const QString& prefix, int keep, const QString& newest)
{
    if (keep <= 0)
        return {};
    const auto older = Older;
    ArchiveName own;
    const bool bounded = Parse(newest, prefix, own);
    QList<ArchiveName> archives;
    for (const QString& fileName : fileNames) {
        ArchiveName name;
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

ArchiveSeries SeriesOf(const QString& backpthAndNazev)
{
    // The name a run would give, minus its time part: folder and prefix as the job glues them.
    const QString suffix = QStringLiteral("_000000000000.zip");
    const QFileInfo sample(backpthAndNazev + suffix);
    QString prefix = sample.fileName();
    prefix.chop(suffix.size());
    return {sample.absolutePath() + QLatin1Char('/'), prefix};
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
            outcome.failures << QStringLiteral("Starou zálohu %1 nelze smazat: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return outcome;
}
