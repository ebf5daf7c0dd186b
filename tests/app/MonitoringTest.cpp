// Knowing whether the backups work: the run history, the status check, the metrics file
// as a real node_exporter serves it, and the notification command.
#include "support/BackupFixture.h"
#include "support/ServiceUser.h"

#include "monitor/RunHistory.h"
#include "monitor/RunStatus.h"
#include "settings/TDataFile.h"
#include "support/RunRecords.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class MonitoringTest : public BackupFixture {
protected:
    struct Status {
        int exitCode;
        QString text;
    };
    Status CheckStatus(const QStringList& more = {}, QString* stdErr = nullptr)
    {
        QProcess p;
        p.start(AppFolder() + "/dumpero-setconf", QStringList{"--status"} + more);
        EXPECT_TRUE(p.waitForFinished(30000));
        if (stdErr)
            *stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput())};
    }
    QList<RunRecord> History() const { return RunHistory(AppFolder() + "/").Read(); }
    // The history file holding exactly `lines`.
    void WriteHistory(const QByteArray& lines) const
    {
        QFile file(AppFolder() + "/history.jsonl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
    }
    // What a real node_exporter's textfile collector serves of `folder` (run as `user`,
    // when given), once it serves a metric of ours.
    QByteArray Scrape(const QString& folder, const QString& user = {})
    {
        QProcess free; // a free loopback port
        free.start("python3", {"-c", "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])"});
        EXPECT_TRUE(free.waitForFinished(10000));
        const QString address = "127.0.0.1:" + QString::fromLatin1(free.readAllStandardOutput().trimmed());
        QStringList command{QStandardPaths::findExecutable("prometheus-node-exporter"), "--web.listen-address=" + address,
                            "--collector.disable-defaults", "--collector.textfile", "--collector.textfile.directory=" + folder};
        if (!user.isEmpty()) // setpriv runs it in its place: killing it kills the exporter
            command = QStringList{"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", "--"} + command;
        QProcess node;
        node.start(command[0], command.mid(1));
        EXPECT_TRUE(node.waitForStarted());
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
        return metrics;
    }
    // The archive of the one run the history holds.
    QString TheArchive() const
    {
        const QList<RunRecord> runs = History();
        EXPECT_EQ(runs.size(), 1);
        return runs.isEmpty() ? QString() : runs.last().archive;
    }
};

// Python's word on a program's peak memory (its largest resident set, in kB), as the
// last line it writes on standard error: `launcher` for StartDirect, or for QProcess.
const QStringList kPeakMemory{"python3", "-c",
                              "import resource, subprocess, sys\n"
                              "code = subprocess.run(sys.argv[1:]).returncode\n"
                              "sys.stderr.write('peak-kb=%d\\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
                              "sys.exit(code)\n"};

