// Variant: the tagged setting value (empty, null, integer, double, date, boolean, text).
#pragma once

#include <QDate>
#include <QMetaType>
#include <QTime>
#include <QString>
#include <variant>

// A setting's value with the conversions that settings rely on. Dates are days since
// 30 December 1899 as a double (the fraction is the time of day). Texts and dates are
// formatted and parsed by the default locale (QLocale(), the system locale unless the
// program or a test pins another one).
//
//     Variant v = 2.5;
//     v.ToInt();    // 2: rounding to nearest, ties to even
//     v.ToText();   // "2,5" under a Czech locale
//
// Conversions that cannot succeed raise Exception of class "EVariantTypeCastError".
class Variant {
public:
    enum class Type { Empty, Null, Integer, Double, Date, Boolean, Text };

    Variant() = default;
    Variant(int value) : m_type(Type::Integer), m_int(value) {}
    Variant(double value) : m_type(Type::Double), m_double(value) {}
    Variant(bool value) : m_type(Type::Boolean), m_bool(value) {}
    Variant(const QString& value) : m_type(Type::Text), m_text(value) {}
    Variant(const char* value) : m_type(Type::Text), m_text(QString::fromUtf8(value)) {}
    static Variant Null();
    static Variant FromDate(double days);

    Type GetType() const { return m_type; }
    bool IsEmpty() const { return m_type == Type::Empty; }
    bool IsNull() const { return m_type == Type::Null; }

    // Null and empty give the empty text; booleans "True"/"False"; doubles in the general
    // format (15 significant digits, the locale's decimal separator); dates as the
    // locale's date and time, a whole day as the date alone.
    QString ToText() const;
    int ToInt() const;          // doubles and dates round to nearest, ties to even
    bool ToBool() const;        // texts: "True"/"False" in any case, or an integer text
    double ToDouble() const;
    double ToDate() const;      // days since 1899-12-30

    // Variant comparison: texts compare exactly; a text and a number compare as numbers
    // when the text holds one; empty and null equal only themselves.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

    // Helpers shared with the INI file, the dataset layer and the settings engine.
    // The one conversion between day numbers and dates: whole days from 1899-12-30,
    // the fraction's size the time of that day (-1.25 is 1899-12-29 06:00). False for
    // NaN, infinities and days outside the years 1 to 9999.
    static bool DaysToDateTime(double days, QDate& date, QTime& time);
    static double DateTimeToDays(const QDate& date, const QTime& time);
    // The locale's date (and time, when there is one); a number that is no date gives
    // the number's own text.
    static QString DateToText(double days);
    static bool TextToDate(const QString& text, double& days);
    static bool TextToInt(const QString& text, int& value); // decimal, 0x or $ hex
    static int RoundHalfEven(double value);                  // raises when out of range

private:
    QString TypeName() const;
    [[noreturn]] void CastError(const char* target) const;

    Type m_type = Type::Empty;
    int m_int = 0;
    double m_double = 0;
    bool m_bool = false;
    QString m_text;
};

Q_DECLARE_METATYPE(Variant)
