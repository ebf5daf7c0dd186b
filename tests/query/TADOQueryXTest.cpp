// TADOQueryX: last-operation state, reporting, log files, switches and notifications.
#include "query/TADOQueryX.h"

#include "QueryFixture.h"
#include "platform/Exception.h"
#include "query/QueryEvents.h"
#include "query/QueryReport.h"
#include "support/TestPrinters.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// Exercises TADOQueryX from the outside: the state left by the last operation, the order of
// events, error boxes, log files, simulation and posted notifications. A test typically sets the
// global switches, runs an open or an execution, then looks at the Last... members, the boxes the
// fixture recorded and the files in the temporary folder. Durations come from Ticks, not from real
// time. The basic behaviour runs on both databases, the rest on SQLite alone. The switches are
// global, so tests rely on the fixture to reset them.
constexpr char kMissing[] = "SELECT * FROM no_such_table";

class QueryTest : public QueryFixture {};

// --- the last operation, on both databases -------------------------------------------

class QueryBackendTest : public QueryFixture, public ::testing::WithParamInterface<Backend> {
protected:
    // Replaces the fixture's SQLite default with the backend of the current parameter.
    void SetUp() override { SetUpDatabase(GetParam()); }
};

TEST_P(QueryBackendTest, OpenAndExecuteLeaveTheLastOperation)
{
    TADOQueryX q;
    q.setObjectName("Q1");
    // The first list fills %0:s in the text of the statement, the second is bound to the question
    // mark. Ids 2 and 3 match, hence a count of 2 with "two" as the first record.
    q.OpenSQLFmt("SELECT * FROM %0:s WHERE id >= ? ORDER BY id", {Variant("t")}, {Variant(2)});
    EXPECT_TRUE(q.LastQueryOK);
    EXPECT_EQ(q.LastAffectCnt, 2);
    EXPECT_TRUE(q.LastErrMsg.isEmpty());
    EXPECT_TRUE(q.HasRecords());
    EXPECT_EQ(q.ReadField("name").ToText(), QStringLiteral("two"));
    // An unknown field name throws instead of giving an empty value.
    EXPECT_THROW(q.ReadField("nope"), Exception);

    // Values are bound: a quote in one changes nothing in the statement.
    const QString hostile = QStringLiteral("x'); DELETE FROM t; --");
    EXPECT_EQ(q.ExecSQLText("UPDATE t SET name = ? WHERE id = ?", {Variant(hostile), Variant(3)}), 1);
    EXPECT_EQ(q.LastAffectCnt, 1);
    // An execution leaves the query closed, even though it was open before.
    EXPECT_FALSE(q.Active());
    // Scalar runs a query of its own, so this reads what the database stored and not what q
    // remembers.
    EXPECT_EQ(Scalar("SELECT name FROM t WHERE id = 3").toString(), hostile);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t").toInt(), 3);

    q.OpenSQL("SELECT * FROM t WHERE id > 100");
    EXPECT_TRUE(q.Active());
    EXPECT_FALSE(q.HasRecords()); // active but empty
    EXPECT_EQ(q.LastAffectCnt, 0);

    q.OpenSQL(kMissing);
    EXPECT_FALSE(q.LastQueryOK);
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.HasRecords());
    // After an open, -1 means failure and 0 an empty result, as in the case above.
    EXPECT_EQ(q.LastAffectCnt, -1);
    EXPECT_EQ(q.LastExecTime, 0u);
    ASSERT_EQ(m_errorBoxes.size(), 1);
    EXPECT_EQ(m_errorBoxes[0], q.LastErrMsg);
    EXPECT_FALSE(q.LastErrMsg.isEmpty());

    // A failed execution returns -1 yet leaves LastAffectCnt at 0, unlike a failed open, which
    // leaves -1.
    EXPECT_EQ(q.ExecSQLText("DELETE FROM no_such_table"), -1);
    EXPECT_FALSE(q.LastQueryOK);
    EXPECT_EQ(q.LastAffectCnt, 0);
    EXPECT_EQ(m_errorBoxes.size(), 2);
}

