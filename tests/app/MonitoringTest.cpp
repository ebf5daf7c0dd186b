// Knowing whether the backups work: the run history, the status check, the metrics file
// as a real node_exporter serves it, and the notification command.
#include "BackupFixture.h"

#include "app/RunAftermath.h"
#include "app/RunHistory.h"
#include "app/RunStatus.h"
#include "settings/TDataFile.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class MonitoringTest : public BackupFixture {
protected:
    struct Status {
        int exitCode;
        QString text;
    };
    Status CheckStatus(const QStringList& more = {})
    {
        QProcess p;
        p.start(AppFolder() + "/dumpero-setconf", QStringList{"--status"} + more);
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput())};
    }
    QList<RunRecord> History() const { return RunHistory(AppFolder() + "/").Read(); }
};

RunRecord Record(int n)
{
    RunRecord r;
    r.start = QDateTime::fromSecsSinceEpoch(1'700'000'000 + n * 60);
    r.end = r.start.addSecs(5);
    r.outcome = QStringLiteral("success");
    r.archive = QStringLiteral("/b/shop_%1.zip").arg(n);
    return r;
}

// Run n, whose archive is a 10-byte file at `archive`, as written.
RunRecord RecordWithArchive(int n, const QString& archive)
{
    QFile file(archive);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    RunRecord r = Record(n);
    r.archive = archive;
    r.archiveBytes = 10;
    return r;
}

// The four answers of the status check, each from a history of real runs.
TEST_F(MonitoringTest, TheStatusCheckAnswersFromTheRunsThemselves)
{
    SetConf(GoodSettings());
    Status status = CheckStatus();
    EXPECT_EQ(status.exitCode, 3) << status.text.toStdString();
    EXPECT_TRUE(status.text.startsWith("DUMPERO UNKNOWN")) << status.text.toStdString();

    ASSERT_EQ(RunDirect().exitCode, 0);
    status = CheckStatus();
    EXPECT_EQ(status.exitCode, 0) << status.text.toStdString();
    EXPECT_TRUE(status.text.startsWith("DUMPERO OK - nejnovější dobrá záloha " + BackupFolder())) << status.text.toStdString();

    auto settings = GoodSettings();
    settings["ps"] = "wrong";
    SetConf(settings);
    ASSERT_EQ(RunDirect().exitCode, 1);
    status = CheckStatus();
    EXPECT_EQ(status.exitCode, 1) << status.text.toStdString();
    EXPECT_TRUE(status.text.startsWith("DUMPERO WARNING - poslední běh selhal")) << status.text.toStdString();
    EXPECT_TRUE(status.text.contains("1045")) << "the cause is named: " << status.text.toStdString();

    QTest::qWait(1500);
    status = CheckStatus({"--max-age", "0.0002"}); // under a second
    EXPECT_EQ(status.exitCode, 2) << status.text.toStdString();
    EXPECT_TRUE(status.text.startsWith("DUMPERO CRITICAL")) << status.text.toStdString();
    for (const QString& name : Archives()) // a good run whose archive is gone counts for nothing
        QFile::remove(BackupFolder() + name);
    status = CheckStatus();
    EXPECT_EQ(status.exitCode, 2) << status.text.toStdString();

    // Every run that started is in the history, with what it did.
    const QList<RunRecord> runs = History();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].outcome, "success");
    EXPECT_EQ(runs[0].verify, "passed");
    EXPECT_GT(runs[0].archiveBytes, 0);
    EXPECT_GT(runs[0].dumpBytes, runs[0].archiveBytes);
    EXPECT_EQ(runs[1].outcome, "failure");
    EXPECT_EQ(runs[1].exitCode, 1);
    EXPECT_TRUE(runs[1].archive.isEmpty());
    EXPECT_EQ(QFileInfo(AppFolder() + "/history.jsonl").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// A relative backpth: the history names the archive in full, so a check started from
// another folder still finds it.
TEST_F(MonitoringTest, TheHistoryNamesAnArchiveOfARelativeBackpthInFull)
{
    auto settings = GoodSettings();
    settings["backpth"] = "backup/"; // the run's folder is Path()
    SetConf(settings);
    ASSERT_EQ(RunDirect().exitCode, 0);
    const QList<RunRecord> runs = History();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].archive.startsWith(BackupFolder())) << runs[0].archive.toStdString();
    ASSERT_NE(QDir::currentPath(), QDir(Path()).absolutePath());
    const Status status = CheckStatus();
    EXPECT_EQ(status.exitCode, 0) << status.text.toStdString();
}

