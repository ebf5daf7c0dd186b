// DataSet, DataSource and FieldDataLink on SQLite in memory and on the real MariaDB.
#include "platform/DataSource.h"

#include "platform/Exception.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"

#include <QDateTime>
#include <QDate>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The parameter of DataSetTest: each TEST_P case of that fixture runs once per value, so one set
// of expectations holds both drivers to the same behaviour. SetUp picks the connection by it, and
// TearDown decides by it whether a database has to be dropped.
enum class Backend { SQLite, MariaDB };

// Gives each test a fresh database with two small tables and a closed m_ds bound to it by
// connection name. Tests change data through m_ds and check the outcome through Scalar, whose own
// query reads the table itself and not the rows the data set holds.
class DataSetTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // The counter makes each connection name new within the process; addDatabase with a name
        // already in use would replace that connection.
        static int counter = 0;
        m_connection = QStringLiteral("dataset-%1").arg(++counter);
        if (GetParam() == Backend::SQLite) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            // An in-memory SQLite database belongs to its one connection, so Exec and Scalar must
            // go through m_connection to see these tables.
            db.setDatabaseName(QStringLiteral(":memory:"));
            ASSERT_TRUE(db.open());
        } else {
            TestMariaDb::Connect(m_connection, TestMariaDb::CreateDatabase(QStringLiteral("dataset")));
        }
        Exec("CREATE TABLE switches (id INTEGER PRIMARY KEY, name VARCHAR(40), state VARCHAR(10), amount DOUBLE)");
        // There is no key, and two rows are identical, so no WHERE clause over the columns can
        // tell the two 'b' rows apart.
        Exec("CREATE TABLE loose (name VARCHAR(40), state VARCHAR(10))");
        Exec("INSERT INTO switches VALUES (1, 'first', 'True', 1.5), (2, 'druhý', 'False', NULL), (3, 'third', '', 3)");
        Exec("INSERT INTO loose VALUES ('a', 'x'), ('b', 'y'), ('b', 'y')");
        m_ds.SetConnectionName(m_connection);
    }
    void TearDown() override
    {
        // Closed first, so that the data set is not still active when its database is dropped.
        // Only the MariaDB run has created a database on a server, and its name is read back from
        // the connection.
        m_ds.Close();
        if (GetParam() == Backend::MariaDB)
            Exec(QStringLiteral("DROP DATABASE `%1`").arg(QSqlDatabase::database(m_connection).databaseName()));
    }
    // ASSERT_TRUE returns from Exec only and not from its caller: after a failed statement the
    // calling test goes on, and its later checks may fail as well.
    void Exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
    }
    // Gives the first column of the first row. It uses EXPECT because the ASSERT macros return
    // without a value and cannot stand in a function that returns one.
    QVariant Scalar(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0);
    }

    QString m_connection;
    DataSet m_ds;
};

TEST_P(DataSetTest, OpensNavigatesAndConvertsValues)
{
    // Counts the changes both ways: one signal for Open, and a second for Close further down.
    QSignalSpy active(&m_ds, &DataSet::activeChanged);
    m_ds.SetSQL("SELECT id, name, state, amount FROM switches ORDER BY id");
    m_ds.Open();
    EXPECT_TRUE(m_ds.Active());
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(m_ds.RecordCount(), 3);
    // Records count from 0, so the last of the three rows is number 2 below.
    EXPECT_EQ(m_ds.RecNo(), 0);
    // The query names the column in lower case; field names match in any case.
    EXPECT_EQ(m_ds.FieldValue("ID").ToInt(), 1);
    EXPECT_EQ(m_ds.FieldValue("amount").ToDouble(), 1.5);
    EXPECT_FALSE(m_ds.HasField("missing"));
    EXPECT_THROW(m_ds.FieldValue("missing"), Exception);

    // Created after Open, so that it counts only the moves that follow.
    QSignalSpy moved(&m_ds, &DataSet::recordChanged);
    m_ds.Next();
    EXPECT_EQ(m_ds.DisplayText("name"), QStringLiteral("druhý"));
    EXPECT_TRUE(m_ds.FieldValue("amount").IsNull());
    m_ds.Last();
    // Next on the last row sets Eof but leaves the record number at 2 and sends no recordChanged.
    // The count therefore stays at 2, one for the first Next and one for Last.
    m_ds.Next();
    EXPECT_TRUE(m_ds.Eof());
    EXPECT_EQ(m_ds.RecNo(), 2);
    EXPECT_EQ(moved.count(), 2);
    m_ds.Close();
    EXPECT_FALSE(m_ds.Active());
    EXPECT_EQ(active.count(), 2);

    // SetSQL takes the text without raising; the unknown table shows when Open runs the query.
    m_ds.SetSQL("SELECT * FROM no_such_table");
    EXPECT_THROW(m_ds.Open(), Exception);
}

