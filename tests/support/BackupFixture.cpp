// BackupFixture: program copies, settings through dumpero-setconf, and the database.
#include "support/BackupFixture.h"

#include "backup/BackupSettings.h"
#include "support/MariaDb.h"
#include "support/Processes.h"

#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

// Gives each backup test a temporary folder with copies of the three executables, a filled
// database and an account that can read it. A test stores settings through SetConf, runs a program
// and gets back its exit code and output, and can compare the Checksums of the source with those
// of a database made by Restore. Settings live in the current app folder, so they must be stored
// after a change of folder. Databases are collected in m_databasesToDrop for TearDown, which
// removes them with the account.
const QString BackupFixture::kPassword = QStringLiteral("p#a\"s\\s w'x $(id) ž");

// Cuts a leading timestamp, with the blank after it, from each line and keeps the newlines.
// allDated, if given, turns false when a line has no stamp; the empty piece that split leaves
// after a final newline does not count.
QByteArray BackupFixture::Undated(const QByteArray& text, bool* allDated)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d "));
    if (allDated)
        *allDated = true;
    QByteArray out;
    QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = QString::fromLocal8Bit(lines[i]);
        const auto m = stamp.match(line);
        if (m.hasMatch())
            line.remove(0, m.capturedLength());
        else if (allDated && !(i == lines.size() - 1 && line.isEmpty()))
            *allDated = false;
        out += line.toLocal8Bit() + (i + 1 < lines.size() ? "\n" : "");
    }
    return out;
}

QByteArray BackupFixture::ReportLines(const QByteArray& text)
{
    // The first line has no newline before it, so its 9 characters are removed separately; for the
    // rest the newline anchors the search, and the same words in mid-line stay.
    QByteArray out = Undated(text);
    if (out.startsWith("dumpero: "))
        out.remove(0, 9);
    return out.replace("\ndumpero: ", "\n");
}

QByteArray BackupFixture::DefaultPrefixWarning()
{
    return (QStringLiteral("dumpero: varování: ") + kDefaultPrefixWarning + QLatin1Char('\n')).toLocal8Bit();
}

namespace {
void CopyExecutable(const QString& from, const QString& to)
{
    // QFile::copy refuses to overwrite, so an app folder name can be used once per test.
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner | QFile::ExeUser);
}
} // namespace

void BackupFixture::SetUp()
{
    TempDirTest::SetUp();
    UseAppFolder(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(BackupFolder()));

    m_database = TestMariaDb::CreateDatabase(QStringLiteral("shop"));
    // Noted at once so that TearDown drops the database even if a later step of SetUp fails.
    m_databasesToDrop << m_database;
    // Accounts belong to the whole server, so eight random hex digits keep tests that share it
    // from clashing.
    m_user = QStringLiteral("dumper_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString db = m_database;
    QString quoted = kPassword;
    // Backslashes first: in the other order the backslash put before a quote would itself be
    // doubled. Here s\s becomes s\\s and w'x becomes w\'x.
    quoted.replace("\\", "\\\\").replace("'", "\\'");
    TestMariaDb::Exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(m_user, quoted));
    TestMariaDb::Exec(QStringLiteral("GRANT SELECT, SHOW VIEW, TRIGGER, LOCK TABLES, EVENT ON `%1`.* TO '%2'@'%'").arg(db, m_user));
    TestMariaDb::Exec(QStringLiteral("CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(100), note TEXT) "
                                     "CHARACTER SET utf8mb4"), db);
    // Each backslash passes two levels: four in the source are two in the SQL and one in the row.
    // The rows hold what a dump must escape or encode: quotes, a backslash, a tab, a newline,
    // letters outside ASCII and NULL.
    TestMariaDb::Exec(QStringLiteral("INSERT INTO customers VALUES "
                                     "(1, 'Žluťoučký kůň', 'it''s \"quoted\"'),"
                                     "(2, 'back\\\\slash', 'tab\\there\\nnewline'),"
                                     "(3, 'Příliš úžasné', NULL)"), db);
    TestMariaDb::Exec(QStringLiteral("CREATE TABLE blobs (id INT PRIMARY KEY, data VARBINARY(300))"), db);
    QString bytes;
    // Row 1 gets the 255 bytes 01 to FF, within the 300 of the column, and row 2 adds 00, so each
    // byte value occurs in the data.
    for (int b = 1; b < 256; ++b)
        bytes += QString::asprintf("%02X", b);
    TestMariaDb::Exec(QStringLiteral("INSERT INTO blobs VALUES (1, UNHEX('%1')), (2, UNHEX('00FF'))").arg(bytes), db);
    TestMariaDb::Exec(QStringLiteral("CREATE TABLE newver (v INT)"), db);
    TestMariaDb::Exec(QStringLiteral("INSERT INTO newver VALUES (7)"), db);
}

