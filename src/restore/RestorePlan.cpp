// RestorePlan: the phases of a dump's statements and what the end check compares.
#include "restore/RestorePlan.h"

#include "platform/Exception.h"

#include <QSet>
#include <QString>

#include <algorithm>

namespace {

[[noreturn]] void Refuse(const QString& why)
{
    throw Exception(QStringLiteral("Výpis nelze obnovit po částech: %1 Obnovte ho jedním klientem: dumpero-extract ARCHIV | mariadb DB.").arg(why),
                    QStringLiteral("EDumpPlan"));
}

QString Name(const QByteArray& name)
{
    return QString::fromUtf8(name);
}

} // namespace

bool RestorePlan::InDataPhase(const DumpStatement& s)
{
    // The kinds accepted here must stay those that Add lets fall to its default: a kind held by
    // both would run twice, one held by neither would be lost.
    switch (s.kind) {
    case StatementKind::Data:
    case StatementKind::Lock:
    case StatementKind::Unlock:
    case StatementKind::Keys:
    case StatementKind::Other: return true;
    default: return false;
    }
}

int RestorePlan::TableOf(const QByteArray& name)
{
    const auto found = m_tableIndex.constFind(name);
    if (found != m_tableIndex.cend())
        return *found;
    // An entry is never removed or moved, so an index stays valid, while a Table reference may
    // dangle after the next append.
    m_tables.append(Table{name});
    m_tableIndex.insert(name, int(m_tables.size() - 1));
    return int(m_tables.size() - 1);
}

qint64 RestorePlan::Rows() const
{
    qint64 rows = 0;
    for (const Table& t : m_tables)
        rows += t.rowsKnown ? t.rows : 0;
    return rows;
}

void RestorePlan::Add(DumpStatement&& s)
{
    ++m_statements;
    switch (s.kind) {
    case StatementKind::Session: m_session << std::move(s); break;
    case StatementKind::Table:
    case StatementKind::View: m_objects << std::move(s); break;
    case StatementKind::Data: {
        Table& table = m_tables[TableOf(s.object)];
        table.statements += 1;
        // One INSERT of unknown size makes the whole table's count unknown for good, and Rows()
        // then adds 0 for it, even if other INSERTs were counted.
        if (s.rows < 0)
            table.rowsKnown = false;
        else
            table.rows += s.rows;
        break;
    }
    case StatementKind::Trigger:
    case StatementKind::Routine:
    case StatementKind::Event: {
        QList<QByteArray>& made = s.kind == StatementKind::Trigger ? m_triggers : s.kind == StatementKind::Routine ? m_routines : m_events;
        // The name is copied before the move below empties the statement; a DROP is held too but
        // not counted.
        if (s.creates)
            made << s.object;
        m_afterData << std::move(s);
        break;
    }
    case StatementKind::Database:
        if (!m_picksDatabase) {
            m_picksDatabase = true;
            m_database = std::move(s);
        }
        break;
    default: break; // the data phase's, read again then
    }
}

void RestorePlan::Finish()
{
    if (m_picksDatabase)
        Refuse(QStringLiteral("na řádku %1 si výpis sám volí databázi (%2): načetl by se jinam než do zadané databáze.")
                   .arg(m_database.line)
                   .arg(Name(m_database.object.isEmpty() ? m_database.text.left(40) : m_database.object)));
    // A view is made twice: a stand-in (a view or table of its columns) among the tables,
    // so that other views can name it, and the view itself at the end.
    QHash<QByteArray, int> creations;
    QSet<QByteArray> views;
    for (const DumpStatement& s : m_objects)
        if (s.kind == StatementKind::View && s.creates)
            views.insert(s.object);
    for (const DumpStatement& s : m_objects)
        if (s.creates && views.contains(s.object))
            ++creations[s.object];
    QHash<QByteArray, qint64> createdAt;
    QSet<QByteArray> standInMade;
    for (DumpStatement& s : m_objects) {
        if (!views.contains(s.object)) {
            if (s.kind == StatementKind::Table && s.creates) {
                if (createdAt.contains(s.object))
                    Refuse(QStringLiteral("tabulka %1 se vytváří dvakrát (na řádcích %2 a %3).").arg(Name(s.object)).arg(createdAt[s.object]).arg(s.line));
                createdAt.insert(s.object, s.line);
                Table& table = m_tables[TableOf(s.object)];
                table.transactional = s.engine == "INNODB";
                // INSERTs were all seen by now, so an unknown count from Add must survive here.
                table.rowsKnown = table.rowsKnown && !s.sequence;
            }
            m_schema << std::move(s);
            continue;
        }
        const bool standIn = creations.value(s.object) >= 2 && !standInMade.contains(s.object);
        if (standIn && s.creates)
            standInMade.insert(s.object);
        (standIn ? m_schema : m_afterData) << std::move(s);
    }
    m_objects.clear();
    // Add appended triggers, routines and events before the views arrived here; the index restores
    // dump order among them.
    std::sort(m_afterData.begin(), m_afterData.end(), [](const DumpStatement& a, const DumpStatement& b) { return a.index < b.index; });
    m_views = QList<QByteArray>(views.cbegin(), views.cend());
}
