// The tests' private MariaDB server: connections and throwaway databases.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace TestMariaDb {

inline QString Socket() { return QStringLiteral(DUMPERO_TEST_MARIADB_SOCKET); }
inline int Port() { return DUMPERO_TEST_MARIADB_PORT; }

// Runs SQL as root through the server's socket; raises a gtest failure on error.
bool Exec(const QString& sql, const QString& database = QString());

// Creates a fresh, empty database with a unique name and returns its name.
QString CreateDatabase(const QString& prefix);

// A QMYSQL connection named `connection` to `database` as root.
QSqlDatabase Connect(const QString& connection, const QString& database);

} // namespace TestMariaDb
