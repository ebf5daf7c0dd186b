// TNastaveniCol: the ordered, owned collection of a TNastaveniX's items.
#pragma once

#include <QList>
#include <QObject>

class TNastaveniItem;
class TNastaveniX;

// Items keep the order in which they were added; every pass runs in that order.
class TNastaveniCol : public QObject {
    Q_OBJECT
public:
    explicit TNastaveniCol(TNastaveniX* owner);

    TNastaveniX* Owner() const { return m_owner; }
    TNastaveniItem* Add();
    int Count() const { return static_cast<int>(m_items.size()); }
    TNastaveniItem* Items(int index) const { return m_items.at(index); }
    int IndexOf(const TNastaveniItem* item) const;
    void Clear();
    // Replaces the items with new ones that take only their source's ValueName.
    void Assign(const TNastaveniCol& source);

    // The item whose ValueName equals `name` with A–Z lower-cased; an Active item is
    // reloaded first. Raises "Nastavení "name" nebylo nalezeno." when none matches.
    TNastaveniItem* ItemByName(const QString& name) const;

private:
    TNastaveniX* m_owner;
    QList<TNastaveniItem*> m_items;
};
