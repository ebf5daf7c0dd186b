// TPanelX: the enable/disable table over the watched field's display text.
#include "controls/TPanelX.h"

#include "platform/DataSource.h"

// Keeps the children's enabled state in step with one field: the data link calls DataChange, which
// turns the field's display text and m_reverseLogic into a call of EnableChildren or, in one case,
// of setEnabled on the panel.
TPanelX::TPanelX(QWidget* parent) : QFrame(parent), m_dataLink(new FieldDataLink(this))
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    m_dataLink->OnDataChange = [this] { DataChange(); };
}

QString TPanelX::DataField() const
{
    return m_dataLink->FieldName();
}

void TPanelX::SetDataField(const QString& field)
{
    m_dataLink->SetFieldName(field);
}

DataSource* TPanelX::GetDataSource() const
{
    return m_dataLink->GetDataSource();
}

void TPanelX::SetDataSource(DataSource* source)
{
    m_dataLink->SetDataSource(source);
}

void TPanelX::SetReverseLogic(bool reverse)
{
    if (reverse == m_reverseLogic)
        return;
    m_reverseLogic = reverse;
    // No field change comes with the switch, so the current text is evaluated again here.
    DataChange();
}

void TPanelX::EnableChildren(bool enabled)
{
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->setEnabled(enabled);
}

void TPanelX::DataChange()
{
    // Without a field the children are disabled whatever m_reverseLogic says.
    if (!m_dataLink->HasField()) {
        EnableChildren(false);
        return;
    }
    const QString text = m_dataLink->DisplayText();
    // The match is exact and case-sensitive: "true" does not match and, when not reversed, enables
    // the children merely as non-empty text, just as "false" would.
    if (text == QLatin1String("True")) {
        EnableChildren(!m_reverseLogic);
    } else if (text == QLatin1String("False")) {
        EnableChildren(m_reverseLogic);
    } else if (!m_reverseLogic) {
        EnableChildren(!text.isEmpty());
    } else {
        // Reversed, and neither "True" nor "False": the panel itself follows, the
        // children are left as they are.
        setEnabled(text.isEmpty());
    }
}
