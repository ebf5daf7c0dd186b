// The query tests' fixture.
#include "QueryFixture.h"

#include "query/QueryClock.h"
#include "query/QueryReport.h"
#include "support/MariaDb.h"

#include <QFile>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

// Gives each query test a database of its own and puts the component's global switches, hooks,
// boxes, clock and locale into known states before and after it. SetUpDatabase opens the
// connection and publishes its name in G_Connection before Exec creates the table t through it.
// The box and clock callbacks capture the fixture, so TearDown unhooks them while it is still
// alive, and drops the database last.
const char* BackendName(Backend backend)
{
    return backend == Backend::SQLite ? "SQLite" : "MariaDB";
}

QString OpenTestDatabase(Backend backend, const QString& name)
{
    if (backend == Backend::SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        EXPECT_TRUE(db.open());
        return QString();
    }
    const QString database = TestMariaDb::CreateDatabase(QStringLiteral("query"));
    TestMariaDb::Connect(name, database);
    return database;
}

void DropTestDatabase(Backend backend, const QString& name, const QString& database)
{
    // A server database outlives its connection and needs an explicit drop; the in-memory one
    // disappears on close.
    if (backend == Backend::MariaDB)
        TestMariaDb::Exec(QStringLiteral("DROP DATABASE `%1`").arg(database));
    // Passing false keeps Qt from reopening the connection just to close it.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

void QueryFixture::SetUpDatabase(Backend backend)
{
    TempDirTest::SetUp();
    // Counts across tests, because addDatabase replaces a connection whose name is already taken.
    static int counter = 0;
    m_backend = backend;
    m_connection = QStringLiteral("query-%1").arg(++counter);
    m_database = OpenTestDatabase(backend, m_connection);
    G_Connection = m_connection;
    G_LogDir.clear();
    G_LogAll = G_Simulation = G_SkipErrorMsg = G_NoErrorMsg = false;
    G_SlowLimit = 0;
    G_LogRemark.clear();
    G_AfterOpen = nullptr;
    G_AfterExec = nullptr;
    QueryReport::SetErrorBox([this](const QString& m) { m_errorBoxes << m; });
    QueryReport::SetInfoBox([this](const QString& m) { m_infoBoxes << m; });
    // The last tick is kept, so {1000, 1500} reads 1000, 1500, 1500. The queue must not be empty,
    // since front() needs an element.
    SetQueryTickSource([this] {
        const quint32 tick = m_ticks.front();
        if (m_ticks.size() > 1)
            m_ticks.pop_front();
        return tick;
    });
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    Exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40))"));
    Exec(QStringLiteral("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')"));
}

void QueryFixture::TearDown()
{
    G_Connection.clear();
    G_LogDir.clear();
    G_LogAll = G_Simulation = G_SkipErrorMsg = G_NoErrorMsg = false;
    G_SlowLimit = 0;
    G_LogRemark.clear();
    G_AfterOpen = nullptr;
    G_AfterExec = nullptr;
    QueryReport::SetErrorBox(nullptr);
    QueryReport::SetInfoBox(nullptr);
    SetQueryTickSource(nullptr);
    QLocale::setDefault(QLocale::c());
    DropTestDatabase(m_backend, m_connection, m_database);
}

void QueryFixture::Exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

QVariant QueryFixture::Scalar(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // next() has to reach the first row before value(0) can be read.
    EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
    return q.value(0);
}

QStringList QueryFixture::Records(const QString& file) const
{
    QFile f(file);
    // A missing file counts as no records, which lets tests assert that nothing was written.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const QString rule = QLatin1Char('#') + QString(58, QLatin1Char('+'));
    // Splitting eats the rule, so it is put back in front of each part.
    QStringList records = text.split(rule, Qt::SkipEmptyParts);
    for (QString& r : records)
        r.prepend(rule);
    return records;
}
