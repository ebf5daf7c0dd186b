// MessageDialogEx, MsgBox and InfoMsg shown for real (offscreen) and answered by the seam.
#include "dialogs/MessageDialogs.h"

#include "controls/TCheckBoxX.h"
#include "support/TestPrinters.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// What a dialog looked like while it was up.
struct Seen {
    QString title;
    QStringList captions;
    QList<QRect> geometry;
    int width = 0;
    bool hasIcon = false;
    QRect check;
    QString checkCaption;
};

// Wraps an answer so that the dialog is recorded first and answered afterwards. `seen` is held by
// reference and has to outlive the dialog call, while `answer` is copied into the returned
// responder.
DialogSeam::Responder Observe(Seen& seen, DialogSeam::Responder answer)
{
    return [&seen, answer](TMessageForm& dialog) {
        seen.title = dialog.windowTitle();
        seen.width = dialog.width();
        // A dialog may have no icon label or a label without a picture; both count as no icon.
        seen.hasIcon = dialog.IconLabel() && !dialog.IconLabel()->pixmap().isNull();
        // Captions and geometry are appended in step, so index i means the same button in both
        // lists. Appending also means that a Seen used for two dialogs would hold the buttons of
        // both.
        for (QPushButton* b : dialog.Buttons()) {
            seen.captions << b->text();
            seen.geometry << b->geometry();
        }
        // Without a check box `check` stays a null rectangle and `checkCaption` stays empty.
        if (auto* check = dialog.findChild<TCheckBoxX*>()) {
            seen.check = check->geometry();
            seen.checkCaption = check->text();
        }
        // The answer comes last because it normally closes the dialog, and the values above
        // describe it while it is still up.
        answer(dialog);
    };
}

// Gives each test a fresh list of close-hook calls and checks afterwards that every queued
// responder was used up.
class MessageDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mtCustom row in CaptionsByTypeAndGivenCaptions expects this name as the dialog
        // title.
        QApplication::setApplicationDisplayName(QStringLiteral("Dumpero"));
        // The hook captures `this`, so it may not stay installed longer than the fixture lives;
        // TearDown removes it.
        DialogCloseHook = [this](const QString& msg, int result, const QString& clicked) {
            // One entry reads message|result|clicked caption: message "q", result 6 and caption
            // "Ne" give "q|6|Ne".
            m_hookCalls << QStringLiteral("%1|%2|%3").arg(msg).arg(result).arg(clicked);
        };
    }
    void TearDown() override
    {
        DialogCloseHook = nullptr;
        // A responder left over means that an expected dialog never came up. The check does not
        // abort, so the queue is still cleared below and cannot answer a dialog of the next test.
        EXPECT_FALSE(DialogSeam::HasResponders());
        DialogSeam::ClearResponders();
    }
    QStringList m_hookCalls;
};

TEST_F(MessageDialogsTest, MsgBoxAndInfoMsg)
{
    Seen error;
    // The responder has to be queued before the call, because MsgBox returns only once the dialog
    // has been answered.
    DialogSeam::PushResponder(Observe(error, DialogSeam::ClickButton(0)));
    EXPECT_EQ(MsgBox(QStringLiteral("Záloha se nezdařila."), mtError), mrOk);
    EXPECT_EQ(error.title, QStringLiteral("CHYBA"));
    EXPECT_EQ(error.captions, QStringList{"Ok"});
    EXPECT_TRUE(error.hasIcon);

    Seen info;
    DialogSeam::PushResponder(Observe(info, DialogSeam::ClickButton(0)));
    InfoMsg(QStringLiteral("Dokončeno..."));
    EXPECT_EQ(info.title, QStringLiteral("Informace"));
    // The hook runs once per dialog, in the order of the calls; the 1 is the numeric value of
    // mrOk.
    EXPECT_EQ(m_hookCalls, QStringList({"Záloha se nezdařila.|1|Ok", "Dokončeno...|1|Ok"}));
}

