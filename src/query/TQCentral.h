// TQCentral: a registry that opens or closes a group of logged queries at once.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TADOQueryX;

// One registered query: its name when it joined, and the query itself.
struct TQCentralEntry {
    QString Name;
    QPointer<TADOQueryX> Query;
};

// Keeps a list of queries that join it through their QCentral property. Writing
// Active opens (true) or closes (false) each of them with the data set's plain open or
// close; each query that fails is reported in its own information box, the others are
// still handled, and the registry then reads as not active. Active is only the record
// of the last switch.
//
//     TQCentral central;
//     q1.SetQCentral(&central); q2.SetQCentral(&central);
//     central.SetActive(true); // both open, or a box per failure and Active() false
//
// Neither side dangles: a destroyed query leaves its registry, and a destroyed
// registry lets go of its queries.
class TQCentral : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool Debug READ Debug WRITE SetDebug)

public:
    explicit TQCentral(QObject* owner = nullptr);
    ~TQCentral() override;

    bool Active() const { return m_active; }
    void SetActive(bool active);
    bool Debug() const { return m_debug; } // stored only
    void SetDebug(bool debug) { m_debug = debug; }
    const QList<TQCentralEntry>& List() const { return m_list; }

    void RegisterQuery(TADOQueryX* query);
    // Raises EListError when the query is not in the list.
    void UnregisterQuery(TADOQueryX* query);

private:
    friend class TADOQueryX;
    bool Forget(const TADOQueryX* query); // without raising; false when absent

    bool m_active = false;
    bool m_debug = false;
    QList<TQCentralEntry> m_list;
};
