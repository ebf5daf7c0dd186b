// TEditX on real widgets: typed-character rules, label placement, the inside button,
// inside help, colours, numbers, Enter and the password character.
#include "controls/TEditX.h"

#include "support/TestPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Types one character as a keyboard would (QTest::keyClicks refuses non-ASCII text).
void Type(QWidget* w, const QString& ch, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The event carries the text but no usable key code, so the field has to decide by the
    // character. Click sends both the press and the release.
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, ch, mods);
}

void TypeText(QWidget* w, const QString& text)
{
    // The text goes out one QChar at a time, so every character must fit in a single UTF-16 unit,
    // as "é" does.
    for (QChar ch : text)
        Type(w, QString(ch));
}

QColor PixelAt(QWidget* w, QPoint at)
{
    // The point is used as an image coordinate unchanged, which presumes one image pixel per
    // widget pixel.
    return w->grab().toImage().pixelColor(at);
}

// These defaults are a contract for descriptions that leave a property out. No label exists until
// a caption is written, hence the null CaptionLabel().
TEST(TEditX, DefaultsAsDeclared)
{
    TEditX e;
    EXPECT_EQ(e.Alignment(), taLeftJustify);
    EXPECT_FALSE(e.CRLFinput());
    EXPECT_TRUE(e.InsideHelpText().isEmpty());
    EXPECT_FALSE(e.InsideHelpActive());
    EXPECT_EQ(e.InsideHelpFont().family(), QStringLiteral("Arial"));
    EXPECT_EQ(e.InsideHelpFontColor(), clGray);
    EXPECT_EQ(ColorToQColor(clGray, QPalette()), QColor(128, 128, 128));
    EXPECT_TRUE(e.Caption().isEmpty());
    EXPECT_EQ(e.CaptionLabel(), nullptr);
    EXPECT_EQ(e.Color(), clWindow);
    EXPECT_EQ(e.ColorDis(), clBtnFace);
    EXPECT_EQ(e.ColorReadOnly(), clWindow);
    EXPECT_EQ(e.LabelSpacing(), 3);
    EXPECT_EQ(e.LabelPosition(), lpAbove);
    EXPECT_EQ(e.Permission(), TPermission::None);
    EXPECT_FALSE(e.ReadOnly());
    EXPECT_TRUE(e.Separator().isNull());
    EXPECT_FALSE(e.HasButton());
    EXPECT_EQ(e.BtnCaption(), QStringLiteral("..."));
    EXPECT_TRUE(e.BtnEnabled());
    EXPECT_EQ(e.BtnControl(), bcReadOnly);
    EXPECT_EQ(e.ButtonWidth(), 19);
    EXPECT_FALSE(e.TabOnEnter());
    EXPECT_EQ(e.NextFocus(), nullptr);
    EXPECT_TRUE(e.PasswordChar().isNull());

    // The properties a window description applies, in their declared order.
    QStringList order;
    const QMetaObject* mo = e.metaObject();
    // Starting at propertyOffset() skips the inherited properties, so the indexes below count from
    // the first property TEditX declares itself.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
        order << QString::fromLatin1(mo->property(i).name());
    // The order matters because a label position is dropped while there is no label, and a button
    // width while there is no button. Caption and HasButton must therefore be applied first.
    EXPECT_LT(order.indexOf("Caption"), order.indexOf("LabelPosition"));
    EXPECT_LT(order.indexOf("HasButton"), order.indexOf("ButtonWidth"));
    EXPECT_EQ(order.indexOf("Alignment"), 2);
    EXPECT_EQ(order.last(), QStringLiteral("ValDouble"));
}

// One typed character tried against a text already in the field. The strings are UTF-16 literals
// so that Czech letters need no conversion from bytes.
struct PermissionCase {
    const char* name;
    TPermission permission;
    // Zero means that no separator is set.
    char16_t separator;
    const char16_t* before;
    const char16_t* typed; // "^V" is the Ctrl+V chord
    const char16_t* after;
};

class TEditXPermission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(TEditXPermission, TypedCharacterAgainstTheWholeText)
{
    const PermissionCase& c = GetParam();
    TEditX e;
    e.SetPermission(c.permission);
    if (c.separator)
        e.SetSeparator(QChar(c.separator));
    e.setText(QString::fromUtf16(c.before));
    // The "after" strings in the table assume that the new character is appended, so the caret is
    // put at the end.
    e.setCursorPosition(e.text().size());
    const QString typed = QString::fromUtf16(c.typed);
    if (typed == QStringLiteral("^V")) {
        // Known clipboard text makes both outcomes visible: "1" becomes "177" when the chord
        // passes and stays "1" when it is dropped.
        QApplication::clipboard()->setText(QStringLiteral("77"));
        QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
    } else if (typed == QStringLiteral("\b")) {
        // Backspace needs its real key code, because a line edit deletes on the key and not on
        // text.
        QTest::keyClick(&e, Qt::Key_Backspace);
    } else {
        Type(&e, typed);
    }
    EXPECT_EQ(e.text(), QString::fromUtf16(c.after));
}