TEST_F(MessageDialogsTest, CaptionsByTypeAndGivenCaptions)
{
    const struct {
        TMsgDlgType type;
        QString expected;
    } rows[] = {{mtWarning, "Varování"}, {mtError, "CHYBA"}, {mtInformation, "Informace"},
                {mtConfirmation, "Potvrzení"}, {mtCustom, "Dumpero"}};
    for (const auto& row : rows) {
        // Declared inside the loop so that captions and geometry do not pile up from row to row.
        Seen plain, given;
        DialogSeam::PushResponder(Observe(plain, DialogSeam::ClickButton(0)));
        MessageDialogEx(QStringLiteral("x"), row.type, ButtonSet({mbOK}), {});
        EXPECT_EQ(plain.title, row.expected);
        DialogSeam::PushResponder(Observe(given, DialogSeam::ClickButton(0)));
        // A caption passed as the fifth argument wins over the one derived from the type, for
        // mtCustom as well.
        MessageDialogEx(QStringLiteral("x"), row.type, ButtonSet({mbOK}), {}, QStringLiteral("Vlastní"));
        EXPECT_EQ(given.title, QStringLiteral("Vlastní"));
    }
}

TEST_F(MessageDialogsTest, CaptionsGoByCreationOrderAndResultsByKind)
{
    Seen seen;
    // The order inside ButtonSet does not matter: Yes is created before No, so index 1 is the No
    // button with the second caption, "Ne".
    DialogSeam::PushResponder(Observe(seen, DialogSeam::ClickButton(1)));
    EXPECT_EQ(MessageDialogEx(QStringLiteral("q"), mtConfirmation, ButtonSet({mbNo, mbYes}), YesNoCaptions), mrNo);
    EXPECT_EQ(seen.captions, QStringList({"Ano", "Ne"}));

    Seen swapped;
    DialogSeam::PushResponder(Observe(swapped, DialogSeam::ClickButton(0)));
    // Captions change the text and not the meaning. Button 0 is still Yes although it now reads
    // "Ne", so clicking it returns mrYes.
    EXPECT_EQ(MessageDialogEx(QStringLiteral("q"), mtConfirmation, ButtonSet({mbYes, mbNo}), {"Ne", "Ano"}), mrYes);
    EXPECT_EQ(swapped.captions, QStringList({"Ne", "Ano"}));
    // The hook gets both sides: 6 is the result of the Yes button and "Ne" is the text it carried.
    EXPECT_EQ(m_hookCalls.last(), QStringLiteral("q|6|Ne"));

    // More captions than buttons: the surplus is ignored.
    Seen surplus;
    DialogSeam::PushResponder(Observe(surplus, DialogSeam::ClickButton(0)));
    MessageDialogEx(QStringLiteral("q"), mtWarning, ButtonSet({mbOK}), {"Jo", "navíc", "ještě"});
    EXPECT_EQ(surplus.captions, QStringList{"Jo"});

    // Help does not close; the next button does.
    DialogSeam::PushResponder([](TMessageForm& dialog) {
        // click() runs its handlers before it returns, so the visibility check on the next line
        // already sees the effect of Help. Retry is at index 0 although the set names Help first.
        dialog.Buttons().at(1)->click(); // mbHelp
        EXPECT_TRUE(dialog.isVisible());
        dialog.Buttons().at(0)->click();
    });
    EXPECT_EQ(MessageDialogEx(QStringLiteral("h"), mtWarning, ButtonSet({mbHelp, mbRetry}), {}), mrRetry);
}

