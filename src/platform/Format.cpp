// Format: a small interpreter of "%[index:][-][width][.prec]type" directives.
//
// Each directive is parsed left to right; the index, when given, also moves the
// implicit argument cursor, so "%1:s %s" prints arguments 1 and 2. Widths pad with
// spaces on the left (on the right with "-"); a precision cuts texts and sets the
// digits of numbers. Numbers take the default locale's decimal separator.
#include "platform/Format.h"

#include "platform/Exception.h"

#include <QLocale>

namespace {

// Fills text patterns from a list of variants, with two separate helpers that quote a text and
// split a list. Format walks the pattern once, copying plain characters and turning each directive
// into a piece that is padded and appended. A broken directive, a missing argument or a wrong type
// ends in Invalid, which throws with the whole pattern in the message, so the caller gets no
// partial result.
[[noreturn]] void Invalid(const QString& pattern)
{
    throw Exception(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern),
                    QStringLiteral("EConvertError"));
}

// Moves the caller's position past the digits and returns 0 when there are none, which is how an
// absent width reads. The limit is tested after each digit, so n * 10 cannot overflow an int.
int ReadNumber(const QString& s, qsizetype& i)
{
    int n = 0;
    while (i < s.size() && s[i].isDigit()) {
        n = n * 10 + s[i].digitValue();
        if (n > 1'000'000)
            Invalid(s);
        ++i;
    }
    return n;
}

} // namespace

QString Format(const QString& pattern, const QList<Variant>& args)
{
    QString out;
    qsizetype i = 0;
    int next = 0;
    QLocale locale;
    // Without this, 1234.5 under "%f" could come out with a thousands separator; only "%n" is
    // meant to group, through its own locale below.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    while (i < pattern.size()) {
        const QChar c = pattern[i++];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i >= pattern.size())
            Invalid(pattern);
        if (pattern[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // [index ":"]
        int argIndex = next;
        // Leading digits may be an index or a width, and only a following colon tells. For "%5d"
        // the 5 is read, no colon is found, and the position goes back here so that the width is
        // read from the same digits.
        qsizetype mark = i;
        if (pattern[i].isDigit()) {
            const int n = ReadNumber(pattern, i);
            if (i < pattern.size() && pattern[i] == QLatin1Char(':')) {
                argIndex = n;
                ++i;
            } else {
                i = mark;
            }
        }
        const bool left = i < pattern.size() && pattern[i] == QLatin1Char('-');
        if (left)
            ++i;
        const int width = ReadNumber(pattern, i);
        int precision = -1;
        if (i < pattern.size() && pattern[i] == QLatin1Char('.')) {
            ++i;
            precision = ReadNumber(pattern, i);
        }
        if (i >= pattern.size())
            Invalid(pattern);
        const QChar type = pattern[i++].toLower();
        if (argIndex < 0 || argIndex >= args.size())
            Invalid(pattern);
        const Variant& arg = args[argIndex];
        next = argIndex + 1;

        QString piece;
        const bool isInt = arg.GetType() == Variant::Type::Integer;
        const bool isNumber = isInt || arg.GetType() == Variant::Type::Double;
        switch (type.unicode()) {
        case 's':
            piece = arg.ToText();
            if (precision >= 0)
                piece.truncate(precision);
            break;
        case 'd':
        case 'u':
        case 'x': {
            // A Double is refused here, not rounded, while the floating-point types below accept
            // an Integer as well.
            if (!isInt)
                Invalid(pattern);
            // "%u" and "%x" take the low 32 bits as unsigned, so -1 prints as 4294967295 and
            // FFFFFFFF.
            const qint64 v = type == QLatin1Char('u') ? qint64(quint32(arg.ToInt())) : arg.ToInt();
            piece = type == QLatin1Char('x') ? QString::number(quint32(arg.ToInt()), 16).toUpper() : QString::number(v);
            if (precision > 0) {
                // The sign is set aside so that the zeros go between it and the digits: -5 under
                // "%.3d" gives -005.
                const bool negative = piece.startsWith(QLatin1Char('-'));
                QString digits = negative ? piece.mid(1) : piece;
                digits = digits.rightJustified(precision, QLatin1Char('0'));
                piece = negative ? QLatin1Char('-') + digits : digits;
            }
            break;
        }
        case 'f':
        case 'e':
        case 'g':
        case 'n': {
            if (!isNumber)
                Invalid(pattern);
            const double v = arg.ToDouble();
            if (type == QLatin1Char('n')) {
                QLocale grouped;
                piece = grouped.toString(v, 'f', precision < 0 ? 2 : precision);
            } else if (type == QLatin1Char('g')) {
                piece = Variant(v).ToText();
            } else {
                piece = locale.toString(v, type.toLatin1(), precision < 0 ? (type == QLatin1Char('e') ? 15 : 2) : precision);
            }
            break;
        }
        default:
            Invalid(pattern);
        }
        // Width is a minimum, so a longer piece is never cut: 42 under "%5d" gets three spaces in
        // front, under "%-5d" three behind.
        if (piece.size() < width)
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
    }
    return out;
}

QString QuotedString(const QString& text, QChar quote)
{
    QString doubled = text;
    // Doubling the inner quotes lets a reader tell them from the closing one: a'b in single quotes
    // becomes 'a''b', and an empty text becomes just the two quotes.
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

// Blanks separate items just as commas do, unless they stand inside double quotes: a "b c",d gives
// a, b c and d. Empty or blank text gives an empty list.
QStringList ParseCommaText(const QString& text)
{
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= ' ')
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // Starting on a comma, this loop takes nothing and an empty item is added, so a,,b
            // gives three items.
            while (i < n && text[i].unicode() > ' ' && text[i] != QLatin1Char(','))
                item += text[i++];
        }
        items << item;
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            skipBlanks();
            // The outer loop ends here and would lose the item after the last comma: a, must give
            // a and an empty text.
            if (i >= n)
                items << QString(); // a trailing comma ends with an empty item
        }
    }
    return items;
}