TEST_P(DataSetTest, EditInsertAndPostThroughParameters)
{
    m_ds.SetSQL("SELECT id, name, state FROM switches ORDER BY id");
    m_ds.Open();
    // Position 1 is the second row, the one with id 2.
    m_ds.MoveTo(1);
    m_ds.Edit();
    EXPECT_EQ(m_ds.GetState(), DataSet::State::Edit);
    // The text closes a literal and adds a statement of its own. Pasted into the SQL of Post it
    // would break the statement or drop the table; the unchanged text and the count of 3 show that
    // it was stored as plain data.
    const QString hostile = QStringLiteral("x'); DROP TABLE switches; --");
    m_ds.SetFieldValue("name", Variant(hostile));
    m_ds.Post();
    EXPECT_EQ(m_ds.GetState(), DataSet::State::Browse);
    EXPECT_EQ(Scalar("SELECT name FROM switches WHERE id = 2").toString(), hostile);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM switches").toInt(), 3);

    m_ds.Edit();
    m_ds.SetFieldValue("name", Variant("discarded"));
    // Cancel takes the row back to its last posted values, so the name reads as the hostile text
    // again.
    m_ds.Cancel();
    EXPECT_EQ(m_ds.DisplayText("name"), hostile);

    m_ds.Insert();
    m_ds.SetFieldValue("id", Variant(4));
    m_ds.SetFieldValue("name", Variant("čtvrtý"));
    m_ds.Post();
    // The posted row counts at once, 3 + 1, without a Requery.
    EXPECT_EQ(m_ds.RecordCount(), 4);
    EXPECT_EQ(Scalar("SELECT name FROM switches WHERE id = 4").toString(), QStringLiteral("čtvrtý"));

    // ExecSQL returns the number of affected rows. Ids 1 and 2 match, and neither has the state
    // 'Off' yet, so counting matched rows or really changed rows gives 2 alike.
    m_ds.SetSQL("UPDATE switches SET state = 'Off' WHERE id < 3");
    EXPECT_EQ(m_ds.ExecSQL(), 2);
}

TEST_P(DataSetTest, TablesWithoutKeyUpdateExactlyOneRowOrNothing)
{
    // The order puts the single 'a' row first, so the first Post has exactly one row to hit, and
    // Next then stands on one of the twins.
    m_ds.SetSQL("SELECT name, state FROM loose ORDER BY name");
    m_ds.Open();
    m_ds.Edit();
    m_ds.SetFieldValue("state", Variant("z"));
    m_ds.Post();
    EXPECT_EQ(Scalar("SELECT state FROM loose WHERE name = 'a'").toString(), QStringLiteral("z"));

    m_ds.Next();
    m_ds.Edit();
    m_ds.SetFieldValue("state", Variant("w"));
    EXPECT_THROW(m_ds.Post(), Exception); // two identical rows: neither may change
    // Had Post changed one twin or both, this count would be 1 or 0.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM loose WHERE state = 'y'").toInt(), 2);
}

