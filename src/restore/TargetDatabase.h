// TargetDatabase: the database a restore loads into, asked what it holds, made when
// missing and emptied only when the administrator asks for it.
#pragma once

#include <QByteArray>
#include <QString>

class ServerConnection;

struct DatabaseContents {
    bool exists = false;
    qint64 tables = 0, views = 0, triggers = 0, routines = 0, events = 0;
    QByteArray charset, collation; // its defaults, for a database made anew
    bool Empty() const { return tables + views + routines + events == 0; }
    // "12 tabulek, 1 pohled" (what it holds that is not nothing).
    QString Described() const;
};

// What `database` holds, as the server's information_schema says.
DatabaseContents InspectDatabase(ServerConnection& server, const QByteArray& database);

// Makes `database` ready for a restore: created when it does not exist; with `replace`,
// an existing one is dropped and made anew with its character set and collation, so
// that nothing of it stays beside what the dump brings. The caller has refused a
// database that holds anything when `replace` is not given.
void PrepareDatabase(ServerConnection& server, const QByteArray& database, const DatabaseContents& found, bool replace);

// "1 tabulka", "3 tabulky", "5 tabulek": the count with the Czech form that goes with it.
QString Counted(qint64 n, const char* one, const char* few, const char* many);
