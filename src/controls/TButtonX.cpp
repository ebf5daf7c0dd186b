// TButtonX: word-wrapped caption painting, action binding and the click hook.
#include "controls/TButtonX.h"

#include <QAction>
#include <QDialog>
#include <QStyleOptionButton>
#include <QStylePainter>

TButtonXClickHook ButtonXClickHook;

TButtonX::TButtonX(QWidget* parent) : QPushButton(parent)
{
    // Connected first, so the hook runs before every other receiver of the click.
    connect(this, &QPushButton::clicked, this, &TButtonX::Clicked);
}

void TButtonX::SetAction(QAction* action)
{
    if (m_action)
        disconnect(m_action, nullptr, this, nullptr);
    m_action = action;
    if (action) {
        connect(action, &QAction::changed, this, &TButtonX::SyncFromAction);
        connect(action, &QObject::destroyed, this, [this] { m_action = nullptr; });
        SyncFromAction();
    }
}

void TButtonX::SyncFromAction()
{
    setText(m_action->text());
    setEnabled(m_action->isEnabled());
}

void TButtonX::Clicked()
{
    if (ButtonXClickHook) {
        const QWidget* owner = window() != this ? window() : nullptr;
        ButtonXClickHook(owner ? owner->objectName() : QString(), m_modalResult, text());
    }
    if (m_action)
        m_action->trigger();
    if (m_modalResult != 0)
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->done(m_modalResult);
}

void TButtonX::paintEvent(QPaintEvent*)
{
    // The bevel from the style, the caption wrapped onto as many lines as it needs.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(2, 0, -2, 0);
    painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, palette(), isEnabled(), caption,
                         QPalette::ButtonText);
}
