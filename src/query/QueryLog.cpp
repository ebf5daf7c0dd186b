// QueryLog: the log record template and its arguments.
#include "query/QueryLog.h"

#include "platform/Format.h"
#include "platform/Variant.h"

#include <QRegularExpression>

namespace {

// Builds a log record by filling a fixed template with the facts of one run. The date, the seconds
// and the SQL text are first turned into text by helpers, then passed to Format with the other
// facts.
const QString kCrLf = QStringLiteral("\r\n");

// The record template. Its length (323 characters) is part of the log format.
QString RecordTemplate()
{
    // The number in a directive is the argument's position in QueryLogRecord's list, not its place
    // in the text: %7 is the last argument but stands on the fifth line.
    const QStringList lines{
        QLatin1Char('#') + QString(58, QLatin1Char('+')),
        QStringLiteral("#Command : '%0:s'"),
        QStringLiteral("#Date / Time : %1:s"),
        QStringLiteral("#OpenTime : %2:s ms (%3:s s)"),
        QStringLiteral("#RECORDS  : %7:s"),
        QStringLiteral("#ERROR  : '%4:s'"),
        QLatin1Char('#') + QString(58, QLatin1Char('*')),
        QStringLiteral("#REM:%5:s"),
        QStringLiteral("#CommandText : "),
        QString(),
        QStringLiteral("%6:s"),
        QLatin1Char('#') + QString(58, QLatin1Char('-')),
    };
    return lines.join(kCrLf);
}

// The first character of `format` that is not part of a field: the separator the
// locale puts between the fields of its dates or times.
QChar FirstSeparator(const QString& format, QChar fallback)
{
    // Letters and spaces are skipped, so "d. M. yyyy" gives the dot; a pattern of letters and
    // spaces alone gives the fallback.
    for (QChar c : format)
        if (!c.isLetter() && !c.isSpace())
            return c;
    return fallback;
}

} // namespace

QString QueryLogDateTime(const QDateTime& when, const QLocale& locale)
{
    const QChar dateSeparator = FirstSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    const QChar timeSeparator = FirstSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    const QDate d = when.date();
    const QTime t = when.time();
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Day, month and year keep this order and their dots in every locale; only the separators
    // taken above vary.
    return two(d.day()) + QLatin1Char('.') + two(d.month()) + QLatin1Char('.') + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) +
           QLatin1Char(' ') + dateSeparator + QLatin1Char(' ') + two(t.hour()) + timeSeparator + two(t.minute()) + timeSeparator +
           two(t.second());
}

QString QueryLogSQLLines(const QString& sql)
{
    if (sql.isEmpty())
        return QString();
    // CR LF comes first in the pattern, so the pair counts as one line end and not two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = sql.split(lineEnd);
    // "a\n\nb\n" splits into "a", "", "b" and ""; only the last is dropped, so the blank line
    // inside the text stays.
    if (lines.last().isEmpty())
        lines.removeLast(); // a closing line end starts no further line
    QString text;
    for (const QString& line : lines)
        text += line + kCrLf;
    return text;
}

QString QueryLogRecord(const TQueryLogFacts& facts)
{
    const QLocale locale;
    // Dividing by 1000.0 keeps the fraction: 1500 ms gives 1.5, where an integer division would
    // give 1.
    const QString seconds = Variant(facts.ExecTime / 1000.0).ToText(); // general format
    return Format(RecordTemplate(), {
                                        Variant(facts.QueryName),
                                        Variant(QueryLogDateTime(facts.When, locale)),
                                        Variant(QString::number(facts.ExecTime)),
                                        Variant(seconds),
                                        Variant(facts.ErrMsg),
                                        Variant(facts.Remark),
                                        Variant(QueryLogSQLLines(facts.SQLText)),
                                        Variant(facts.Records),
                                    });
}
