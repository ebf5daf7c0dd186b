// TGroupBoxX: enabled-state propagation to direct children.
#include "controls/TGroupBoxX.h"

#include <QEvent>

// Two routes lead to SetChildrenEnabled: a new value given to SetEnableControls, and changeEvent
// when the box's own enabled state changes.
TGroupBoxX::TGroupBoxX(QWidget* parent) : QGroupBox(parent) {}

void TGroupBoxX::SetEnableControls(bool enable)
{
    // Compares with the last value set here, not with the children's actual state: changeEvent
    // leaves m_enableControls as it is, so setting the same value again does nothing.
    if (enable == m_enableControls)
        return;
    m_enableControls = enable;
    SetChildrenEnabled(enable);
}

void TGroupBoxX::SetChildrenEnabled(bool enabled)
{
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            widget->setEnabled(enabled);
}

void TGroupBoxX::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        SetChildrenEnabled(isEnabled());
}
