// TButtonX, TGroupBoxX, TCheckBoxX, TActionManagerX and TStringsCont on real widgets.
#include "controls/TActionManagerX.h"
#include "controls/TButtonX.h"
#include "controls/TCheckBoxX.h"
#include "controls/TGroupBoxX.h"
#include "controls/TStringsCont.h"

#include "support/TestPrinters.h"

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The number of separate horizontal bands of pure-red pixels: lines of text painted red.
int RedTextBands(const QImage& image)
{
    // A band is counted on the step from a row without red to a row with red. Rows clear, red,
    // red, clear, red give 2.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool red = false;
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits also take blended shades such as (200, 60, 60), so softened glyph edges
            // still count as text.
            red = c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
        if (red && !inBand)
            ++bands;
        inBand = red;
    }
    return bands;
}

TEST(TButtonX, ALongCaptionWrapsOntoSeveralLines)
{
    TButtonX button;
    QPalette p = button.palette();
    // Red text stands out from the button's own colours, so the scan finds glyphs and not the
    // frame.
    p.setColor(QPalette::ButtonText, Qt::red);
    button.setPalette(p);
    // The width holds the single word but not the longer caption, which therefore has to wrap.
    button.resize(90, 60);
    button.setText(QStringLiteral("Vytvořit"));
    EXPECT_EQ(RedTextBands(button.grab().toImage()), 1);
    button.setText(QStringLiteral("Vytvořit zálohu databáze"));
    // The exact number of lines depends on the font, so the test asks for at least two.
    EXPECT_GE(RedTextBands(button.grab().toImage()), 2);
}

TEST(TButtonX, HookRunsOnceBeforeTheActionWithOwnerResultAndCaption)
{
    QDialog window;
    // The owner's object name is what the hook receives as its first argument.
    window.setObjectName(QStringLiteral("fMain"));
    TActionManagerX am(&window);
    QAction* act = am.AddAction(QStringLiteral("actStart"), QStringLiteral("Vytvořit zálohu"));
    auto* button = new TButtonX(&window);
    button->SetAction(act);
    // The value 6 is followed through both outlets: the hook's second argument and the dialog's
    // result after the click.
    button->SetModalResult(6);
    EXPECT_EQ(button->text(), QStringLiteral("Vytvořit zálohu"));

    QStringList order;
    // The hook is global and this lambda refers to a local list, so it must be cleared before the
    // test ends, or a later click would write to a dead object.
    ButtonXClickHook = [&](const QString& owner, int result, const QString& caption) {
        order << QStringLiteral("hook %1 %2 %3").arg(owner).arg(result).arg(caption);
    };
    QObject::connect(act, &QAction::triggered, [&] { order << QStringLiteral("action"); });
    window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    ButtonXClickHook = nullptr;
    EXPECT_EQ(order, QStringList({"hook fMain 6 Vytvořit zálohu", "action"}));
    EXPECT_EQ(window.result(), 6);

    order.clear();
    // Without a hook the click still triggers the action.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(order, QStringList({"action"}));

    TButtonX loose;
    // The starting text tells a hook that was not called from one called with an empty owner,
    // which is what a button without a parent passes.
    QString ownerSeen = QStringLiteral("unset");
    ButtonXClickHook = [&](const QString& owner, int, const QString&) { ownerSeen = owner; };
    loose.click();
    ButtonXClickHook = nullptr;
    EXPECT_EQ(ownerSeen, QString());
}

TEST(TGroupBoxX, PassesItsEnabledStateToDirectChildren)
{
    QWidget window;
    auto* box = new TGroupBoxX(&window);
    auto* a = new QLineEdit(box);
    auto* b = new QLineEdit(box);
    auto* inner = new TGroupBoxX(box);
    auto* grandchild = new QLineEdit(inner);
    // Qt by itself keeps an explicitly disabled child disabled when its parent is enabled again.
    // The group overrides that by writing its own state to its direct children.
    b->setEnabled(false);

    box->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(inner), static_cast<QWidget*>(grandchild)})
        EXPECT_FALSE(w->isEnabled());
    box->setEnabled(true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(b->isEnabled()); // the earlier state is not remembered
    EXPECT_TRUE(grandchild->isEnabled());

    // This disables the children while the box itself stays enabled.
    box->SetEnableControls(false);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(inner->isEnabled());
    box->setEnabled(false);
    // Toggling the box enables the children again but leaves the stored EnableControls at false,
    // which is why the later write of false has no effect.
    box->setEnabled(true);
    EXPECT_TRUE(a->isEnabled());

    b->setEnabled(false);
    box->SetEnableControls(false); // the value it already has: nothing happens
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());

    TGroupBoxX fresh;
    auto* child = new QLineEdit(&fresh);
    child->setEnabled(false);
    // A new group already holds true, so this write changes nothing and the child stays disabled.
    fresh.SetEnableControls(true);
    EXPECT_FALSE(child->isEnabled());
}

TEST(TCheckBoxX, WritingCheckedFiresNoClick)
{
    TCheckBoxX box;
    box.setText(QStringLiteral("Příště nezobrazovat"));
    box.resize(200, 30);
    box.show();
    QSignalSpy clicks(&box, &QCheckBox::clicked);
    box.SetChecked(true);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks.count(), 0);
    // The point near the left edge hits the check indicator; the middle of a 200-pixel box could
    // miss both indicator and text. The one click counted here also proves that the spy was
    // listening earlier.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, box.height() / 2));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(box.Checked());
}

TEST(TStringsCont, WritingStringsCopiesTheLines)
{
    TStringsCont cont;
    QStringList source{QStringLiteral("SELECT 1"), QStringLiteral("-- log")};
    cont.SetStrings(source);
    // Both a replaced and an appended line are tried, so sharing the caller's list would show
    // either way.
    source[0] = QStringLiteral("changed");
    source << QStringLiteral("more");
    EXPECT_EQ(cont.Strings(), QStringList({"SELECT 1", "-- log"}));
    // The lines are also read by property name through Qt's meta-object system, so that name is
    // part of the contract.
    EXPECT_EQ(cont.property("Strings").toStringList(), QStringList({"SELECT 1", "-- log"}));
}

TEST(TActionManagerX, HoldsNamedActionsAndItsStyle)
{
    TActionManagerX am;
    am.SetStyleName(QStringLiteral("XP Style"));
    QAction* act = am.AddAction(QStringLiteral("actStart"), QStringLiteral("Vytvořit zálohu"));
    EXPECT_EQ(am.FindAction(QStringLiteral("actStart")), act);
    EXPECT_EQ(am.FindAction(QStringLiteral("other")), nullptr);
    EXPECT_EQ(am.property("StyleName").toString(), QStringLiteral("XP Style"));
    // An action deleted from outside must leave the manager's list, or the list would hold a
    // dangling pointer.
    delete act;
    EXPECT_TRUE(am.Actions().isEmpty());
}

} // namespace
