// Writes a database refuses and a server that goes away or hangs: the caller learns of
// it, and what was not stored stays to be saved.
#include "DatabaseStoreFixture.h"

#include "platform/Exception.h"
#include "support/TcpRelay.h"
#include "support/TestPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace {

// Breaks real saves and loads of TNastaveniX at a chosen moment and checks what the caller is told
// and what the database still holds. A FailureRow picks backend, store and cause; SetUp makes one
// table per store filled with 'old', and the test body enables only the store under test. For a
// lost server, hooks call StopServer once the save is under way. MariaDB is reached through a
// TcpRelay that can be cut, while m_check names the connection used to read the stored values
// afterwards. The time limit test pauses its relay instead, and must put the global settings it
// changes back itself.
enum class Cause { ServerGone, ValueTooLong };

// One case of the suite. The name serves both as the printed form and as the test's suffix, so it
// has to be unique and made of letters and digits.
struct FailureRow {
    const char* name;
    Backend backend;
    TStoreType store;
    Cause cause;
};

// GoogleTest finds this overload by argument lookup; without it a failing case would print the
// struct as raw bytes.
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class FailedWriteTest : public DatabaseStoreFixture, public ::testing::WithParamInterface<FailureRow> {
protected:
    void SetUp() override
    {
        const FailureRow& row = GetParam();
        // The relay has to exist before Open, which connects to its port. For SQLite it stays
        // null, and StopServer later uses that to choose how to fail.
        if (row.backend == Backend::MariaDB) {
            m_relay = std::make_unique<TcpRelay>(TestMariaDb::Port());
            // A fatal failure here skips the test body but not TearDown, so TearDown has to cope
            // with an m_check that is still empty.
            ASSERT_NE(m_relay->Port(), 0);
        }
        Open(row.backend, m_relay ? m_relay->Port() : 0);
        // MariaDB refuses a long value in strict mode; SQLite gets a CHECK in its place.
        auto shortText = [&](const QString& column) {
            // SQLite does not enforce the length in VARCHAR(5), so the CHECK does the refusing.
            // "far too long" has 12 characters and fails; "old", "new" and "ok" pass.
            return row.backend == Backend::SQLite ? QStringLiteral("VARCHAR(5) CHECK (length(%1) <= 5)").arg(column)
                                                  : QStringLiteral("VARCHAR(5)");
        };
        Exec(QStringLiteral("CREATE TABLE fault_global (id INTEGER PRIMARY KEY, note %1, extra %2)").arg(shortText("note"), shortText("extra")));
        Exec("INSERT INTO fault_global VALUES (1, 'old', 'old')");
        Exec(QStringLiteral("CREATE TABLE fault_user (uid INTEGER PRIMARY KEY, note %1, extra %2)").arg(shortText("note"), shortText("extra")));
        Exec("INSERT INTO fault_user VALUES (1, 'old', 'old')");
        // The two databases spell the self-numbering key differently. In this table a setting is a
        // row, so the length limit sits on val for both names.
        Exec(QStringLiteral("CREATE TABLE fault_nv (ntv_id INTEGER PRIMARY KEY %1, storename VARCHAR(100) NOT NULL UNIQUE, val %2)")
                 .arg(row.backend == Backend::MariaDB ? "AUTO_INCREMENT" : "AUTOINCREMENT", shortText("val")));
        Exec("INSERT INTO fault_nv (storename, val) VALUES ('note', 'old'), ('extra', 'old')");
        if (row.backend == Backend::MariaDB) // checked later on a connection of its own
            m_check = TestMariaDb::Connect(m_connection + "-check", m_database).connectionName();
        else
            m_check = m_connection;
    }
    void TearDown() override
    {
        m_relay.reset();
        // With SQLite m_check is the fixture's own connection, which is left to the base TearDown;
        // only the extra MariaDB one is removed here.
        if (!m_check.isEmpty() && m_check != m_connection) {
            // The false keeps Qt from reopening a closed connection. The temporary handle ends
            // with this statement, as removeDatabase needs no handle to be in use.
            QSqlDatabase::database(m_check, false).close();
            QSqlDatabase::removeDatabase(m_check);
        }
        DatabaseStoreFixture::TearDown();
    }
    // The server goes away: the relay is cut, or SQLite turns read-only.
    void StopServer()
    {
        // The hook can run once for each query that is opened; only the first call may act.
        if (m_stopped)
            return;
        m_stopped = true;
        if (m_relay)
            m_relay->Cut();
        else
            Exec("PRAGMA query_only = 1");
    }
    QString StoredNote(const QString& name)
    {
        QSqlQuery q(QSqlDatabase::database(m_check));
        switch (GetParam().store) {
        case stGlobalDB: q.exec(QStringLiteral("SELECT %1 FROM fault_global").arg(name)); break;
        case stUserDB: q.exec(QStringLiteral("SELECT %1 FROM fault_user WHERE uid = 1").arg(name)); break;
        default:
            q.prepare("SELECT val FROM fault_nv WHERE storename = ?");
            q.addBindValue(name);
            q.exec();
        }
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }

    std::unique_ptr<TcpRelay> m_relay;
    QString m_check;
    bool m_stopped = false;
};

