// The binding of settings items to properties: property access by name as text, and the
// two passes SetVCL and GetVCL against a small object with one property per kind.
#include "settings/PropertyAccess.h"
#include "settings/TNastaveniX.h"

#include "platform/Exception.h"
#include "platform/TColor.h"
#include "support/TestPrinters.h"

#include <QColor>
#include <QLocale>
#include <gtest/gtest.h>

// A bindable object: the property names of every TVCLType, plus a colour, an
// enumeration, a set, a character and a property of a kind the binding cannot read.
class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(double Date MEMBER m_date)
    Q_PROPERTY(bool Checked MEMBER m_checked)
    Q_PROPERTY(int ItemIndex MEMBER m_itemIndex)
    Q_PROPERTY(int SelectedIntValue MEMBER m_selectedIntValue)
    Q_PROPERTY(QString Text MEMBER m_text)
    Q_PROPERTY(int Value MEMBER m_value)
    Q_PROPERTY(QString SelectedStringValue MEMBER m_selectedStringValue)
    Q_PROPERTY(Graphics::TColor Color MEMBER m_color)
    Q_PROPERTY(Mode Mode MEMBER m_mode)
    Q_PROPERTY(Styles Styles READ GetStyles WRITE SetStyles)
    Q_PROPERTY(QChar PasswordChar MEMBER m_passwordChar)
    Q_PROPERTY(QColor FontColor MEMBER m_fontColor)
    Q_PROPERTY(int Count READ Count)

public:
    enum Mode { mdOff, mdOn, mdAuto };
    // Registers the enumerators with the meta-object, which is what lets a value be read and
    // written as an identifier such as mdAuto.
    Q_ENUM(Mode)
    enum Style { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
    // The enumerators are single bits, so a set is their sum: fsBold with fsUnderline is 1 + 4 = 5
    // and reads as "[fsBold,fsUnderline]".
    Q_DECLARE_FLAGS(Styles, Style)
    Q_FLAG(Styles)

    int Count() const { return 3; }
    Styles GetStyles() const { return m_styles; }
    void SetStyles(Styles styles) { m_styles = styles; }

    QString m_caption;
    double m_date = 0;
    bool m_checked = false;
    // Starts at -1 rather than 0, so the case that turns a null into 0 proves that the property
    // was really written.
    int m_itemIndex = -1;
    int m_selectedIntValue = 0;
    QString m_text;
    int m_value = 0;
    QString m_selectedStringValue;
    TColor m_color = clWindow;
    Mode m_mode = mdOff;
    Styles m_styles;
    QChar m_passwordChar;
    QColor m_fontColor;
};
// Makes fsBold | fsUnderline yield a Styles value; without it the result would be a plain integer,
// which can't be assigned to m_styles.
Q_DECLARE_OPERATORS_FOR_FLAGS(Probe::Styles)

// A bound object without the property of its item's type.
class Bare : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)
public:
    // The only property here, so an item of type tv_Text bound to a Bare finds no "Text" to copy.
    QString m_caption;
};

namespace {

class CzechLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

using PropertyAccess = CzechLocale;

// Sets the members directly and reads them back by property name, so a wrong text can only come
// from the reading side.
TEST_F(PropertyAccess, ReadsEveryKindAsText)
{
    Probe p;
    p.setObjectName(QStringLiteral("probe"));
    p.m_itemIndex = -7;
    p.m_checked = true;
    p.m_mode = Probe::mdAuto;
    // Day 46000 is 9 December 2025 and the half is noon; the Czech locale writes the fraction with
    // a comma.
    p.m_date = 46000.5;
    p.m_text = QStringLiteral("Žluťoučký kůň");
    p.m_color = clRed;
    p.m_styles = Probe::fsBold | Probe::fsUnderline;
    p.m_passwordChar = u'x';
    EXPECT_EQ(GetPropertyText(&p, "ItemIndex"), QStringLiteral("-7"));
    EXPECT_EQ(GetPropertyText(&p, "itemindex"), QStringLiteral("-7")); // names ignore letter case
    EXPECT_EQ(GetPropertyText(&p, "Checked"), QStringLiteral("True"));
    EXPECT_EQ(GetPropertyText(&p, "Mode"), QStringLiteral("mdAuto"));
    EXPECT_EQ(GetPropertyText(&p, "Date"), QStringLiteral("46000,5")); // a day number, not a date
    EXPECT_EQ(GetPropertyText(&p, "Text"), QStringLiteral("Žluťoučký kůň"));
    EXPECT_EQ(GetPropertyText(&p, "Color"), QStringLiteral("clRed"));
    EXPECT_EQ(GetPropertyText(&p, "Styles"), QStringLiteral("[fsBold,fsUnderline]"));
    // A character reads as its code: 'x' is 120.
    EXPECT_EQ(GetPropertyText(&p, "PasswordChar"), QStringLiteral("120"));
    EXPECT_EQ(GetPropertyText(&p, "Count"), QStringLiteral("3"));
    p.m_color = RGBColor(1, 2, 3); // a colour without an identifier reads as its number
    // Red sits in the lowest byte: 1 + 2 * 256 + 3 * 65536 = 197121, which is 0x030201.
    EXPECT_EQ(GetPropertyText(&p, "Color"), QString::number(0x030201));
    p.m_color = clBtnFace;
    EXPECT_EQ(GetPropertyText(&p, "Color"), QStringLiteral("clBtnFace"));

    // A property counts as published even if its kind can't be read; the read below is what fails.
    // "Font" shows that the beginning of a name is no match.
    EXPECT_TRUE(HasPublishedProperty(&p, "FontColor"));
    EXPECT_FALSE(HasPublishedProperty(&p, "Font"));
    try {
        GetPropertyText(&p, "FontColor");
        FAIL() << "a QColor was read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid property type: QColor"));
    }
}

