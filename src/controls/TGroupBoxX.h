// TGroupBoxX: a group box that hands its enabled state to its direct children.
#pragma once

#include <QGroupBox>

// Enabling or disabling the box sets every direct child to the same state, also a
// child that had been disabled on its own; EnableControls sets the children alone.
//
//     auto* gb = new TGroupBoxX(window);
//     gb->setTitle("Funkce");
//     gb->setEnabled(false);        // every direct child is disabled too
class TGroupBoxX : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ title WRITE setTitle)
    Q_PROPERTY(bool EnableControls READ EnableControls WRITE SetEnableControls)

public:
    explicit TGroupBoxX(QWidget* parent = nullptr);

    bool EnableControls() const { return m_enableControls; }
    void SetEnableControls(bool enable);

protected:
    void changeEvent(QEvent* event) override;

private:
    void SetChildrenEnabled(bool enabled);

    bool m_enableControls = true;
};
