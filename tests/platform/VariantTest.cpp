// Variant: text forms, conversions and comparison under a pinned Czech locale.
#include "platform/Variant.h"

#include "platform/Exception.h"
#include "support/TestPrinters.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Pins the default locale, which Variant follows for decimal commas and for dates such as
// 31.12.2023. The default is shared by the whole process, so TearDown sets it back to C for the
// tests that come after.
class VariantTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(VariantTest, TextForms)
{
    // Doubles show at most 15 significant digits and no trailing zeros, so 3.0 reads "3". A date
    // shows its time only when there is a fraction: 0.75 of a day is 18:00:00.
    const struct {
        const char* name;
        Variant value;
        QString text;
    } rows[] = {
        {"empty", Variant(), QString()},
        {"null", Variant::Null(), QString()},
        {"integer", Variant(-42), QStringLiteral("-42")},
        {"true", Variant(true), QStringLiteral("True")},
        {"false", Variant(false), QStringLiteral("False")},
        {"double", Variant(2.5), QStringLiteral("2,5")},
        {"double 15 digits", Variant(1.0 / 3), QStringLiteral("0,333333333333333")},
        {"big double", Variant(1e20), QStringLiteral("1E20")},
        {"small double", Variant(1.5e-7), QStringLiteral("1,5E-7")},
        {"whole double", Variant(3.0), QStringLiteral("3")},
        {"text", Variant("Žluťoučký"), QStringLiteral("Žluťoučký")},
        {"whole day", Variant::FromDate(45291), QStringLiteral("31.12.2023")},
        {"day and time", Variant::FromDate(45291.75), QStringLiteral("31.12.2023 18:00:00")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.value.ToText(), row.text) << row.name;
}

TEST_F(VariantTest, IntegerConversionRoundsHalfToEven)
{
    // A half goes to the even neighbour: 10.5 gives 10, 11.5 gives 12 and -2.5 gives -2. The text
    // "2,5" is first read as the number 2.5 and then rounded the same way to 2. True counts as -1,
    // and "$" or "0x" starts a hexadecimal text.
    const struct {
        Variant value;
        int expected;
    } rows[] = {
        {Variant(10.5), 10}, {Variant(11.5), 12}, {Variant(10.75), 11}, {Variant(-2.5), -2},
        {Variant::FromDate(10.5), 10}, {Variant("7"), 7}, {Variant("$1F"), 31}, {Variant("0x10"), 16},
        {Variant("2,5"), 2}, {Variant(true), -1}, {Variant(), 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.value.ToInt(), row.expected) << row.value.ToText().toStdString();
}

TEST_F(VariantTest, BooleanConversion)
{
    EXPECT_TRUE(Variant("TRUE").ToBool());
    EXPECT_TRUE(Variant("true").ToBool());
    EXPECT_FALSE(Variant("False").ToBool());
    // A text may also hold a number, which is false only for zero; "yes" is neither word nor
    // number and raises in the next test.
    EXPECT_TRUE(Variant("-1").ToBool());
    EXPECT_FALSE(Variant("0").ToBool());
    EXPECT_TRUE(Variant(2).ToBool());
    EXPECT_FALSE(Variant().ToBool());
}

TEST_F(VariantTest, ImpossibleConversionsRaise)
{
    // Null is not the same as an empty Variant: the empty one converts to 0 and false, while Null
    // raises just like a text that is no number.
    for (const Variant& v : {Variant("abc"), Variant::Null()}) {
        EXPECT_THROW(v.ToInt(), Exception) << v.ToText().toStdString();
        EXPECT_THROW(v.ToBool(), Exception);
        EXPECT_THROW(v.ToDouble(), Exception);
    }
    // The message has to name both the type held and the type wanted.
    try {
        Variant("yes").ToBool();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not convert variant of type (String) into type (Boolean)"));
    }
    // 1e12 lies far beyond the int range of about 2.1e9, so the conversion raises instead of
    // wrapping around.
    EXPECT_THROW(Variant(1e12).ToInt(), Exception);
}

TEST_F(VariantTest, DatesParseFromTheLocalesText)
{
    // Reads back the same forms ToText writes: 18 hours are 18/24 = 0.75 of a day.
    EXPECT_EQ(Variant("31.12.2023").ToDate(), 45291.0);
    EXPECT_EQ(Variant("31.12.2023 18:00:00").ToDate(), 45291.75);
    EXPECT_EQ(Variant::FromDate(-1).ToText(), QStringLiteral("29.12.1899"));
}

// Day numbers and dates, one conversion for every layer: the whole days count from
// 30.12.1899 and the fraction's size is the time of that day, also below zero.
TEST_F(VariantTest, DayNumbersAndDatesConvertBothWays)
{
    // The fractions are quarters and halves, which a double holds exactly, so the comparisons need
    // no tolerance. -2.5 is day -2, 28.12.1899, and half a day, noon. The last two rows are the
    // limits of the calendar, both still valid.
    const struct {
        const char* name;
        double days;
        QDate date;
        QTime time;
        QString text;
    } rows[] = {
        {"epoch", 0, {1899, 12, 30}, {0, 0}, QStringLiteral("30.12.1899")},
        {"evening of the epoch", 0.75, {1899, 12, 30}, {18, 0}, QStringLiteral("30.12.1899 18:00:00")},
        {"day before", -1, {1899, 12, 29}, {0, 0}, QStringLiteral("29.12.1899")},
        {"morning of the day before", -1.25, {1899, 12, 29}, {6, 0}, QStringLiteral("29.12.1899 6:00:00")},
        {"noon two days before", -2.5, {1899, 12, 28}, {12, 0}, QStringLiteral("28.12.1899 12:00:00")},
        {"modern", 45291.75, {2023, 12, 31}, {18, 0}, QStringLiteral("31.12.2023 18:00:00")},
        {"first day", -693593, {1, 1, 1}, {0, 0}, QStringLiteral("01.01.0001")},
        {"last day", 2958465, {9999, 12, 31}, {0, 0}, QStringLiteral("31.12.9999")},
    };
    // Takes each row the whole way round: number to date and time, back to the number, number to
    // text and text to number. The ASSERT stops the test when there is no date and time to
    // compare.
    for (const auto& row : rows) {
        QDate date;
        QTime time;
        ASSERT_TRUE(Variant::DaysToDateTime(row.days, date, time)) << row.name;
        EXPECT_EQ(date, row.date) << row.name;
        EXPECT_EQ(time, row.time) << row.name;
        EXPECT_EQ(Variant::DateTimeToDays(row.date, row.time), row.days) << row.name;
        EXPECT_EQ(Variant::FromDate(row.days).ToText(), row.text) << row.name;
        EXPECT_EQ(Variant(row.text).ToDate(), row.days) << row.name;
    }
    // Below zero the fraction is the time all the same: -0.75 is the epoch's evening.
    QDate date;
    QTime time;
    // Kept out of the table because it does not survive the way back: that evening converts to
    // 0.75.
    ASSERT_TRUE(Variant::DaysToDateTime(-0.75, date, time));
    EXPECT_EQ(date, QDate(1899, 12, 30));
    EXPECT_EQ(time, QTime(18, 0));
}

// A day number that is no date has a text all the same: the number's own, with no
// undefined cast on the way (UBSan watches this row in the fuzzing build).
TEST_F(VariantTest, DayNumbersOutsideTheCalendarKeepTheirNumber)
{
    // 2958466 is one day past the last valid day, and -693594.5 falls on the day before the first,
    // so both limits are tested from right outside. The int32 row fits an int and is still no
    // date.
    const struct {
        const char* name;
        double days;
        QString text;
    } rows[] = {
        {"not a number", std::nan(""), QStringLiteral("NAN")},
        {"infinity", HUGE_VAL, QStringLiteral("INF")},
        {"minus infinity", -HUGE_VAL, QStringLiteral("-INF")},
        {"huge", 1e300, QStringLiteral("1E300")},
        {"huge negative", -1e300, QStringLiteral("-1E300")},
        {"past year 9999", 2958466, QStringLiteral("2958466")},
        {"before year 1", -693594.5, QStringLiteral("-693594,5")},
        {"int32 range", 2147483647, QStringLiteral("2147483647")},
    };
    for (const auto& row : rows) {
        QDate date;
        QTime time;
        // DaysToDateTime reports such a number by returning false; the text forms then fall back
        // to the plain number in the locale's notation.
        EXPECT_FALSE(Variant::DaysToDateTime(row.days, date, time)) << row.name;
        EXPECT_EQ(Variant::DateToText(row.days), row.text) << row.name;
        EXPECT_EQ(Variant::FromDate(row.days).ToText(), row.text) << row.name;
    }
}

// Numbers in texts take the locale's decimal separator or a point, never a thousands
// separator, so no locale reads "1,234" as 1234.
TEST(VariantNumberTextTest, ThousandsSeparatorsAreNoNumbersInAnyLocale)
{
    // The same text changes meaning with the locale: "1,234" is 1.234 in Czech, where the comma is
    // the decimal separator, and no number in English, where it separates thousands. A blank group
    // is refused in the same way.
    const struct {
        const char* name;
        QLocale locale;
        const char* text;
        bool isNumber;
        // Used only when isNumber is true; the zeros in the other rows are never compared.
        double value;
    } rows[] = {
        {"en comma group", QLocale(QLocale::English, QLocale::UnitedStates), "1,234", false, 0},
        {"en point", QLocale(QLocale::English, QLocale::UnitedStates), "1.234", true, 1.234},
        {"en two groups", QLocale(QLocale::English, QLocale::UnitedStates), "1,234,567.5", false, 0},
        {"cs comma decimal", QLocale(QLocale::Czech, QLocale::Czechia), "1,234", true, 1.234},
        {"cs point", QLocale(QLocale::Czech, QLocale::Czechia), "1.5", true, 1.5},
        {"cs blank group", QLocale(QLocale::Czech, QLocale::Czechia), "1 234", false, 0},
        {"de point group", QLocale(QLocale::German, QLocale::Germany), "1.234,5", false, 0},
        {"de comma decimal", QLocale(QLocale::German, QLocale::Germany), "1,5", true, 1.5},
        {"c comma", QLocale::c(), "1,234", false, 0},
        {"c exponent", QLocale::c(), "1.5e3", true, 1500},
    };
    for (const auto& row : rows) {
        // Each row sets its own locale, which is why this test does without the fixture and resets
        // the default after the loop.
        QLocale::setDefault(row.locale);
        const Variant v{QString::fromUtf8(row.text)};
        if (row.isNumber) {
            EXPECT_EQ(v.ToDouble(), row.value) << row.name;
        } else {
            EXPECT_THROW(v.ToDouble(), Exception) << row.name;
            EXPECT_THROW(v.ToInt(), Exception) << row.name;
        }
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(VariantTest, Comparison)
{
    // A number and a text are equal when the text reads as that number. A text that does not, such
    // as "x", makes the two unequal and raises nothing.
    EXPECT_EQ(Variant(1), Variant("1"));
    EXPECT_EQ(Variant(1), Variant(1.0));
    EXPECT_NE(Variant("a"), Variant("A"));
    EXPECT_NE(Variant(1), Variant("x"));
    // Empty is not equal to 0 although it converts to 0. Null equals Null here, unlike NULL in
    // SQL, and differs from empty.
    EXPECT_NE(Variant(), Variant(0));
    EXPECT_NE(Variant::Null(), Variant());
    EXPECT_EQ(Variant::Null(), Variant::Null());
    // True equals -1, the same number ToInt gives for it, and a date equals its day number.
    EXPECT_EQ(Variant(true), Variant(-1));
    EXPECT_EQ(Variant::FromDate(10), Variant(10));
}

} // namespace

namespace {

// A double's text: 15 significant digits, fixed notation for decimal exponents from -5
// to 14, scientific notation outside, in the Czech locale the tests pin.
struct GeneralFormatRow {
    // Also ends the name of the test, so it may hold only letters, digits and underscores and must
    // be unique in the table.
    const char* name;
    double value;
    const char* text;
};

// Parameterised tests need a fixture of their own, so this one pins and restores the locale as
// VariantTest does.
class VariantGeneralFormat : public ::testing::TestWithParam<GeneralFormatRow> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(VariantGeneralFormat, ExponentDecidesTheNotation)
{
    EXPECT_EQ(Variant(GetParam().value).ToText(), QString::fromUtf8(GetParam().text));
}

// The rows stand on both sides of each limit: 0.00001 stays fixed and 0.000001 becomes 1E-6, while
// exponent 14 stays fixed and 1e15 becomes 1E15. Rounding to 15 digits comes into it as well:
// 99999.99999999999 has 16 digits and reads 100000, and 123456789012345.6 rounds up to end in 346.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantGeneralFormat,
    ::testing::Values(GeneralFormatRow{"zero", 0.0, "0"},
                      GeneralFormatRow{"exponent_minus_5", 0.00001, "0,00001"},
                      GeneralFormatRow{"exponent_minus_5_digits", 0.000012345, "0,000012345"},
                      GeneralFormatRow{"exponent_minus_5_negative", -0.00001, "-0,00001"},
                      GeneralFormatRow{"rounds_up_to_exponent_minus_5", 9.9999999999999999e-6, "0,00001"},
                      GeneralFormatRow{"exponent_minus_6", 0.000001, "1E-6"},
                      GeneralFormatRow{"exponent_minus_6_digits", 0.0000015, "1,5E-6"},
                      GeneralFormatRow{"one_tenth", 0.1, "0,1"},
                      GeneralFormatRow{"rounds_to_15_digits", 99999.99999999999, "100000"},
                      GeneralFormatRow{"exponent_14", 123456789012345.0, "123456789012345"},
                      GeneralFormatRow{"exponent_14_rounded", 123456789012345.6, "123456789012346"},
                      GeneralFormatRow{"exponent_15", 1e15, "1E15"},
                      GeneralFormatRow{"exponent_15_digits", 1.5e15, "1,5E15"}),
    [](const ::testing::TestParamInfo<GeneralFormatRow>& info) { return std::string(info.param.name); });

} // namespace
