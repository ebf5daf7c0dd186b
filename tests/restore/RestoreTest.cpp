// dumpero-extract --restore on the tests' MariaDB server: the same tables, rows and
// objects as one connection and as the plain client, and faults that stop every
// connection, say why and what was loaded, and write nothing where they refuse.
#include "support/BackupFixture.h"
#include "support/Processes.h"

#include "support/MariaDb.h"
#include "support/WaitBounds.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

const QString kRestorerPassword = QStringLiteral("r3st\"o;r 'e\\r ž");

class RestoreTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        // A login that may create databases and the definers' objects, as root would.
        m_restorer = QStringLiteral("restorer_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QString quoted = kRestorerPassword;
        quoted.replace("\\", "\\\\").replace("'", "\\'");
        TestMariaDb::Exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(m_restorer, quoted));
        TestMariaDb::Exec(QStringLiteral("GRANT ALL PRIVILEGES ON *.* TO '%1'@'%'").arg(m_restorer));
        // The backup user reads the bodies of routines too.
        TestMariaDb::Exec(QStringLiteral("GRANT SELECT ON mysql.proc TO '%1'@'%'").arg(m_user));
        QFile pw(Path("restorer.pw"));
        ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
        pw.write(kRestorerPassword.toUtf8() + "\n");
        pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    void TearDown() override
    {
        BackupFixture::TearDown();
        TestMariaDb::Exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(m_restorer));
    }

    // A name for a database the test makes (or has made) and drops.
    QString NewDatabase(const char* prefix)
    {
        const QString name = QString::fromLatin1(prefix) + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128).left(10);
        m_databasesToDrop << name;
        return name;
    }

    // Every kind of column and object (tests/restore/res/fixture.sql) beside the
    // fixture's tables, loaded by the plain client.
    void LoadFixture()
    {
        QFile sql(QStringLiteral(DUMPERO_SOURCE_DIR "/tests/restore/res/fixture.sql"));
        ASSERT_TRUE(sql.open(QIODevice::ReadOnly));
        QProcess load;
        load.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", "--default-character-set=utf8mb4", m_database});
        ASSERT_TRUE(load.waitForStarted());
        load.write(sql.readAll());
        load.closeWriteChannel();
        ASSERT_TRUE(load.waitForFinished(60000));
        ASSERT_EQ(load.exitCode(), 0) << load.readAllStandardError().toStdString();
    }

    // A backup with the settings stored (GoodSettings() unless the test stored others).
    QString Backup()
    {
        if (!QFileInfo::exists(AppFolder() + "/set.dat"))
            SetConf(GoodSettings());
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        const QStringList archives = Archives();
        EXPECT_EQ(archives.size(), 1);
        return archives.isEmpty() ? QString() : BackupFolder() + archives[0];
    }

    // The restorer's login on the tests' server, its password from a file.
    QStringList Login(int port = TestMariaDb::Port(), const QString& user = QString()) const
    {
        return {"--host", "127.0.0.1", "--port", QString::number(port), "--user", user.isEmpty() ? m_restorer : user,
                "--password-file", Path("restorer.pw")};
    }

    void StartExtract(QProcess& p, const QStringList& args) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("DUMPERO_HOME");
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(Path());
        p.start(AppFolder() + "/dumpero-extract", args);
    }

    ProcessResult Extract(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        StartExtract(p, args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(300000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(), p.readAllStandardOutput()};
    }

    // The connections a login has open on the tests' server.
    int ConnectionsOf(const QString& user)
    {
        QSqlQuery q(TestMariaDb::Connect(QStringLiteral("restore-watch"), QString()));
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1'").arg(user)) && q.next());
        return q.value(0).toInt();
    }

    // What every table, view, trigger, routine and event of `database` is, as SHOW CREATE
    // gives it, with the database's own name taken out.
    QMap<QString, QString> Definitions(const QString& database)
    {
        QSqlDatabase db = TestMariaDb::Connect(QStringLiteral("definitions-") + database, database);
        QMap<QString, QString> found;
        const auto collect = [&](const QString& list, const char* kind, int column) {
            QSqlQuery names(db);
            EXPECT_TRUE(names.exec(list)) << names.lastError().text().toStdString();
            QStringList all;
            while (names.next())
                all << names.value(0).toString();
            for (const QString& name : all) {
                QSqlQuery show(db);
                EXPECT_TRUE(show.exec(QStringLiteral("SHOW CREATE %1 `%2`").arg(QLatin1String(kind), name)) && show.next()) << name.toStdString();
                QString text = show.value(column).toString();
                if (QByteArray(kind) == "TRIGGER" || QByteArray(kind) == "PROCEDURE" || QByteArray(kind) == "FUNCTION")
                    text += QStringLiteral(" /* ") + show.value(1).toString() + QStringLiteral(" */"); // its sql_mode
                found[QLatin1String(kind) + QLatin1Char(' ') + name] = text.replace(QLatin1Char('`') + database + QLatin1Char('`'), "DB");
            }
        };
        const QString schema = QStringLiteral("'%1'").arg(database);
        collect("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE = 'BASE TABLE' AND TABLE_SCHEMA = " + schema, "TABLE", 1);
        collect("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " + schema, "VIEW", 1);
        collect("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " + schema, "TRIGGER", 2);
        collect("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'PROCEDURE' AND ROUTINE_SCHEMA = " + schema, "PROCEDURE", 2);
        collect("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION' AND ROUTINE_SCHEMA = " + schema, "FUNCTION", 2);
        collect("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + schema, "EVENT", 3);
        return found;
    }

    // A backup whose dump is `dump` (a stand-in dump client prints it).
    QString BackupOf(const QByteArray& dump)
    {
        QFile file(Path("stand-in.sql"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dump);
        file.close();
        UseFakeDump("stand-in-dump", "exec cat \"" + Path("stand-in.sql").toUtf8() + "\"\n");
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        const QStringList archives = Archives();
        return archives.isEmpty() ? QString() : BackupFolder() + archives.last();
    }

    static QByteArray Generated(int sizeMb, int seed)
    {
        QProcess gen;
        gen.start("python3", {QStringLiteral(DUMPERO_SOURCE_DIR "/bench/gen_dump.py"), "--size-mb", QString::number(sizeMb), "--seed",
                              QString::number(seed), "-q", "-"});
        EXPECT_TRUE(gen.waitForFinished(120000));
        return gen.readAllStandardOutput();
    }

    QString m_restorer;
};

TEST_F(RestoreTest, EveryConnectionCountRestoresWhatThePlainClientDoes)
{
    LoadGeneratedRows(6, 7); // tables of several INSERTs each, spread over the connections
    LoadFixture();
    const QString archive = Backup();
    ASSERT_FALSE(archive.isEmpty());

    // The passwords never stand on a command line, while eight connections load.
    std::atomic<bool> done{false};
    std::atomic<int> restoresSeen{0}, leaks{0};
    std::thread watcher([&] {
        while (!done) {
            ForEachCommandLine([&](const QByteArray& line) {
                restoresSeen += line.contains("--restore");
                leaks += line.contains(kRestorerPassword.toUtf8()) || line.contains(kPassword.toUtf8()) || line.contains("r3st");
            });
        }
    });
    const QString eight = NewDatabase("r8");
    const ProcessResult r8 = Extract(QStringList{"--restore", eight, "--threads", "8", "--password-file", "-"} + Login().mid(0, 6) +
                                         QStringList{archive},
                                     kRestorerPassword.toUtf8() + "\n");
    done = true;
    watcher.join();
    ASSERT_EQ(r8.exitCode, 0) << r8.stdErr.toStdString();
    EXPECT_GT(restoresSeen.load(), 0);
    EXPECT_EQ(leaks.load(), 0);
    EXPECT_TRUE(r8.stdErr.isEmpty()) << "no progress on a pipe: " << r8.stdErr.toStdString();
    EXPECT_TRUE(r8.stdOut.startsWith(QStringLiteral("dumpero-extract: obnoveno do databáze %1: 14 tabulek, ").arg(eight).toUtf8()))
        << r8.stdOut.toStdString();

    const QString one = NewDatabase("r1");
    const ProcessResult r1 = Extract(QStringList{"--restore", one, "--threads", "1"} + Login() + QStringList{archive});
    ASSERT_EQ(r1.exitCode, 0) << r1.stdErr.toStdString();

    // dumpero-extract ARCHIVE | mariadb DB, into a database made as the restore makes one.
    const QString plain = NewDatabase("plain");
    TestMariaDb::Exec(QStringLiteral("CREATE DATABASE `%1`").arg(plain));
    QProcess extract, client;
    extract.setStandardOutputProcess(&client);
    StartExtract(extract, {archive});
    client.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", plain});
    ASSERT_TRUE(extract.waitForFinished(120000) && client.waitForFinished(120000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();

    QMap<QString, QString> original = Checksums(m_database);
    original.remove("newver"); // never dumped
    ASSERT_EQ(original.size(), 14 + 2); // and the two views
    EXPECT_EQ(Checksums(eight), original);
    EXPECT_EQ(Checksums(one), original);
    EXPECT_EQ(Checksums(plain), original);
    const QMap<QString, QString> definitions = Definitions(plain);
    EXPECT_EQ(definitions.size(), 14 + 2 + 1 + 2 + 1) << definitions.keys().join(", ").toStdString();
    EXPECT_EQ(Definitions(eight), definitions);
    EXPECT_EQ(Definitions(one), definitions);
    EXPECT_EQ(ConnectionsOf(m_restorer), 0);
}

TEST_F(RestoreTest, EachConnectionLoadsAdjacentStatementsOfATable)
{
    // 12 INSERTs of one table over 4 connections: each takes a run of 3 adjacent ones,
    // so that no two connections insert neighbouring keys at once. The column `conn`
    // is left to its default, the connection that inserted the row.
    QByteArray dump = "CREATE TABLE `ranges` (`id` int NOT NULL, `conn` bigint DEFAULT connection_id(), PRIMARY KEY (`id`)) ENGINE=InnoDB;\n";
    for (int statement = 0; statement < 12; ++statement) {
        dump += "INSERT INTO `ranges` (`id`) VALUES ";
        for (int row = 0; row < 200; ++row)
            dump += (row ? ",(" : "(") + QByteArray::number(statement * 1000 + row) + ")";
        dump += ";\n";
    }
    const QString archive = BackupOf(dump + "-- Dump completed on 2020-01-01  0:00:00\n");
    ASSERT_FALSE(archive.isEmpty());
    const QString target = NewDatabase("runs");
    const ProcessResult r = Extract(QStringList{"--restore", target, "--threads", "4", "--any-name"} + Login() + QStringList{archive});
    ASSERT_EQ(r.exitCode, 0) << r.stdErr.toStdString();

    QSqlQuery q(TestMariaDb::Connect(QStringLiteral("runs"), target));
    ASSERT_TRUE(q.exec("SELECT id DIV 3000, COUNT(DISTINCT conn), COUNT(*) FROM ranges GROUP BY 1 ORDER BY 1")) << q.lastError().text().toStdString();
    QStringList runs;
    while (q.next())
        runs << QStringLiteral("%1:%2/%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
    EXPECT_EQ(runs, QStringList({"0:1/600", "1:1/600", "2:1/600", "3:1/600"}));
}

TEST_F(RestoreTest, RefusalsSayWhyAndWriteNothing)
{
    LoadFixture();
    QMap<QString, QString> settings = GoodSettings();
    settings["encryption"] = "aes256"; // the restore reads such an archive too
    SetConf(settings);
    const QString archive = Backup();
    ASSERT_FALSE(archive.isEmpty());
    const QString busy = NewDatabase("busy");
    TestMariaDb::Exec(QStringLiteral("CREATE DATABASE `%1`").arg(busy));
    TestMariaDb::Exec(QStringLiteral("CREATE TABLE mine (a INT)"), busy);
    TestMariaDb::Exec(QStringLiteral("INSERT INTO mine VALUES (42)"), busy);
    QFile wrong(Path("wrong.pw"));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("not-the-password\n");
    wrong.close();
    wrong.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(QFile::copy(Path("restorer.pw"), Path("shared.pw")));
    QFile(Path("shared.pw")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString fresh = NewDatabase("fresh");
    const QStringList wrongLogin = QStringList{"--host", "127.0.0.1", "--port", QString::number(TestMariaDb::Port()), "--user", m_restorer,
                                               "--password-file", Path("wrong.pw")};
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        const char* cause;
    } rows[] = {
        {"a database that holds a table", QStringList{"--restore", busy} + Login() + QStringList{archive}, 1,
         "není prázdná (1 tabulka): obnova do ní nic nezapíše"},
        {"a wrong password", QStringList{"--restore", fresh} + wrongLogin + QStringList{archive}, 1, "1045"},
        {"a password file others may read", QStringList{"--restore", fresh} + Login().mid(0, 7) + QStringList{Path("shared.pw"), archive}, 1,
         "má práva 644: smí ho číst jen vlastník"},
        {"the password on the command line", {"--restore", fresh, "--password", "x", archive}, 4, "--password-file SOUBOR"},
        {"no database", {archive, "--restore"}, 4, "--restore chce hodnotu"},
        {"no connections", {"--restore", fresh, "--threads", "0", archive}, 4, "--threads N: počet spojení od 1 do 64"},
        {"a restore option alone", {"--threads", "4", archive}, 4, "patří k --restore DB"},
        {"an output file too", {"--restore", fresh, archive, Path("out.sql")}, 4, "VÝSTUP nezadává"},
    };
    for (const auto& row : rows) {
        const ProcessResult run = Extract(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name << ": " << run.stdErr.toStdString();
        EXPECT_TRUE(run.stdErr.contains(row.cause)) << row.name << ": " << run.stdErr.toStdString();
        EXPECT_FALSE(run.stdErr.contains("not-the-password") || run.stdErr.contains("r3st")) << row.name;
        EXPECT_TRUE(run.stdOut.isEmpty()) << row.name;
        QSqlQuery q(TestMariaDb::Connect(QStringLiteral("refusals"), QString()));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'").arg(fresh)) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0) << row.name << ": the database was made";
        EXPECT_EQ(Checksums(busy).keys(), QStringList{"mine"}) << row.name;
    }
    EXPECT_FALSE(QFileInfo::exists(Path("out.sql")));

    // With --replace, what the database held makes way for the backup's.
    const ProcessResult replaced = Extract(QStringList{"--restore", busy, "--replace"} + Login() + QStringList{archive});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.stdErr.toStdString();
    QMap<QString, QString> original = Checksums(m_database);
    original.remove("newver");
    EXPECT_EQ(Checksums(busy), original);
}

TEST_F(RestoreTest, ProgressOnATerminalOnlyAndOneSummaryLine)
{
    const QString archive = BackupOf(Generated(24, 12));
    ASSERT_FALSE(archive.isEmpty());
    const QString target = NewDatabase("shown");
    QProcess p;
    p.setWorkingDirectory(Path());
    p.start("python3", QStringList{"-c", kOnATerminal, AppFolder() + "/dumpero-extract", "--restore", target, "--threads", "1", "--any-name"} +
                           Login() + QStringList{archive});
    ASSERT_TRUE(p.waitForFinished(ScaledWait(120000)));
    const QByteArray screen = p.readAllStandardOutput();
    ASSERT_EQ(p.exitCode(), 0) << screen.toStdString();
    EXPECT_TRUE(screen.contains("\rdata: tabulky ")) << screen.toStdString();
    EXPECT_TRUE(screen.contains(" z 24.0 MiB, ")) << screen.toStdString();
    const qsizetype cleared = screen.lastIndexOf("\r\x1b[K");
    ASSERT_GE(cleared, 0) << screen.toStdString();
    EXPECT_TRUE(screen.mid(cleared + 4).startsWith("dumpero-extract: obnoveno do databáze ")) << screen.toStdString();
}

// A dump that reaches beyond the database it is restored into, and what the restore
// does with it. "%V" stands for another database of the server, which must stay as it was.
struct ReachRow {
    const char* name;
    const char* dump;
    bool refusedFirst; // refused after the first read: not even the target is made
    const char* cause; // in the message on standard error; empty: the restore succeeds
};

void PrintTo(const ReachRow& row, std::ostream* os)
{
    *os << row.name;
}

class RestoreReachTest : public RestoreTest, public ::testing::WithParamInterface<ReachRow> {};

TEST_P(RestoreReachTest, TheDumpChangesNothingOutsideItsDatabase)
{
    const ReachRow& row = GetParam();
    const QString victim = NewDatabase("victim");
    TestMariaDb::Exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(victim));
    TestMariaDb::Exec(QStringLiteral("CREATE TABLE kept (a INT) ENGINE=InnoDB"), victim);
    TestMariaDb::Exec(QStringLiteral("INSERT INTO kept VALUES (1)"), victim);
    const auto value = [](const QString& sql) {
        QSqlQuery q(TestMariaDb::Connect(QStringLiteral("reach"), QString()));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0).toString() : QString();
    };
    const QString timeout = value("SELECT @@GLOBAL.net_write_timeout");
    QByteArray dump = QByteArray(row.dump).replace("%V", victim.toUtf8());
    const QString archive = BackupOf(dump + "\n-- Dump completed on 2020-01-01  0:00:00\n");
    ASSERT_FALSE(archive.isEmpty());

    const QString target = NewDatabase("reach");
    const ProcessResult run = Extract(QStringList{"--restore", target, "--threads", "2", "--any-name"} + Login() + QStringList{archive});
    if (*row.cause == 0) {
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    } else {
        EXPECT_EQ(run.exitCode, 1) << run.stdErr.toStdString();
        EXPECT_TRUE(run.stdErr.contains(row.cause)) << run.stdErr.toStdString();
        EXPECT_TRUE(run.stdOut.isEmpty()) << run.stdOut.toStdString();
    }
    const QString schema = QStringLiteral("'%1'").arg(victim);
    EXPECT_EQ(value("SELECT GROUP_CONCAT(a) FROM `" + victim + "`.kept"), "1");
    EXPECT_EQ(value("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + schema), "kept");
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " + schema), "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + schema), "0");
    EXPECT_EQ(value("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " + schema), "utf8mb4_unicode_ci");
    EXPECT_EQ(value("SELECT COUNT(*) FROM mysql.user WHERE User = 'intruder'"), "0");
    EXPECT_EQ(value("SELECT @@GLOBAL.net_write_timeout"), timeout);
    TestMariaDb::Exec(QStringLiteral("DROP USER IF EXISTS 'intruder'@'%'"));
    TestMariaDb::Exec(QStringLiteral("SET GLOBAL net_write_timeout = %1").arg(timeout));
    if (row.refusedFirst) {
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'").arg(target)), "0")
            << "the target was made";
    }
    if (*row.cause == 0) { // the dump's ALTER DATABASE, of the database it was taken from, is the target's
        EXPECT_EQ(value(QStringLiteral("SELECT DATABASE_COLLATION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '%1'").arg(target)),
                  "latin1_swedish_ci");
    }
}

constexpr const char* kOutside = "sahá mimo databázi";
constexpr const char* kNotOfADump = "žádný výpis databáze nepíše";

INSTANTIATE_TEST_SUITE_P(
    Dumps, RestoreReachTest,
    ::testing::Values(
        ReachRow{"InsertIntoAnotherDatabase", "CREATE TABLE t (a INT) ENGINE=InnoDB;\nINSERT INTO t VALUES (1);\nINSERT INTO `%V`.`kept` VALUES (666);",
                 true, kOutside},
        ReachRow{"InsertIntoAnUnquotedName", "CREATE TABLE t (a INT) ENGINE=InnoDB;\nINSERT INTO %V.kept VALUES (666);", true, kOutside},
        ReachRow{"CreateTableThere", "CREATE TABLE `%V`.made (a INT);", true, kOutside},
        ReachRow{"DropTableThere", "DROP TABLE IF EXISTS `%V`.`kept`;", true, kOutside},
        ReachRow{"ViewThere", "CREATE VIEW `%V`.v AS SELECT 1 AS a;", true, kOutside},
        ReachRow{"ProcedureThere", "DELIMITER ;;\nCREATE PROCEDURE `%V`.p() SELECT 1 ;;\nDELIMITER ;", true, kOutside},
        ReachRow{"TriggerOnATableThere",
                 "DELIMITER ;;\n/*!50003 CREATE*/ /*!50003 TRIGGER tr BEFORE INSERT ON `%V`.`kept` FOR EACH ROW SET NEW.a = 2 */;;\nDELIMITER ;",
                 true, kOutside},
        ReachRow{"CompoundStatement", "DELIMITER ;;\nBEGIN NOT ATOMIC INSERT INTO `%V`.kept VALUES (666); END ;;\nDELIMITER ;", true, kNotOfADump},
        ReachRow{"SetStatementFor", "SET STATEMENT max_statement_time = 0 FOR INSERT INTO `%V`.kept VALUES (666);", true, kNotOfADump},
        ReachRow{"SetGlobal", "SET GLOBAL net_write_timeout = 61;", true, kNotOfADump},
        ReachRow{"CreateUserAndGrant", "CREATE USER 'intruder'@'%' IDENTIFIED BY 'x';\nGRANT ALL ON *.* TO 'intruder'@'%';", true, kNotOfADump},
        ReachRow{"LoadDataFromAServerFile", "CREATE TABLE t (a TEXT);\nLOAD DATA INFILE '/etc/hostname' INTO TABLE t;", true, kNotOfADump},
        ReachRow{"RenameIntoThere", "CREATE TABLE t (a INT);\nRENAME TABLE t TO `%V`.t;", true, kNotOfADump},
        ReachRow{"SourceAFile", "source /etc/passwd\n;", true, kNotOfADump},
        // Two statements in one behind a delimiter of their own: the server takes one at a time.
        ReachRow{"TwoStatementsBehindADelimiter",
                 "CREATE TABLE t (a INT) ENGINE=InnoDB;\nDELIMITER ;;\nINSERT INTO t VALUES (1); INSERT INTO `%V`.kept VALUES (666);;\nDELIMITER ;",
                 false, "chyba 1064"},
        // mariadb-dump writes ALTER DATABASE with the name of the database it dumped
        // around routines made under another character set.
        ReachRow{"AlterDatabaseAroundARoutine",
                 "ALTER DATABASE `%V` CHARACTER SET latin1 COLLATE latin1_swedish_ci ;\nDELIMITER ;;\nCREATE PROCEDURE p() SELECT 1 ;;\n"
                 "DELIMITER ;\nALTER DATABASE `%V` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci ;",
                 false, ""}),
    [](const ::testing::TestParamInfo<ReachRow>& info) { return std::string(info.param.name); });

// How a fault is made while a restore runs.
enum class Fault { BadRow, Sigterm, ServerKilled };

struct FaultRow {
    const char* name;
    Fault fault;
    const char* cause; // in the message on standard error
};

void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << row.name;
}

class RestoreFaultTest : public RestoreTest, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(RestoreFaultTest, AFailureStopsEveryConnectionSaysWhyAndWhatWasLoaded)
{
    const FaultRow& row = GetParam();
    QByteArray dump = Generated(24, 11);
    qint64 badLine = 0;
    if (row.fault == Fault::BadRow) {
        // A row with one value too few in the middle of a big table.
        const qsizetype insert = dump.indexOf("INSERT INTO `orders` VALUES", dump.indexOf("INSERT INTO `orders` VALUES") + 1);
        ASSERT_GT(insert, 0);
        const qsizetype row2 = dump.indexOf("),(", insert) + 3;
        dump.insert(row2, "1),(");
        badLine = dump.left(insert).count('\n') + 2; // the sandbox line comes first
    }
    const QString archive = BackupOf(dump);
    ASSERT_FALSE(archive.isEmpty());

    const QString privateServer = Path("server");
    const int port = row.fault == Fault::ServerKilled ? DUMPERO_TEST_RESTORE_PORT : TestMariaDb::Port();
    // The private server goes with the test, however it ends.
    struct ServerStop {
        QString folder;
        ~ServerStop()
        {
            if (!folder.isEmpty())
                QProcess::execute("bash", {QStringLiteral(DUMPERO_SOURCE_DIR "/scripts/mariadb-private"), "stop", folder});
        }
    } serverStop;
    if (row.fault == Fault::ServerKilled) {
        serverStop.folder = privateServer;
        ASSERT_EQ(QProcess::execute("bash", {QStringLiteral(DUMPERO_SOURCE_DIR "/scripts/mariadb-private"), "start", privateServer,
                                             QString::number(port)}),
                  0);
    }
    const QString target = NewDatabase("faulty");
    const QStringList login = row.fault == Fault::ServerKilled
                                  ? QStringList{"--host", "127.0.0.1", "--port", QString::number(port), "--user", "root", "--password-file", "/dev/null"}
                                  : Login();
    QProcess p;
    // The stand-in dump was completed long before its archive's name says: --any-name.
    StartExtract(p, QStringList{"--restore", target, "--threads", "2", "--any-name"} + login + QStringList{archive});
    ASSERT_TRUE(p.waitForStarted());
    if (row.fault != Fault::BadRow) {
        // Once rows arrive: the target's processlist shows INSERTs.
        const QString socket = row.fault == Fault::ServerKilled ? privateServer + "/mysqld.sock" : TestMariaDb::Socket();
        const QString user = row.fault == Fault::ServerKilled ? QStringLiteral("root") : m_restorer;
        const auto inserting = [&] {
            QProcess q;
            q.start("mariadb", {"--no-defaults", "-S", socket, "-uroot", "-N", "-e",
                                QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1' AND INFO LIKE 'INSERT INTO%'")
                                    .arg(user)});
            return q.waitForFinished(5000) && q.readAllStandardOutput().trimmed().toInt() > 0;
        };
        ASSERT_TRUE(QTest::qWaitFor(inserting, ScaledWait(60000)));
        if (row.fault == Fault::Sigterm)
            ::kill(pid_t(p.processId()), SIGTERM);
        else
            QProcess::execute("bash", {"-c", QStringLiteral("kill -9 $(cat '%1/mysqld.pid')").arg(privateServer)});
    }
    ASSERT_TRUE(p.waitForFinished(ScaledWait(120000)));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(row.cause)) << err.toStdString();
    EXPECT_TRUE(err.contains("není dokončená: načteno: celé tabulky ")) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty()); // never reported as done
    if (row.fault == Fault::BadRow) {
        EXPECT_TRUE(err.contains(QStringLiteral("Příkaz výpisu na řádku %1 (tabulka orders) selhal: chyba 1136").arg(badLine).toUtf8()))
            << err.toStdString();
    }
    if (row.fault != Fault::ServerKilled) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionsOf(m_restorer) == 0; }, ScaledWait(5000))) << "a connection stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RestoreFaultTest,
                         ::testing::Values(FaultRow{"BadRowInABigTable", Fault::BadRow, "(tabulka orders) selhal"},
                                           FaultRow{"Sigterm", Fault::Sigterm, "Obnova byla zastavena signálem SIGTERM."},
                                           FaultRow{"ServerKilled", Fault::ServerKilled, "selhal: chyba 20"}),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

} // namespace
