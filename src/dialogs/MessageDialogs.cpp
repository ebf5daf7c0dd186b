// MessageDialogEx: the standard dialog adapted with Czech captions and widened buttons.
#include "dialogs/MessageDialogs.h"

#include "controls/TCheckBoxX.h"
#include "dialogs/FrameWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

const QStringList MsgDlgButtonCaptions = {
    QStringLiteral("Ano"), QStringLiteral("Ne"), QStringLiteral("OK"), QStringLiteral("Zrušit"),
    QStringLiteral("Storno"), QStringLiteral("Opakovat"), QStringLiteral("Ignorovat"), QStringLiteral("Vše"),
    QStringLiteral("NoToAll"), QStringLiteral("YesToAll"), QStringLiteral("Help")};
const QStringList YesNoCaptions = {QStringLiteral("Ano"), QStringLiteral("Ne")};

TDialogCloseHook DialogCloseHook;

namespace {
QQueue<DialogSeam::Responder> g_responders;
DialogSeam::Unattended g_unattended;

// The windows that had the focus, the latest first. Just after a window is hidden (the
// status window at the end of a run) no window is active yet, and a box then belongs to
// the one the user was working in before.
QList<QPointer<QWidget>> g_recentlyActive;

void TrackActiveWindow()
{
    // Also called for the companion programs' QCoreApplication, which has no windows.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui)
        return;
    QObject::connect(gui, &QGuiApplication::focusWindowChanged, gui, [](QWindow*) {
        QWidget* active = QApplication::activeWindow();
        if (!active)
            return;
        g_recentlyActive.removeAll(nullptr);
        g_recentlyActive.removeAll(active);
        g_recentlyActive.prepend(active);
        while (g_recentlyActive.size() > 8)
            g_recentlyActive.removeLast();
    });
}
Q_COREAPP_STARTUP_FUNCTION(TrackActiveWindow)

// Room the window manager's title bar takes beside the title: the window's icon, its
// buttons (some managers show all three on any window) and their margins.
constexpr int kTitleBarExtra = 120;

bool OtherWindowStaysOnTop(const QWidget* box)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [box](const QWidget* window) {
        return window != box && window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

} // namespace

QWidget* DialogOwner()
{
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible())
        return active;
    for (const QPointer<QWidget>& window : std::as_const(g_recentlyActive))
        if (window && window->isVisible())
            return window;
    return nullptr;
}

int TitleFitWidth(const QString& title)
{
    // Window managers draw titles in a bold font, often larger than the windows' own.
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(std::max(font.pointSizeF(), 10.0));
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarExtra;
}

void TEventHandlers::RecordClick(QObject* sender)
{
    if (auto* button = qobject_cast<QAbstractButton*>(sender))
        ClickedCaption = button->text();
}

QString DefaultDialogCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStringLiteral("Varování");
    case mtError: return QStringLiteral("CHYBA");
    case mtInformation: return QStringLiteral("Informace");
    case mtConfirmation: return QStringLiteral("Potvrzení");
    case mtCustom: break;
    }
    return {};
}

int MessageDialogEx(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, const QStringList& buttonCaptions,
                    const QString& caption, bool showCheck, const QString& checkCaption)
{
    if (g_unattended) {
        const int result = g_unattended(msg, dlgType);
        if (DialogCloseHook)
            DialogCloseHook(msg, result, QString());
        return result;
    }

    auto recorder = std::make_unique<TEventHandlers>();
    // Owned by the window the user works in: the window manager keeps it above that
    // window (also above one that stays on top) and centres it there.
    auto dialog = std::make_unique<TMessageForm>(msg, dlgType, buttons, DialogOwner());

    // A window of the program that stays on top (the settings window) would cover a box
    // that belongs to another of its windows: the box then stays on top as well.
    if (OtherWindowStaysOnTop(dialog.get()))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);

    if (!caption.isEmpty())
        dialog->setWindowTitle(caption);
    else if (dlgType != mtCustom)
        dialog->setWindowTitle(DefaultDialogCaption(dlgType));

    // Wide enough for the title bar to show the whole title; the row stays centred.
    const int titleWidth = TitleFitWidth(dialog->windowTitle());
    if (titleWidth > dialog->width()) {
        const int shift = (titleWidth - dialog->width()) / 2;
        for (QPushButton* button : dialog->Buttons())
            button->move(button->x() + shift, button->y());
        dialog->setFixedSize(titleWidth, dialog->height());
    }

    const QFontMetrics metrics(dialog->font());
    int offset = 0;
    int index = 0;
    for (QPushButton* button : dialog->Buttons()) {
        QObject::connect(button, &QPushButton::clicked, recorder.get(), [rec = recorder.get(), button] { rec->RecordClick(button); });
        if (index >= buttonCaptions.size())
            break;
        button->move(button->x() + offset, button->y());
        button->setText(buttonCaptions[index]);
        const int w = metrics.horizontalAdvance(CaptionText(buttonCaptions[index]));
        if (w > button->width() - 10) {
            const int extra = w - button->width() + 10;
            button->resize(button->width() + extra, button->height());
            offset += extra;
        }
        ++index;
    }
    dialog->setFixedSize(dialog->width() + offset, dialog->height());

    if (showCheck) {
        auto* check = new TCheckBoxX(dialog.get());
        check->setObjectName(QStringLiteral("CheckBox"));
        check->setText(checkCaption);
        check->move(8, 121);
        check->adjustSize();
    }

    if (!g_responders.isEmpty()) {
        DialogSeam::Responder responder = g_responders.dequeue();
        TMessageForm* form = dialog.get();
        QTimer::singleShot(0, form, [form, responder] { responder(*form); });
    }
    // Centred on its window, frame included, once the frame is known; on the screen.
    if (QWidget* owner = dialog->parentWidget()) {
        TMessageForm* form = dialog.get();
        new FrameWatcher(form, [form, owner] {
            const QSize size = form->frameGeometry().size();
            QPoint at = owner->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
            if (const QScreen* screen = owner->screen()) {
                const QRect area = screen->availableGeometry();
                at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
                at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
            }
            form->move(at);
        });
    }
    // The box takes the focus from the window it belongs to.
    QTimer::singleShot(0, dialog.get(), [form = dialog.get()] {
        form->raise();
        form->activateWindow();
    });
    const int result = dialog->exec();
    const QString clicked = recorder->ClickedCaption;
    dialog.reset();
    recorder.reset(); // freed before the hook runs, so a failing hook leaks nothing
    if (DialogCloseHook)
        DialogCloseHook(msg, result, clicked);
    return result;
}

int MsgBox(const QString& msg, TMsgDlgType dlgType)
{
    return MessageDialogEx(msg, dlgType, ButtonSet({mbOK}), {QStringLiteral("Ok")});
}

void InfoMsg(const QString& msg)
{
    MsgBox(msg, mtInformation);
}

namespace DialogSeam {

void PushResponder(Responder responder)
{
    g_responders.enqueue(std::move(responder));
}

bool HasResponders()
{
    return !g_responders.isEmpty();
}

void ClearResponders()
{
    g_responders.clear();
}

void SetUnattended(Unattended handler)
{
    g_unattended = std::move(handler);
}

Responder ClickButton(int index)
{
    return [index](TMessageForm& dialog) { dialog.Buttons().at(index)->click(); };
}

Responder CloseWithoutButton()
{
    return [](TMessageForm& dialog) { dialog.close(); };
}

} // namespace DialogSeam