// An archive that is no longer the one the run wrote (replaced, cut short) is no good
// backup, and text from the history cannot bend the plugin's status line.
TEST_F(MonitoringTest, TheStatusCheckTrustsOnlyTheArchiveAsWrittenAndKeepsItsLineWhole)
{
    const QString archive = Path("shop|x.zip");
    const RunRecord good = RecordWithArchive(1, archive);
    RunRecord failed = Record(2);
    failed.outcome = QStringLiteral("failure");
    failed.exitCode = 1;
    failed.cause = QStringLiteral("a|b\nDUMPERO OK - fine");
    const QDateTime now = Record(3).end;
    QString text;
    EXPECT_EQ(JudgeHistory({good, failed}, 26, now, text), StatusLevel::Warning) << text.toStdString();
    const QString status = text.section('\n', 0, 0);
    EXPECT_EQ(status.count('|'), 1) << "only the performance data's: " << status.toStdString();
    EXPECT_TRUE(status.contains("a/b DUMPERO OK - fine")) << status.toStdString();
    EXPECT_FALSE(text.section('\n', 1).contains("\nDUMPERO OK")) << text.toStdString();

    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("012");
    file.close();
    EXPECT_EQ(JudgeHistory({good, failed}, 26, now, text), StatusLevel::Critical) << text.toStdString();
}

// A last run that ended with exit 5 (the copy off the machine failed) is a warning, with
// its cause, not "OK": the archive here stands, but the copy is missing night after night.
TEST_F(MonitoringTest, ALastRunThatEndedWithAWarningIsAWarning)
{
    RunRecord warned = RecordWithArchive(1, Path("shop_1.zip"));
    warned.outcome = QStringLiteral("warning");
    warned.exitCode = 5;
    warned.cause = QStringLiteral("kopie mimo počítač se nezdařila");
    QString text;
    EXPECT_EQ(JudgeHistory({warned}, 26, Record(2).end, text), StatusLevel::Warning) << text.toStdString();
    EXPECT_TRUE(text.section('\n', 0, 0).contains("kopie mimo počítač se nezdařila")) << text.toStdString();
}

// A history that is there but cannot be read is no answer, not "no run yet".
TEST_F(MonitoringTest, AnUnreadableHistoryIsUnknownWithItsReason)
{
    SetConf(GoodSettings());
    ASSERT_TRUE(QDir().mkpath(AppFolder() + "/history.jsonl"));
    const Status status = CheckStatus();
    EXPECT_EQ(status.exitCode, 3) << status.text.toStdString();
    EXPECT_TRUE(status.text.startsWith("DUMPERO UNKNOWN - historii záloh nelze přečíst: " + AppFolder() + "/history.jsonl: "))
        << status.text.toStdString();
}