// Later SetConf and run calls use this folder. Settings are not carried over, as set.dat stays in
// the folder used before.
void BackupFixture::UseAppFolder(const QString& name)
{
    m_appFolder = Path(name);
    ASSERT_TRUE(QDir().mkpath(AppFolder()));
    CopyExecutable(QStringLiteral(DUMPERO_EXE), AppFolder() + "/dumpero");
    CopyExecutable(QStringLiteral(DUMPERO_SETCONF_EXE), AppFolder() + "/dumpero-setconf");
    CopyExecutable(QStringLiteral(DUMPERO_EXTRACT_EXE), AppFolder() + "/dumpero-extract");
}

QStringList BackupFixture::ShimEnv(const QStringList& more)
{
    // Sanitizer builds want their runtime first; the shim is preloaded before it. The
    // run's own sanitizer options (aborting on a finding, the strict checks) still hold.
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    asan += QStringLiteral("verify_asan_link_order=0:detect_leaks=0");
    return QStringList{QStringLiteral("LD_PRELOAD=" DUMPERO_FAULT_SHIM), QStringLiteral("ASAN_OPTIONS=") + asan} + more;
}

// Polls for up to ms milliseconds, since a child may briefly outlive the program that started it.
bool BackupFixture::NoProcessWith(const QByteArray& marker, int ms)
{
    return QTest::qWaitFor([&] { return !ProcessRunningWith(marker); }, ms);
}

void BackupFixture::TearDown()
{
    for (const QString& db : m_databasesToDrop)
        TestMariaDb::Exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
    if (!m_user.isEmpty())
        TestMariaDb::Exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(m_user));
}

QMap<QString, QString> BackupFixture::GoodSettings() const
{
    // A fresh map each time, for a test to change before SetConf; it is valid once SetUp has
    // created the database and the account.
    return {{"host", "127.0.0.1"}, {"port", QString::number(TestMariaDb::Port())}, {"user", m_user},
            {"ps", kPassword},     {"db", m_database},  {"backpth", BackupFolder()},
            {"nazev", "shop"},     {"dump", "mysqldump"}};
}

void BackupFixture::SetConf(const QMap<QString, QString>& settings)
{
    QByteArray input;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        input += (it.key() + "=" + it.value() + "\n").toUtf8();
    QProcess p;
    p.start(AppFolder() + "/dumpero-setconf", {});
    ASSERT_TRUE(p.waitForStarted());
    p.write(input);
    // Ends the program's input; one that reads to the end would otherwise wait until the timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// childSetup runs in the child between fork and exec, so it must be set before the start. A crash
// gives -1 in place of an exit code. The result has both streams without stamps, then both as
// received; the "dumpero: " prefix is taken from standard output alone.
ProcessResult BackupFixture::RunDirect(const QStringList& extraEnv, const std::function<void()>& childSetup)
{
    QProcess p;
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    StartDirect(p, extraEnv);
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(300000));
    const QByteArray err = p.readAllStandardError(), out = p.readAllStandardOutput();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, Undated(err), ReportLines(out), err, out};
}

void BackupFixture::StartDirect(QProcess& p, const QStringList& extraEnv, const QStringList& launcher)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // Split at the first equals sign: ASAN_OPTIONS=detect_leaks=0 gives the value detect_leaks=0.
    for (const QString& e : extraEnv)
        env.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(Path());
    const QStringList command = launcher + QStringList{AppFolder() + "/dumpero", "direct"};
    p.start(command[0], command.mid(1));
}

ProcessResult BackupFixture::RunDirectOnATerminal(const QStringList& extraEnv)
{
    QProcess p;
    StartDirect(p, extraEnv, {"python3", "-c", kOnATerminal});
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(300000));
    const QByteArray screen = p.readAllStandardOutput();
    // The screen text fills both output fields, with stamps and prefixes left in.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(), screen, {}, screen};
}