// A caption of exactly `width` pixels in `font`, from characters of different widths.
QString CaptionOfWidth(const QFont& font, int width)
{
    const QFontMetrics m(font);
    // Tries each count of wide and narrow characters until the measured width matches. If W took
    // 11 pixels and i took 3, a width of 50 would fail with no W (50 is not a multiple of 3) and
    // succeed with one W and 13 i, 11 + 39.
    for (int wide = 0; wide < 40; ++wide)
        for (int narrow = 0; narrow < 40; ++narrow) {
            const QString s = QString(wide, QLatin1Char('W')) + QString(narrow, QLatin1Char('i'));
            if (m.horizontalAdvance(s) == width)
                return s;
        }
    // Second attempt with dots, whose width may reach sums that the letter i cannot.
    for (int wide = 0; wide < 40; ++wide)
        for (int narrow = 0; narrow < 60; ++narrow) {
            const QString s = QString(wide, QLatin1Char('W')) + QString(narrow, QLatin1Char('.'));
            if (m.horizontalAdvance(s) == width)
                return s;
        }
    // Empty means that no combination matched. The widening test asserts against it, since an
    // empty caption could not widen a button.
    return {};
}

TEST_F(MessageDialogsTest, WideCaptionsWidenTheirButtonMoveLaterOnesAndTheDialog)
{
    const TMsgDlgButtons three = ButtonSet({mbYes, mbNo, mbCancel});
    // The layout with standard captions is the baseline that the later dialogs in this test are
    // measured against.
    Seen standard;
    DialogSeam::PushResponder(Observe(standard, DialogSeam::ClickButton(0)));
    MessageDialogEx(QStringLiteral("Pokračovat?"), mtConfirmation, three, {});
    // Fatal on purpose: the lines below index the list up to 2.
    ASSERT_EQ(standard.geometry.size(), 3);
    EXPECT_EQ(standard.captions, QStringList({"&Yes", "&No", "Cancel"}));

    const int buttonWidth = standard.geometry[0].width();
    // The temporary form is built just for its font, so that the caption is measured with the font
    // the dialog draws with.
    const QString wide = CaptionOfWidth(TMessageForm(QString(), mtConfirmation, three).font(), buttonWidth + 30);
    ASSERT_FALSE(wide.isEmpty());

    Seen widened;
    DialogSeam::PushResponder(Observe(widened, DialogSeam::ClickButton(2)));
    MessageDialogEx(QStringLiteral("Pokračovat?"), mtConfirmation, three, {wide, "Ne", "Zrušit"});
    // A button grows to its caption plus 10 pixels. With a button of 75 the caption is 105 wide
    // and the button becomes 115, which is 40 more than before.
    EXPECT_EQ(widened.geometry[0].width(), buttonWidth + 40);
    EXPECT_EQ(widened.geometry[0].x(), standard.geometry[0].x());
    // Both later buttons move by the growth of the first one, and the dialog widens by the same
    // 40, so gaps and right margin are kept.
    EXPECT_EQ(widened.geometry[1].x(), standard.geometry[1].x() + 40);
    EXPECT_EQ(widened.geometry[2].x(), standard.geometry[2].x() + 40);
    EXPECT_EQ(widened.geometry[1].width(), buttonWidth);
    EXPECT_EQ(widened.width, standard.width + 40);

    // Fewer captions than buttons: the rest keep their standard caption and place.
    Seen partial;
    DialogSeam::PushResponder(Observe(partial, DialogSeam::ClickButton(0)));
    MessageDialogEx(QStringLiteral("Pokračovat?"), mtConfirmation, three, {wide});
    EXPECT_EQ(partial.captions, QStringList({wide, "&No", "Cancel"}));
    // Only buttons that get a caption of their own are moved. Here the second and third get none
    // and stay put, although the first button and the dialog still grow by 40.
    EXPECT_EQ(partial.geometry[1], standard.geometry[1]);
    EXPECT_EQ(partial.geometry[2], standard.geometry[2]);
    EXPECT_EQ(partial.width, standard.width + 40);

    // A caption that fits with 10 pixels to spare changes nothing.
    Seen fits;
    DialogSeam::PushResponder(Observe(fits, DialogSeam::ClickButton(0)));
    // This is the boundary: the caption plus 10 pixels equals the button width exactly, so nothing
    // may grow or move.
    MessageDialogEx(QStringLiteral("Pokračovat?"), mtConfirmation, three,
                    {CaptionOfWidth(TMessageForm(QString(), mtConfirmation, three).font(), buttonWidth - 10)});
    EXPECT_EQ(fits.geometry, standard.geometry);
}

