// QueryEvents: the notification and message events of the query component.
#include "query/QueryEvents.h"

#include "query/TADOQueryX.h"

#include <QCoreApplication>

// Turns message numbers into Qt event types, 1024 becoming 1000 + 1024 = 2024, and builds the
// events that carry them.
QEvent::Type QueryEventType(TQueryMessage message)
{
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message));
}

TQueryNotifyEvent::TQueryNotifyEvent(TQueryMessage message, TADOQueryX* query, qint32 lParam)
    : QEvent(QueryEventType(message)), m_message(message), m_query(query), m_hadQuery(query != nullptr), m_lParam(lParam)
{
}

// The header only forward-declares TADOQueryX, so the member points to a QObject and is cast back
// here.
TADOQueryX* TQueryNotifyEvent::Query() const
{
    return qobject_cast<TADOQueryX*>(m_query.data());
}

void TQueryNotifyEvent::Post(TQueryMessage message, TADOQueryX* query, qint32 lParam)
{
    // postEvent takes ownership and deletes the event after delivery, so it must come from new.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new TQueryNotifyEvent(message, query, lParam));
}

TQueryMessageEvent::TQueryMessageEvent(qint32 index1, qint32 index2)
    : QEvent(QueryEventType(qmQueryMessage)), Index1(index1), Index2(index2)
{
}