TEST_F(PropertyAccess, WritesEveryKindFromText)
{
    Probe p;
    SetPropertyText("42", &p, "ItemIndex");
    EXPECT_EQ(p.m_itemIndex, 42);
    // A leading $ marks hexadecimal digits, so "$10" stores 16.
    SetPropertyText("$10", &p, "ItemIndex");
    EXPECT_EQ(p.m_itemIndex, 16);
    SetPropertyText("true", &p, "Checked");
    EXPECT_TRUE(p.m_checked);
    SetPropertyText("mdOn", &p, "Mode");
    EXPECT_EQ(p.m_mode, Probe::mdOn);
    SetPropertyText("09.12.2025", &p, "Date"); // the locale's short date
    EXPECT_DOUBLE_EQ(p.m_date, 46000);
    SetPropertyText("Příliš \"žluťoučký\"", &p, "Text");
    EXPECT_EQ(p.m_text, QStringLiteral("Příliš \"žluťoučký\""));
    // Neither the order of the names nor the space after the comma matters: 2 + 1 gives the same
    // set as 1 + 2.
    SetPropertyText("[fsItalic, fsBold]", &p, "Styles");
    EXPECT_EQ(p.m_styles, Probe::fsItalic | Probe::fsBold);

    SetPropertyText("clYellow", &p, "Color"); // colours by identifier, both ways
    EXPECT_EQ(p.m_color, clYellow);
    // Colour identifiers ignore letter case, as property names do.
    SetPropertyText("clwindow", &p, "Color");
    EXPECT_EQ(p.m_color, clWindow);
    SetPropertyText(QString::number(0x030201), &p, "Color"); // or by number
    EXPECT_EQ(p.m_color, RGBColor(1, 2, 3));

    // The error class depends on the kind of property: a bad number or colour fails as a variant
    // cast, a bad enumerator or boolean as a property conversion, a bad date as a plain
    // conversion. The last two rows fail whatever the text, since FontColor has an unsupported
    // kind and Count has no WRITE.
    const struct {
        const char* property;
        const char* text;
        const char* errorClass;
    } refused[] = {
        {"ItemIndex", "abc", "EVariantTypeCastError"},
        {"Color", "clNotAColour", "EVariantTypeCastError"},
        {"Mode", "mdSometimes", "EPropertyConvertError"},
        {"Checked", "1", "EPropertyConvertError"},
        {"Date", "zítra", "EConvertError"},
        {"FontColor", "red", "EPropertyError"},
        {"Count", "4", "EPropertyError"},
    };
    for (const auto& r : refused) {
        try {
            SetPropertyText(r.text, &p, r.property);
            // A non-fatal failure, so one wrongly accepted text doesn't hide the rows after it.
            ADD_FAILURE() << r.property << " took " << r.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.ClassName(), QString::fromLatin1(r.errorClass)) << r.property;
        }
    }
    // The values of the last successful writes are still there, so a refused text leaves the
    // property as it was.
    EXPECT_EQ(p.m_itemIndex, 16);
    EXPECT_EQ(p.m_mode, Probe::mdOn);
}

// One row for each conversion path. The stored variant's type differs from row to row on purpose:
// text, integer, date and null must all reach a typed property.
struct VclCase {
    // Becomes part of the test's name, so it may hold only letters and digits and must differ from
    // row to row.
    const char* name;
    TVCLType type;
    Variant stored;
    const char* property;
    const char* propertyText; // as the property reads after SetVCL
    bool modifiedByRoundTrip; // after SetVCL then GetVCL on the untouched object
    const char* edited;       // text written into the property as a user would
    const char* valueAfterEdit;
};

