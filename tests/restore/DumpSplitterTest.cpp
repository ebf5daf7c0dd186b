// DumpSplitter: the statements, kinds, names, lines and rows of dumps of both layouts
// and of every object kind, the same whatever the size of the chunks fed.
#include "platform/Exception.h"
#include "restore/DumpSplitter.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The numeric value of the kind picks its name, so the table must list the names in the order in
// which StatementKind declares its values. A kind inserted in the middle without its name here
// shifts the later names, and one past the twelfth reads beyond the table.
const char* KindName(StatementKind kind)
{
    static const char* const kNames[] = {"Session", "Table", "View",    "Data",    "Lock",     "Unlock",
                                         "Keys",    "Trigger", "Routine", "Event", "Database", "Other"};
    return kNames[static_cast<int>(kind)];
}

// One statement as a row expects it: "Kind object @line", with " rows=N" for data,
// " engine=E" for a table's CREATE that names one, " several" for a LOCK of more
// than one table, " qualified" where a name it acts on names a database too.
QByteArray Describe(const DumpStatement& s)
{
    // The object stands between two spaces, so a statement that acts on no named object shows both
    // of them: "Session  @1". Expected rows need that double space.
    QByteArray d = QByteArray(KindName(s.kind)) + ' ' + s.object + " @" + QByteArray::number(s.line);
    // A count of -1 is printed as it is: an INSERT ... SELECT gives "rows=-1", because its text
    // doesn't tell how many rows it brings.
    if (s.kind == StatementKind::Data)
        d += " rows=" + QByteArray::number(s.rows);
    if (!s.engine.isEmpty())
        d += " engine=" + s.engine;
    // The flag is also unset for a single table locked READ: the Locks row expects "Lock c @3
    // several" for LOCK TABLES c READ, but plain "Lock t @1" for one table locked WRITE.
    if (s.kind == StatementKind::Lock && !s.oneTable)
        d += " several";
    // The suffixes have a fixed order because the description is compared as one text, as in "Data
    // t @1 rows=2 qualified".
    if (s.qualified)
        d += " qualified";
    return d;
}

// Splits `dump` fed in chunks of `chunk` bytes (0: whole).
QList<DumpStatement> Split(const QByteArray& dump, qsizetype chunk = 0)
{
    QList<DumpStatement> out;
    // The sink takes each statement over by move and keeps a reference to the local list, so the
    // splitter must not outlive this function.
    DumpSplitter splitter([&](DumpStatement&& s) { out << std::move(s); });
    // An empty dump gives a step of 1, and the loop then feeds nothing, which leaves only Finish
    // to run.
    const qsizetype step = chunk > 0 ? chunk : std::max<qsizetype>(1, dump.size());
    // The last piece is cut to what remains: 10 bytes in chunks of 3 are fed as 3, 3, 3 and 1. An
    // exception from the splitter passes through to the caller, and the statements gathered so far
    // are lost.
    for (qsizetype at = 0; at < dump.size(); at += step)
        splitter.Feed(dump.constData() + at, std::min(step, dump.size() - at));
    // Only the end of the input settles what is still open: a last statement without a delimiter
    // is handed over, while an unclosed literal, name or comment is refused.
    splitter.Finish();
    return out;
}

// The statements cut the same way and say the same, in chunks of any size.
void ExpectChunkSizesAgree(const QByteArray& dump)
{
    const QList<DumpStatement> whole = Split(dump);
    // Chunks of one byte put a boundary inside every token longer than a byte: a doubled quote, a
    // backslash escape, a comment opener, a delimiter such as ;; or $$. The larger sizes move the
    // boundaries to other places.
    for (const qsizetype chunk : {1, 2, 3, 7, 64, 4096}) {
        const QList<DumpStatement> pieces = Split(dump, chunk);
        // The loop below indexes both lists by the same position, so a differing count has to stop
        // here. The assertion leaves only this function, and the calling test goes on.
        ASSERT_EQ(pieces.size(), whole.size()) << "chunks of " << chunk;
        for (qsizetype i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].text, whole[i].text) << "chunks of " << chunk << ", statement " << i;
            EXPECT_EQ(Describe(pieces[i]), Describe(whole[i])) << "chunks of " << chunk;
        }
    }
}

