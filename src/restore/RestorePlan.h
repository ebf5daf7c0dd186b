// RestorePlan: what the read that checks the archive finds in its dump, and which
// statement of it runs when.
#pragma once

#include "restore/DumpSplitter.h"

#include <QHash>
#include <QList>

// The restore runs a dump in three phases, so that every statement meets what it needs:
//   schema     every table's DROP and CREATE, and the stand-ins the dump writes for its
//              views, in dump order on one connection, before any row;
//   data       the rows (INSERT, with their LOCK … UNLOCK blocks where they are kept),
//              spread over every connection, and what the plan cannot place elsewhere;
//   after data triggers, the final views, routines and events, in dump order on one
//              connection, once every row is in (a trigger made earlier would fire for
//              the rows the dump holds).
// The session statements (character set, checks, SQL mode, time zone, the variables
// that keep them) are replayed on every connection in dump order, up to each statement
// it runs, so every statement meets the session the command-line client would have
// given it.
//
// A plan is made from the whole dump (Add each statement, then Finish) before anything
// is written: its schema and after-data statements are held here, small beside the
// rows, which are read again for the data phase.
//
//     RestorePlan plan;
//     splitter(… plan.Add(std::move(s)) …); plan.Finish();   // raises on a dump it refuses
//     for (const DumpStatement& s : plan.Schema()) …
class RestorePlan {
public:
    struct Table {
        QByteArray name;
        qint64 rows = 0;          // as the dump's INSERTs hold them
        qint64 statements = 0;    // its INSERTs
        bool rowsKnown = true;    // false: an INSERT … SELECT, or a sequence
        bool transactional = false; // ENGINE=InnoDB: its rows may load on several connections at once
    };

    void Add(DumpStatement&& statement);
    // The dump has ended: sorts the held statements into their phases. Raises Exception
    // for a dump that picks its own database (USE, CREATE DATABASE) or makes a table twice.
    void Finish();

    // Whether the data phase runs `statement` (its kind), or it is held here.
    static bool InDataPhase(const DumpStatement& statement);

    const QList<DumpStatement>& Schema() const { return m_schema; }
    const QList<DumpStatement>& AfterData() const { return m_afterData; }
    const QList<DumpStatement>& Session() const { return m_session; }
    const QList<Table>& Tables() const { return m_tables; }
    // The table called `name`, or -1.
    int TableIndex(const QByteArray& name) const { return m_tableIndex.value(name, -1); }

    qint64 Statements() const { return m_statements; }
    qint64 Rows() const;
    qint64 Views() const { return m_views.size(); }
    qint64 Triggers() const { return m_triggers.size(); }
    qint64 Routines() const { return m_routines.size(); }
    qint64 Events() const { return m_events.size(); }

private:
    int TableOf(const QByteArray& name);

    QList<DumpStatement> m_objects; // Table and View statements, until Finish sorts them
    QList<DumpStatement> m_schema;
    QList<DumpStatement> m_afterData;
    QList<DumpStatement> m_session;
    QList<Table> m_tables;
    QHash<QByteArray, int> m_tableIndex;
    QHash<QByteArray, QByteArray> m_engines;
    QList<QByteArray> m_views, m_triggers, m_routines, m_events;
    QList<QByteArray> m_created; // tables made, to find one made twice
    qint64 m_statements = 0;
    bool m_picksDatabase = false; // a USE or CREATE DATABASE: m_database is the first
    DumpStatement m_database;
};
