// ArchiveName: making, reading and numbering the names of a series' archives.
#include "series/ArchiveName.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Plain characters, not QStrings: another file's global may be built through these
// functions before the globals of this one would be.
constexpr char kSeparator[] = "_";
constexpr char kExtension[] = ".zip";
// The time stamp as it is written and as it is read back ("20" + YY for the year).
constexpr char kStampFormat[] = "yyMMddHHmmss";
constexpr char kStandIn[] = "RRMMDDHHNNSS";
// The parts of a name after its prefix, as regular expressions: the stamp, then a clash
// number from 2 up to kLastClash without a leading zero.
constexpr char kStampExpression[] = "\\d{12}";
constexpr char kClashExpression[] = "[2-9]|[1-9]\\d{1,3}";

QString Escaped(const char* text)
{
    return QRegularExpression::escape(QString::fromLatin1(text));
}

// What follows the prefix: the stamp in capture 1, the clash number in capture 2.
const QRegularExpression& Suffix()
{
    static const QRegularExpression suffix(QStringLiteral("^%1(%2)(?:%1(%3))?%4$")
                                               .arg(Escaped(kSeparator), QLatin1String(kStampExpression),
                                                    QLatin1String(kClashExpression), Escaped(kExtension)));
    return suffix;
}

} // namespace

namespace ArchiveName {

QString Make(const QString& series, const QDateTime& time)
{
    return series + QLatin1String(kSeparator) + time.toString(QLatin1String(kStampFormat)) + QLatin1String(kExtension);
}

QString Sample(const QString& series)
{
    return series + Pattern();
}

QString Longest(const QString& series)
{
    return ClashName(Sample(series), kLastClash);
}

QString Pattern()
{
    return QLatin1String(kSeparator) + QLatin1String(kStandIn) + QLatin1String(kExtension);
}

std::optional<Parsed> Parse(const QString& fileName, const QString& prefix)
{
    if (!fileName.startsWith(prefix))
        return std::nullopt;
    const QRegularExpressionMatch m = Suffix().match(QStringView(fileName).mid(prefix.size()));
    if (!m.hasMatch())
        return std::nullopt;
    // A real time only: "20" + YY, as the archive name was made from the local time.
    const QString digits = QStringLiteral("20") + m.captured(1);
    if (!QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmss")).isValid())
        return std::nullopt;
    const QDateTime time(QDate::fromString(digits.left(8), QStringLiteral("yyyyMMdd")),
                         QTime::fromString(digits.mid(8), QStringLiteral("HHmmss")), Qt::UTC);
    return Parsed{time, m.capturedLength(2) > 0 ? m.captured(2).toInt() : 1};
}

QString ClashName(const QString& fileName, int n)
{
    if (n < 2 || n > kLastClash)
        return QString();
    const QString number = QLatin1String(kSeparator) + QString::number(n);
    const QLatin1String extension(kExtension);
    if (fileName.endsWith(extension, Qt::CaseInsensitive))
        return fileName.left(fileName.size() - extension.size()) + number + fileName.right(extension.size());
    return fileName + number;
}

QString RegExp(const QString& prefix, int clash)
{
    const QString number = clash == 0 ? QStringLiteral("(?:%1(?:%2))?").arg(Escaped(kSeparator), QLatin1String(kClashExpression))
                           : clash == 1 ? QString()
                                        : Escaped(kSeparator) + QString::number(clash);
    return QRegularExpression::escape(prefix) + Escaped(kSeparator) + QLatin1String(kStampExpression) + number + Escaped(kExtension);
}

} // namespace ArchiveName

bool IsArchiveOf(const QString& fileName, const QString& prefix)
{
    return ArchiveName::Parse(fileName, prefix).has_value();
}

QDateTime ArchiveNameTime(const QString& fileName)
{
    // Each "_" may end the prefix; the last one that leaves an archive's suffix does.
    // (lastIndexOf from -1 would start again at the end: the first "_" ends the search.)
    const QLatin1String separator(kSeparator);
    for (qsizetype at = fileName.lastIndexOf(separator); at >= 0; at = at == 0 ? -1 : fileName.lastIndexOf(separator, at - 1))
        if (const auto name = ArchiveName::Parse(fileName, fileName.left(at)))
            return name->time;
    return QDateTime();
}

ArchiveSeries SeriesOf(const QString& backpthAndNazev)
{
    // The name a run would give, minus its time part: folder and prefix as the job glues them.
    const QFileInfo sample(ArchiveName::Sample(backpthAndNazev));
    QString prefix = sample.fileName();
    prefix.chop(ArchiveName::Pattern().size());
    return {sample.absolutePath() + QLatin1Char('/'), prefix};
}