// A literal's bytes, zero bytes included.
template <size_t N>
QByteArray Bytes(const char (&text)[N])
{
    // The array's size is known at compile time, so a zero byte inside doesn't end the copy as it
    // would with a plain C string. The one byte taken off is the terminator the compiler adds.
    return QByteArray(text, N - 1);
}

// Lists of texts print readably in a failure.
std::vector<std::string> Printable(const QList<QByteArray>& list)
{
    // GoogleTest shows a std::string as text. The conversion copies by length, so zero bytes
    // survive and still count in the comparison.
    std::vector<std::string> out;
    for (const QByteArray& item : list)
        out.push_back(item.toStdString());
    return out;
}

struct SplitRow {
    const char* name;
    QByteArray dump;
    QList<QByteArray> expected; // Describe() of each statement
    // An empty list means the texts aren't checked, so a row can't use it to say that no statement
    // is expected; the expected list does that.
    QList<QByteArray> texts = {}; // where given, the text of each statement
};

// GoogleTest finds this overload through the argument's type and prints the row's name in place of
// the raw bytes of the struct.
void PrintTo(const SplitRow& row, std::ostream* os)
{
    *os << row.name;
}

class SplitTest : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitTest, StatementsKindsLinesAndRows)
{
    const SplitRow& row = GetParam();
    const QList<DumpStatement> statements = Split(row.dump);
    QList<QByteArray> described;
    for (const DumpStatement& s : statements)
        described << Describe(s);
    // Comparing the whole lists also checks the number and the order of the statements, and a
    // failure shows both in full.
    EXPECT_EQ(Printable(described), Printable(row.expected));
    if (!row.texts.isEmpty()) {
        QList<QByteArray> texts;
        for (const DumpStatement& s : statements)
            texts << s.text;
        EXPECT_EQ(Printable(texts), Printable(row.texts));
    }
    // The index counts from 0 in the order of delivery, whatever the kind of the statement.
    for (qsizetype i = 0; i < statements.size(); ++i)
        EXPECT_EQ(statements[i].index, i);
    ExpectChunkSizesAgree(row.dump);
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, SplitTest,
    ::testing::Values(
        SplitRow{"Literals",
                 "INSERT INTO t VALUES ('a;b','it''s','back\\';slash;'),(\"dq;\\\"x\",2);\nSELECT 1;",
                 {"Data t @1 rows=2", "Other  @2"},
                 {"INSERT INTO t VALUES ('a;b','it''s','back\\';slash;'),(\"dq;\\\"x\",2)", "SELECT 1"}},
        SplitRow{"ZeroBytesAndBinary",
                 Bytes("INSERT INTO `b` VALUES (1,'\0;\xff\x80'),(2,_binary '\\0;');\n"),
                 {"Data b @1 rows=2"},
                 {Bytes("INSERT INTO `b` VALUES (1,'\0;\xff\x80'),(2,_binary '\\0;')")}},
        SplitRow{"QuotedNames",
                 "CREATE TABLE `a;b``c` (`x;` int) ENGINE=InnoDB;\nINSERT INTO `a;b``c` (`x;`) VALUES (1),(2),(3);",
                 {"Table a;b`c @1 engine=INNODB", "Data a;b`c @2 rows=3"}},
        SplitRow{"Comments",
                 "-- one;\n# two;\n/* three;\n */ SELECT 1 /* in; */ -- here;\n;\n--x\nSELECT 2--1;\n/**/SELECT 3;",
                 {"Other  @4", "Other  @6", "Other  @8"},
                 {"SELECT 1 /* in; */ -- here;", "--x\nSELECT 2--1", "SELECT 3"}},
        SplitRow{"Conditional",
                 "/*!40101 SET NAMES utf8mb4 */;\n/*M!100100 SET @x=';' */;\n/*!40000 ALTER TABLE `t` DISABLE KEYS */;",
                 {"Session  @1", "Session  @2", "Keys t @3"}},
        SplitRow{"Delimiter",
                 "DELIMITER ;;\r\nCREATE DEFINER=`u`@`%` PROCEDURE `p`() BEGIN SELECT 1; SELECT 'a;;b'; END ;;\r\n"
                 "DELIMITER ;\r\nDROP TABLE IF EXISTS d; DO 1;\r\ndelimiter $$\r\n/*!50003 CREATE*/ /*!50003 TRIGGER tr "
                 "BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1 */$$\r\nDELIMITER ;\r\n",
                 {"Routine p @2", "Table d @4", "Other  @4", "Trigger tr @6"},
                 {"CREATE DEFINER=`u`@`%` PROCEDURE `p`() BEGIN SELECT 1; SELECT 'a;;b'; END", "DROP TABLE IF EXISTS d", "DO 1",
                  "/*!50003 CREATE*/ /*!50003 TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1 */"}},
        SplitRow{"SandboxLine",
                 "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump\n/*!40103 SET TIME_ZONE='+00:00' */;\n",
                 {"Session  @3"}},
        SplitRow{"LinesInLiterals",
                 "INSERT INTO t VALUES ('a\nb'),\n('c\\\nd');\nSET @x = 1;\n",
                 {"Data t @1 rows=2", "Session  @5"}},
        SplitRow{"LastStatementWithoutDelimiter",
                 "SET @a = 1;\nUNLOCK TABLES",
                 {"Session  @1", "Unlock  @2"}},
        SplitRow{"Locks",
                 "LOCK TABLES `t` WRITE;\nLOCK TABLES a WRITE, b READ;\nLOCK TABLES c READ;\nUNLOCK TABLES;",
                 {"Lock t @1", "Lock a @2 several", "Lock c @3 several", "Unlock  @4"}},
        SplitRow{"InsertForms",
                 "INSERT IGNORE INTO `db`.`t` (a, b) VALUES (1,2),(3,(4));\nREPLACE t VALUE (1);\n"
                 "INSERT INTO t PARTITION (p0) VALUES (1),(2);\nINSERT INTO t SET a = 1;\nINSERT INTO t SELECT * FROM u;",
                 {"Data t @1 rows=2 qualified", "Data t @2 rows=1", "Data t @3 rows=2", "Data t @4 rows=1", "Data t @5 rows=-1"}},
        SplitRow{"NamesOfAnotherDatabase",
                 "INSERT INTO db.t VALUES (1);\nCREATE TABLE `db` . `t` (a INT);\nDROP VIEW IF EXISTS db.`v`;\nLOCK TABLES `db`.t WRITE;\n"
                 "CREATE PROCEDURE db.p() SELECT 1;\nCREATE TRIGGER tr BEFORE INSERT ON `db`.`t` FOR EACH ROW SET NEW.a = 1;\n"
                 "ALTER TABLE db.t DISABLE KEYS;\nCREATE TABLE `a.b` (a INT);",
                 {"Data t @1 rows=1 qualified", "Table t @2 qualified", "View v @3 qualified", "Lock t @4 qualified",
                  "Routine p @5 qualified", "Trigger tr @6 qualified", "Keys t @7 qualified", "Table a.b @8"}},
        SplitRow{"NotASession",
                 "BEGIN;\nBEGIN WORK;\nBEGIN NOT ATOMIC SELECT 1\n;\nSET STATEMENT max_statement_time = 1 FOR SELECT 1;\n"
                 "SET PASSWORD = PASSWORD('x');\nSET ROLE r;\nSET DEFAULT ROLE r;\nSTART SLAVE;\nSET NAMES utf8mb4;",
                 {"Session  @1", "Session  @2", "Other  @3", "Other  @5", "Other  @6", "Other  @7", "Other  @8", "Other  @9",
                  "Session  @10"}},
        SplitRow{"AlterDatabaseOfTheDump",
                 "ALTER DATABASE `shop` CHARACTER SET latin1 COLLATE latin1_swedish_ci ;\n/*!50003 ALTER DATABASE shop DEFAULT "
                 "CHARSET = utf8mb4 */;\nALTER SCHEMA COLLATE 'utf8mb4_bin';\nALTER DATABASE `shop` UPGRADE DATA DIRECTORY NAME;\n"
                 "ALTER DATABASE x COMMENT = 'c';",
                 {"Routine  @1", "Routine  @2", "Routine  @3", "Other  @4", "Other  @5"},
                 {"ALTER DATABASE CHARACTER SET latin1 COLLATE latin1_swedish_ci", "ALTER DATABASE CHARSET utf8mb4",
                  "ALTER DATABASE COLLATE 'utf8mb4_bin'", "ALTER DATABASE `shop` UPGRADE DATA DIRECTORY NAME",
                  "ALTER DATABASE x COMMENT = 'c'"}},
        SplitRow{"Engines",
                 "CREATE TABLE p (id INT, c VARCHAR(9) COMMENT 'ENGINE=MyISAM') ENGINE = InnoDB PARTITION BY RANGE (id) "
                 "(PARTITION p0 VALUES LESS THAN (9) ENGINE = InnoDB);\nCREATE TABLE m (id INT) ENGINE=`MyISAM`;\n"
                 "CREATE TABLE IF NOT EXISTS n (id INT);\nCREATE OR REPLACE SEQUENCE s start with 1 ENGINE=InnoDB;\n"
                 "SELECT SETVAL(`s`, 1001, 0);",
                 {"Table p @1 engine=INNODB", "Table m @2 engine=MYISAM", "Table n @3", "Table s @4",
                  "Table s @5"}},
        SplitRow{"Objects",
                 "/*!50001 DROP VIEW IF EXISTS `v`*/;\n/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=`root`@`localhost` "
                 "SQL SECURITY DEFINER */\n/*!50001 VIEW `v` AS select 1 AS `1` */;\n/*!50106 DROP EVENT IF EXISTS `e` */;\n"
                 "ALTER EVENT e DISABLE;\nDROP FUNCTION IF EXISTS f;\nCREATE AGGREGATE FUNCTION g() RETURNS INT RETURN 1;\n"
                 "DROP TRIGGER IF EXISTS tr;\nALTER TABLE t ADD c INT;",
                 {"View v @1", "View v @2", "Event e @5", "Event e @6", "Routine f @7", "Routine g @8", "Trigger tr @9",
                  "Other  @10"}},
        SplitRow{"DatabaseAndGlobal",
                 "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `x`;\nUSE `x`;\nSET @@GLOBAL.GTID_PURGED='';\n"
                 "SET GLOBAL max_connections = 5;\nSET @@SESSION.SQL_LOG_BIN = 0;\nCOMMIT;\nSTART TRANSACTION;",
                 {"Database x @1", "Database x @2", "Other  @3", "Other  @4", "Session  @5", "Session  @6", "Session  @7"}}),
    [](const ::testing::TestParamInfo<SplitRow>& info) { return std::string(info.param.name); });

