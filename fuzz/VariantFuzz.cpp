// Fuzz target: Variant's conversions of texts, and of day numbers to dates and back,
// under a Czech, an English and the C locale.
// Input: the text; its first eight bytes, when there are eight, are also a day number.
#include "FuzzTargets.h"

#include "platform/Exception.h"
#include "platform/Variant.h"

#include <QLocale>

#include <cmath>
#include <cstring>

int FuzzVariantText(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    double days = 0;
    const bool haveDays = size >= sizeof days;
    if (haveDays)
        std::memcpy(&days, data, sizeof days);

    for (const QLocale& locale : {QLocale(QLocale::Czech, QLocale::Czechia), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale::c()}) {
        QLocale::setDefault(locale);
        const Variant v(text);
        try {
            v.ToInt();
        } catch (const Exception&) {
        }
        try {
            v.ToDouble();
        } catch (const Exception&) {
        }
        try {
            v.ToBool();
        } catch (const Exception&) {
        }
        try {
            v.ToDate();
        } catch (const Exception&) {
        }
        int asInt = 0;
        Variant::TextToInt(text, asInt);

        if (!haveDays)
            continue;
        const Variant date = Variant::FromDate(days);
        const QString shown = date.ToText();
        try {
            date.ToInt();
        } catch (const Exception&) {
        }
        QDate day;
        QTime time;
        if (!Variant::DaysToDateTime(days, day, time)) {
            FuzzCheck(std::isnan(days) || std::fabs(days) > 693593, "a day in the calendar was refused");
            continue;
        }
        // The text of a date reads back as the same day, to the second.
        double back = 0;
        FuzzCheck(Variant::TextToDate(shown, back), "a date's own text does not read back");
        QDate dayBack;
        QTime timeBack;
        FuzzCheck(Variant::DaysToDateTime(back, dayBack, timeBack), "a date read back is out of range");
        FuzzCheck(dayBack == day, "a date's text reads back as another day");
        FuzzCheck(std::abs(timeBack.msecsSinceStartOfDay() - time.msecsSinceStartOfDay()) < 1000,
                  "a date's text reads back at another time");
    }
    QLocale::setDefault(QLocale::c());
    return 0;
}