qint64 PeakKilobytes(const QByteArray& stdErr)
{
    const qsizetype at = stdErr.lastIndexOf("peak-kb=");
    return at < 0 ? -1 : stdErr.mid(at + 8).trimmed().toLongLong();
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

// What each run leaves in the metrics file, as node_exporter's textfile collector
// serves it: the read-back check and the off-site copy each have a gauge of their own.
enum class Offsite { None, Copied, Failed };

struct MetricsRow {
    const char* name;
    const char* verify; // the setting
    Offsite offsite;
    int exitCode;
    QStringList served; // lines of the scrape; LABELS stands for the run's labels
    const char* absent; // a metric the scrape does not hold, or ""
};
void PrintTo(const MetricsRow& row, std::ostream* os) { *os << row.name; }

class MetricsOfARun : public MonitoringTest, public ::testing::WithParamInterface<MetricsRow> {};

TEST_P(MetricsOfARun, ReachARealNodeExporter)
{
    const MetricsRow& row = GetParam();
    if (QStandardPaths::findExecutable("prometheus-node-exporter").isEmpty())
        GTEST_SKIP() << "prometheus-node-exporter is not installed";
    ASSERT_TRUE(QDir().mkpath(Path("textfile")));
    auto settings = GoodSettings();
    settings["metrics"] = Path("textfile") + "/dumpero.prom";
    settings["nazev"] = "sh\"op";
    settings["verify"] = row.verify;
    if (row.offsite != Offsite::None) {
        QFile conf(AppFolder() + "/rclone.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        ASSERT_TRUE(conf.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        conf.close();
        // A folder below a file cannot be made: every upload there fails.
        QFile blocker(Path("not-a-folder"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir().mkpath(Path("offsite")));
        settings["remote"] = ":local:" + (row.offsite == Offsite::Copied ? Path("offsite") : Path("not-a-folder/offsite"));
    }
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, row.exitCode) << run.stdErr.toStdString();

    const QByteArray metrics = Scrape(Path("textfile"));
    const QByteArray labels = "{db=\"" + m_database.toUtf8() + "\",nazev=\"sh\\\"op\"}";
    for (const QString& line : row.served) {
        EXPECT_TRUE(metrics.contains("\n" + line.toUtf8().replace("LABELS", labels) + "\n")) << line.toStdString() << " in\n" << metrics.toStdString();
    }
    if (*row.absent) {
        EXPECT_FALSE(metrics.contains(row.absent)) << metrics.toStdString();
    }
    EXPECT_TRUE(metrics.contains("dumpero_last_exit_code" + labels + " " + QByteArray::number(row.exitCode))) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("# HELP dumpero_last_exit_code Exit code of the last backup run (0: success; 1: failure; 5: the "
                                 "archive was written and checked, but old archives were left, the off-site copy failed or the "
                                 "metrics file could not be replaced).\n"))
        << metrics.toStdString();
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

INSTANTIATE_TEST_SUITE_P(
    Rows, MetricsOfARun,
    ::testing::Values(MetricsRow{"Checked", "1", Offsite::None, 0, {"dumpero_last_verify_ok" "LABELS 1"}, "dumpero_last_offsite_ok"},
                      MetricsRow{"NeverChecked", "0", Offsite::None, 0, {"dumpero_last_verify_ok" "LABELS -1"}, "dumpero_last_offsite_ok"},
                      MetricsRow{"CopiedOffsite", "1", Offsite::Copied, 0,
                                 {"dumpero_last_verify_ok" "LABELS 1", "dumpero_last_offsite_ok" "LABELS 1",
                                  "# HELP dumpero_last_offsite_ok Off-site copy of the last run's archive (1: copied and checked "
                                  "there; 0: failed)."},
                                 ""},
                      MetricsRow{"OffsiteCopyFailed", "1", Offsite::Failed, 5,
                                 {"dumpero_last_verify_ok" "LABELS 1", "dumpero_last_offsite_ok" "LABELS 0", "# TYPE dumpero_last_offsite_ok gauge"},
                                 ""}),
    [](const ::testing::TestParamInfo<MetricsRow>& info) { return std::string(info.param.name); });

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

namespace {

// The status check of real runs: an archive counts only while it stands as its run wrote
// it, and only a checked one is all well.
enum class Tamper { None, ZerosOfItsSize, ZerosOfItsSizeAndTime, ALinkToACopy, AnotherUsersFile };

struct RealRunRow {
    const char* name;
    Tamper tamper;
    const char* verify;
    bool remote; // a remote is set, to which nothing unchecked is copied
    bool deep;   // --status --deep
    int exitCode;
    const char* says; // in the status line
};
void PrintTo(const RealRunRow& row, std::ostream* os) { *os << row.name; }

class StatusOfARealRun : public MonitoringTest, public ::testing::WithParamInterface<RealRunRow> {};

TEST_P(StatusOfARealRun, TrustsOnlyAnArchiveThatStandsAsWrittenAndWasChecked)
{
    const RealRunRow& row = GetParam();
    if (row.tamper == Tamper::AnotherUsersFile && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give the archive to another user";
    auto settings = GoodSettings();
    settings["verify"] = row.verify;
    if (row.remote) {
        ASSERT_TRUE(QDir().mkpath(Path("offsite")));
        QFile config(AppFolder() + "/rclone.conf");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        ASSERT_TRUE(config.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        settings["remote"] = ":local:" + Path("offsite");
    }
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QString archive = TheArchive();
    ASSERT_FALSE(archive.isEmpty());
    const QDateTime written = QFileInfo(archive).lastModified();
    switch (row.tamper) {
    case Tamper::None:
        break;
    case Tamper::ZerosOfItsSize:
    case Tamper::ZerosOfItsSizeAndTime: {
        QFile file(archive);
        const qint64 size = file.size();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(QByteArray(size, '\0')), size);
        if (row.tamper == Tamper::ZerosOfItsSizeAndTime) { // as `touch -r` leaves it
            ASSERT_TRUE(file.flush() && file.setFileTime(written, QFileDevice::FileModificationTime));
        }
        break;
    }
    case Tamper::ALinkToACopy:
        ASSERT_TRUE(QFile::rename(archive, Path("copy.zip")));
        ASSERT_TRUE(QFile::link(Path("copy.zip"), archive));
        break;
    case Tamper::AnotherUsersFile:
        ASSERT_EQ(::chown(QFile::encodeName(archive).constData(), 65534, 65534), 0);
        break;
    }
    const Status status = CheckStatus(row.deep ? QStringList{"--deep"} : QStringList{});
    EXPECT_EQ(status.exitCode, row.exitCode) << status.text.toStdString();
    EXPECT_TRUE(status.text.section('\n', 0, 0).contains(row.says)) << status.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusOfARealRun,
    ::testing::Values(RealRunRow{"Intact", Tamper::None, "1", false, false, 0, "DUMPERO OK"},
                      RealRunRow{"IntactReadBack", Tamper::None, "1", false, true, 0, "DUMPERO OK"},
                      RealRunRow{"ZerosOfItsSize", Tamper::ZerosOfItsSize, "1", false, false, 2, "už není, jak ho běh zapsal: byl změněn"},
                      RealRunRow{"ZerosOfItsSizeAndTimeReadBack", Tamper::ZerosOfItsSizeAndTime, "1", false, true, 2,
                                 "už není, jak ho běh zapsal"},
                      RealRunRow{"ALinkToACopy", Tamper::ALinkToACopy, "1", false, false, 2, "je symbolický odkaz"},
                      RealRunRow{"AnotherUsersFile", Tamper::AnotherUsersFile, "1", false, false, 2, "patří jinému uživateli"},
                      RealRunRow{"NeverChecked", Tamper::None, "0", false, false, 1, "archivy se nekontrolují (verify=0)"},
                      RealRunRow{"NeverCheckedNorCopied", Tamper::None, "0", true, false, 1, "archivy se nekontrolují (verify=0)"}),
    [](const ::testing::TestParamInfo<RealRunRow>& info) { return std::string(info.param.name); });

// The status check of a history as it lies on the disk, and its arguments: whatever the
// history holds or is, the answer is one the plugin's reader can trust.
enum class Lying { ARecentRun, AnOldRecord, AnOldRecordWrittenOverLater, ControlCharacters, AFifo, AFifoUnderARun };

struct HistoryRow {
    const char* name;
    Lying lying;
    QStringList args; // of the status check
    int exitCode;
    const char* says; // on standard output or error
};
void PrintTo(const HistoryRow& row, std::ostream* os) { *os << row.name; }

class StatusOfAHistory : public MonitoringTest, public ::testing::WithParamInterface<HistoryRow> {};

TEST_P(StatusOfAHistory, AnswersWhatItIsOrRefusesClearly)
{
    const HistoryRow& row = GetParam();
    SetConf(GoodSettings());
    const QDateTime ended = QDateTime::currentDateTime().addSecs(-60);
    const QString archive = Path("shop_1.zip");
    switch (row.lying) {
    case Lying::ARecentRun:
        WriteHistory(RecordWithArchive(1, archive, ended).ToJsonLine());
        break;
    case Lying::AnOldRecord:
    case Lying::AnOldRecordWrittenOverLater: {
        // Written before the archive's time was kept: its run's end is all there is.
        RunRecord old = RecordWithArchive(1, archive, ended);
        old.archiveTime = QDateTime();
        WriteHistory(old.ToJsonLine());
        if (row.lying == Lying::AnOldRecordWrittenOverLater) {
            QFile file(archive);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write("9876543210");
        }
        break;
    }
    case Lying::ControlCharacters: {
        const QString escape = QStringLiteral("\x1b");
        RunRecord good = RecordWithArchive(1, Path("shop" + escape + "[31m.zip"), ended.addSecs(-60));
        RunRecord failed = Record(2);
        failed.start = ended.addSecs(-5);
        failed.end = ended;
        failed.outcome = QStringLiteral("failure");
        failed.exitCode = 1;
        failed.cause = escape + "]0;owned\a" + escape + "[2J" + QChar(0x202E) + "gnp.exe" + QChar(0x85) + "x";
        WriteHistory(good.ToJsonLine() + failed.ToJsonLine());
        break;
    }
    case Lying::AFifo:
    case Lying::AFifoUnderARun:
        ASSERT_EQ(::mkfifo(QFile::encodeName(AppFolder() + "/history.jsonl").constData(), 0600), 0);
        break;
    }
    int exitCode = -1;
    QString out, err;
    if (row.lying == Lying::AFifoUnderARun) {
        const ProcessResult run = RunDirect();
        exitCode = run.exitCode;
        err = QString::fromLocal8Bit(run.stdErr);
    } else {
        const Status status = CheckStatus(row.args, &err);
        exitCode = status.exitCode;
        out = status.text;
    }
    EXPECT_EQ(exitCode, row.exitCode) << out.toStdString() << err.toStdString();
    EXPECT_TRUE((out + err).contains(row.says)) << out.toStdString() << err.toStdString();
    QString controls; // what a terminal or a mail would act upon
    for (const QChar c : out)
        if (c != '\n' && (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format))
            controls += " U+" + QString::number(c.unicode(), 16);
    EXPECT_TRUE(controls.isEmpty()) << controls.toStdString();
    // A check that cannot judge says why on its one line, where the monitoring system
    // looks; nothing goes to a standard error it drops.
    if (row.exitCode == 3) {
        EXPECT_TRUE(out.startsWith("DUMPERO UNKNOWN - ") && out.count('\n') == 1 && out.endsWith('\n')) << out.toStdString();
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusOfAHistory,
    ::testing::Values(HistoryRow{"ARecentRun", Lying::ARecentRun, {}, 0, "DUMPERO OK"},
                      HistoryRow{"AnOldRecord", Lying::AnOldRecord, {}, 0, "DUMPERO OK"},
                      HistoryRow{"AnOldRecordWrittenOverLater", Lying::AnOldRecordWrittenOverLater, {}, 2, "byl změněn"},
                      HistoryRow{"ControlCharacters", Lying::ControlCharacters, {}, 1, "\\x1b]0;owned\\x07\\x1b[2J\\u202egnp.exe\\x85x"},
                      HistoryRow{"AFifo", Lying::AFifo, {}, 3, "history.jsonl: není obyčejný soubor, ale pojmenovaná roura (FIFO)"},
                      HistoryRow{"AFifoUnderARun", Lying::AFifoUnderARun, {}, 0, "není obyčejný soubor, ale pojmenovaná roura (FIFO)"},
                      HistoryRow{"MaxAgeInfinite", Lying::ARecentRun, {"--max-age", "inf"}, 3, "DUMPERO UNKNOWN - --max-age HODINY"},
                      HistoryRow{"MaxAgeNotANumber", Lying::ARecentRun, {"--max-age", "nan"}, 3, "DUMPERO UNKNOWN - --max-age HODINY"},
                      HistoryRow{"MaxAgeNegative", Lying::ARecentRun, {"--max-age", "-26"}, 3, "DUMPERO UNKNOWN - --max-age HODINY"},
                      HistoryRow{"MaxAgeAbsurd", Lying::ARecentRun, {"--max-age", "1e300"}, 3, "DUMPERO UNKNOWN - --max-age HODINY"},
                      HistoryRow{"MaxAgeTenYears", Lying::ARecentRun, {"--max-age", "87840"}, 0, "DUMPERO OK"},
                      HistoryRow{"AnUnknownArgument", Lying::ARecentRun, {"--verbose"}, 3, "DUMPERO UNKNOWN - neznámý argument „--verbose“"},
                      HistoryRow{"NoSuchInstanceFolder", Lying::ARecentRun, {"--home", "no-such-instance"}, 3,
                                 "/no-such-instance/: taková složka neexistuje"},
                      // The run ended a minute ago: its age in minutes, the limit in seconds.
                      HistoryRow{"AgeUnderAnHourInMinutes", Lying::ARecentRun, {}, 0, " min | age_hours=0.0"},
                      HistoryRow{"MaxAgeUnderAMinuteInSeconds", Lying::ARecentRun, {"--max-age", "0.001"}, 2,
                                 "mladší než 3.6 s (nejnovější: "},
                      HistoryRow{"MaxAgeInHours", Lying::ARecentRun, {"--max-age", "1"}, 0, ";;1.0\n"}),
    [](const ::testing::TestParamInfo<HistoryRow>& info) { return std::string(info.param.name); });

// A history grown huge is read from its end: neither the status check nor a run holds
// it in memory, and the run's trimming leaves the runs at its end.
enum class HugeReader { TheStatusCheck, ARun };

struct HugeRow {
    const char* name;
    HugeReader reader;
};
void PrintTo(const HugeRow& row, std::ostream* os) { *os << row.name; }

class AHugeHistory : public MonitoringTest, public ::testing::WithParamInterface<HugeRow> {};

TEST_P(AHugeHistory, CostsNoMoreMemoryThanAKeptOne)
{
    constexpr qint64 kJunk = qint64(400) << 20; // a hole: no disk, no line end
    const bool status = GetParam().reader == HugeReader::TheStatusCheck;
    struct Measured {
        int exitCode;
        QByteArray out, err;
        qint64 peak;
    };
    const auto measure = [&] {
        QProcess p;
        if (status)
            p.start(kPeakMemory[0], kPeakMemory.mid(1) + QStringList{AppFolder() + "/dumpero-setconf", "--status"});
        else
            StartDirect(p, {}, kPeakMemory);
        EXPECT_TRUE(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        return Measured{p.exitCode(), p.readAllStandardOutput(), err, PeakKilobytes(err)};
    };
    SetConf(GoodSettings());
    ASSERT_EQ(RunDirect().exitCode, 0);
    const Measured kept = measure();
    ASSERT_EQ(kept.exitCode, 0) << kept.out.toStdString() << kept.err.toStdString();
    ASSERT_GT(kept.peak, 0) << kept.err.toStdString();

    const QString path = AppFolder() + "/history.jsonl";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray runs = file.readAll();
    ASSERT_TRUE(file.resize(kJunk));
    ASSERT_TRUE(file.seek(kJunk));
    file.write("\n" + runs);
    file.close();
    const Measured huge = measure();
    EXPECT_EQ(huge.exitCode, 0) << huge.out.toStdString() << huge.err.toStdString();
    EXPECT_LT(huge.peak, kept.peak + (kJunk >> 10) / 4)
        << "kB at the peak, " << kept.peak << " kB with the history kept; the junk is " << (kJunk >> 20) << " MB";
    if (status) {
        EXPECT_TRUE(huge.out.startsWith("DUMPERO OK")) << huge.out.toStdString();
    } else {
        EXPECT_LT(QFileInfo(path).size(), RunHistory::kKeepBytes);
        EXPECT_EQ(History().size(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AHugeHistory,
                         ::testing::Values(HugeRow{"TheStatusCheck", HugeReader::TheStatusCheck}, HugeRow{"ARun", HugeReader::ARun}),
                         [](const ::testing::TestParamInfo<HugeRow>& info) { return std::string(info.param.name); });

// The metrics file is ours alone: never a file that holds something else of ours.
struct RefusedMetricsRow {
    const char* name;
    const char* metrics;      // BACKUP/ and APP/ stand for the backup and instance folders
    const char* rcloneConfig; // empty: the default
    const char* says;
};
void PrintTo(const RefusedMetricsRow& row, std::ostream* os) { *os << row.name; }

class RefusedMetricsFile : public MonitoringTest, public ::testing::WithParamInterface<RefusedMetricsRow> {};

TEST_P(RefusedMetricsFile, IsRefusedAndNothingIsStored)
{
    const RefusedMetricsRow& row = GetParam();
    SetConf(GoodSettings());
    const QByteArray before = SetDatBytes();
    const QString metrics = QString::fromUtf8(row.metrics).replace("BACKUP/", BackupFolder()).replace("APP/", AppFolder() + "/");
    QByteArray input = "metrics=" + metrics.toUtf8() + "\n";
    if (*row.rcloneConfig)
        input += QByteArray("rclone_config=") + row.rcloneConfig + "\n";
    const ProcessResult set = RunProgram("dumpero-setconf", {}, input);
    EXPECT_EQ(set.exitCode, 1) << set.stdErr.toStdString();
    EXPECT_TRUE(set.stdErr.contains(row.says)) << set.stdErr.toStdString();
    EXPECT_EQ(SetDatBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedMetricsFile,
    ::testing::Values(RefusedMetricsRow{"AnArchive", "BACKUP/shop_261215030000.zip", "", "musí být soubor s koncovkou .prom"},
                      RefusedMetricsRow{"TheHistory", "history.jsonl", "", "musí být soubor s koncovkou .prom"},
                      RefusedMetricsRow{"TheSettings", "APP/set.dat", "", "musí být soubor s koncovkou .prom"},
                      RefusedMetricsRow{"InTheBackupFolder", "BACKUP/dumpero.prom", "", "leží ve složce pro zálohy"},
                      RefusedMetricsRow{"TheRcloneConfiguration", "rclone.prom", "rclone.prom", "je soubor instance"},
                      RefusedMetricsRow{"InTheWorkFolder", ".Te/dumpero.prom", "", "leží v pracovní složce"}),
    [](const ::testing::TestParamInfo<RefusedMetricsRow>& info) { return std::string(info.param.name); });

// A relative metrics name is the instance folder's, as rclone_config is; a folder that
// has become a link into the backup folder since is refused before the dump.
TEST_F(MonitoringTest, TheMetricsFileIsTheInstancesAndIsCheckedBeforeTheDump)
{
    auto settings = GoodSettings();
    settings["metrics"] = "dumpero.prom";
    SetConf(settings);
    ASSERT_EQ(RunDirect().exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(AppFolder() + "/dumpero.prom"));
    EXPECT_FALSE(QFileInfo::exists(Path("dumpero.prom"))) << "the run's own folder";

    ASSERT_TRUE(QDir().mkpath(Path("textfile")));
    settings["metrics"] = Path("textfile") + "/dumpero.prom";
    SetConf(settings);
    ASSERT_TRUE(QDir().rmdir(Path("textfile")));
    ASSERT_TRUE(QFile::link(Path("backup"), Path("textfile")));
    const QStringList archives = Archives();
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains("Nastavení metrics „" + Path("textfile").toUtf8() + "/dumpero.prom“ leží ve složce pro zálohy"))
        << run.stdErr.toStdString();
    EXPECT_EQ(Archives(), archives) << "no archive, no metrics among them";
}

// A metrics file that cannot be replaced may go on serving what someone planted: the run
// ends with a warning and the status check says why.
enum class Plant { AFolderAtItsName, AFolderAtItsTemporaryName, AnImmutableFile };

struct PlantRow {
    const char* name;
    Plant plant;
};
void PrintTo(const PlantRow& row, std::ostream* os) { *os << row.name; }

class UnreplaceableMetricsFile : public MonitoringTest, public ::testing::WithParamInterface<PlantRow> {};

TEST_P(UnreplaceableMetricsFile, EndsTheRunWithAWarningThatTheStatusCheckTells)
{
    const QString metrics = Path("textfile") + "/dumpero.prom";
    ASSERT_TRUE(QDir().mkpath(Path("textfile")));
    const QByteArray planted = "dumpero_last_exit_code{db=\"shop\",nazev=\"shop\"} 0\n";
    struct Thaw { // an immutable file would outlive the test's folder
        QString path;
        ~Thaw() { if (!path.isEmpty()) QProcess::execute("chattr", {"-i", path}); }
    } thaw;
    switch (GetParam().plant) {
    case Plant::AFolderAtItsName:
    case Plant::AFolderAtItsTemporaryName: {
        const QString folder = metrics + (GetParam().plant == Plant::AFolderAtItsName ? "" : ".new");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile inside(folder + "/kept");
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        break;
    }
    case Plant::AnImmutableFile: {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can make a file immutable";
        QFile file(metrics);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(planted);
        file.close();
        if (QProcess::execute("chattr", {"+i", metrics}) != 0)
            GTEST_SKIP() << "this file system keeps no immutable flag";
        thaw.path = metrics;
        break;
    }
    }
    auto settings = GoodSettings();
    settings["metrics"] = metrics;
    SetConf(settings);
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 5) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("dumpero: varování: Soubor metrik " + metrics.toUtf8() + " nelze zapsat: ")) << run.stdErr.toStdString();
    const QList<RunRecord> runs = History();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].outcome, "warning");
    EXPECT_EQ(runs[0].exitCode, 5);
    EXPECT_TRUE(runs[0].metricsError.startsWith("Soubor metrik " + metrics)) << runs[0].metricsError.toStdString();
    const Status status = CheckStatus();
    EXPECT_EQ(status.exitCode, 1) << status.text.toStdString();
    EXPECT_TRUE(status.text.section('\n', 0, 0).contains("skončil varováním")) << status.text.toStdString();
    EXPECT_TRUE(status.text.section('\n', 0, 0).contains("Soubor metrik " + metrics + " nelze zapsat")) << status.text.toStdString();
    if (GetParam().plant == Plant::AnImmutableFile) {
        QFile file(metrics);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), planted) << "it stays, and is told";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreplaceableMetricsFile,
                         ::testing::Values(PlantRow{"AFolderAtItsName", Plant::AFolderAtItsName},
                                           PlantRow{"AFolderAtItsTemporaryName", Plant::AFolderAtItsTemporaryName},
                                           PlantRow{"AnImmutableFile", Plant::AnImmutableFile}),
                         [](const ::testing::TestParamInfo<PlantRow>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// An instance as the package lays out `dumpero@shop`: a folder of its user's, inside a
// folder of its user's that nobody else may enter (/var/lib/dumpero, 0700), with a
// history of a real backup run as that user.
class AServiceUsersInstance : public MonitoringTest {
protected:
    void SetUp() override
    {
        MonitoringTest::SetUp();
        if (const QString why = ServiceUserUnavailable(Path(), {"useradd", "runuser", "setpriv"}); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0711), 0);
        m_owner = std::make_unique<SystemUser>("svc");
        ASSERT_TRUE(m_owner->Made()) << "useradd failed";
        ASSERT_TRUE(QDir().mkpath(Home()));
        m_owner->Own(Path("lib"), 0700);
        m_owner->Own(Home(), 0700);
        m_owner->Own(BackupFolder(), 0700);
    }

    QString Home() const { return Path("lib/shop"); }
    const QString& Owner() const { return m_owner->Name(); }

    // `command` as `user`, through runuser as the README has it, in `folder`, with the
    // umask of dumpero@.service.
    ProcessResult RunAs(const QString& user, const QStringList& command, const QByteArray& input = {}, const QString& folder = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DUMPERO_HOME"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder.isEmpty() ? Home() : folder);
        p.setChildProcessModifier([] { ::umask(077); }); // as the unit's UMask=0077
        p.start("runuser", QStringList{"-u", user, "--"} + command);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(300000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(), p.readAllStandardOutput()};
    }
    // The settings stored by the instance's user, then one backup run as the unit runs it.
    ProcessResult StoreAndRun(const QMap<QString, QString>& settings)
    {
        QByteArray input;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            input += (it.key() + "=" + it.value() + "\n").toUtf8();
        const ProcessResult set = RunAs(Owner(), {AppFolder() + "/dumpero-setconf", "--home", Home()}, input);
        EXPECT_EQ(set.exitCode, 0) << set.stdErr.toStdString();
        return RunAs(Owner(), {AppFolder() + "/dumpero", "direct", "--home", Home()});
    }

    std::unique_ptr<SystemUser> m_owner;
};

// node_exporter's own folder belongs to root (0755): the run of a service user that
// may not write there ends with exit 5; with the README's ACL its metrics are served.
enum class Access { AsDebianShipsIt, TheReadmesAcl };

struct AccessRow {
    const char* name;
    Access access;
    int exitCode;
};
void PrintTo(const AccessRow& row, std::ostream* os) { *os << row.name; }

class MetricsOfAServiceUser : public AServiceUsersInstance, public ::testing::WithParamInterface<AccessRow> {};

TEST_P(MetricsOfAServiceUser, AreWrittenWhereTheReadmeSetsThemUp)
{
    const AccessRow& row = GetParam();
    if (QStandardPaths::findExecutable("prometheus-node-exporter").isEmpty())
        GTEST_SKIP() << "prometheus-node-exporter is not installed";
    const QString folder = Path("node-exporter");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    if (row.access == Access::TheReadmesAcl) {
        if (QStandardPaths::findExecutable("setfacl").isEmpty())
            GTEST_SKIP() << "setfacl (package acl) is not installed";
        const QString acl = ReadmeLine("setfacl ", {{"/var/lib/prometheus/node-exporter", folder}, {"u:dumpero:", "u:" + Owner() + ":"}});
        ASSERT_FALSE(acl.isEmpty()) << "the README gives no setfacl line";
        ASSERT_EQ(QProcess::execute("sh", {"-c", acl}), 0) << acl.toStdString();
    }
    const QString metrics = folder + "/dumpero-shop.prom";
    auto settings = GoodSettings();
    settings["metrics"] = metrics;
    const ProcessResult run = StoreAndRun(settings);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.stdErr.toStdString();
    if (row.exitCode == 5) {
        EXPECT_TRUE(run.stdErr.contains("varování: Soubor metrik " + metrics.toUtf8() + " nelze zapsat: ")) << run.stdErr.toStdString();
        EXPECT_FALSE(QFileInfo::exists(metrics));
        return;
    }
    EXPECT_EQ(QFileInfo(metrics).owner(), Owner());
    // Served by the collector running as a user of its own, as Debian runs it.
    const QByteArray served = Scrape(folder, ::getpwnam("prometheus") ? QStringLiteral("prometheus") : QStringLiteral("nobody"));
    EXPECT_TRUE(served.contains("dumpero_last_exit_code{db=\"" + m_database.toUtf8() + "\",nazev=\"shop\"} 0\n")) << served.toStdString();
    EXPECT_TRUE(served.contains("dumpero_last_verify_ok{db=\"" + m_database.toUtf8() + "\",nazev=\"shop\"} 1\n")) << served.toStdString();
    EXPECT_TRUE(served.contains("\nnode_textfile_scrape_error 0\n")) << served.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, MetricsOfAServiceUser,
                         ::testing::Values(AccessRow{"AsDebianShipsIt", Access::AsDebianShipsIt, 5},
                                           AccessRow{"TheReadmesAcl", Access::TheReadmesAcl, 0}),
                         [](const ::testing::TestParamInfo<AccessRow>& info) { return std::string(info.param.name); });

// A monitoring system's user (nagios) cannot enter the instance: the check says so as
// UNKNOWN on its one line; through the README's sudo rule it answers as the instance's
// user would.
enum class Through { ItsOwnRights, TheReadmesSudoRule };

struct MonitorRow {
    const char* name;
    Through through;
    int exitCode;
    const char* says; // the output starts so; {owner}, {home} and {lib} stand for the instance's
};
void PrintTo(const MonitorRow& row, std::ostream* os) { *os << row.name; }

class StatusForAMonitoringUser : public AServiceUsersInstance, public ::testing::WithParamInterface<MonitorRow> {};

TEST_P(StatusForAMonitoringUser, IsUnknownWithTheReasonOrAnsweredThroughSudo)
{
    const MonitorRow& row = GetParam();
    ASSERT_EQ(StoreAndRun(GoodSettings()).exitCode, 0);
    const SystemUser monitor("mon");
    ASSERT_TRUE(monitor.Made()) << "useradd failed";
    // It starts the check from a folder of its own, which the instance's user may not enter.
    const QString own = Path("monitor");
    ASSERT_TRUE(QDir().mkpath(own));
    monitor.Own(own, 0700);

    const QList<std::pair<QString, QString>> mapped{{"/opt/dumpero/dumpero-setconf", AppFolder() + "/dumpero-setconf"},
                                                    {"/var/lib/dumpero/shop", Home()},
                                                    {"(dumpero)", "(" + Owner() + ")"},
                                                    {"-u dumpero ", "-u " + Owner() + " "},
                                                    {"nagios ", monitor.Name() + " "}};
    QStringList command{AppFolder() + "/dumpero-setconf", "--home", Home(), "--status"};
    struct Rule { // sudo's rule lives in the machine's /etc: it goes with the test
        QString path;
        ~Rule() { if (!path.isEmpty()) QFile::remove(path); }
    } rule;
    if (row.through == Through::TheReadmesSudoRule) {
        if (QStandardPaths::findExecutable("sudo").isEmpty() || QStandardPaths::findExecutable("visudo").isEmpty())
            GTEST_SKIP() << "sudo is not installed";
        const QString line = ReadmeLine("nagios ALL=(dumpero) NOPASSWD: ", mapped);
        const QString check = ReadmeLine("sudo -n -u dumpero ", mapped);
        ASSERT_FALSE(line.isEmpty() || check.isEmpty()) << "the README gives no sudo rule and command";
        rule.path = "/etc/sudoers.d/" + monitor.Name();
        QFile file(rule.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(line.toUtf8() + "\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup));
        ASSERT_EQ(QProcess::execute("visudo", {"-c", "-q", "-f", rule.path}), 0) << line.toStdString();
        command = QStringList{"sh", "-c", check};
    }
    const ProcessResult status = RunAs(monitor.Name(), command, {}, own);
    const QString out = QString::fromUtf8(status.stdOut);
    const QString says = QString::fromUtf8(row.says).replace("{owner}", Owner()).replace("{home}", Home()).replace("{lib}", Path("lib"));
    EXPECT_EQ(status.exitCode, row.exitCode) << out.toStdString() << status.stdErr.toStdString();
    EXPECT_TRUE(out.startsWith(says)) << says.toStdString() << "\n" << out.toStdString() << status.stdErr.toStdString();
    if (row.exitCode == 3) {
        EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
        EXPECT_TRUE(status.stdErr.isEmpty()) << status.stdErr.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusForAMonitoringUser,
    ::testing::Values(MonitorRow{"ItsOwnRights", Through::ItsOwnRights, 3,
                                 "DUMPERO UNKNOWN - {home}/ leží ve složce {lib}, která patří uživateli {owner}: spusťte "
                                 "dumpero-setconf jako on (sudo -u {owner} -- dumpero-setconf ...)\n"},
                      MonitorRow{"TheReadmesSudoRule", Through::TheReadmesSudoRule, 0, "DUMPERO OK - nejnovější dobrá záloha "}),
    [](const ::testing::TestParamInfo<MonitorRow>& info) { return std::string(info.param.name); });

} // namespace