struct RefusedRow {
    const char* name;
    QByteArray dump;
    const char* message; // part of the message, with the line
};

void PrintTo(const RefusedRow& row, std::ostream* os)
{
    *os << row.name;
}

class RefusedTest : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedTest, ADumpTheClientWouldNotReadIsRefusedWithItsLine)
{
    const RefusedRow& row = GetParam();
    // A chunk of 0 feeds the dump whole. The refusal may come from a Feed or from Finish, as both
    // run inside Split.
    for (const qsizetype chunk : {0, 1, 5}) {
        try {
            Split(row.dump, chunk);
            // Reached only when nothing was thrown. The failure isn't fatal, so the remaining
            // chunk sizes are still tried.
            ADD_FAILURE() << "no exception, chunks of " << chunk;
        } catch (const Exception& e) {
            // The expected part holds Czech letters in UTF-8 and has to be decoded as such before
            // the search.
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(row.message))) << e.Message().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, RefusedTest,
    ::testing::Values(RefusedRow{"ClientCommand", "SET @a = 1;\n\\! touch /tmp/x\n", "na řádku 2 je příkaz klienta mariadb (\\!)"},
                      RefusedRow{"UnclosedLiteral", "SET @a = 1;\nINSERT INTO t VALUES ('abc\n", "na řádku 2 začíná řetězec"},
                      RefusedRow{"UnclosedName", "SELECT `a;\n", "na řádku 1 začíná řetězec"},
                      RefusedRow{"UnclosedComment", "SET @a = 1;\n\n/* x;\n", "na řádku 3 začíná komentář"},
                      RefusedRow{"EmptyDelimiter", "DELIMITER\nSELECT 1;\n", "na řádku 1 chybí za DELIMITER oddělovač"}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

// The path is built from a directory fixed at compile time, so the working directory doesn't
// matter. A file that can't be opened fails the test but still returns an empty array, and the
// caller has to stop on that itself.
QByteArray ReadResource(const char* name)
{
    QFile file(QStringLiteral(DUMPERO_SOURCE_DIR "/tests/restore/res/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// What a dump holds, counted from its statements.
struct Contents {
    QMap<QByteArray, qint64> rows; // per table with data
    QMap<StatementKind, QList<QByteArray>> created;
};

Contents Count(const QList<DumpStatement>& statements)
{
    Contents c;
    for (const DumpStatement& s : statements) {
        // The rows of several INSERTs into one table add up. A table without data statements gets
        // no entry at all, not an entry of 0.
        if (s.kind == StatementKind::Data)
            c.rows[s.object] += s.rows;
        // A name created more than once under the same kind is listed once, at its first place, so
        // the lists keep the order of the dump.
        if (s.creates && !c.created[s.kind].contains(s.object))
            c.created[s.kind] << s.object;
    }
    return c;
}

// A dump written by the real mariadb-dump 10.11 (row per line, sandbox first line) of
// tests/restore/res/fixture.sql: every kind of object and column.
// A statement longer than the server takes is refused with its line while it is read,
// before the reader holds it whole (fed in pieces, as the archive's reader feeds it).
TEST(SplitLongestTest, AStatementLongerThanTheServerTakesIsRefusedWithItsLine)
{
    // The INSERT is 525 bytes long: 23 up to the opening quote, 500 letters and 2 to close. That
    // is over the limit of 100 and under the 1000 used further down, while its two neighbours fit
    // either limit.
    const QByteArray dump = "SET @a = 1;\nINSERT INTO t VALUES ('" + QByteArray(500, 'a') + "');\nSELECT 2;\n";
    for (const qsizetype chunk : {1, 5, 64}) {
        DumpSplitter splitter([](DumpStatement&&) {});
        // The limit is set before the first byte is fed. The largest chunk is 64 bytes, so no
        // single piece exceeds 100 and the length has to be followed across pieces.
        splitter.SetLongestStatement(100);
        try {
            for (qsizetype at = 0; at < dump.size(); at += chunk)
                splitter.Feed(dump.constData() + at, std::min<qsizetype>(chunk, dump.size() - at));
            splitter.Finish();
            ADD_FAILURE() << "no exception, chunks of " << chunk;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains("na řádku 2 začíná příkaz delší než 100 B")) << e.Message().toStdString();
        }
    }
    // The same dump under a limit of 1000 passes with its three statements, which shows that the
    // limit alone caused the refusal above.
    DumpSplitter roomy([](DumpStatement&&) {});
    roomy.SetLongestStatement(1000);
    for (qsizetype at = 0; at < dump.size(); at += 5)
        roomy.Feed(dump.constData() + at, std::min<qsizetype>(5, dump.size() - at));
    roomy.Finish();
    EXPECT_EQ(roomy.Statements(), 3);
}

TEST(SplitDumpTest, TheRealDumpOfTheFixtureDatabase)
{
    const QByteArray dump = ReadResource("fixture-dump.sql");
    // This also stops the test when the resource couldn't be read, since an empty dump doesn't
    // start with the sandbox line.
    ASSERT_TRUE(dump.startsWith("/*M!999999\\- enable the sandbox mode */"));
    const QList<DumpStatement> statements = Split(dump);
    const Contents c = Count(statements);
    // The maps must agree in both directions, so empty_t, which is created but has no rows, is
    // rightly absent here and present among the tables below.
    const QMap<QByteArray, qint64> rows{{"aria_t", 2}, {"child", 3},  {"composite", 3}, {"kinds", 3},
                                        {"myisam_t", 1}, {"nokey", 5}, {"parent", 2},    {"parted", 3}};
    EXPECT_EQ(c.rows, rows);
    EXPECT_EQ(c.created[StatementKind::Table],
              (QList<QByteArray>{"aria_t", "child", "composite", "empty_t", "kinds", "myisam_t", "nokey", "parent", "parted"}));
    EXPECT_EQ(c.created[StatementKind::View], (QList<QByteArray>{"v1", "v2"}));
    EXPECT_EQ(c.created[StatementKind::Trigger], QList<QByteArray>{"parent_ai"});
    EXPECT_EQ(c.created[StatementKind::Routine], (QList<QByteArray>{"func1", "proc1"}));
    EXPECT_EQ(c.created[StatementKind::Event], QList<QByteArray>{"ev1"});
    // Each statement starts on the line the file has it on.
    const QList<QByteArray> lines = dump.split('\n');
    // Lines count from 1 and the list from 0, hence the minus one. Only the first 20 bytes of the
    // text are compared, and only up to their first line break, because one entry of the list
    // can't hold more than one line.
    for (const DumpStatement& s : statements)
        EXPECT_TRUE(lines[s.line - 1].startsWith(s.text.left(std::min<qsizetype>(s.text.size(), 20)).split('\n')[0]))
            << s.line << ": " << s.text.left(60).toStdString();
    ExpectChunkSizesAgree(dump);
}

// gen_dump.py in both layouts: the rows of every table as it says it wrote them.
class GeneratedDumpTest : public ::testing::TestWithParam<bool> {};

TEST_P(GeneratedDumpTest, RowsOfEveryTableAsTheGeneratorWroteThem)
{
    QProcess gen;
    QStringList args{QStringLiteral(DUMPERO_SOURCE_DIR "/bench/gen_dump.py"), "--size-mb", "3", "--seed", "4",
                     "--net-buffer-length", "65536", "-"};
    if (GetParam())
        args.insert(1, "--row-per-line");
    gen.start("python3", args);
    // This is false when python3 can't be started as well as when it runs longer than two minutes.
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitCode(), 0);
    const QByteArray dump = gen.readAllStandardOutput();
    // "…: 3145728 bytes; rows: customers 2071, newver 7, …"
    const QString summary = QString::fromUtf8(gen.readAllStandardError());
    QMap<QByteArray, qint64> written;
    static const QRegularExpression pair(QStringLiteral("(\\w+) (\\d+)"));
    // Only the part after "rows: " is searched, so the byte count before it stays out. "customers
    // 2071, newver 7" gives customers = 2071 and newver = 7.
    for (auto m = pair.globalMatch(summary.section(QStringLiteral("rows: "), 1)); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        written[match.captured(1).toUtf8()] = match.captured(2).toLongLong();
    }
    // A summary that didn't parse is caught here with its text, before an incomplete map is
    // compared with the counted rows.
    ASSERT_EQ(written.size(), 5) << summary.toStdString();
    const QList<DumpStatement> statements = Split(dump);
    EXPECT_EQ(Count(statements).rows, written);
    qint64 data = 0;
    for (const DumpStatement& s : statements) {
        if (s.kind != StatementKind::Data)
            continue;
        ++data;
        // The bound is the --net-buffer-length given to the generator above. Two INSERTs run
        // together by a missed delimiter could exceed it.
        EXPECT_LE(s.text.size(), 65536) << s.line; // one statement per INSERT, never two
    }
    // 3 MB are 3145728 bytes, or 48 buffers of 65536, so more than 40 data statements are
    // expected. The check also keeps the loop above from passing on a dump with hardly any data.
    EXPECT_GT(data, 40);
    // The sandbox line is expected in the row-per-line layout and must be missing from the classic
    // one.
    EXPECT_EQ(dump.startsWith("/*M!999999"), GetParam());
    // An INSERT near the 65536 limit arrives in more than 60 pieces here. Only the number and the
    // texts of the statements are compared, at this one chunk size.
    const QList<DumpStatement> inChunks = Split(dump, 1000);
    ASSERT_EQ(inChunks.size(), statements.size());
    for (qsizetype i = 0; i < statements.size(); ++i)
        EXPECT_EQ(inChunks[i].text, statements[i].text);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeneratedDumpTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "RowPerLine" : "Classic"; });

TEST(SplitNamesTest, QuotedAndUnquoted)
{
    // A backtick inside a name is doubled when quoting and halved when unquoting, so the first two
    // checks are each other's reverse. A name without quotes comes back unchanged.
    EXPECT_EQ(QuotedName("a`b"), "`a``b`");
    EXPECT_EQ(UnquotedName("`a``b`"), "a`b");
    EXPECT_EQ(UnquotedName("plain"), "plain");
}

} // namespace
