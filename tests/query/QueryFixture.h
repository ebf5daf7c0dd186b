// A test fixture for the query component: a database, reset switches, recorded boxes.
#pragma once

#include "query/TADOQueryX.h"
#include "support/TempDir.h"

#include <QStringList>
#include <deque>
#include <ostream>

enum class Backend { SQLite, MariaDB };
const char* BackendName(Backend backend);
inline void PrintTo(Backend backend, std::ostream* os) { *os << BackendName(backend); }

// Opens a fresh database on the backend as connection `name`: SQLite in memory, or a
// new database on the private MariaDB server. Returns the MariaDB database name.
QString OpenTestDatabase(Backend backend, const QString& name);
void DropTestDatabase(Backend backend, const QString& name, const QString& database);

// Every test starts with the switches at their defaults, G_Connection on a database
// holding `t` (three rows), the error and information boxes recorded instead of shown,
// a clock that the test steps, and the Czech locale.
class QueryFixture : public TempDirTest {
protected:
    void SetUpDatabase(Backend backend);
    void SetUp() override { SetUpDatabase(Backend::SQLite); }
    void TearDown() override;

    void Exec(const QString& sql);
    QVariant Scalar(const QString& sql);
    // The next readings of the clock; the last one repeats.
    void Ticks(std::initializer_list<quint32> ticks) { m_ticks.assign(ticks); }
    // The records in a log file, split at their opening rule.
    QStringList Records(const QString& file) const;

    Backend m_backend = Backend::SQLite;
    QString m_connection;
    QString m_database;
    QStringList m_errorBoxes;
    QStringList m_infoBoxes;
    std::deque<quint32> m_ticks{0};
};
