// Variant conversions.
#include "platform/Variant.h"

#include "platform/Exception.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Converts variant values between integers, floating numbers, dates, booleans and text. The To...
// methods switch on the stored type and pass text to the static TextTo... parsers, which report
// failure by returning false; the methods then try another reading or raise through CastError.
// Dates are kept as a double, counted in days from the epoch below, and DaysToDateTime and
// DateTimeToDays translate between that number and the calendar. Text follows the default locale
// in both directions, so what DoubleToText and DateToText write depends on it.
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;
// Day numbers of 1 January 0001 and 31 December 9999, the range of dates.
constexpr double kFirstDay = -693593;
constexpr double kLastDay = 2958465;

QLocale NumberLocale()
{
    QLocale locale;
    // Leaves group separators out when writing and refuses them when reading.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString TimeFormat(const QLocale& locale)
{
    // The long time format with seconds, without the time zone Qt appends to it.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// The locale's short date format with a four-digit year: a two-digit year would read
// back in the wrong century.
QString DateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The test comes first because replacing "yy" inside "yyyy" would double it. "dd/MM/yy"
    // becomes "dd/MM/yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString DoubleToText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // General format: 15 significant digits, fixed notation for decimal exponents from
    // -5 to 14, scientific below and above (Qt's own 'g' switches at -5 already).
    QString text;
    // Fourteen decimals after the first digit make 15 significant digits. The exponent is read
    // from this rounded text, so a value that rounds up to the next power of ten is counted with
    // its new exponent.
    const QString scientific = QString::number(value, 'e', 14);
    const int exponent = scientific.mid(scientific.indexOf(QLatin1Char('e')) + 1).toInt();
    if (value != 0 && exponent >= -5 && exponent < 15) {
        // For 1234.5 the exponent is 3, which leaves 11 decimals: "1234.50000000000", cut to
        // "1234.5" below.
        text = NumberLocale().toString(value, 'f', 14 - exponent);
        const QString point = NumberLocale().decimalPoint();
        // Zeros are cut only behind a decimal point; 100000000000000 has no decimals and must keep
        // its zeros.
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(point))
                text.chop(point.size());
        }
    } else {
        text = NumberLocale().toString(value, 'g', 15);
    }
    // Exponents as "1E20" and "1,5E-5", without a plus sign or leading zeros.
    const qsizetype e = text.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        exponent.remove(QLatin1Char('+')).remove(QLatin1Char('-'));
        // Stops at one digit so that the exponent cannot become empty; "1e-07" ends as "1E-7".
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        text = text.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}

// The locale's decimal separator first, then the point; never a thousands separator,
// so "1,234" cannot mean 1234 in one locale and 1.234 in another.
bool TextToDouble(const QString& text, double& value)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    value = NumberLocale().toDouble(trimmed, &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        value = c.toDouble(trimmed, &ok);
    }
    return ok;
}

bool TextToBool(const QString& text, bool& value)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    int number = 0;
    // Besides the two words only integers count, hex included: "2" is true, "$0" is false, and
    // "0.5" is refused.
    if (Variant::TextToInt(t, number)) {
        value = number != 0;
        return true;
    }
    return false;
}

} // namespace

Variant Variant::Null()
{
    Variant v;
    v.m_type = Type::Null;
    return v;
}

Variant Variant::FromDate(double days)
{
    Variant v;
    v.m_type = Type::Date;
    v.m_double = days;
    return v;
}

QString Variant::TypeName() const
{
    switch (m_type) {
    case Type::Empty: return QStringLiteral("Empty");
    case Type::Null: return QStringLiteral("Null");
    case Type::Integer: return QStringLiteral("Integer");
    case Type::Double: return QStringLiteral("Double");
    case Type::Date: return QStringLiteral("Date");
    case Type::Boolean: return QStringLiteral("Boolean");
    case Type::Text: return QStringLiteral("String");
    }
    return {};
}

