// MessageDialogEx: the standard dialog adapted with Czech captions and widened buttons.
#include "dialogs/MessageDialogs.h"

#include "controls/TCheckBoxX.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QQueue>
#include <QTimer>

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

} // namespace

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
    auto dialog = std::make_unique<TMessageForm>(msg, dlgType, buttons);

    if (!caption.isEmpty())
        dialog->setWindowTitle(caption);
    else if (dlgType != mtCustom)
        dialog->setWindowTitle(DefaultDialogCaption(dlgType));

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
