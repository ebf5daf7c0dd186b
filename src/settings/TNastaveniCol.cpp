// TNastaveniCol: ordered items and the lookup by name.
#include "settings/TNastaveniCol.h"

#include "platform/Exception.h"
#include "platform/Format.h"
#include "settings/TNastaveniItem.h"
#include "settings/TNastaveniX.h"

namespace {

// Only A–Z are folded: names with diacritics must match exactly.
QString AsciiLower(const QString& text)
{
    QString out = text;
    // The letters change in place in the copy, so "HoSt" becomes "host" while "Č" stays as it is.
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

} // namespace

TNastaveniCol::TNastaveniCol(TNastaveniX* owner) : QObject(owner), m_owner(owner) {}

TNastaveniItem* TNastaveniCol::Add()
{
    // The collection becomes the item's QObject parent, and the item's Collection() and Index()
    // rely on that.
    auto* item = new TNastaveniItem(this);
    m_items.append(item);
    return item;
}

int TNastaveniCol::IndexOf(const TNastaveniItem* item) const
{
    return static_cast<int>(m_items.indexOf(const_cast<TNastaveniItem*>(item)));
}

void TNastaveniCol::Clear()
{
    // The list holds plain pointers, so it must be emptied as soon as the items are deleted.
    qDeleteAll(m_items);
    m_items.clear();
}

void TNastaveniCol::Assign(const TNastaveniCol& source)
{
    // Without this test, Clear would delete the very items about to be copied.
    if (&source == this)
        return;
    Clear();
    for (const TNastaveniItem* from : source.m_items)
        Add()->Assign(from);
}

TNastaveniItem* TNastaveniCol::ItemByName(const QString& name) const
{
    const QString wanted = AsciiLower(name);
    for (TNastaveniItem* item : m_items) {
        if (AsciiLower(item->ValueName()) != wanted)
            continue;
        // The reload is a whole LoadConf pass with its events, and an error it raises leaves
        // through here.
        if (item->Active() && m_owner)
            m_owner->LoadConfItems(item->ValueName());
        // With duplicate names the item added first wins.
        return item;
    }
    throw Exception(QStringLiteral("Nastavení ") + QuotedString(name) + QStringLiteral(" nebylo nalezeno."));
}
