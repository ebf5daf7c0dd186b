// TCheckBoxX: a check box whose Checked can be set without a click notification.
#pragma once

#include <QCheckBox>

// `clicked` is the click event: it comes from the user (mouse, keyboard), never from
// writing Checked.
//
//     auto* cb = new TCheckBoxX(dialog);
//     cb->SetChecked(true);         // no clicked() emitted
class TCheckBoxX : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(bool TabOnEnter READ TabOnEnter WRITE SetTabOnEnter)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)

public:
    explicit TCheckBoxX(QWidget* parent = nullptr);

    // Kept for window descriptions; Enter is not handled by the check box.
    bool TabOnEnter() const { return m_tabOnEnter; }
    void SetTabOnEnter(bool on) { m_tabOnEnter = on; }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked);

private:
    bool m_tabOnEnter = false;
};
