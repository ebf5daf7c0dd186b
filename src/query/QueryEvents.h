// QueryEvents: the query component's window messages as Qt events.
#pragma once

#include <QEvent>
#include <QPointer>

class TADOQueryX;

// Message numbers of the query component. Each is a Qt event of type
// QEvent::User + the number.
enum TQueryMessage : int {
    qmOpenStarting = 1024, // posted by OpenLogged just before the open; wParam the query, lParam 0
    qmOpenFinished = 1025, // posted by OpenLogged after the open; lParam the record count or -1
    qmQueryCreated = 1028, // posted by the constructor; wParam 0, lParam 0
    qmQueryMessage = 1030, // sent to a query; its OnMessage may change both integers
};

QEvent::Type QueryEventType(TQueryMessage message);

// A notification posted to the application object. It arrives through the event loop
// after the poster may be gone, so it holds the query weakly: Query() is null then.
//
//     bool Monitor::eventFilter(QObject*, QEvent* e) {
//         if (e->type() == QueryEventType(qmOpenFinished)) log(static_cast<TQueryNotifyEvent*>(e)->LParam());
class TQueryNotifyEvent : public QEvent {
public:
    TQueryNotifyEvent(TQueryMessage message, TADOQueryX* query, qint32 lParam);
    TQueryMessage Message() const { return m_message; }
    TADOQueryX* Query() const;
    bool HadQuery() const { return m_hadQuery; } // wParam was a query, not 0
    qint32 LParam() const { return m_lParam; }

    // Posts the event to the application object (nothing happens without one).
    static void Post(TQueryMessage message, TADOQueryX* query, qint32 lParam);

private:
    TQueryMessage m_message;
    QPointer<QObject> m_query;
    bool m_hadQuery;
    qint32 m_lParam;
};

// Message 1030, sent (not posted) to one query: its OnMessage handler gets both
// integers by reference and what it leaves in them stays in the event for the sender.
//
//     TQueryMessageEvent e(1, 2);
//     QCoreApplication::sendEvent(query, &e); // e.Index1, e.Index2 as the handler left them
class TQueryMessageEvent : public QEvent {
public:
    TQueryMessageEvent(qint32 index1, qint32 index2);
    qint32 Index1;
    qint32 Index2;
};
