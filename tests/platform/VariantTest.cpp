// Variant: text forms, conversions and comparison under a pinned Czech locale.
#include "platform/Variant.h"

#include "platform/Exception.h"
#include "support/TestPrinters.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class VariantTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(VariantTest, TextForms)
{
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
    EXPECT_TRUE(Variant("-1").ToBool());
    EXPECT_FALSE(Variant("0").ToBool());
    EXPECT_TRUE(Variant(2).ToBool());
    EXPECT_FALSE(Variant().ToBool());
}

TEST_F(VariantTest, ImpossibleConversionsRaise)
{
    for (const Variant& v : {Variant("abc"), Variant::Null()}) {
        EXPECT_THROW(v.ToInt(), Exception) << v.ToText().toStdString();
        EXPECT_THROW(v.ToBool(), Exception);
        EXPECT_THROW(v.ToDouble(), Exception);
    }
    try {
        Variant("yes").ToBool();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not convert variant of type (String) into type (Boolean)"));
    }
    EXPECT_THROW(Variant(1e12).ToInt(), Exception);
}

TEST_F(VariantTest, DatesParseFromTheLocalesText)
{
    EXPECT_EQ(Variant("31.12.2023").ToDate(), 45291.0);
    EXPECT_EQ(Variant("31.12.2023 18:00:00").ToDate(), 45291.75);
    EXPECT_EQ(Variant::FromDate(-1).ToText(), QStringLiteral("29.12.1899"));
}

TEST_F(VariantTest, Comparison)
{
    EXPECT_EQ(Variant(1), Variant("1"));
    EXPECT_EQ(Variant(1), Variant(1.0));
    EXPECT_NE(Variant("a"), Variant("A"));
    EXPECT_NE(Variant(1), Variant("x"));
    EXPECT_NE(Variant(), Variant(0));
    EXPECT_NE(Variant::Null(), Variant());
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_EQ(Variant(true), Variant(-1));
    EXPECT_EQ(Variant::FromDate(10), Variant(10));
}

} // namespace