TEST_P(QueryBackendTest, WriteFieldEditsOrFillsTheNewRecord)
{
    TADOQueryX q;
    q.OpenSQL("SELECT id, name FROM t ORDER BY id");
    q.WriteField("name", Variant("uno")); // browsing: goes into edit state first
    EXPECT_TRUE(q.IsEditing());
    q.Post();
    // In insert state WriteField fills the new record and must not switch to editing an existing
    // one.
    q.Insert();
    q.WriteFieldInt("id", 9);
    q.WriteField("name", Variant("nine"));
    EXPECT_EQ(q.GetState(), DataSet::State::Insert);
    q.Post();
    EXPECT_FALSE(q.IsEditing());
    // Read back through a separate query, which shows that both Post calls reached the database.
    EXPECT_EQ(Scalar("SELECT name FROM t WHERE id = 1").toString(), QStringLiteral("uno"));
    EXPECT_EQ(Scalar("SELECT name FROM t WHERE id = 9").toString(), QStringLiteral("nine"));
    EXPECT_THROW(q.WriteField("nope", Variant(1)), Exception);
}

// The backend's name becomes the test's suffix, as in OpenAndExecuteLeaveTheLastOperation/MariaDB.
INSTANTIATE_TEST_SUITE_P(Backends, QueryBackendTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto& info) { return BackendName(info.param); });

// --- events, hooks, cursor, connection --------------------------------------------------

TEST_F(QueryTest, EventsAndHooksFireInOrderAroundABusyCursor)
{
    TADOQueryX q;
    QStringList seen;
    q.BeforeOpen = [&](DataSet*) { seen << "BeforeOpen"; };
    q.AfterOpen = [&](DataSet* ds) { seen << QStringLiteral("AfterOpen %1").arg(static_cast<TADOQueryX*>(ds)->LastAffectCnt); };
    q.BeforeRequery = [&](DataSet*) { seen << "BeforeRequery"; };
    q.AfterRequery = [&](DataSet*) { seen << "AfterRequery"; };
    // Both close events share one handler whose text is missing from the expected list, so neither
    // the requery nor the explicit Close may fire them.
    q.BeforeClose = q.AfterClose = [&](DataSet*) { seen << "close event"; };
    G_AfterOpen = [&](TADOQueryX*) { seen << "G_AfterOpen"; };
    G_AfterExec = [&](TADOQueryX* x) { seen << QStringLiteral("G_AfterExec %1").arg(x->LastAffectCnt); };
    // Takes the place of the fixture's recorder, so this box goes into the same list as the events
    // and its position can be checked.
    QueryReport::SetErrorBox([&](const QString&) {
        // The box comes while the open is still under way.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen << QStringLiteral("box, cursor %1").arg(cursor ? int(cursor->shape()) : -1);
    });

    q.OpenSQL("SELECT * FROM t");
    q.RequeryLogged();
    q.Close();
    q.OpenSQL(kMissing);
    // The busy cursor must be gone after a failed open too.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(q.ExecSQLText("UPDATE t SET name = 'x'"), 3);
    EXPECT_THROW(q.RequeryLogged(), Exception); // not open: the data layer's error reaches us
    // The box comes before AfterOpen, and the object's event before the global hook. A failed open
    // still fires both, with -1. An execution fires only G_AfterExec. The requery of a closed
    // query stops after BeforeRequery, because the exception skips AfterRequery.
    EXPECT_EQ(seen, QStringList({"BeforeOpen", "AfterOpen 3", "G_AfterOpen", "BeforeRequery", "AfterRequery", "BeforeOpen",
                                 QStringLiteral("box, cursor %1").arg(int(Qt::BusyCursor)), "AfterOpen -1", "G_AfterOpen",
                                 "G_AfterExec 3", "BeforeRequery"}));
}

