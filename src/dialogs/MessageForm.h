// TMessageForm: the standard message dialog (icon, text, a centred row of buttons).
#pragma once

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

enum TMsgDlgBtn {
    mbYes = 0,
    mbNo = 1,
    mbOK = 2,
    mbCancel = 3,
    mbAbort = 4,
    mbRetry = 5,
    mbIgnore = 6,
    mbAll = 7,
    mbNoToAll = 8,
    mbYesToAll = 9,
    mbHelp = 10
};

// A set of button kinds: bit n stands for kind n ({mbOK} is 4).
using TMsgDlgButtons = quint16;
constexpr TMsgDlgButtons ButtonSet(std::initializer_list<TMsgDlgBtn> kinds)
{
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn kind : kinds)
        set = static_cast<TMsgDlgButtons>(set | (1u << kind));
    return set;
}

// Modal results of the dialogs.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
                   mrAll = 8, mrNoToAll = 9, mrYesToAll = 10 };

int ModalResultOf(TMsgDlgBtn kind);

// A button caption as it is drawn: a single & marks a mnemonic, && is an ampersand.
QString CaptionText(QString caption);

// The dialog as the platform builds it: icon at the left, the wrapped text beside it,
// one button per kind in kind order, all of one width, the row centred. Geometry is
// fixed (no layout), so the caller can move and widen buttons afterwards. A button
// closes the dialog with its kind's modal result (mbHelp does not close); closing the
// window otherwise gives mrCancel.
class TMessageForm : public QDialog {
    Q_OBJECT
public:
    TMessageForm(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent = nullptr);

    QList<QPushButton*> Buttons() const { return m_buttons; }
    QLabel* MessageLabel() const { return m_message; }
    QLabel* IconLabel() const { return m_icon; }
    TMsgDlgType DlgType() const { return m_type; }

    void reject() override { done(mrCancel); }

    static constexpr int kButtonHeight = 25;
    static constexpr int kButtonSpacing = 6;
    static constexpr int kMargin = 12;

private:
    QList<QPushButton*> m_buttons;
    QLabel* m_message = nullptr;
    QLabel* m_icon = nullptr;
    TMsgDlgType m_type;
};