void Variant::CastError(const char* target) const
{
    throw Exception(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                        .arg(TypeName(), QString::fromLatin1(target)),
                    QStringLiteral("EVariantTypeCastError"));
}

int Variant::RoundHalfEven(double value)
{
    const double rounded = std::nearbyint(value); // the default rounding mode: ties to even
    // The range is tested after rounding, so 2147483647.4 still fits. The test is negated so that
    // NaN, which fails both comparisons, raises too instead of reaching the cast.
    if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max()))
        throw Exception(QStringLiteral("Invalid variant operation"), QStringLiteral("EVariantOverflowError"));
    return static_cast<int>(rounded);
}

// Reads a decimal or hex integer with an optional sign in front of the prefix: "-$10" gives -16.
// On failure `value` is left as it was, and callers rely on the result alone.
bool Variant::TextToInt(const QString& text, int& value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // A second sign, as in "--5" or "$-5", is refused here because the number parser below would
    // accept it.
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        return false;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok, base);
    // No sign is left in the text, so `n` is not negative and turning its sign cannot overflow.
    const qlonglong signedN = negative ? -n : n;
    // Unsigned hex may run up to FFFFFFFF, which becomes -1 below; decimal and signed hex must fit
    // the int range as they stand.
    if (!ok || signedN < std::numeric_limits<int>::min() ||
        signedN > (base == 16 && !negative ? qlonglong(std::numeric_limits<quint32>::max()) : std::numeric_limits<int>::max()))
        return false;
    value = static_cast<int>(static_cast<qint32>(signedN)); // hex up to FFFFFFFF wraps, as 32-bit hex does
    return true;
}

bool Variant::DaysToDateTime(double days, QDate& date, QTime& time)
{
    // The whole days count from 30 December 1899 (towards the past for negative
    // numbers) and the fraction, whatever its sign, is the time of that day: -1.25 is
    // 29 December 1899, 6:00.
    if (!(days > kFirstDay - 1 && days < kLastDay + 1))
        return false; // NaN, infinities and days outside years 1 to 9999
    const double whole = std::trunc(days);
    const qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    date = kEpoch.addDays(static_cast<qint64>(whole));
    // A fraction just under a full day can round to 86400000 ms, which is no time of day, so it is
    // capped at 23:59:59.999.
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::min(ms, kMsPerDay - 1)));
    return true;
}

double Variant::DateTimeToDays(const QDate& date, const QTime& time)
{
    const double whole = static_cast<double>(kEpoch.daysTo(date));
    const double fraction = time.isValid() ? time.msecsSinceStartOfDay() / double(kMsPerDay) : 0.0;
    // The time is added away from zero, the reverse of DaysToDateTime: 29 December 1899, 6:00 is
    // -1 - 0.25 = -1.25, where adding would give -0.75.
    return whole < 0 ? whole - fraction : whole + fraction;
}

QString Variant::DateToText(double days)
{
    QDate date;
    QTime time;
    if (!DaysToDateTime(days, date, time))
        return DoubleToText(days); // no date: the number itself, which reads back as such
    const QLocale locale;
    const QString dateText = locale.toString(date, DateFormat(locale));
    // A value at midnight is written as a date alone, which TextToDate reads back as midnight.
    if (time.msecsSinceStartOfDay() == 0)
        return dateText;
    return dateText + QLatin1Char(' ') + locale.toString(time, TimeFormat(locale));
}

bool Variant::TextToDate(const QString& text, double& days)
{
    const QLocale locale;
    const QString t = text.trimmed();
    const QString dateFormat = DateFormat(locale);
    // The formats are tried from the fullest down: date with the long time that DateToText writes,
    // date with the short time, date alone, and ISO last. The first one that fits the whole text
    // decides.
    QDateTime dt = locale.toDateTime(t, dateFormat + QLatin1Char(' ') + TimeFormat(locale));
    if (!dt.isValid())
        dt = locale.toDateTime(t, dateFormat + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat));
    if (!dt.isValid()) {
        const QDate d = locale.toDate(t, dateFormat);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        return false;
    days = DateTimeToDays(dt.date(), dt.time());
    return true;
}