TEST_F(MessageDialogsTest, OnlyButtonsUpToTheWalksEndRecordTheirClick)
{
    // With no captions given, a click on the second button returns its result but leaves the
    // clicked text empty, hence "a|2|". The first button does record its text, hence "b|1|OK".
    DialogSeam::PushResponder(DialogSeam::ClickButton(1));
    EXPECT_EQ(MessageDialogEx(QStringLiteral("a"), mtWarning, ButtonSet({mbOK, mbCancel}), {}), mrCancel);
    DialogSeam::PushResponder(DialogSeam::ClickButton(0));
    EXPECT_EQ(MessageDialogEx(QStringLiteral("b"), mtWarning, ButtonSet({mbOK, mbCancel}), {}), mrOk);
    // Closing without a button returns mrCancel even though the set holds only mbOK, and the hook
    // receives no clicked text.
    DialogSeam::PushResponder(DialogSeam::CloseWithoutButton());
    const int closed = MessageDialogEx(QStringLiteral("c"), mtWarning, ButtonSet({mbOK}), {QStringLiteral("Ok")});
    EXPECT_EQ(closed, mrCancel);
    EXPECT_EQ(m_hookCalls, QStringList({"a|2|", "b|1|OK", "c|2|"}));
}

TEST_F(MessageDialogsTest, OptionalCheckBoxSitsAtItsFixedPlace)
{
    Seen seen;
    DialogSeam::PushResponder(Observe(seen, DialogSeam::ClickButton(0)));
    MessageDialogEx(QStringLiteral("m"), mtInformation, ButtonSet({mbOK}), {QStringLiteral("Ok")}, QString(), true,
                    QStringLiteral("Příště nezobrazovat"));
    // A missing check box would leave the rectangle null with its corner at (0, 0), so this also
    // proves that the box was created.
    EXPECT_EQ(seen.check.topLeft(), QPoint(8, 121));
    EXPECT_EQ(seen.checkCaption, QStringLiteral("Příště nezobrazovat"));
}

TEST_F(MessageDialogsTest, UnattendedHandlerShowsNoDialog)
{
    QStringList printed;
    // The handler stands in for the dialog, so no responder is queued, and its return value
    // becomes the result of MsgBox.
    DialogSeam::SetUnattended([&](const QString& msg, TMsgDlgType type) {
        printed << QStringLiteral("%1 %2").arg(type).arg(msg);
        return int(mrOk);
    });
    EXPECT_EQ(MsgBox(QStringLiteral("Záloha se nezdařila."), mtError), mrOk);
    // Removed before the test ends because the handler refers to the local `printed` and TearDown
    // does not reset it.
    DialogSeam::SetUnattended(nullptr);
    EXPECT_EQ(printed, QStringList{"1 Záloha se nezdařila."});
    // The close hook runs for unattended messages too, with an empty clicked text as no button was
    // pressed.
    EXPECT_EQ(m_hookCalls, QStringList{"Záloha se nezdařila.|1|"});
}

// The two everyday dialogs render (the README's pictures are taken on a real desktop,
// in DesktopTest).
TEST_F(MessageDialogsTest, ScreenshotsRenderCzechText)
{
    const struct {
        QString msg;
        TMsgDlgType type;
        const char* file;
    } rows[] = {{QStringLiteral("Záloha se nezdařila."), mtError, "msgbox-error.png"},
                {QStringLiteral("Dokončeno..."), mtInformation, "infomsg-dokonceno.png"}};
    for (const auto& row : rows) {
        QImage shot;
        DialogSeam::PushResponder([&shot](TMessageForm& dialog) {
            // The picture has to be taken before the click, which ends the dialog.
            shot = dialog.grab().toImage();
            dialog.Buttons().at(0)->click();
        });
        MsgBox(row.msg, row.type);
        ASSERT_FALSE(shot.isNull());
        EXPECT_GT(shot.width(), 100);
    }
}

} // namespace

