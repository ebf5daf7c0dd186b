// TActionManagerX.
#include "controls/TActionManagerX.h"

TActionManagerX::TActionManagerX(QObject* parent) : QObject(parent) {}

QAction* TActionManagerX::AddAction(const QString& name, const QString& caption)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    m_actions.append(action);
    // An action deleted elsewhere leaves the list here, so FindAction does not read a dangling
    // pointer.
    connect(action, &QObject::destroyed, this, [this, action] { m_actions.removeOne(action); });
    return action;
}

QAction* TActionManagerX::FindAction(const QString& name) const
{
    // AddAction accepts duplicate names; the action added first wins, and the match is
    // case-sensitive.
    for (QAction* action : m_actions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}