class BindingPasses : public CzechLocale, public ::testing::WithParamInterface<VclCase> {};

// Follows one item through three steps: the stored value into the property, the untouched property
// back into the item, and an edited property back into the item.
TEST_P(BindingPasses, IntoThePropertyAndBack)
{
    const VclCase& c = GetParam();
    TNastaveniX nast;
    Probe probe;
    probe.setObjectName(QStringLiteral("probe"));
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetValueName(QStringLiteral("x"));
    item->SetVCLType(c.type);
    item->SetValue(c.stored);
    // SetValue comes first and the flag is cleared after it, so Modified() below reports only what
    // the passes did.
    item->ClearModified();
    item->SetComponent(&probe);

    nast.SetVCL();
    EXPECT_EQ(GetPropertyText(&probe, c.property), QString::fromUtf8(c.propertyText));
    EXPECT_FALSE(item->Modified()); // the conversions before the write leave it alone

    nast.GetVCL();
    // GetVCL brings the value back as text whatever was stored: the integer 7 returns as "7".
    EXPECT_EQ(item->Value().GetType(), Variant::Type::Text);
    EXPECT_EQ(item->AsString(), QString::fromUtf8(c.propertyText));
    // The return as text alone is no change, as integer 7 and "7" show. Dates are the exception in
    // the table: "09.12.2025" comes back as the day number "46000" and counts as modified.
    EXPECT_EQ(item->Modified(), c.modifiedByRoundTrip);

    SetPropertyText(QString::fromUtf8(c.edited), &probe, c.property);
    nast.GetVCL();
    EXPECT_EQ(item->AsString(), QString::fromUtf8(c.valueAfterEdit));
    EXPECT_TRUE(item->Modified());
}

// Expected day numbers count on from 46000 for 09.12.2025: 01.01.2026 is 23 days later, hence
// 46023. A stored "1" shows as True and comes back without a change. Emptying the quoted text is
// an edit like any other and leaves "" in the item.
INSTANTIATE_TEST_SUITE_P(
    Table, BindingPasses,
    ::testing::Values(
        VclCase{"Caption", tv_Caption, Variant("Záloha"), "Caption", "Záloha", false, "Jiná", "Jiná"},
        VclCase{"Date", tv_Date, Variant::FromDate(46000), "Date", "46000", true, "01.01.2026", "46023"},
        VclCase{"DateFromText", tv_Date, Variant("09.12.2025"), "Date", "46000", true, "10.12.2025", "46001"},
        VclCase{"CheckedFromOne", tv_Checked, Variant("1"), "Checked", "True", false, "False", "False"},
        VclCase{"CheckedFromFalseText", tv_Checked, Variant("false"), "Checked", "False", false, "True", "True"},
        VclCase{"ItemIndexNullIsZero", tv_ItemIndex, Variant::Null(), "ItemIndex", "0", false, "3", "3"},
        VclCase{"SelIntValue", tv_SelIntValue, Variant(7), "SelectedIntValue", "7", false, "-2", "-2"},
        VclCase{"TextCzechAndQuotes", tv_Text, Variant("Heslo \"#\" ř"), "Text", "Heslo \"#\" ř", false, "", ""},
        VclCase{"ValueNullIsZero", tv_Value, Variant::Null(), "Value", "0", false, "12", "12"},
        VclCase{"SelStringValue", tv_SelStringValue, Variant("abc"), "SelectedStringValue", "abc", false, "xyz", "xyz"}),
    [](const auto& info) { return std::string(info.param.name); });

// The item never gets a component, so there is no property to copy to or from. Its value and its
// cleared flag must survive both passes.
TEST_F(CzechLocale, UnboundItemsAreSkippedByBothPasses)
{
    TNastaveniX nast;
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetValueName(QStringLiteral("ArchivePasswordPrefix"));
    item->SetVCLType(tv_Text);
    item->SetValue(Variant("q3x7k"));
    item->ClearModified();
    nast.SetVCL();
    nast.GetVCL();
    EXPECT_EQ(item->AsString(), QStringLiteral("q3x7k"));
    EXPECT_FALSE(item->Modified());
}

// The value is converted before the property is written, so a text that is no boolean ends SetVCL
// with the checkbox state unchanged.
TEST_F(CzechLocale, CheckedFromATextThatIsNoBooleanFails)
{
    TNastaveniX nast;
    Probe probe;
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetValueName(QStringLiteral("on"));
    item->SetVCLType(tv_Checked);
    item->SetValue(Variant("maybe"));
    item->SetComponent(&probe);
    try {
        nast.SetVCL();
        FAIL() << "SetVCL took \"maybe\" as a boolean";
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EVariantTypeCastError"));
    }
    EXPECT_FALSE(probe.m_checked);
}

