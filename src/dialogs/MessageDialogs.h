// Czech message dialogs: MessageDialogEx, MsgBox, InfoMsg, and their test seam.
#pragma once

#include "dialogs/MessageForm.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Czech vocabulary for buttons, by button kind; callers pick their captions from it.
extern const QStringList MsgDlgButtonCaptions;
extern const QStringList YesNoCaptions;

// Learns how every dialog shown through MessageDialogEx was closed.
using TDialogCloseHook = std::function<void(const QString& msg, int modalResult, const QString& clickedCaption)>;
extern TDialogCloseHook DialogCloseHook;

// Records the caption of the button that closed the dialog.
class TEventHandlers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString ClickedCaption;
    void RecordClick(QObject* sender);
};

// Shows the standard dialog for `msg`, `dlgType` and `buttons` modally, with a Czech
// caption (or `caption`), the i-th button captioned `buttonCaptions[i]` (widened when
// the caption does not fit) and an optional check box; returns the modal result.
int MessageDialogEx(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, const QStringList& buttonCaptions,
                    const QString& caption = QString(), bool showCheck = false, const QString& checkCaption = QString());

// One "Ok" button; returns the modal result.
int MsgBox(const QString& msg, TMsgDlgType dlgType);
// An information box "Informace" with one "Ok" button.
void InfoMsg(const QString& msg);

// The window caption a dialog type gets when the caller gives none (custom: empty,
// the dialog keeps the application's title).
QString DefaultDialogCaption(TMsgDlgType type);

// The window a box belongs to: the active window, or the one that was active last when
// none is (just after another window was hidden); null when none is shown.
QWidget* DialogOwner();
// The least width of a box whose title bar shows all of `title`.
int TitleFitWidth(const QString& title);

// The seam that keeps tests and unattended runs from ever waiting on a dialog.
namespace DialogSeam {
// Runs once the next dialog is up and modal; it answers it (clicks a button, closes
// it). Responders are used in the order they were pushed.
using Responder = std::function<void(TMessageForm& dialog)>;
void PushResponder(Responder responder);
bool HasResponders();
void ClearResponders();

// When set, no dialog is shown at all: the handler gets the text and the type (an
// unattended run prints it) and its result is the dialog's result.
using Unattended = std::function<int(const QString& msg, TMsgDlgType type)>;
void SetUnattended(Unattended handler);

// Responders for the common answers.
Responder ClickButton(int index);
Responder CloseWithoutButton();
} // namespace DialogSeam
