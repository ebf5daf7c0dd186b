// The dump client's command: its argument vector and its private option file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct DumpSettings {
    QString host, port, user, password, database;
};

// Arguments after the program, in this order: the option file (it must come first),
// --skip-lock-tables, --single-transaction, -h<host>, -u<user>, -P<port>, -C,
// --ignore-table=<db>.newver, "--", <db>. An empty setting leaves its option out; the
// password never appears here; "--" keeps the database name from being read as an
// option.
QStringList DumpArguments(const DumpSettings& settings, const QString& optionFile);

// The option file's text: a [client] section with the password quoted and escaped,
// so that "#", quotes, backslashes and line ends stay part of it. An empty password
// is written as an empty one, so the client never asks for one.
QByteArray DumpOptionFile(const DumpSettings& settings);

// True when the dump ends with the client's closing "-- Dump completed" line.
bool DumpLooksComplete(const QString& dumpFile);