QString Variant::ToText() const
{
    switch (m_type) {
    case Type::Empty:
    case Type::Null: return QString();
    case Type::Integer: return QString::number(m_int);
    case Type::Double: return DoubleToText(m_double);
    case Type::Date: return DateToText(m_double);
    case Type::Boolean: return m_bool ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Text: return m_text;
    }
    return {};
}

int Variant::ToInt() const
{
    switch (m_type) {
    case Type::Empty: return 0;
    // CastError throws, so this case does not run on into the next.
    case Type::Null: CastError("Integer");
    case Type::Integer: return m_int;
    case Type::Double:
    case Type::Date: return RoundHalfEven(m_double);
    // True counts as -1 in the numeric conversions, not as 1.
    case Type::Boolean: return m_bool ? -1 : 0;
    case Type::Text: {
        int i = 0;
        // Integers come first because only TextToInt knows the hex forms. Then "2.5" is read as a
        // number and rounds to 2, and "True" gives -1 at the end.
        if (TextToInt(m_text, i))
            return i;
        double d = 0;
        if (TextToDouble(m_text, d))
            return RoundHalfEven(d);
        bool b = false;
        if (TextToBool(m_text, b))
            return b ? -1 : 0;
        CastError("Integer");
    }
    }
    return 0;
}

bool Variant::ToBool() const
{
    switch (m_type) {
    case Type::Empty: return false;
    case Type::Null: CastError("Boolean");
    case Type::Integer: return m_int != 0;
    case Type::Double:
    case Type::Date: return m_double != 0;
    case Type::Boolean: return m_bool;
    case Type::Text: {
        bool b = false;
        if (TextToBool(m_text, b))
            return b;
        CastError("Boolean");
    }
    }
    return false;
}

double Variant::ToDouble() const
{
    switch (m_type) {
    case Type::Empty: return 0;
    case Type::Null: CastError("Double");
    case Type::Integer: return m_int;
    case Type::Double:
    case Type::Date: return m_double;
    case Type::Boolean: return m_bool ? -1 : 0;
    case Type::Text: {
        double d = 0;
        // Hex text is no floating number and falls through to TextToBool, which gives -1 for any
        // hex integer but zero.
        if (TextToDouble(m_text, d))
            return d;
        bool b = false;
        if (TextToBool(m_text, b))
            return b ? -1 : 0;
        CastError("Double");
    }
    }
    return 0;
}

double Variant::ToDate() const
{
    if (m_type == Type::Text) {
        double days = 0;
        // Text that is no date may still be a plain day count, such as the number DateToText
        // writes for days outside the calendar range.
        if (TextToDate(m_text, days) || TextToDouble(m_text, days))
            return days;
        CastError("Date");
    }
    if (m_type == Type::Null)
        CastError("Date");
    return ToDouble();
}

bool Variant::operator==(const Variant& other) const
{
    if (m_type == Type::Empty || m_type == Type::Null || other.m_type == Type::Empty || other.m_type == Type::Null)
        return m_type == other.m_type;
    // Two texts are compared as they are, letter case included, so "1" and "1.0" differ although
    // each equals the integer 1.
    if (m_type == Type::Text && other.m_type == Type::Text)
        return m_text == other.m_text;
    if (m_type == Type::Boolean && other.m_type == Type::Boolean)
        return m_bool == other.m_bool;
    try {
        // Mixed types meet as numbers: the text "10" equals the integer 10, and true equals -1 but
        // not 1.
        return ToDouble() == other.ToDouble();
    } catch (const Exception&) {
        return false; // a text that holds no number differs from every number
    }
}