ProcessResult BackupFixture::RunProgram(const QString& program, const QStringList& args, const QByteArray& input,
                                        const QStringList& env)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // DUMPERO_HOME goes too, unlike in StartDirect, so a value from the outer environment has no
    // effect unless env supplies one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DUMPERO_HOME"})
        e.remove(name);
    for (const QString& entry : env)
        e.insert(entry.section('=', 0, 0), entry.section('=', 1));
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(Path());
    p.start(AppFolder() + "/" + program, args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(), p.readAllStandardOutput()};
}

// The generated SQL is held in memory whole and then fed to the client as root, because m_user has
// no right to write.
void BackupFixture::LoadGeneratedRows(int sizeMb, int seed)
{
    QProcess gen;
    gen.start("python3", {QStringLiteral(DUMPERO_SOURCE_DIR "/bench/gen_dump.py"), "--size-mb", QString::number(sizeMb),
                          "--seed", QString::number(seed), "-"});
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    QProcess load;
    load.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", m_database});
    ASSERT_TRUE(load.waitForStarted());
    load.write(gen.readAllStandardOutput());
    load.closeWriteChannel();
    ASSERT_TRUE(load.waitForFinished(300000));
    ASSERT_EQ(load.exitCode(), 0) << load.readAllStandardError().toStdString();
}

void BackupFixture::WriteFakeDump(const QString& name, const QByteArray& body)
{
    const QString path = AppFolder() + "/" + name;
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QMap<QString, QString> BackupFixture::UseFakeDump(const QString& name, const QByteArray& body)
{
    WriteFakeDump(name, body);
    QMap<QString, QString> settings = GoodSettings();
    settings["dump"] = name;
    SetConf(settings);
    return settings;
}

// XOR with a nonzero value is sure to change byte 1 and leaves the length as it was. Needs a
// set.dat from SetConf; the bytes returned can be compared with SetDatBytes after a run to see
// whether the file was touched.
QByteArray BackupFixture::DamageSetDat()
{
    QFile dat(AppFolder() + "/set.dat");
    EXPECT_TRUE(dat.open(QIODevice::ReadWrite));
    QByteArray bytes = dat.readAll();
    EXPECT_GT(bytes.size(), 1);
    if (bytes.size() > 1)
        bytes[1] = static_cast<char>(bytes[1] ^ 0x55);
    // readAll left the position at the end, where the write would append.
    dat.seek(0);
    dat.write(bytes);
    return bytes;
}

QByteArray BackupFixture::SetDatBytes() const
{
    QFile dat(AppFolder() + "/set.dat");
    EXPECT_TRUE(dat.open(QIODevice::ReadOnly));
    return dat.readAll();
}

QStringList BackupFixture::FilesMatching(const QStringList& patterns) const
{
    QStringList found;
    // Hidden and System also bring in dot files and special files such as sockets or dangling
    // links, which a plain search would miss.
    QDirIterator it(Path(), patterns, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

QStringList BackupFixture::Archives() const
{
    // Everything but the series' lock, which stays beside the archives for good.
    QStringList names = QDir(BackupFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Both ends of the name must match, so another hidden file left in the folder still appears in
    // the list.
    names.removeIf([](const QString& name) { return name.startsWith('.') && name.endsWith("_series.lock"); });
    return names;
}

// dump must be plain SQL, already unpacked. It is run as root in a new database, whose name is
// returned for Checksums and noted for TearDown.
QString BackupFixture::Restore(const QByteArray& dump)
{
    const QString db = TestMariaDb::CreateDatabase(QStringLiteral("restored"));
    m_databasesToDrop << db;
    QProcess p;
    p.start("mariadb", {"--no-defaults", "-S", TestMariaDb::Socket(), "-uroot", db});
    EXPECT_TRUE(p.waitForStarted());
    p.write(dump);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return db;
}

// Maps table names to checksums, so comparing two maps finds missing tables as well as changed
// rows. The database name in the connection name keeps the source and restored connections apart.
QMap<QString, QString> BackupFixture::Checksums(const QString& database)
{
    QSqlDatabase conn = TestMariaDb::Connect(QStringLiteral("checksums-") + database, database);
    QStringList tables;
    QSqlQuery list(conn);
    EXPECT_TRUE(list.exec("SHOW TABLES"));
    while (list.next())
        tables << list.value(0).toString();
    QMap<QString, QString> sums;
    for (const QString& table : tables) {
        QSqlQuery q(conn);
        EXPECT_TRUE(q.exec(QStringLiteral("CHECKSUM TABLE `%1`").arg(table)) && q.next());
        sums[table] = q.value(1).toString();
    }
    return sums;
}