namespace {

// A short text under a long title: the box is as wide as its title bar needs, with the
// button row in the middle; and it belongs to the active window.
TEST_F(MessageDialogsTest, WideEnoughForTheTitleAndOwnedByTheActiveWindow)
{
    QWidget active;
    active.setWindowTitle(QStringLiteral("okno"));
    active.show();
    active.activateWindow();
    // Activation is granted by the window system some time after the request. Without the wait the
    // message could open before `active` is the active window and get another owner.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active));
    const QString title = QStringLiteral("Velmi dlouhý titulek krátké zprávy");
    Seen seen;
    QWidget* owner = nullptr;
    DialogSeam::PushResponder([&](TMessageForm& dialog) {
        owner = dialog.parentWidget();
        // Observe returns a responder, which is called on the spot so that one queued entry
        // records both the owner and the layout.
        Observe(seen, DialogSeam::ClickButton(0))(dialog);
    });
    MessageDialogEx(QStringLiteral("x"), mtInformation, ButtonSet({mbOK}), {QStringLiteral("Ok")}, title);
    EXPECT_EQ(owner, &active);
    EXPECT_GE(seen.width, TitleFitWidth(title));
    ASSERT_EQ(seen.geometry.size(), 1);
    // One pixel of tolerance covers integer division. In a box of 300 a button of 75 sits at x 112
    // and ends at 186, so its centre is 149 while half the box is 150.
    EXPECT_LE(std::abs(seen.geometry[0].center().x() - seen.width / 2), 1);
}

// A text larger than the screen scrolls inside the box: the box and its button stay on
// the screen, and the whole text is still there.
class LongMessageTest : public MessageDialogsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LongMessageTest, ScrollsInsideABoxThatFitsTheScreen)
{
    // "lines" makes a text of 300 lines that is too tall, the other value one unbroken word of
    // 3800 characters that is too wide, so each case strains one direction.
    const QString message = QString::fromUtf8(GetParam()) == QLatin1String("lines")
                                ? QStringLiteral("mysqldump: error\n").repeated(300)
                                : QStringLiteral("/velmi/dlouha/cesta").repeated(200);
    QRect box;
    QRect button;
    QString shown;
    DialogSeam::PushResponder([&](TMessageForm& dialog) {
        // Taken with the window frame, since the frame has to fit on the screen as well.
        box = dialog.frameGeometry();
        button = dialog.Buttons().at(0)->geometry();
        shown = dialog.MessageLabel()->text();
        dialog.Buttons().at(0)->click();
    });
    MsgBox(message, mtError);
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(box.width(), screen.width());
    EXPECT_LE(box.height(), screen.height());
    EXPECT_LE(button.bottom(), box.height());
    EXPECT_LE(button.right(), box.width());
    // Guards against fitting the box by shortening the text.
    EXPECT_EQ(shown, message);
}

// The parameter also becomes the test name, so it has to consist of characters that GoogleTest
// allows in names.
INSTANTIATE_TEST_SUITE_P(Table, LongMessageTest, ::testing::Values("lines", "word"),
                         [](const auto& info) { return std::string(info.param); });

// Outside text in a message (a database error quoting a value) is shown character for
// character: what looks like markup is not read as such.
TEST_F(MessageDialogsTest, MarkupInAMessageIsShownAsItIs)
{
    const QString message = QStringLiteral("Duplicate entry '<b>x</b><img src=\"y\">' for key 'PRIMARY'");
    int shownWidth = 0;
    int textWidth = 0;
    DialogSeam::PushResponder([&](TMessageForm& dialog) {
        dialog.MessageLabel()->setWordWrap(false); // one line: its width is all it shows
        // Were the tags read as markup, they would vanish from the line and the label would ask
        // for less width than the raw text needs.
        shownWidth = dialog.MessageLabel()->sizeHint().width();
        textWidth = QFontMetrics(dialog.MessageLabel()->font()).horizontalAdvance(message);
        dialog.Buttons().at(0)->click();
    });
    MsgBox(message, mtError);
    EXPECT_GE(shownWidth, textWidth);
}

} // namespace