TEST_F(MonitoringTest, TheHistoryKeepsTheLastThousandRunsThroughKillsAtAnyMoment)
{
    const RunHistory history(Path() + "/");
    QString error;
    for (int n = 0; n < RunHistory::kKeep + 1; ++n)
        ASSERT_TRUE(history.Append(Record(n), error)) << error.toStdString();
    QList<RunRecord> runs = history.Read();
    ASSERT_EQ(runs.size(), RunHistory::kKeep);
    EXPECT_EQ(runs.first().archive, "/b/shop_1.zip");
    EXPECT_EQ(runs.last().archive, QStringLiteral("/b/shop_%1.zip").arg(RunHistory::kKeep));

    // Root appending to a service user's history leaves it that user's, also when the
    // append rewrites the file.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(history.Path()).constData(), 65534, 65534), 0);
        ASSERT_TRUE(history.Append(Record(RunHistory::kKeep + 1), error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(history.Path()).ownerId(), 65534u);
        ASSERT_EQ(::chown(QFile::encodeName(history.Path()).constData(), 0, 0), 0);
        runs = history.Read();
    }

    // A writer killed at random moments of an append that rewrites the file: the file
    // holds whole records only, and every run recorded before the kill stays.
    QRandomGenerator random(7);
    QString lastSeen = runs.last().archive;
    int next = RunHistory::kKeep + 2;
    for (int round = 0; round < 60; ++round, ++next) {
        const pid_t child = ::fork();
        if (child == 0) {
            QString ignored;
            history.Append(Record(next), ignored);
            ::_exit(0);
        }
        ::usleep(random.bounded(0, 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QFile file(history.Path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            RunRecord parsed;
            EXPECT_TRUE(line.isEmpty() || RunRecord::FromJsonLine(line, parsed)) << "round " << round << ": a torn line";
        }
        runs = history.Read();
        ASSERT_FALSE(runs.isEmpty());
        bool kept = false;
        for (const RunRecord& r : runs)
            kept = kept || r.archive == lastSeen;
        EXPECT_TRUE(kept) << "round " << round << ": " << lastSeen.toStdString() << " was lost";
        lastSeen = runs.last().archive;
    }
    // The next whole append trims what killed ones left over.
    ASSERT_TRUE(history.Append(Record(next), error)) << error.toStdString();
    EXPECT_EQ(history.Read().size(), RunHistory::kKeep);
    EXPECT_EQ(history.Read().last().archive, QStringLiteral("/b/shop_%1.zip").arg(next));
}

// The metrics file as node_exporter's textfile collector serves it.
TEST_F(MonitoringTest, TheMetricsReachARealNodeExporter)
{
    const QString exporter = QStandardPaths::findExecutable("prometheus-node-exporter");
    if (exporter.isEmpty())
        GTEST_SKIP() << "prometheus-node-exporter is not installed";
    ASSERT_TRUE(QDir().mkpath(Path("textfile")));
    auto settings = GoodSettings();
    settings["metrics"] = Path("textfile") + "/dumpero.prom";
    settings["nazev"] = "sh\"op";
    SetConf(settings);
    ASSERT_EQ(RunDirect().exitCode, 0);

    QProcess free; // a free loopback port
    free.start("python3", {"-c", "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])"});
    ASSERT_TRUE(free.waitForFinished(10000));
    const QString address = "127.0.0.1:" + QString::fromLatin1(free.readAllStandardOutput().trimmed());
    QProcess node;
    node.start(exporter, {"--web.listen-address=" + address, "--collector.disable-defaults", "--collector.textfile",
                          "--collector.textfile.directory=" + Path("textfile")});
    ASSERT_TRUE(node.waitForStarted());
    QByteArray metrics;
    for (int attempt = 0; attempt < 100 && !metrics.contains("dumpero_last_exit_code"); ++attempt) {
        QProcess get;
        get.start("python3", {"-c", "import sys,urllib.request;sys.stdout.buffer.write(urllib.request.urlopen('http://" + address +
                                        "/metrics',timeout=5).read())"});
        get.waitForFinished(10000);
        metrics = get.readAllStandardOutput();
        if (!metrics.contains("dumpero_last_exit_code"))
            QTest::qWait(100);
    }
    node.kill();
    node.waitForFinished();
    const QByteArray labels = "{db=\"" + m_database.toUtf8() + "\",nazev=\"sh\\\"op\"}";
    EXPECT_TRUE(metrics.contains("dumpero_last_exit_code" + labels + " 0")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("# TYPE dumpero_last_archive_bytes gauge"));
    const QList<RunRecord> runs = History();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(metrics.contains("dumpero_last_archive_bytes" + labels + " " + QByteArray::number(runs[0].archiveBytes)))
        << metrics.toStdString();
    const qsizetype at = metrics.indexOf("dumpero_last_success_timestamp_seconds" + labels + " ");
    ASSERT_GE(at, 0) << metrics.toStdString();
    const QString value = QString::fromLatin1(metrics.mid(at)).section('\n', 0, 0).section(' ', 1);
    EXPECT_EQ(qint64(value.toDouble()), runs[0].end.toSecsSinceEpoch()) << value.toStdString();
    EXPECT_TRUE(metrics.contains("\nnode_textfile_scrape_error 0\n")) << metrics.toStdString();
}

// The notification: told what happened through its environment, never through a shell,
// and stopped at its time limit.
TEST_F(MonitoringTest, TheNotifyCommandIsToldTheOutcomeAndCannotBeInjected)
{
    const QString record = Path("notified");
    WriteFakeDump("notify", "{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; env | grep '^DUMPERO_' | sort; } > '" +
                                record.toUtf8() + "'\n");
    auto settings = GoodSettings();
    const QString nasty = "a\"b'$(touch PWNED)`touch PWNED`"; // the run's folder is Path()
    settings["notify"] = AppFolder() + "/notify 'one two' \"three\"";
    settings["ps"] = "wrong";
    settings["nazev"] = nasty;
    SetConf(settings);
    ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 1);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString told = QString::fromUtf8(file.readAll());
    file.close();
    EXPECT_TRUE(told.contains("arg=one two\narg=three\n")) << told.toStdString();
    EXPECT_TRUE(told.contains("DUMPERO_OUTCOME=failure\n")) << told.toStdString();
    EXPECT_TRUE(told.contains("DUMPERO_EXIT_CODE=1\n"));
    EXPECT_TRUE(told.contains("DUMPERO_MESSAGE=") && told.contains("1045")) << told.toStdString();
    EXPECT_TRUE(told.contains("DUMPERO_NAZEV=" + nasty + "\n")) << told.toStdString();
    EXPECT_TRUE(told.contains("DUMPERO_HOST=127.0.0.1\n"));
    EXPECT_FALSE(QFileInfo::exists(Path("PWNED")));

    // A good run tells nobody, unless notify_always asks for it.
    QFile::remove(record);
    settings["ps"] = kPassword;
    settings["nazev"] = "shop";
    SetConf(settings);
    ASSERT_EQ(RunDirect().exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(record));
    settings["notify_always"] = "1";
    SetConf(settings);
    ASSERT_EQ(RunDirect().exitCode, 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString good = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(good.contains("DUMPERO_OUTCOME=success\n")) << good.toStdString();
    EXPECT_TRUE(good.contains("DUMPERO_ARCHIVE=" + BackupFolder() + "shop_")) << good.toStdString();

    // A command that hangs is stopped at its limit; the run's outcome stands.
    QByteArray marker = "sleep 301." + QByteArray::number(::getpid());
    WriteFakeDump("notify", "exec " + marker + "\n");
    run = RunDirect({"DUMPERO_NOTIFY_TIMEOUT=1"});
    EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("nedoběhl do 1 s")) << run.stdErr.toStdString();
    EXPECT_TRUE(NoProcessWith(marker.replace(' ', '\0')));
}

} // namespace

