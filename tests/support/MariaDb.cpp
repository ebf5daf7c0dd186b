// Helpers around the tests' private MariaDB server.
#include "support/MariaDb.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

namespace TestMariaDb {

QSqlDatabase Connect(const QString& connection, const QString& database)
{
    // An existing connection is reused, because addDatabase with a known name would replace it.
    // Passing false keeps Qt from opening it before the options below are set.
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=%1").arg(Socket()));
    db.setUserName(QStringLiteral("root"));
    db.setDatabaseName(database);
    if (!db.isOpen()) {
        // A failed open is recorded as a test failure, yet the closed handle is still returned.
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    return db;
}

bool Exec(const QString& sql, const QString& database)
{
    // Each database gets its own connection, since Connect does not reopen one that is already
    // open.
    const QString name = QStringLiteral("test-admin-%1").arg(database);
    QSqlDatabase db = Connect(name, database);
    QSqlQuery query(db);
    const bool ok = query.exec(sql);
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return ok;
}

QString CreateDatabase(const QString& prefix)
{
    // Twelve hexadecimal digits of a random UUID keep names from clashing between runs.
    const QString name = prefix + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128).left(12);
    Exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name));
    return name;
}

} // namespace TestMariaDb