TEST_P(FailedWriteTest, TheCallerLearnsWhichSettingsWereNotStoredAndTheyStayModified)
{
    const FailureRow& row = GetParam();
    const bool gone = row.cause == Cause::ServerGone;
    TNastaveniX nast;
    Configure(nast);
    // Only the store under test is usable, so its own statements meet the failure.
    nast.SetGlobalDB(row.store == stGlobalDB ? "fault_global" : "");
    nast.SetGVDB(row.store == stGVDB ? "fault_nv" : "");
    nast.UserDB()->SetUserDB(row.store == stUserDB ? "fault_user" : "");
    // "new" fits the five characters, so in the ServerGone cases only the lost server can stop it.
    TNastaveniItem* note = Add(nast, "note", row.store, tv_Text, Variant(gone ? "new" : "far too long"));
    TNastaveniItem* extra = Add(nast, "extra", row.store, tv_Text, Variant("ok"));
    if (gone) {
        // Mid-save: after the pass has opened its queries (the name-value store opens none).
        G_AfterOpen = [this](TADOQueryX*) { StopServer(); };
        // Acts for the name-value store only; in the other two it would break the database before
        // their queries are open.
        nast.OnNasBeforeSaveConf = [this](TNastaveniX*) {
            if (GetParam().store == stGVDB)
                StopServer();
        };
    }
    QStringList events;
    // Recorded to show that the event still comes exactly once when the save ends in an exception.
    nast.OnNasAfterSaveConf = [&](TNastaveniX*) { events << "after-save"; };

    try {
        nast.SaveConf();
        ADD_FAILURE() << "SaveConf returned";
    } catch (const Exception& e) {
        // Settings are named in the order they were added. A value that is too long costs only its
        // own setting, so "extra" is not in that list.
        EXPECT_EQ(e.Message(), gone ? QStringLiteral("Nastavení se nepodařilo uložit: note, extra")
                                    : QStringLiteral("Nastavení se nepodařilo uložit: note"));
    }
    EXPECT_EQ(events, QStringList{"after-save"});
    EXPECT_TRUE(note->Modified());
    // After a refused "note", "extra" has been stored and is no longer modified; after a lost
    // server both stay modified.
    EXPECT_EQ(extra->Modified(), gone);
    EXPECT_EQ(m_errorBoxes.size(), gone ? 2 : 1) << m_errorBoxes.join("\n").toStdString();
    // The SQLite cases with a lost server are left out: there m_check is the same connection the
    // save ran on, so it gives no view from outside.
    if (!gone || row.backend == Backend::MariaDB) { // the values as the database holds them
        EXPECT_EQ(StoredNote("note"), QStringLiteral("old"));
        EXPECT_EQ(StoredNote("extra"), gone ? QStringLiteral("old") : QStringLiteral("ok"));
    }
}

// Two backends, three stores and two causes give twelve rows, written out so that each has a
// readable name.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailedWriteTest,
    ::testing::Values(FailureRow{"SQLiteGlobalGone", Backend::SQLite, stGlobalDB, Cause::ServerGone},
                      FailureRow{"SQLiteUserGone", Backend::SQLite, stUserDB, Cause::ServerGone},
                      FailureRow{"SQLiteNameValueGone", Backend::SQLite, stGVDB, Cause::ServerGone},
                      FailureRow{"SQLiteGlobalTooLong", Backend::SQLite, stGlobalDB, Cause::ValueTooLong},
                      FailureRow{"SQLiteUserTooLong", Backend::SQLite, stUserDB, Cause::ValueTooLong},
                      FailureRow{"SQLiteNameValueTooLong", Backend::SQLite, stGVDB, Cause::ValueTooLong},
                      FailureRow{"MariaDBGlobalGone", Backend::MariaDB, stGlobalDB, Cause::ServerGone},
                      FailureRow{"MariaDBUserGone", Backend::MariaDB, stUserDB, Cause::ServerGone},
                      FailureRow{"MariaDBNameValueGone", Backend::MariaDB, stGVDB, Cause::ServerGone},
                      FailureRow{"MariaDBGlobalTooLong", Backend::MariaDB, stGlobalDB, Cause::ValueTooLong},
                      FailureRow{"MariaDBUserTooLong", Backend::MariaDB, stUserDB, Cause::ValueTooLong},
                      FailureRow{"MariaDBNameValueTooLong", Backend::MariaDB, stGVDB, Cause::ValueTooLong}),
    [](const auto& info) { return info.param.name; });