TEST_P(DataSetTest, FieldDataLinkReportsEveryKindOfChange)
{
    DataSource source;
    FieldDataLink link;
    QStringList seen;
    // Records at each call what a control bound to the link would show; a link without a field
    // leaves its own mark.
    link.OnDataChange = [&] { seen << (link.HasField() ? link.DisplayText() : QStringLiteral("<none>")); };
    link.SetDataSource(&source);
    source.SetDataSet(&m_ds);
    m_ds.SetSQL("SELECT id, state FROM switches ORDER BY id");
    link.SetFieldName("state");
    // Wiring the objects together may already have called the handler. Clearing the list makes
    // seen.first() belong to Open.
    seen.clear();

    m_ds.Open();
    m_ds.Next();
    m_ds.Edit();
    m_ds.SetFieldValue("state", Variant("True"));
    m_ds.Post();
    m_ds.Close();
    ASSERT_FALSE(seen.isEmpty());
    // Open shows row 1 with 'True', Next shows row 2 with 'False', and Close ends with no field.
    // The list is not compared as a whole, so additional calls of the handler are allowed.
    EXPECT_EQ(seen.first(), QStringLiteral("True"));
    EXPECT_TRUE(seen.contains(QStringLiteral("False")));
    EXPECT_EQ(seen.last(), QStringLiteral("<none>"));

    m_ds.Open();
    // Once the data set is open its columns are known, and a name that is not among them raises.
    EXPECT_THROW(link.SetFieldName("nope"), Exception);
    {
        // The block destroys this data set while the source still refers to it. The source has to
        // let go of it, so that GetDataSet gives nullptr and not the address of a dead object.
        DataSet temporary;
        source.SetDataSet(&temporary);
    }
    EXPECT_EQ(source.GetDataSet(), nullptr);
    EXPECT_EQ(seen.last(), QStringLiteral("<none>"));
}

TEST_P(DataSetTest, BoundValuesDatesAndQuotedNames)
{
    // Holds a double quote and a backtick, the usual identifier quotes of the two databases, so
    // QuoteIdentifier must cope with its own delimiter inside a name.
    const QString odd = QStringLiteral("odd\"name`");
    Exec(QStringLiteral("CREATE TABLE dated (id INTEGER PRIMARY KEY, d DATE, %1 VARCHAR(10))").arg(DataSet::QuoteIdentifier(m_connection, odd)));
    m_ds.SetSQL("INSERT INTO dated VALUES (?, ?, ?)", {Variant(1), Variant("2024-01-02"), Variant("x'y")});
    EXPECT_EQ(m_ds.ExecSQL(), 1);
    m_ds.SetSQL("INSERT INTO dated (id) VALUES (?)", {Variant(2)});
    m_ds.ExecSQL(); // the values stay with their SQL text until it changes
    // The second run binds 2 again and breaks the primary key, which is how the test sees that the
    // value was kept.
    EXPECT_THROW(m_ds.ExecSQL(), Exception);

    m_ds.SetSQL("SELECT * FROM dated WHERE id = ?", {Variant(1)});
    m_ds.Open();
    ASSERT_EQ(m_ds.RecordCount(), 1);
    const Variant date = m_ds.FieldValue("d"); // a date from every driver, SQLite included
    EXPECT_EQ(date.GetType(), Variant::Type::Date);
    // The day number counts from 30.12.1899, which makes 2 January 2024 day 45293.
    EXPECT_EQ(date.ToDate(), static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2024, 1, 2))));
    EXPECT_EQ(m_ds.FieldValue(odd).ToText(), QStringLiteral("x'y"));
    m_ds.Edit();
    // The odd name must also work in the update that Post makes; the 'z' read after Requery proves
    // that it did.
    m_ds.SetFieldValue(odd, Variant("z"));
    m_ds.Post();
    Exec("INSERT INTO dated (id) VALUES (3)");
    m_ds.Requery(); // bound again: still only row 1
    EXPECT_EQ(m_ds.RecordCount(), 1);
    EXPECT_EQ(m_ds.FieldValue(odd).ToText(), QStringLiteral("z"));
    m_ds.Close();
    EXPECT_THROW(m_ds.Requery(), Exception); // a closed data set does not open by requerying

    // An empty connection name never means Qt's unnamed default connection.
    DataSet unnamed;
    // SELECT 1 needs no table and would run on either database, so the exception comes from the
    // missing connection name.
    unnamed.SetSQL("SELECT 1");
    EXPECT_THROW(unnamed.Open(), Exception);
}