TEST_F(QueryTest, AQueryWithoutConnectionTakesG_ConnectionAndNeverQtsDefault)
{
    // Qt's unnamed default connection holds a table `t` too; it must never be used.
    QSqlDatabase fallback = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    fallback.setDatabaseName(":memory:");
    ASSERT_TRUE(fallback.open());
    // This table has no rows, so the count of 3 below can only come from the fixture's database.
    QSqlQuery(fallback).exec("CREATE TABLE t (id INTEGER)");

    TADOQueryX q;
    q.OpenSQL("SELECT * FROM t");
    EXPECT_EQ(q.ConnectionName(), m_connection);
    EXPECT_EQ(q.LastAffectCnt, 3);

    // With no name left to take, opening and executing must fail instead of falling back to the
    // default connection. Each failure shows a box, which makes two.
    G_Connection.clear();
    TADOQueryX lost;
    lost.OpenSQL("SELECT * FROM t");
    EXPECT_FALSE(lost.LastQueryOK);
    EXPECT_EQ(lost.ExecSQLText("DELETE FROM t"), -1);
    EXPECT_EQ(m_errorBoxes.size(), 2);
    EXPECT_EQ(ExecCommand("DELETE FROM t"), -1);

    TADOQueryX loaded;
    G_Connection = m_connection;
    // Loaded() alone is enough to pick up the connection; nothing has to be opened.
    loaded.Loaded();
    EXPECT_EQ(loaded.ConnectionName(), m_connection);
    fallback.close();
    // Lets go of the handle first, since Qt warns when a connection is removed while a handle
    // still refers to it.
    fallback = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

// --- error boxes ------------------------------------------------------------------------

TEST_F(QueryTest, SkipErrorMsgIsClearedByEveryOpenButByExecutionOnlyWhenUsed)
{
    TADOQueryX q;
    // One-shot switch: the next open clears it whatever its result, while an execution clears it
    // only by failing.
    G_SkipErrorMsg = true;
    q.ExecSQLText("UPDATE t SET name = 'a'");
    EXPECT_TRUE(G_SkipErrorMsg); // a successful execution leaves it
    q.OpenSQL("SELECT * FROM t");
    EXPECT_FALSE(G_SkipErrorMsg); // every open clears it

    G_SkipErrorMsg = true;
    q.ExecSQLText("DELETE FROM no_such_table");
    EXPECT_FALSE(G_SkipErrorMsg); // used up by the failure
    G_SkipErrorMsg = true;
    q.OpenSQL(kMissing);
    EXPECT_FALSE(G_SkipErrorMsg);
    // Both failures so far found the switch set, so neither showed a box.
    EXPECT_TRUE(m_errorBoxes.isEmpty());

    // Unlike the one-shot switch this one lasts: it silences the open and the execution after it,
    // until it is reset.
    G_NoErrorMsg = true;
    q.OpenSQL(kMissing);
    q.ExecSQLText("DELETE FROM no_such_table");
    EXPECT_TRUE(m_errorBoxes.isEmpty());
    G_NoErrorMsg = false;
    q.ExecSQLText("DELETE FROM no_such_table");
    EXPECT_EQ(m_errorBoxes.size(), 1);
}

// --- log files ----------------------------------------------------------------------------

TEST_F(QueryTest, WithoutLogDirNothingIsWrittenButOnLogAndTheBoxStillCome)
{
    TADOQueryX q;
    q.setObjectName("Q1");
    QStringList logged;
    q.OnLog = [&](DataSet*, quint32, bool ok, qint32 count, const QString& sql, const QString& err) {
        // Passing both strings to one arg() call replaces them in a single pass, so a percent sign
        // in the SQL is not taken for a placeholder.
        logged << QStringLiteral("%1|%2|%3|%4").arg(ok).arg(count).arg(sql, err.isEmpty() ? "" : "err");
    };
    G_LogRemark = "kept";
    q.OpenSQL(kMissing);
    // Reads as not ok, a count of -1, the statement, and an error text that is present.
    EXPECT_EQ(logged, QStringList{QStringLiteral("0|-1|%1|err").arg(kMissing)});
    EXPECT_EQ(m_errorBoxes.size(), 1);
    EXPECT_EQ(G_LogRemark, QStringLiteral("kept")); // only a written record uses it up
    // The temporary folder is still empty, so no file was put there.
    EXPECT_TRUE(QDir(Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(QueryTest, LogAllWritesOneRecordPerSuccessAndTwoPerFailure)
{
    G_LogDir = Path("logs/deeper"); // created with its parents
    G_LogAll = true;
    TADOQueryX q;
    q.setObjectName("Q1");
    int fired = 0;
    q.OnLog = [&](DataSet*, quint32, bool, qint32, const QString&, const QString&) { ++fired; };

    // Set anew before each open, because a written record uses the remark up.
    G_LogRemark = "first";
    q.OpenSQL("SELECT * FROM t");
    const QStringList ok = Records(Path("logs/deeper/Q1.log"));
    ASSERT_EQ(ok.size(), 1);
    EXPECT_TRUE(ok[0].contains("#RECORDS  : 3\r\n"));
    EXPECT_TRUE(ok[0].contains("#REM:first\r\n"));
    EXPECT_EQ(fired, 1);

    G_LogRemark = "second";
    q.OpenSQL(kMissing);
    // Failures go to a file of their own, and both records land there. The first takes the remark,
    // so the second has an empty one.
    const QStringList failed = Records(Path("logs/deeper/Q1.log.err"));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_TRUE(failed[0].contains("#REM:second\r\n"));
    EXPECT_TRUE(failed[1].contains("#REM:\r\n"));
    EXPECT_TRUE(failed[1].contains("#RECORDS  : n/a\r\n"));
    // OnLog fires once per record: one for the success and two for the failure.
    EXPECT_EQ(fired, 3);
    // The ordinary log did not grow with the failure.
    EXPECT_EQ(Records(Path("logs/deeper/Q1.log")).size(), 1);

    q.ExecSQLText("UPDATE t SET name = 'x'");
    EXPECT_TRUE(Records(Path("logs/deeper/Q1.log")).last().contains("#RECORDS  : n/a\r\n")); // an execution has no records
}

TEST_F(QueryTest, SlowMeansAtLeastTheLimitAndTakesThePlaceOfTheLogAllRecord)
{
    G_LogDir = Path();
    G_LogAll = true;
    G_SlowLimit = 500;
    TADOQueryX q;
    q.setObjectName("Q1");
    // An operation reads the clock at its start and at its end: 1500 - 1000 = 500, which equals
    // the limit and already counts as slow.
    Ticks({1000, 1500});
    q.OpenSQL("SELECT * FROM t");
    EXPECT_EQ(q.LastExecTime, 500u);
    EXPECT_EQ(Records(Path("Q1.slowlog")).size(), 1);
    // The slow record replaces the ordinary one, so Q1.log does not exist yet and reads as no
    // records.
    EXPECT_TRUE(Records(Path("Q1.log")).isEmpty());

    // 499 is one below the limit, so this open goes to Q1.log instead.
    Ticks({1000, 1499});
    q.OpenSQL("SELECT * FROM t");
    EXPECT_EQ(Records(Path("Q1.slowlog")).size(), 1);
    EXPECT_EQ(Records(Path("Q1.log")).size(), 1);

    // A requery writes only slow records, never a log-all one.
    Ticks({0, 10});
    // 10 ms is under the limit and leaves no record even with G_LogAll on; the 700 ms requery
    // after it adds the second slow one.
    q.RequeryLogged();
    Ticks({0, 700});
    q.RequeryLogged();
    EXPECT_EQ(q.LastExecTime, 700u);
    EXPECT_EQ(Records(Path("Q1.slowlog")).size(), 2);
    EXPECT_EQ(Records(Path("Q1.log")).size(), 1);

    // The clock wraps: durations stay right.
    Ticks({0xFFFFFF00u, 0x100u});
    // The subtraction is unsigned and wraps: 0x100 - 0xFFFFFF00 gives 0x200, or 512 ms. That is
    // over the limit and adds the third slow record.
    q.ExecSQLText("UPDATE t SET name = 'y'");
    EXPECT_EQ(q.LastExecTime, 0x200u);

    // Zero turns slow logging off; it does not make everything slow, so even 100000 ms adds
    // nothing.
    G_SlowLimit = 0;
    Ticks({0, 100000});
    q.OpenSQL("SELECT * FROM t");
    EXPECT_EQ(Records(Path("Q1.slowlog")).size(), 3); // the wrapped execution was slow; nothing since
}

TEST_F(QueryTest, AQueryWithoutNameWritesDotFiles)
{
    G_LogDir = Path();
    G_LogAll = true;
    TADOQueryX q;
    // With an empty object name only the extension is left, which gives ".log" and ".log.err".
    q.OpenSQL("SELECT * FROM t");
    q.ExecSQLText("DELETE FROM no_such_table");
    EXPECT_EQ(Records(Path(".log")).size(), 1);
    EXPECT_EQ(Records(Path(".log.err")).size(), 2);
    // ExecCommand works through a temporary query, so its record goes to a separate file and the
    // counts above stay as they are.
    EXPECT_EQ(ExecCommand("UPDATE t SET name = 'z'"), 3);
    EXPECT_EQ(Records(Path("G_CommSQL.log")).size(), 1); // the temporary query's name
}

TEST_F(QueryTest, TheWrittenRecordMatchesTheTemplateByteForByte)
{
    G_LogDir = Path();
    G_LogAll = true;
    // The remark and the object name hold letters outside ASCII, so the test also covers the UTF-8
    // content and the file name.
    G_LogRemark = "ruční";
    TADOQueryX q;
    q.setObjectName("Zákazníci");
    // 1600 - 100 = 1500 ms, written as "1,5 s" because the fixture sets the Czech locale.
    Ticks({100, 1600});
    q.OpenSQL("SELECT *\nFROM t\n");
    QFile f(Path("Zákazníci.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    // The clock line is the only one that depends on when the test runs.
    static const QRegularExpression clock(QStringLiteral("#Date / Time : \\d\\d\\.\\d\\d\\.\\d{4} \\. \\d\\d:\\d\\d:\\d\\d\r\n"));
    // Counted before the replacement, so a missing, doubled or differently formed clock line fails
    // here with a clear cause.
    EXPECT_EQ(text.count(clock), 1);
    text.replace(clock, QStringLiteral("#Date / Time : <now>\r\n"));
    // The SQL was given with bare line feeds and a final one; the record has CRLF and no extra
    // empty line from the final break.
    const QString expected = QLatin1Char('#') + QString(58, '+') + "\r\n" + "#Command : 'Zákazníci'\r\n" + "#Date / Time : <now>\r\n" +
                             "#OpenTime : 1500 ms (1,5 s)\r\n" + "#RECORDS  : 3\r\n" + "#ERROR  : ''\r\n" + QLatin1Char('#') +
                             QString(58, '*') + "\r\n" + "#REM:ruční\r\n" + "#CommandText : \r\n" + "\r\n" + "SELECT *\r\nFROM t\r\n" + "\r\n" +
                             QLatin1Char('#') + QString(58, '-') + "\r\n";
    EXPECT_EQ(text, expected);
}

TEST_F(QueryTest, AFailureToLogTakesThePlaceOfTheQuerysFailure)
{
    QFile blocker(Path("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    G_LogDir = Path("file/logs"); // cannot be made: a file stands in the way
    TADOQueryX q;
    q.setObjectName("Q1");
    // G_LogAll is off, but a failure owes a record anyway. Writing it fails first, so the
    // exception replaces the error box.
    EXPECT_THROW(q.OpenSQL(kMissing), Exception);
    EXPECT_TRUE(m_errorBoxes.isEmpty());
    // The cursor is restored even when the open ends with an exception.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_THROW(q.ExecSQLText("DELETE FROM no_such_table"), Exception);
    EXPECT_TRUE(m_errorBoxes.isEmpty());

    G_LogAll = true; // a success that owes a record fails the same way
    EXPECT_THROW(q.OpenSQL("SELECT * FROM t"), Exception);
    G_LogAll = false;
    // Without G_LogAll a success writes nothing, so the impossible folder does not matter.
    q.OpenSQL("SELECT * FROM t"); // owes none
    EXPECT_TRUE(q.LastQueryOK);
}

// --- simulation -----------------------------------------------------------------------------

TEST_F(QueryTest, SimulationRunsNoStatementAndSaysSoInTheNextRecord)
{
    G_Simulation = true;
    G_LogDir = Path();
    G_LogAll = true;
    TADOQueryX q;
    q.setObjectName("Q1");
    // A simulated execution counts as a success with no rows affected, so callers carry on as
    // usual.
    EXPECT_EQ(q.ExecSQLText("DELETE FROM t"), 0);
    EXPECT_TRUE(q.LastQueryOK);
    EXPECT_EQ(q.LastAffectCnt, 0);
    // The three rows are still there, read without going through TADOQueryX.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t").toInt(), 3);
    const QStringList records = Records(Path("Q1.log"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].contains("#REM:SIMULATION\r\n"));
    // The SIMULATION remark went into the record and was used up by it, so it does not leak into a
    // later one.
    EXPECT_TRUE(G_LogRemark.isEmpty());

    q.OpenSQL("SELECT * FROM t"); // opens still reach the database
    EXPECT_EQ(q.LastAffectCnt, 3);
}

// --- notifications -------------------------------------------------------------------------

struct Notice {
    // hadQuery is kept apart from the pointer, because a notice sent for a query that has since
    // been destroyed has the first without the second.
    int message;
    bool hadQuery;
    TADOQueryX* query;
    qint32 lParam;
    bool operator==(const Notice&) const = default;
};

class NoticeRecorder : public QObject {
public:
    QList<Notice> notices;
    bool eventFilter(QObject* target, QEvent* e) override
    {
        // Events for other objects pass by. The type range must be checked before the cast, which
        // is valid only for the notification events.
        if (target == qApp && e->type() >= QueryEventType(qmOpenStarting) && e->type() <= QueryEventType(qmQueryMessage)) {
            auto* n = static_cast<TQueryNotifyEvent*>(e);
            notices.append({n->Message(), n->HadQuery(), n->Query(), n->LParam()});
        }
        // Returning false lets the event travel on, so recording does not change its delivery.
        return false;
    }
};

TEST_F(QueryTest, NotificationsArriveLaterThroughTheEventLoop)
{
    // Delivers whatever is already queued, so earlier notices cannot end up in this recorder.
    QCoreApplication::sendPostedEvents();
    NoticeRecorder recorder;
    qApp->installEventFilter(&recorder);
    // Held by pointer so that the query can be destroyed in the middle of the test.
    auto q = std::make_unique<TADOQueryX>();
    q->OpenSQL("SELECT * FROM t");
    q->OpenSQL(kMissing);
    EXPECT_TRUE(recorder.notices.isEmpty()); // posted, not sent
    QCoreApplication::sendPostedEvents();
    TADOQueryX* raw = q.get();
    // The creation notice carries no query. A finished notice carries the row count, 3 for the
    // good open and -1 for the failed one, while a starting notice carries 0.
    EXPECT_EQ(recorder.notices, QList<Notice>({{qmQueryCreated, false, nullptr, 0},
                                               {qmOpenStarting, true, raw, 0},
                                               {qmOpenFinished, true, raw, 3},
                                               {qmOpenStarting, true, raw, 0},
                                               {qmOpenFinished, true, raw, -1}}));

    // A query gone before the loop delivers its notice leaves a notice without it.
    recorder.notices.clear();
    q->OpenSQL("SELECT * FROM t");
    // Destroys the query while its two notices are still queued; they must arrive with a null
    // pointer and not a dangling one.
    q.reset();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(recorder.notices.size(), 2);
    EXPECT_TRUE(recorder.notices[1].hadQuery);
    EXPECT_EQ(recorder.notices[1].query, nullptr);
    qApp->removeEventFilter(&recorder);
}

TEST_F(QueryTest, Message1030LetsOnMessageChangeBothIntegers)
{
    TADOQueryX q;
    TQueryMessageEvent untouched(1, 2);
    // sendEvent delivers at once, so the event can live on the stack and be read right afterwards.
    QCoreApplication::sendEvent(&q, &untouched); // no handler: the values stay
    EXPECT_EQ(untouched.Index1, 1);
    EXPECT_EQ(untouched.Index2, 2);

    DataSet* sender = nullptr;
    // The handler gets both integers by reference, and its changes must end up in the event
    // itself: 5 + 10 = 15, and 7 becomes -7.
    q.OnMessage = [&](DataSet* ds, qint32& a, qint32& b) {
        sender = ds;
        a += 10;
        b = -b;
    };
    TQueryMessageEvent e(5, 7);
    QCoreApplication::sendEvent(&q, &e);
    EXPECT_EQ(sender, &q);
    EXPECT_EQ(e.Index1, 15);
    EXPECT_EQ(e.Index2, -7);
}

} // namespace