// A load from a server that stops answering ends at the time limit and names what it
// could not read.
TEST(StoreTimeLimit, AServerThatStopsAnsweringFailsTheLoadAndNamesTheSettings)
{
    TcpRelay relay(TestMariaDb::Port());
    ASSERT_NE(relay.Port(), 0);
    const QString database = TestMariaDb::CreateDatabase(QStringLiteral("limits"));
    TestMariaDb::Exec(QStringLiteral("CREATE TABLE settings_global (id INTEGER PRIMARY KEY, title VARCHAR(20))"), database);
    TestMariaDb::Exec(QStringLiteral("INSERT INTO settings_global VALUES (1, 'stored')"), database);
    // Stays empty, so "mode" finds no row and keeps "designed".
    TestMariaDb::Exec(QStringLiteral("CREATE TABLE settings_nv (ntv_id INTEGER PRIMARY KEY, storename VARCHAR(50) UNIQUE, val VARCHAR(50))"),
                      database);
    {
        // Opened by the data layer, which gives it the time limits first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("limits"));
        // The numeric address matters: MySQL clients take "localhost" to mean the Unix socket,
        // which would bypass the relay.
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(relay.Port());
        db.setUserName(QStringLiteral("root"));
        db.setDatabaseName(database);
    }
    const DataSet::TimeLimits saved = DataSet::DefaultTimeLimits;
    // Connect, read and write limits in seconds, as the option string checked below shows. They
    // have to be set before the first load opens the connection.
    DataSet::DefaultTimeLimits = {2, 1, 1};
    G_Connection = QStringLiteral("limits");
    QStringList boxes;
    QueryReport::SetErrorBox([&](const QString& m) { boxes << m; });

    TNastaveniX nast;
    nast.SetConnection(QStringLiteral("limits"));
    nast.SetGlobalDB(QStringLiteral("settings_global"));
    nast.SetGVDB(QStringLiteral("settings_nv"));
    TNastaveniItem* title = nast.Nastaveni()->Add();
    title->SetValueName(QStringLiteral("title"));
    title->SetStoreType(stGlobalDB);
    TNastaveniItem* mode = nast.Nastaveni()->Add();
    mode->SetValueName(QStringLiteral("mode"));
    mode->SetStoreType(stGVDB);
    mode->SetValue(Variant("designed"));
    nast.LoadConf();
    // This load works through the relay, so the failure of the next one comes from the pause.
    EXPECT_EQ(title->AsString(), QStringLiteral("stored"));
    EXPECT_EQ(QSqlDatabase::database(QStringLiteral("limits"), false).connectOptions(),
              QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2;MYSQL_OPT_READ_TIMEOUT=1;MYSQL_OPT_WRITE_TIMEOUT=1"));

    // A server that stops answering: the read's time limit ends the wait.
    relay.Pause();
    // Differs from the stored text, so a failed load that still touched the item would show.
    title->SetValue(Variant("kept"));
    try {
        nast.LoadConf();
        ADD_FAILURE() << "LoadConf returned";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Nastavení se nepodařilo načíst: title, mode"));
    }
    EXPECT_EQ(title->AsString(), QStringLiteral("kept"));
    EXPECT_EQ(mode->AsString(), QStringLiteral("designed"));
    EXPECT_GE(boxes.size(), 2);

    // These globals outlive the test. Between changing them and this point only non-fatal checks
    // are used, because an ASSERT would return with them still set.
    DataSet::DefaultTimeLimits = saved;
    G_Connection.clear();
    // The box handler holds a reference to the local list, so it must be gone before the test
    // returns.
    QueryReport::SetErrorBox(nullptr);
    QSqlDatabase::database(QStringLiteral("limits"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("limits"));
    relay.Cut();
    TestMariaDb::Exec(QStringLiteral("DROP DATABASE `%1`").arg(database));
}

} // namespace