// Binds three items in a row, the middle one to an object without the needed property. The state
// of the first and the last then tells how far a pass came before it failed, and the recorded
// events tell which callbacks ran.
class BindingFailure : public CzechLocale {
protected:
    void SetUp() override
    {
        // The derived SetUp replaces the base one, so the locale has to be set by an explicit
        // call.
        CzechLocale::SetUp();
        probe.setObjectName(QStringLiteral("eHost"));
        bare.setObjectName(QStringLiteral("lbl\"1"));
        first = Add("host", &probe, "a.example");
        // Both the item's name and the component's name contain a quote, to check that the message
        // doubles it.
        failing = Add("na\"me", &bare, "b");
        // Bound to an object of its own; sharing probe with the first item would make the two
        // copies indistinguishable.
        after = Add("port", &probe2, "3306");
        nast.OnNasBeforeSetVCL = [this](TNastaveniX*) { events << "beforeSet"; };
        nast.OnNasAfterSetVCL = [this](TNastaveniX*) { events << "afterSet"; };
        nast.OnNasBeforeGetVCL = [this](TNastaveniX*) { events << "beforeGet"; };
        nast.OnNasAfterGetVCL = [this](TNastaveniX*) { events << "afterGet"; };
    }
    // The component is bound last, after the value is set and the flag cleared, so each item
    // enters a pass unmodified.
    TNastaveniItem* Add(const char* name, QObject* component, const char* value)
    {
        TNastaveniItem* item = nast.Nastaveni()->Add();
        item->SetValueName(QString::fromUtf8(name));
        item->SetSection(QStringLiteral("setup"));
        item->SetVCLType(tv_Text);
        item->SetValue(Variant(value));
        item->ClearModified();
        item->SetComponent(component);
        return item;
    }
    // Each quote inside a name is doubled, so na"me appears as na""me. The first line gives the
    // item, the component with its class, and in brackets the item's name, type and store. Add
    // sets no store, so stDAT is what a new item starts with.
    QString ExpectedMessage() const
    {
        return QStringLiteral("Chyba pole \"na\"\"me, lbl\"\"1(Bare) [na\"\"me, tv_Text, stDAT]\".\r\n"
                              "Komponenta \"lbl\"\"1\"\r\n"
                              "nemá zveřejněnou vlastnost \"Text\".");
    }

    TNastaveniX nast;
    Probe probe, probe2;
    Bare bare;
    TNastaveniItem* first = nullptr;
    TNastaveniItem* failing = nullptr;
    TNastaveniItem* after = nullptr;
    QStringList events;
};

// A failing pass isn't rolled back: items before the failing one keep their copied values, and the
// exception skips the rest together with the closing event.
TEST_F(BindingFailure, SetVCLStopsAtTheItemWithTheThreeLineMessage)
{
    try {
        nast.SetVCL();
        FAIL() << "no binding error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), ExpectedMessage());
        EXPECT_EQ(e.Message().toUtf8(), ExpectedMessage().toUtf8()); // byte for byte
    }
    EXPECT_EQ(probe.m_text, QStringLiteral("a.example")); // before it: copied
    EXPECT_TRUE(probe2.m_text.isEmpty());                 // after it: untouched
    EXPECT_EQ(events, QStringList({"beforeSet"}));         // no after-event
}

// The failing item loses its old text "b" and holds the integer 0, yet isn't marked as modified.
// Callers can't expect the old value back after this error.
TEST_F(BindingFailure, GetVCLLeavesZeroInTheFailingItem)
{
    probe.m_text = QStringLiteral("new.example");
    // Differs from the stored "3306", so a pass that went on past the failure would show in the
    // last item.
    probe2.m_text = QStringLiteral("1");
    try {
        nast.GetVCL();
        FAIL() << "no binding error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), ExpectedMessage());
    }
    EXPECT_EQ(first->AsString(), QStringLiteral("new.example"));
    EXPECT_TRUE(first->Modified());
    EXPECT_EQ(failing->Value().GetType(), Variant::Type::Integer);
    EXPECT_EQ(failing->AsInteger(), 0);
    EXPECT_FALSE(failing->Modified());
    EXPECT_EQ(after->AsString(), QStringLiteral("3306"));
    EXPECT_EQ(events, QStringList({"beforeGet"}));
}

} // namespace

#include "BindingTest.moc"
