// The dump client's command: its argument vector and its private option file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct DumpSettings {
    QString host, port, user, password, database;
    QStringList ignoredTables; // each left out with --ignore-table=<database>.<table>
};

// The table names of the setting `ignore`: comma-separated, blanks around a name
// dropped, empty names and repeats skipped.
QStringList IgnoredTables(const QString& setting);

// The name under which the dump client reads its option file: the read end of a pipe
// that it inherits as descriptor 3, so the password never touches a disk.
extern const QString kDumpOptionFile;

// Arguments after the program, in this order: --defaults-file=<option file> (it must
// come first, and it keeps every other option file, ~/.my.cnf included, from being
// read), --skip-lock-tables, --single-transaction, --routines, --events, -h<host>,
// -u<user>, -P<port>, -C, --ignore-table=<db>.<table> for each ignored table, "--", <db>. An empty setting
// leaves its option out; the password never appears here; "--" keeps the database
// name from being read as an option. -C (a compressed protocol) only costs CPU on both
// ends for a server on this machine, so it is left out when IsLocalHost(host).
QStringList DumpArguments(const DumpSettings& settings, const QString& optionFile = kDumpOptionFile);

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

// The option file's text: a [client] section with the password quoted and escaped,
// so that "#", quotes, backslashes and line ends stay part of it. An empty password
// is written as an empty one, so the client never asks for one.
QByteArray DumpOptionFile(const DumpSettings& settings);

// A pipe holding `text` with its write end already closed; returns the read end (the
// caller closes it), or -1 with `error` set. The dump client reads it whole at start;
// a write end left open anywhere would make it wait for ever.
int OptionFilePipe(const QByteArray& text, QString& error);

// True for a host setting that names this machine: empty, "localhost", "127.0.0.1", "::1".
bool IsLocalHost(const QString& host);

// True when `tail`, the last bytes of a dump, ends with the client's closing
// "-- Dump completed" line.
bool DumpLooksComplete(const QByteArray& tail);
