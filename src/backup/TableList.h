// TableList: the tables the setting `ignore` leaves out of the dump, as the database
// really has them.
#pragma once

#include "backup/DumpClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

// The table names of the setting `ignore`: comma-separated, blanks around a name
// dropped, empty names and repeats skipped.
QStringList IgnoredTables(const QString& setting);

// Arguments of the server's command-line client (mariadb, mysql) that make it print
// every table and view of the database, one a line, each name in hexadecimal UTF-8 so
// that no character of a name can split or garble its line: the option file first,
// then the connection of DumpArguments (without -C: the answer is small), the query,
// "--" and the database.
QStringList TableListArguments(const DumpSettings& settings, const QString& optionFile = kDumpOptionFile);
// The names in that client's output; false when a line is no such name.
bool ParseTableList(const QByteArray& output, QStringList& tables);
// Splits `ignored` (names of the setting `ignore`) by the `tables` of the database:
// into `leftOut`, each table the dump client leaves out, by its own rule (a name
// matches whatever the case of its ASCII letters), and into `unmatched`, each name
// that matches no table.
void MatchIgnoredTables(const QStringList& ignored, const QStringList& tables, QStringList& leftOut, QStringList& unmatched);

// The tables and views of the database, asked of the server's command-line client
// that lies beside the dump client `dumpProgram` (else the one on PATH), over the same
// connection, in `folder`, within `timeout` (at most a minute). Empty, or why they
// could not be listed.
QString ListTables(const QString& dumpProgram, const DumpSettings& connection, std::chrono::seconds timeout,
                   const QString& folder, QStringList& tables);