// The comma and the point are checked apart, so "1,5" still takes a point. The check also comes
// before the separator is substituted: with ',' as separator, a point typed into "1,5" is not yet
// in the text, passes, and is then stored as a comma, giving "1,5,".
INSTANTIATE_TEST_SUITE_P(
    Table, TEditXPermission,
    ::testing::Values(
        PermissionCase{"NoneTakesCzech", TPermission::None, 0, u"", u"č", u"č"},
        PermissionCase{"NoneLetsPasteThrough", TPermission::None, 0, u"1", u"^V", u"177"},
        PermissionCase{"NoWriteTypesAsNone", TPermission::NoWrite, 0, u"ab", u"ř", u"abř"},
        PermissionCase{"NumbersMinusIntoEmpty", TPermission::OnlyNumbers, 0, u"", u"-", u"-"},
        PermissionCase{"NumbersMinusIntoText", TPermission::OnlyNumbers, 0, u"12", u"-", u"12"},
        PermissionCase{"NumbersSecondComma", TPermission::OnlyNumbers, 0, u"1,5", u",", u"1,5"},
        PermissionCase{"NumbersPointBesideComma", TPermission::OnlyNumbers, 0, u"1,5", u".", u"1,5."},
        PermissionCase{"NumbersLetter", TPermission::OnlyNumbers, 0, u"1", u"a", u"1"},
        PermissionCase{"NumbersDigit", TPermission::OnlyNumbers, 0, u"1", u"9", u"19"},
        PermissionCase{"NumbersPasteChordDropped", TPermission::OnlyNumbers, 0, u"1", u"^V", u"1"},
        PermissionCase{"NumbersBackspacePasses", TPermission::OnlyNumbers, 0, u"12", u"\b", u"1"},
        PermissionCase{"NumbersSeparatorReplacesPoint", TPermission::OnlyNumbers, u',', u"1", u".", u"1,"},
        PermissionCase{"NumbersSeparatorTestsTheTypedChar", TPermission::OnlyNumbers, u',', u"1,5", u".", u"1,5,"},
        PermissionCase{"HexUpperF", TPermission::OnlyHex, 0, u"A", u"F", u"AF"},
        PermissionCase{"HexLowerF", TPermission::OnlyHex, 0, u"A", u"f", u"Af"},
        PermissionCase{"HexG", TPermission::OnlyHex, 0, u"A", u"g", u"A"},
        PermissionCase{"WithoutNumbersDigit", TPermission::WithoutNumbers, 0, u"a", u"7", u"a"},
        PermissionCase{"WithoutNumbersLetter", TPermission::WithoutNumbers, 0, u"a", u"x", u"ax"},
        PermissionCase{"WithoutNumbersPaste", TPermission::WithoutNumbers, 0, u"a", u"^V", u"a77"},
        PermissionCase{"IntegerComma", TPermission::OnlyInteger, 0, u"1", u",", u"1"},
        PermissionCase{"IntegerPoint", TPermission::OnlyInteger, 0, u"1", u".", u"1"},
        PermissionCase{"IntegerMinusIntoEmpty", TPermission::OnlyInteger, 0, u"", u"-", u"-"},
        PermissionCase{"IntegerSecondMinus", TPermission::OnlyInteger, 0, u"-", u"-", u"-"},
        PermissionCase{"NoneSeparatorOnly", TPermission::None, u';', u"2", u",", u"2;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TEditX, PermissionAllowsBackspaceAndEnterAlwaysAndRefusesControlCharacters)
{
    // These three modes hold back control characters. WithoutNumbers is not among them, as the
    // table above lets a paste through in that mode.
    for (TPermission p : {TPermission::OnlyNumbers, TPermission::OnlyHex, TPermission::OnlyInteger}) {
        // Backspace and Enter have to pass whatever the text holds, because the field handles them
        // after this filter.
        EXPECT_TRUE(PermissionAllows(p, QChar(8), QStringLiteral("1")));
        EXPECT_TRUE(PermissionAllows(p, QChar(13), QStringLiteral("1")));
        EXPECT_FALSE(PermissionAllows(p, QChar(3), QString()));  // copy
        EXPECT_FALSE(PermissionAllows(p, QChar(26), QString())); // undo
    }
}

// Expected positions are in the form's coordinates, because the label is placed beside the field
// and not inside it.
struct PlacementCase {
    const char* name;
    TLabelPosition position;
    QPoint expected; // for a field at (50, 60) 100 x 21, label w x h from its text, spacing 4
};

class TEditXLabel : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(TEditXLabel, PlacedBySideAndSpacingAndFollowsAMove)
{
    const PlacementCase& c = GetParam();
    QWidget form;
    auto* e = new TEditX(&form);
    e->setGeometry(50, 60, 100, 21);
    e->SetCaption(QStringLiteral("Host:"));
    QLabel* label = e->CaptionLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &form); // a sibling, not a child
    // A fixed 30 x 13 makes the expected positions independent of the font. The two writes below
    // place the label again using this size.
    label->resize(30, 13);
    // The spacing differs from the default 3, so a placement that ignored the write would be off
    // by one pixel.
    e->SetLabelSpacing(4);
    e->SetLabelPosition(c.position);
    const QPoint expected = c.expected;
    form.show();
    EXPECT_EQ(label->pos(), expected);
    e->move(70, 100);
    // The field went from (50, 60) to (70, 100), so the label must shift by the same (20, 40).
    EXPECT_EQ(label->pos(), expected + QPoint(20, 40));
    e->resize(120, 30); // a resize places it again too
    // The side positions centre the label vertically, so they depend on the field's height: 100 +
    // (30 - 13) / 2 is 108 in integer division. Above depends on the top left corner alone, so the
    // resize gives it nothing new to check.
    const bool side = c.position == lpLeft || c.position == lpRight;
    if (c.position == lpRight) {
        EXPECT_EQ(label->pos().x(), 70 + 120 + 4);
    }
    if (side) {
        EXPECT_EQ(label->pos().y(), 100 + (30 - 13) / 2);
    }
    if (c.position == lpBelow) {
        EXPECT_EQ(label->pos().y(), 100 + 30 + 4);
    }
}

// Worked out, the four positions are (50, 43), (50, 85), (16, 64) and (154, 64). The last two
// share y because (21 - 13) / 2 is 4.
INSTANTIATE_TEST_SUITE_P(Table, TEditXLabel,
                         ::testing::Values(PlacementCase{"Above", lpAbove, {50, 60 - 13 - 4}},
                                           PlacementCase{"Below", lpBelow, {50, 60 + 21 + 4}},
                                           PlacementCase{"Left", lpLeft, {50 - 30 - 4, 60 + (21 - 13) / 2}},
                                           PlacementCase{"Right", lpRight, {50 + 100 + 4, 60 + (21 - 13) / 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TEditX, LabelLifecycle)
{
    QWidget form;
    auto* e = new TEditX(&form);
    e->setGeometry(50, 60, 100, 21);

    e->SetLabelPosition(lpLeft); // no label: not even stored
    EXPECT_EQ(e->LabelPosition(), lpAbove);

    e->SetCaption(QStringLiteral("&Host:"));
    // A QPointer turns null when its label is destroyed, which is how the test sees deletions it
    // did not make itself.
    QPointer<QLabel> label = e->CaptionLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->pos(), QPoint(50, 60 - 17 - 3)); // placed while still 65 x 17
    EXPECT_EQ(label->buddy(), nullptr);               // the accelerator moves no focus
    EXPECT_EQ(label->width(), label->fontMetrics().size(0, QStringLiteral("Host:")).width()); // no "&" shown

    e->SetLabelPosition(lpLeft);
    // A label on the left is placed by its own width, so placing it again for the longer text
    // would move it further left. An unchanged position proves that the text write skips
    // placement.
    const QPoint placed = label->pos();
    e->SetCaption(QStringLiteral("A much longer caption:")); // only the text changes
    EXPECT_EQ(label->pos(), placed);
    EXPECT_EQ(e->CaptionLabel(), label.data());

    form.show();
    // The label is a sibling, so Qt does not hide or show it along with the field; the field has
    // to pass its visibility on.
    e->hide();
    EXPECT_FALSE(label->isVisible());
    e->show();
    EXPECT_TRUE(label->isVisible());

    e->SetCaption(QString());
    // An empty caption destroys the label instead of blanking it, so the next caption creates a
    // new one. Qt does not show a child added to a visible window by itself, so the field must
    // show it.
    EXPECT_TRUE(label.isNull());
    e->SetCaption(QStringLiteral("Znovu:"));
    label = e->CaptionLabel();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());

    delete label.data(); // someone else destroys it
    // The field has to notice the foreign deletion, since the move and the spacing write that
    // follow would otherwise reach freed memory.
    EXPECT_EQ(e->CaptionLabel(), nullptr);
    e->move(10, 10); // no dangling use
    e->SetLabelSpacing(5);

    e->SetCaption(QStringLiteral("Poslední:"));
    label = e->CaptionLabel();
    // The label's Qt parent is the form, which is still alive here. Without its own clean-up, the
    // field would leave the label standing on the window.
    delete e;
    EXPECT_TRUE(label.isNull()); // the field deletes its label
}

// A shown field with a button and a click counter. The field is a child of the form, so it is
// destroyed with it and must not be deleted separately.
class TEditXButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.resize(300, 100);
        e = new TEditX(&form);
        e->setGeometry(10, 10, 200, 24);
        e->SetHasButton(true);
        // The handler refers to the fixture, which outlives the field because it owns the form.
        e->OnButtonClick = [this](TEditX* sender) {
            EXPECT_EQ(sender, e);
            ++clicks;
        };
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        e->setText(QStringLiteral("abc"));
        // setText() leaves the caret at the end, so it is moved to 0. A press that reaches the
        // edit near the right edge puts it at 3, which tells handled presses from passed ones.
        e->setCursorPosition(0);
    }
    QPoint OnButton() const { return e->BtnRect().center(); }
    // This point lies in the text area, at the opposite end from the button.
    QPoint OffButton() const { return QPoint(5, e->height() / 2); }

    QWidget form;
    TEditX* e = nullptr;
    int clicks = 0;
};

TEST_F(TEditXButton, PressMoveOffMoveBackRelease)
{
    EXPECT_EQ(e->BtnRect().width(), 19);
    // The right text margin equals the button's width, so the text does not run under the button.
    EXPECT_EQ(e->textMargins().right(), 19);

    QTest::mousePress(e, Qt::LeftButton, {}, OnButton());
    // Pressed and hot are separate states: pressed lasts from press to release, while hot follows
    // the pointer. A click needs both at the release.
    EXPECT_TRUE(e->BtnPressed());
    EXPECT_TRUE(e->BtnHot());
    EXPECT_EQ(e->cursorPosition(), 0); // the edit never saw the press
    QTest::mouseMove(e, OffButton());
    EXPECT_FALSE(e->BtnHot());
    // Moves during a button press must be kept from the edit, or dragging would select text.
    EXPECT_TRUE(e->selectedText().isEmpty());
    QTest::mouseRelease(e, Qt::LeftButton, {}, OffButton());
    EXPECT_FALSE(e->BtnPressed());
    EXPECT_EQ(clicks, 0);

    QTest::mousePress(e, Qt::LeftButton, {}, OnButton());
    // Leaving the button does not cancel the press, so coming back before the release still gives
    // a click.
    QTest::mouseMove(e, OffButton());
    QTest::mouseMove(e, OnButton());
    EXPECT_TRUE(e->BtnHot());
    QTest::mouseRelease(e, Qt::LeftButton, {}, OnButton());
    EXPECT_EQ(clicks, 1);

    // The click test: left and top inclusive, right and bottom exclusive.
    const QRect r = e->BtnRect();
    QTest::mousePress(e, Qt::LeftButton, {}, r.topLeft());
    QTest::mouseRelease(e, Qt::LeftButton, {}, r.topLeft());
    EXPECT_EQ(clicks, 2);
    QTest::mousePress(e, Qt::LeftButton, {}, OnButton());
    // left() + width() is the first column outside. QRect::right() would be one less, because it
    // names the last column inside.
    QTest::mouseRelease(e, Qt::LeftButton, {}, QPoint(r.left() + r.width(), r.center().y()));
    EXPECT_EQ(clicks, 2);
}

TEST_F(TEditXButton, ReadOnlyAndBtnControlDecideUsability)
{
    e->SetReadOnly(true); // bcReadOnly: the button is an ordinary part of the edit
    QTest::mouseClick(e, Qt::LeftButton, {}, OnButton());
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(e->BtnPressed());
    // The caret moved from 0 to the end of "abc".
    EXPECT_EQ(e->cursorPosition(), 3); // the press reached the edit

    // bcSelf takes the read-only state out of the decision, so the same click on the same
    // read-only field now counts.
    e->SetBtnControl(bcSelf); // now only BtnEnabled counts
    QTest::mouseClick(e, Qt::LeftButton, {}, OnButton());
    EXPECT_EQ(clicks, 1);
    e->SetBtnEnabled(false);
    QTest::mouseClick(e, Qt::LeftButton, {}, OnButton());
    EXPECT_EQ(clicks, 1);

    // A release without a press on the button goes to the edit as usual.
    e->SetBtnEnabled(true);
    e->setCursorPosition(0);
    // The pointer is over a usable button, but no press began there, so the release must not
    // click.
    QTest::mouseRelease(e, Qt::LeftButton, {}, OnButton());
    EXPECT_EQ(clicks, 1);
}

TEST_F(TEditXButton, ButtonWidthOnlyWithAButton)
{
    e->SetButtonWidth(30);
    EXPECT_EQ(e->BtnRect().width(), 30);
    EXPECT_EQ(e->textMargins().right(), 30);
    // Removing the button gives the margin back but keeps the stored width of 30.
    e->SetHasButton(false);
    EXPECT_EQ(e->textMargins().right(), 0);
    e->SetButtonWidth(40); // ignored without a button
    EXPECT_EQ(e->ButtonWidth(), 30);
    TEditX fresh;
    // The same rule holds for a field that has not had a button yet: the default 19 remains.
    fresh.SetButtonWidth(25);
    EXPECT_EQ(fresh.ButtonWidth(), 19);
}

TEST(TEditX, InsideHelpOnEmptyTextOnly)
{
    QWidget form;
    auto* e = new TEditX(&form);
    e->setGeometry(0, 0, 200, 24);
    // Eight wide letters leave plenty of coloured pixels, well above the threshold of 10 used
    // below.
    e->SetInsideHelpText(QStringLiteral("WWWWWWWW"));
    e->SetInsideHelpFontColor(clRed);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Each comparison adds 1 or 0, so the result is the number of clearly red pixels, blended
    // edges included.
    const auto redPixels = [e] {
        const QImage image = e->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        return n;
    };
    EXPECT_EQ(redPixels(), 0); // not active
    e->SetInsideHelpActive(true);
    EXPECT_GT(redPixels(), 10);
    e->setFocus();
    // The help goes and comes back through real key events, so the repaint after typing is covered
    // too.
    Type(e, QStringLiteral("a"));
    EXPECT_EQ(redPixels(), 0);
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_GT(redPixels(), 10);

    // Its background is Color (never ColorReadOnly) when enabled, ColorDis when disabled.
    e->SetInsideHelpText(QStringLiteral("_"));
    e->SetColor(clAqua);
    e->SetColorReadOnly(clYellow);
    e->SetReadOnly(true);
    // Two samples tell the layers apart: the corner lies on the help's own background, while the
    // point 40 pixels right of the centre lies beyond the short help text and shows the field's
    // colour.
    const QPoint corner = e->ClientRect().topLeft() + QPoint(2, 2);
    EXPECT_EQ(PixelAt(e, corner), QColor(0, 255, 255));
    EXPECT_EQ(PixelAt(e, e->ClientRect().center() + QPoint(40, 0)), QColor(255, 255, 0));
    e->SetColorDis(clLime);
    e->setEnabled(false);
    EXPECT_EQ(PixelAt(e, corner), QColor(0, 255, 0));
}

// No colour has lasting priority. SetColor shows its colour at once, SetColorDis chooses by the
// enabled state, and SetColorReadOnly by the read-only state; whichever ran last is what the field
// shows.
TEST(TEditX, LastColourWriteDecides)
{
    TEditX e;
    const auto base = [&e] { return e.palette().color(QPalette::Base); };
    // clWindow follows the application's palette, so it is compared with that palette and not with
    // a fixed colour.
    const QColor window = QApplication::palette().color(QPalette::Base);
    e.SetColorDis(clYellow);
    e.setEnabled(false);
    EXPECT_EQ(base(), QColor(255, 255, 0));
    e.SetColor(clRed); // shown at once, even while disabled
    EXPECT_EQ(base(), QColor(255, 0, 0));
    e.SetColorDis(clLime); // the enabled rule again
    EXPECT_EQ(base(), QColor(0, 255, 0));
    e.setEnabled(true);
    EXPECT_EQ(base(), QColor(255, 0, 0));
    e.SetColorReadOnly(clBlue); // the read-only rule: not read-only, so Color
    EXPECT_EQ(base(), QColor(255, 0, 0));
    e.SetReadOnly(true);
    EXPECT_EQ(base(), QColor(0, 0, 255));
    e.SetColor(clWindow);
    EXPECT_EQ(base(), window);
    // Writing the same blue again is enough to bring the read-only rule back over clWindow.
    e.SetColorReadOnly(clBlue);
    EXPECT_EQ(base(), QColor(0, 0, 255));
}

class TEditXLocale : public ::testing::Test {
protected:
    // The default locale is process-wide. Czech writes a decimal comma, which the expected texts
    // rely on, and TearDown switches to the C locale so that Czech does not reach later tests.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(TEditXLocale, ValDoubleBothWays)
{
    TEditX e;
    e.setText(QStringLiteral("2,25"));
    EXPECT_DOUBLE_EQ(e.ValDouble(), 2.25); // the locale's separator
    e.setText(QStringLiteral("2.25"));
    // Text that does not parse as a whole gives 0, not the leading part 2.
    EXPECT_DOUBLE_EQ(e.ValDouble(), 0);
    e.setText(QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(e.ValDouble(), 0);

    // A separator that is set replaces the locale's one for reading: the point now works and the
    // comma fails.
    e.SetSeparator(u'.');
    e.setText(QStringLiteral("1.5"));
    EXPECT_DOUBLE_EQ(e.ValDouble(), 1.5);
    e.setText(QStringLiteral("1,5"));
    EXPECT_DOUBLE_EQ(e.ValDouble(), 0); // only the separator is a separator

    e.SetValDouble(1.5); // written with the locale's separator, not Separator
    EXPECT_EQ(e.text(), QStringLiteral("1,5"));
    e.SetValDouble(100);
    EXPECT_EQ(e.text(), QStringLiteral("100"));
    e.SetValDouble(1e20);
    // Numbers are written with up to 15 significant digits. 1e20 needs more, so it takes the
    // exponent form, without a plus sign.
    EXPECT_EQ(e.text(), QStringLiteral("1E20"));
    e.SetValDouble(0.1234567890123456789);
    // The fifteenth significant digit is rounded, so ...0123456789 ends as ...012346.
    EXPECT_EQ(e.text(), QStringLiteral("0,123456789012346"));
}

TEST(TEditX, CaretPosReadsTheSelectionEndAndIgnoresWrites)
{
    QWidget form;
    auto* e = new TEditX(&form);
    e->setGeometry(0, 0, 200, 24);
    e->setText(QStringLiteral("abcdef"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QFontMetrics fm(e->font());
    // The target is the boundary between "c" and "d": the left edge, the edit's 2-pixel inset and
    // the width of "abc". A click there puts the caret at 3.
    const int x = e->ClientRect().left() + 2 + fm.horizontalAdvance(QStringLiteral("abc"));
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(x, e->height() / 2));
    EXPECT_EQ(e->CaretPos(), 3);
    e->SetCaretPos(5);
    EXPECT_EQ(e->CaretPos(), 3);
    // A selection with a negative length leaves the edit's real cursor at 1, so CaretPos() differs
    // from cursorPosition() here.
    e->setSelection(4, -3); // from 4 back to 1: the end is 4
    EXPECT_EQ(e->CaretPos(), 4);
}

class TEditXEnter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creation order sets the tab order: first, e, next, target. The target is not next to the
        // field, so reaching it proves that NextFocus was used and not plain tabbing.
        first = new QPushButton(QStringLiteral("first"), &form);
        e = new TEditX(&form);
        next = new QPushButton(QStringLiteral("next"), &form);
        target = new QPushButton(QStringLiteral("target"), &form);
        first->setGeometry(0, 0, 60, 20);
        e->setGeometry(0, 30, 100, 20);
        next->setGeometry(0, 60, 60, 20);
        target->setGeometry(0, 90, 60, 20);
        form.show();
        // hasFocus() is true only in the active window, so being exposed would not be enough.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        e->setFocus();
        e->setText(QStringLiteral("ab"));
    }
    QDialog form;
    QPushButton* first = nullptr;
    TEditX* e = nullptr;
    QPushButton* next = nullptr;
    QPushButton* target = nullptr;
};

TEST_F(TEditXEnter, DroppedWithoutTabOnEnter)
{
    // returnPressed is emitted by the line edit's own key handling, so a count of 0 shows that
    // Enter was stopped before it.
    QSignalSpy returned(e, &QLineEdit::returnPressed);
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(e->text(), QStringLiteral("ab"));
    EXPECT_TRUE(e->hasFocus());
    EXPECT_EQ(returned.count(), 0);
    EXPECT_TRUE(form.isVisible()); // the dialog's default handling never saw it

    e->SetCRLFinput(true); // one line has no break: Enter acts as in any line edit
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(e->text(), QStringLiteral("ab"));
}

TEST_F(TEditXEnter, TabOnEnterMovesTheFocus)
{
    e->SetTabOnEnter(true);
    e->SetNextFocus(target);
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_TRUE(target->hasFocus()); // at once

    e->setFocus();
    // A disabled target cannot take the focus, so the field falls back to the tab order. That move
    // goes through the event loop, which is why the test waits for it.
    target->setEnabled(false);
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_TRUE(e->hasFocus()); // asked for, not done yet
    EXPECT_TRUE(QTest::qWaitFor([&] { return next->hasFocus(); }));

    e->setFocus();
    // Shift reverses the direction, back to the button created before the field.
    QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
    EXPECT_EQ(e->text(), QStringLiteral("ab"));
}

TEST(TEditX, PasswordCharShowsForEveryCharacter)
{
    QWidget form;
    auto* e = new TEditX(&form);
    e->setGeometry(0, 0, 200, 24);
    e->SetPasswordChar(u'x');
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    e->setFocus();
    // The text mixes an accented letter, quotes and a hash, so masking by character is shown for
    // more than plain letters: 8 characters give 8 times "x", while text() keeps the real content.
    TypeText(e, QStringLiteral("Tajné\"#'"));
    EXPECT_EQ(e->text(), QStringLiteral("Tajné\"#'"));
    EXPECT_EQ(e->displayText(), QStringLiteral("xxxxxxxx"));
    // The character reaches the drawing code through the style hint, which is asked for this
    // particular widget.
    EXPECT_EQ(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), int(u'x'));

    // What is drawn is what a plain field shows for "xxxxxxxx".
    auto* plain = new TEditX(&form);
    plain->setGeometry(0, 30, 200, 24);
    plain->setText(QStringLiteral("xxxxxxxx"));
    // The form is already visible, so a child added now needs its own show().
    plain->show();
    // The caret and focus marks would make the two images differ.
    e->clearFocus();
    QImage a = e->grab().toImage();
    QImage b = plain->grab().toImage();
    EXPECT_EQ(a, b);

    // A null character turns masking off.
    e->SetPasswordChar(QChar());
    EXPECT_EQ(e->displayText(), e->text());
}

TEST(TEditX, AltDragMovesTheField)
{
    QWidget form;
    form.resize(300, 200);
    auto* e = new TEditX(&form);
    e->setGeometry(20, 20, 100, 24);
    e->SetCaption(QStringLiteral("Pole:"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The drag keeps the grabbed point under the pointer: from (10, 10) to (40, 25) is a shift of
    // (30, 15), taking the field from (20, 20) to (50, 35).
    QTest::mousePress(e, Qt::LeftButton, Qt::AltModifier, QPoint(10, 10));
    QTest::mouseMove(e, QPoint(40, 25));
    // The field has already moved, so the same local point now lies further along on the form. The
    // release must not add the shift a second time.
    QTest::mouseRelease(e, Qt::LeftButton, Qt::AltModifier, QPoint(40, 25));
    EXPECT_EQ(e->pos(), QPoint(50, 35));
    EXPECT_EQ(e->CaptionLabel()->pos().x(), 50);

    QTest::mousePress(e, Qt::LeftButton, {}, QPoint(10, 10)); // without Alt: an ordinary press
    QTest::mouseMove(e, QPoint(40, 10));
    QTest::mouseRelease(e, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(e->pos(), QPoint(50, 35));
}

} // namespace

namespace {

// Each colour rule runs on its own write, also when the write changes nothing.
TEST(TEditXColourRules, ReadOnlyWriteAppliesItsRuleEvenUnchangedAndPasswordCharNone)
{
    TEditX e;
    const auto base = [&e] { return e.palette().color(QPalette::Base); };
    e.SetColorReadOnly(clBlue);
    e.SetReadOnly(true);
    EXPECT_EQ(base(), QColor(0, 0, 255));
    e.SetColor(clRed); // shown at once, read-only or not
    EXPECT_EQ(base(), QColor(255, 0, 0));
    e.SetReadOnly(true); // the same value: the read-only rule decides again
    EXPECT_EQ(base(), QColor(0, 0, 255));
    // Leaving read-only runs the same rule, which now chooses Color.
    e.SetReadOnly(false);
    EXPECT_EQ(base(), QColor(255, 0, 0));
    e.SetReadOnly(false);
    EXPECT_EQ(base(), QColor(255, 0, 0));

    // The password character has no colour rule of its own: the last write stays.
    e.SetColorDis(clYellow);
    e.setEnabled(false);
    // Lime is written while the field is disabled, so it differs from the yellow that the enabled
    // rule would choose. If changing the password character ran that rule, yellow would come back.
    e.SetColor(clLime);
    EXPECT_EQ(base(), QColor(0, 255, 0));
    e.SetPasswordChar(u'x');
    EXPECT_EQ(base(), QColor(0, 255, 0));
    e.SetPasswordChar(QChar());
    EXPECT_EQ(base(), QColor(0, 255, 0));
}

TEST(TEditXFont, InsideHelpFontIsArialInTheFieldsSize)
{
    QWidget form;
    QFont small = form.font();
    small.setPointSize(8);
    // The form's font is set before the field is created, because the field inherits its size from
    // there.
    form.setFont(small);
    // The field is declared after its parent, so it is destroyed first and leaves the form's child
    // list; in the other order the form would delete a stack object.
    TEditX e(&form);
    EXPECT_EQ(e.InsideHelpFont().family(), QStringLiteral("Arial"));
    EXPECT_EQ(e.InsideHelpFont().pointSize(), 8);
}

// Text committed through an input method (a dead key, compose) meets the same rules
// as typed keys.
struct InputMethodRow {
    const char* name;
    TPermission permission;
    char16_t separator;
    const char* before;
    const char* committed;
    const char* after;
};

// The commit arrives as one event with possibly several characters, so it passes outside the key
// handling that the first table covers.
class TEditXInputMethod : public ::testing::TestWithParam<InputMethodRow> {};

TEST_P(TEditXInputMethod, CommittedTextIsFiltered)
{
    const InputMethodRow& row = GetParam();
    TEditX e;
    e.SetPermission(row.permission);
    // Here the separator is written in every row, with a null character for none.
    e.SetSeparator(row.separator ? QChar(row.separator) : QChar());
    e.setText(QString::fromUtf8(row.before));
    e.setCursorPosition(e.text().size());
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8(row.committed));
    QApplication::sendEvent(&e, &event);
    EXPECT_EQ(e.text(), QString::fromUtf8(row.after));
}

// Each committed character is checked against the text as it grows. "-1-" into an empty field
// takes the minus and the 1, then refuses the second minus, leaving "-1"; one refused character
// does not discard the rest.
INSTANTIATE_TEST_SUITE_P(
    Table, TEditXInputMethod,
    ::testing::Values(InputMethodRow{"none_takes_all", TPermission::None, 0, "a", "é", "aé"},
                      InputMethodRow{"only_numbers_drops_a_letter", TPermission::OnlyNumbers, 0, "1", "é", "1"},
                      InputMethodRow{"only_numbers_keeps_digits", TPermission::OnlyNumbers, 0, "1", "2é3", "123"},
                      InputMethodRow{"second_comma_dropped", TPermission::OnlyNumbers, 0, "1,", ",5", "1,5"},
                      InputMethodRow{"minus_only_first", TPermission::OnlyInteger, 0, "", "-1-", "-1"},
                      InputMethodRow{"without_numbers_drops_digit", TPermission::WithoutNumbers, 0, "x", "7ž", "xž"},
                      InputMethodRow{"separator_replaced", TPermission::OnlyNumbers, u',', "1", ".", "1,"}),
    [](const ::testing::TestParamInfo<InputMethodRow>& info) { return std::string(info.param.name); });

TEST_F(TEditXButton, DoubleClickOnTheButtonClicksOnce)
{
    // As Qt delivers a double click: press, release, press, double click, release.
    QTest::mousePress(e, Qt::LeftButton, {}, OnButton());
    QTest::mouseRelease(e, Qt::LeftButton, {}, OnButton());
    QTest::mousePress(e, Qt::LeftButton, {}, OnButton());
    // The event is built by hand because the test needs the double click alone, between a press
    // and a release it has sent itself.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(OnButton()), e->mapToGlobal(QPointF(OnButton())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e, &twice);
    QTest::mouseRelease(e, Qt::LeftButton, {}, OnButton());
    // The first press and release already made the click. The double-click event in between keeps
    // the second release from adding another.
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(e->BtnPressed());
    EXPECT_TRUE(e->selectedText().isEmpty()); // no word selected in the text either
}

// The keys go through the same usability test as the mouse, so read-only under the default
// bcReadOnly blocks them as well.
TEST_F(TEditXButton, F4AndAltDownPressTheButtonFromTheKeyboard)
{
    e->setFocus();
    QTest::keyClick(e, Qt::Key_F4);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(e, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(e, Qt::Key_Down); // a plain arrow stays an arrow
    EXPECT_EQ(clicks, 2);
    e->SetReadOnly(true); // not usable: the keys do nothing
    QTest::keyClick(e, Qt::Key_F4);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(e->text(), QStringLiteral("abc"));
}

TEST_F(TEditXLocale, ValDoubleNeverReadsAThousandsSeparator)
{
    TEditX e;
    // This replaces the fixture's Czech locale for the first half of the test.
    QLocale::setDefault(QLocale::c()); // "." is the decimal separator
    e.setText(QStringLiteral("1,500"));
    // In the C locale the comma groups thousands, so a lenient reading would give 1500. The field
    // refuses group separators, and the result is 0.
    EXPECT_DOUBLE_EQ(e.ValDouble(), 0);
    e.setText(QStringLiteral("1.5"));
    EXPECT_DOUBLE_EQ(e.ValDouble(), 1.5);
    e.SetSeparator(u'.');
    e.setText(QStringLiteral("1,500"));
    EXPECT_DOUBLE_EQ(e.ValDouble(), 0);
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    e.SetSeparator(QChar());
    // Czech groups digits with a space, so this is the same case for the other locale.
    e.setText(QStringLiteral("1 500"));
    EXPECT_DOUBLE_EQ(e.ValDouble(), 0);
    e.SetValDouble(0.00001);
    // Small values stay in plain digits, although the usual general format changes to an exponent
    // below 0.0001.
    EXPECT_EQ(e.text(), QStringLiteral("0,00001"));
}

} // namespace