namespace {

// The shipped dumpero-mail as the notify command: a failed run's outcome reaches a real
// mailbox through the machine's mail transfer agent. The run fails on a line break in
// nazev, which another writer of set.dat stored (dumpero-setconf refuses it), and which
// the mail's Subject still keeps on its line.
TEST_F(MonitoringTest, AFailedRunIsMailedThroughTheSystemsMailer)
{
    if (!QFileInfo::exists("/usr/sbin/sendmail"))
        GTEST_SKIP() << "no mail transfer agent on this machine";
    const QString marker = "mailtest" + QString::number(QRandomGenerator::global()->bounded(100000000u, 999999999u));
    auto settings = GoodSettings();
    settings["notify"] = QStringLiteral(DUMPERO_SOURCE_DIR) + "/packaging/dumpero-mail root";
    SetConf(settings);
    TDataFile(AppFolder() + "/set.dat").WriteString("setup", "nazev", marker + "\nBcc: intruder@example.org");
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.stdErr.contains("Oznamovací příkaz")) << run.stdErr.toStdString();
    QByteArray mail;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QString& box : QDir("/var/mail").entryList(QDir::Files)) {
            QFile f("/var/mail/" + box);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray all = f.readAll();
                const qsizetype at = all.indexOf(marker.toUtf8());
                if (at >= 0) { // unfolded: a long Subject is folded at a space
                    mail = all.mid(std::max<qsizetype>(0, at - 400), 1200).replace("\n ", " ");
                    return true;
                }
            }
        }
        return false;
    }, 20000)) << "no mailbox holds the mail";
    EXPECT_TRUE(mail.contains("Subject: dumpero " + marker.toUtf8() + " Bcc: intruder@example.org on ")) << mail.toStdString();
    EXPECT_TRUE(mail.contains(": failure (exit 1)")) << mail.toStdString();
    EXPECT_TRUE(mail.contains("Nastavení nazev obsahuje řídicí znak U+000A")) << mail.toStdString();
    EXPECT_TRUE(mail.contains("\nServer:    127.0.0.1\n")) << "the host is named as what it is: " << mail.toStdString();
    EXPECT_FALSE(mail.contains("\nBcc:")) << mail.toStdString();
}

} // namespace

namespace {

// A run stopped by SIGTERM (systemd stopping the unit) still tells its notify command,
// within its short limit.
TEST_F(MonitoringTest, AStoppedRunStillNotifies)
{
    const QString record = Path("notified");
    WriteFakeDump("notify", "env | grep '^DUMPERO_OUTCOME' > '" + record.toUtf8() + "'\n");
    auto settings = UseFakeDump("slow-dump", "cat /dev/fd/3 >/dev/null\ntouch \"$(dirname \"$0\")/../dump-started\"\nexec sleep 302\n");
    settings["notify"] = AppFolder() + "/notify";
    SetConf(settings);
    QProcess p;
    StartDirect(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Path("dump-started")); }, 30000));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << Undated(p.readAllStandardError()).toStdString();
    EXPECT_EQ(file.readAll(), "DUMPERO_OUTCOME=failure\n");
    EXPECT_TRUE(NoProcessWith(QByteArray("sleep\0" "302", 9)));
}

} // namespace