TEST_P(DataSetTest, AQuotedNameIsNeverReadAsAText)
{
    // SQLite would take a double-quoted unknown name for the string "nmae".
    m_ds.SetSQL(QStringLiteral("SELECT * FROM switches WHERE %1 = 'nmae'").arg(DataSet::QuoteIdentifier(m_connection, "nmae")));
    // Read as a string, the condition would compare 'nmae' with itself, hold for every row, and
    // Open would succeed with three rows.
    EXPECT_THROW(m_ds.Open(), Exception);
}

// The lambda ends each test name with the backend, as in
// Backends/DataSetTest.AQuotedNameIsNeverReadAsAText/SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, DataSetTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto& info) { return info.param == Backend::SQLite ? "SQLite" : "MariaDB"; });

// Date values cross to the database through Variant's one conversion: days before the
// epoch with a time part read as Variant reads them.
TEST(DataSetDateTest, DayNumbersAndDateTimesAgreeWithVariant)
{
    // The sign belongs to the whole days only: -1.25 is day -1, 29.12.1899, and 0.25 of a day,
    // 6:00.
    const struct {
        const char* name;
        double days;
        QDateTime dateTime;
    } rows[] = {
        {"evening of the epoch", 0.75, QDateTime(QDate(1899, 12, 30), QTime(18, 0))},
        {"morning of the day before", -1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {"whole day before", -2, QDateTime(QDate(1899, 12, 28), QTime(0, 0))},
        {"modern", 45291.5, QDateTime(QDate(2023, 12, 31), QTime(12, 0))},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DataSet::ToQVariant(Variant::FromDate(row.days)).toDateTime(), row.dateTime) << row.name;
        EXPECT_EQ(DataSet::FromQVariant(row.dateTime).ToDate(), row.days) << row.name;
    }
    // Checked one way only: 0.75 and -0.75 are both 18:00 on the epoch day, and the way back gives
    // 0.75.
    EXPECT_EQ(DataSet::ToQVariant(Variant::FromDate(-0.75)).toDateTime(), QDateTime(QDate(1899, 12, 30), QTime(18, 0)));
    EXPECT_EQ(DataSet::FromQVariant(QDate(1899, 12, 29)).ToDate(), -1.0);
    // Not a number has no date to send, so the conversion raises instead of passing on some
    // invalid date.
    EXPECT_THROW(DataSet::ToQVariant(Variant::FromDate(std::nan(""))), Exception);
}

struct LimitRow {
    const char* name;
    const char* driver;
    const char* given;    // the host's connect options
    const char* expected; // after ApplyTimeLimits with 5, 20 and 0 seconds
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LimitRow. Failures then print the row's name instead of its raw bytes.
void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }

class TimeLimitTest : public ::testing::TestWithParam<LimitRow> {};

TEST_P(TimeLimitTest, AConnectionGetsItsLimitsUnlessTheHostGaveItsOwn)
{
    const QString name = QStringLiteral("limits-") + GetParam().name;
    {
        // The inner block ends the life of db before removeDatabase, which must not run while a
        // QSqlDatabase for that connection still exists. The connection is never opened: only its
        // option text is tested, so no server is needed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(GetParam().driver), name);
        db.setConnectOptions(QString::fromLatin1(GetParam().given));
        DataSet::ApplyTimeLimits(db, {5, 20, 0});
        EXPECT_EQ(db.connectOptions(), QString::fromLatin1(GetParam().expected));
    }
    QSqlDatabase::removeDatabase(name);
}

// A limit of 0 adds no option, as the first row shows. In the second row the host's read limit of
// 7 stands against the 20, and only the connect limit is appended, behind the given options. The
// SQLite row stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeLimitTest,
    ::testing::Values(LimitRow{"MariaDbBare", "QMYSQL", "", "MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=20"},
                      LimitRow{"MariaDbOwnReadLimit", "QMYSQL", "UNIX_SOCKET=/s;MYSQL_OPT_READ_TIMEOUT=7",
                               "UNIX_SOCKET=/s;MYSQL_OPT_READ_TIMEOUT=7;MYSQL_OPT_CONNECT_TIMEOUT=5"},
                      LimitRow{"SQLiteUntouched", "QSQLITE", "QSQLITE_BUSY_TIMEOUT=100", "QSQLITE_BUSY_TIMEOUT=100"}),
    [](const auto& info) { return info.param.name; });

} // namespace
