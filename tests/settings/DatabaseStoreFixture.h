// The database stores' test fixture: one SQLite or MariaDB connection with the stores' tables.
#pragma once

#include "query/QueryReport.h"
#include "query/TADOQueryX.h"
#include "settings/TNastaveniX.h"
#include "support/MariaDb.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include <ostream>

// Gives each test a fresh database, in memory for SQLite or newly created on the MariaDB server,
// with small tables for the global, per-user and name-value stores. A derived SetUp calls Open
// first; Configure then points a settings object at the tables and Add fills it with items. Global
// hooks collect error boxes and statements while a test runs, and TearDown removes them with the
// connection.
enum class Backend { SQLite, MariaDB };
// GoogleTest finds this overload by argument type and prints the name instead of a number.
inline void PrintTo(Backend backend, std::ostream* os) { *os << (backend == Backend::SQLite ? "SQLite" : "MariaDB"); }

class DatabaseStoreFixture : public ::testing::Test {
protected:
    // A MariaDB connection goes through the server's socket, or through TCP to
    // `relayPort` when one is given (a relay the test can cut).
    void Open(Backend backend, int relayPort = 0)
    {
        // Lives as long as the process, so every Open gets a new name: stores-1, stores-2 and so
        // on. Qt keeps connections by name, and adding one under a used name would replace it.
        static int counter = 0;
        m_backend = backend;
        m_connection = QStringLiteral("stores-%1").arg(++counter);
        if (backend == Backend::SQLite) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            // An in-memory database exists only as long as its connection, so the connection must
            // stay open for the whole test.
            db.setDatabaseName(":memory:");
            ASSERT_TRUE(db.open());
        } else if (relayPort != 0) {
            m_database = TestMariaDb::CreateDatabase(QStringLiteral("stores"));
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connection);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(relayPort);
            db.setUserName(QStringLiteral("root"));
            db.setDatabaseName(m_database);
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        } else {
            m_database = TestMariaDb::CreateDatabase(QStringLiteral("stores"));
            TestMariaDb::Connect(m_connection, m_database);
        }
        G_Connection = m_connection;
        // This handler and the two hooks below capture the fixture, so they must be removed before
        // it is destroyed.
        QueryReport::SetErrorBox([this](const QString& m) { m_errorBoxes << m; });
        // Records the SQL text prefixed with the way it ran; tests match on "open " and "exec ".
        G_AfterOpen = [this](TADOQueryX* q) { m_statements << "open " + q->SQL(); };
        G_AfterExec = [this](TADOQueryX* q) { m_statements << "exec " + q->SQL(); };
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        const bool maria = backend == Backend::MariaDB;
        // Has no value columns; saving has to add those.
        Exec("CREATE TABLE settings_global (id INTEGER PRIMARY KEY, seed VARCHAR(10))");
        Exec("INSERT INTO settings_global VALUES (1, 'g')");
        Exec("CREATE TABLE settings_user (uid INTEGER PRIMARY KEY, seed VARCHAR(10))");
        // Only user 1 has a row. A test that configures another id starts without one.
        Exec("INSERT INTO settings_user VALUES (1, 'u1')");
        // The two databases spell the automatic key differently. UNIQUE allows one row for each
        // stored name.
        Exec(QStringLiteral("CREATE TABLE settings_nv (ntv_id INTEGER PRIMARY KEY %1, storename VARCHAR(100) NOT NULL UNIQUE, val VARCHAR(250))")
                 .arg(maria ? "AUTO_INCREMENT" : "AUTOINCREMENT"));
        // A bystander table: its single row must still be there after hostile names and values
        // were saved.
        Exec("CREATE TABLE victim (id INTEGER)");
        Exec("INSERT INTO victim VALUES (1)");
    }
    void TearDown() override
    {
        G_Connection.clear();
        G_AfterOpen = nullptr;
        G_AfterExec = nullptr;
        QueryReport::SetErrorBox(nullptr);
        QLocale::setDefault(QLocale::c());
        if (m_backend == Backend::MariaDB && !m_database.isEmpty())
            TestMariaDb::Exec(QStringLiteral("DROP DATABASE `%1`").arg(m_database));
        // The handle is a temporary that ends with this statement. Qt wants no handle or query
        // left on a connection when removeDatabase is called; the false keeps a closed connection
        // from being reopened.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    void Exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        // A fatal assertion leaves only this function, so the calling test continues after a
        // failed statement.
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Returns the first column of the first row, with the values bound in order. A failing
    // statement or an empty result is recorded as a failure, and the caller gets an invalid
    // QVariant.
    QVariant Scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        EXPECT_TRUE(q.prepare(sql)) << sql.toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec() && q.next()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.value(0);
    }
    // Declared type of a column as the database's catalogue tells it.
    QString ColumnType(const QString& table, const QString& column)
    {
        if (m_backend == Backend::MariaDB)
            return Scalar("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?",
                          {m_database, table, column})
                .toString();
        QSqlQuery q(QSqlDatabase::database(m_connection));
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (q.next())
            if (q.value(1).toString() == column)
                return q.value(2).toString();
        // Equals no real type, so a missing column shows up plainly in a failed comparison.
        return QStringLiteral("<none>");
    }
    // Sets up all three stores even if a test uses one, so a save or load may also open tables the
    // test has no items for.
    void Configure(TNastaveniX& nast, int userId = 1)
    {
        nast.SetConnection(m_connection);
        nast.SetGlobalDB("settings_global");
        nast.SetGVDB("settings_nv");
        nast.UserDB()->SetUserDB("settings_user");
        nast.UserDB()->SetUserFld("uid");
        nast.UserDB()->SetUserID(userId);
    }
    // The settings object's list holds the item. The modified flag isn't cleared here, so a
    // following SaveConf writes the value.
    TNastaveniItem* Add(TNastaveniX& nast, const QString& name, TStoreType store, TVCLType vcl, const Variant& value)
    {
        TNastaveniItem* item = nast.Nastaveni()->Add();
        item->SetValueName(name);
        item->SetStoreType(store);
        item->SetVCLType(vcl);
        item->SetValue(value);
        return item;
    }

    Backend m_backend = Backend::SQLite;
    QString m_connection;
    QString m_database;
    QStringList m_errorBoxes;
    QStringList m_statements;
};
