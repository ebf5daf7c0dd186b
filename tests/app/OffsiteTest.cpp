// The off-site copy against a real SFTP server (OpenSSH's sshd on loopback, reached by
// rclone): the copy and its check, exit code 5 when it fails, no pruning after a failed
// copy, the catch-up of a missed night, and retention on the server.
#include "BackupFixture.h"

#include "app/AppGlobals.h"
#include "app/Application.h"
#include "app/RunHistory.h"
#include "app/Tdata.h"
#include "app/TfMain.h"
#include "app/TfStatus.h"
#include "controls/TButtonX.h"
#include "dialogs/MessageDialogs.h"
#include "support/Processes.h"
#include "support/TcpRelay.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

const QString kServerDir = QStringLiteral(DUMPERO_TEST_SFTP_DIR);
const QString kS3Dir = QStringLiteral(DUMPERO_TEST_S3_DIR);
const QByteArray kCopyFailed = "kopie mimo počítač se nezdařila";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_TRUE(f.setPermissions(mode));
}

class OffsiteTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(RemoteFolder()));
        WriteConfig(ServerConfig());
    }

    // The folder on the SFTP server (the same machine) that takes the copies.
    QString RemoteFolder() const { return Path("remote") + "/"; }
    QString Remote() const { return "box:" + Path("remote"); }

    // The rclone.conf that sftp-private wrote for its server, as it stands.
    static QByteArray ServerConfig() { return ReadAll(kServerDir + "/rclone.conf"); }
    void WriteConfig(const QByteArray& config, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
    {
        WriteFile(AppFolder() + "/rclone.conf", config, mode);
    }

    QMap<QString, QString> OffsiteSettings(const QString& remote, const QString& keep = "0", const QString& remoteKeep = "0") const
    {
        QMap<QString, QString> s = GoodSettings();
        s["remote"] = remote;
        s["keep"] = keep;
        s["remote_keep"] = remoteKeep;
        return s;
    }

    QStringList LocalArchives() const
    {
        return QDir(BackupFolder()).entryList({"shop_*.zip"}, QDir::Files, QDir::Name);
    }
    QStringList RemoteFiles() const { return QDir(RemoteFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // The dump inside `archive`, through dumpero-extract (the archive checked in full).
    QByteArray Extracted(const QString& archive)
    {
        QProcess p;
        p.start(AppFolder() + "/dumpero-extract", {archive});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    QList<RunRecord> History() const { return RunHistory(AppFolder() + "/").Read(); }

    // dumpero-extract --remote NAME in a new program folder that holds only the program,
    // set.dat and rclone.conf, as on a new machine.
    ProcessResult ExtractOnANewMachine(const QString& name)
    {
        const QString old = AppFolder();
        UseAppFolder("new-machine-" + QString::number(++m_machines));
        EXPECT_TRUE(QFile::copy(old + "/set.dat", AppFolder() + "/set.dat"));
        EXPECT_TRUE(QFile::copy(old + "/rclone.conf", AppFolder() + "/rclone.conf"));
        QProcess p;
        p.start(AppFolder() + "/dumpero-extract", {"--remote", name});
        EXPECT_TRUE(p.waitForFinished(120000));
        const ProcessResult result{p.exitCode(), p.readAllStandardError(), p.readAllStandardOutput()};
        m_appFolder = old;
        return result;
    }
    int m_machines = 0;
};

// A good run: the archive lands on the server under its own name, byte for byte, is
// reported, and the history says it was copied.
TEST_F(OffsiteTest, ARunCopiesAndChecksTheArchiveOnTheServer)
{
    SetConf(OffsiteSettings(Remote()));
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(RemoteFiles(), local);
    EXPECT_EQ(ReadAll(RemoteFolder() + local[0]), ReadAll(BackupFolder() + local[0]));
    EXPECT_TRUE(run.stdOut.contains(("Zkopírováno na " + Remote() + "/" + local[0]).toUtf8())) << run.stdOut.toStdString();
    const QByteArray dump = Extracted(BackupFolder() + local[0]);
    ASSERT_TRUE(dump.contains("-- Dump completed"));
    const ProcessResult restored = ExtractOnANewMachine(local[0]);
    EXPECT_EQ(restored.exitCode, 0) << restored.stdErr.toStdString();
    EXPECT_EQ(restored.stdOut, dump);
    const QList<RunRecord> history = History();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.last().offsite, "copied");
    EXPECT_EQ(history.last().exitCode, 0);
}

// What breaks the copy, and how: each row a real fault of the server or its settings.
enum class Fault { ServerDown, WrongKey, FolderMissing, TimeLimit };

struct FaultRow {
    const char* name;
    Fault fault;
    const char* cause; // a piece of the warning on standard error
};
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class OffsiteFaultTest : public OffsiteTest, public ::testing::WithParamInterface<FaultRow> {};

// After every fault: exit 5 with the cause, the archive here intact and verified, nothing
// pruned here or there, nothing reported as copied; the next run with the server back
// copies the missed archive too.
TEST_P(OffsiteFaultTest, AFailedCopyKeepsEverythingWarnsWithExitFiveAndIsCaughtUpNextRun)
{
    const FaultRow& row = GetParam();
    // Two earlier archives here; keep=1 would delete them after a good run.
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip"};
    for (const QString& name : earlier)
        WriteFile(BackupFolder() + name, "an earlier archive " + name.toUtf8());
    const QString remoteDir = row.fault == Fault::FolderMissing ? Path("no-such-folder") : Path("remote");
    SetConf(OffsiteSettings("box:" + remoteDir, "1"));

    std::unique_ptr<TcpRelay> relay;
    QStringList env;
    QByteArray config = ServerConfig();
    const QByteArray portLine = "port = " + QByteArray::number(DUMPERO_TEST_SFTP_PORT);
    if (row.fault == Fault::ServerDown) {
        TcpRelay gone(DUMPERO_TEST_SFTP_PORT); // a port that was just free and is closed again
        const int port = gone.Port();
        gone.Cut();
        config.replace(portLine, "port = " + QByteArray::number(port));
    } else if (row.fault == Fault::WrongKey) {
        const QString key = Path("other_key");
        ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key}), 0);
        config.replace((kServerDir + "/user_key").toUtf8(), key.toUtf8());
    } else if (row.fault == Fault::TimeLimit) {
        relay = std::make_unique<TcpRelay>(DUMPERO_TEST_SFTP_PORT);
        ASSERT_GT(relay->Port(), 0);
        relay->Pause(); // the server accepts and then says nothing
        config.replace(portLine, "port = " + QByteArray::number(relay->Port()));
        env << "DUMPERO_REMOTE_TIMEOUT=3";
    }
    WriteConfig(config);

    const ProcessResult run = RunDirect(env);
    EXPECT_EQ(run.exitCode, 5) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("varování: Archiv je zapsán a zkontrolován zde, ale " + kCopyFailed)) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(row.cause)) << run.stdErr.toStdString();
    EXPECT_FALSE(run.stdOut.contains("Zkopírováno")) << run.stdOut.toStdString();
    EXPECT_TRUE(run.stdOut.trimmed().endsWith("; kopie mimo počítač se nezdařila")) << run.stdOut.toStdString(); // the summary line
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 3) << local.join(' ').toStdString(); // nothing pruned here
    const QString newest = local.last();
    const QByteArray newestBytes = ReadAll(BackupFolder() + newest);
    EXPECT_TRUE(Extracted(BackupFolder() + newest).contains("-- Dump completed"));
    EXPECT_TRUE(RemoteFiles().isEmpty()) << RemoteFiles().join(' ').toStdString();
    ASSERT_FALSE(History().isEmpty());
    EXPECT_EQ(History().last().offsite, "failed");
    EXPECT_EQ(History().last().exitCode, 5);
    EXPECT_TRUE(NoProcessWith((AppFolder() + "/rclone.conf").toUtf8()));

    // The server back (and keep=1 here, remote_keep=2 there): the missed archive goes over
    // with the new one, the earlier ones older than both are not sent only to be deleted.
    relay.reset();
    WriteConfig(ServerConfig());
    SetConf(OffsiteSettings(Remote(), "1", "2"));
    QTest::qWait(1100); // a new time stamp
    const ProcessResult next = RunDirect();
    ASSERT_EQ(next.exitCode, 0) << next.stdErr.toStdString();
    const QStringList after = LocalArchives();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(RemoteFiles(), (QStringList{newest, after[0]}));
    EXPECT_EQ(ReadAll(RemoteFolder() + newest), newestBytes);
    EXPECT_EQ(ReadAll(RemoteFolder() + after[0]), ReadAll(BackupFolder() + after[0]));
}

INSTANTIATE_TEST_SUITE_P(Faults, OffsiteFaultTest,
                         ::testing::Values(FaultRow{"ServerDown", Fault::ServerDown, "connection refused"},
                                           FaultRow{"WrongKey", Fault::WrongKey, "unable to authenticate"},
                                           FaultRow{"FolderMissing", Fault::FolderMissing, "directory not found"},
                                           FaultRow{"TimeLimit", Fault::TimeLimit, "v časovém limitu (3 s)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop request (SIGTERM) while the copy waits on a server that says nothing: the run
// ends at once with exit 1, the client with it, the archive here stays whole and checked,
// and nothing old is deleted.
TEST_F(OffsiteTest, AStopDuringTheCopyEndsTheClientAndKeepsTheArchive)
{
    WriteFile(BackupFolder() + "shop_250101030000.zip", "an earlier archive");
    SetConf(OffsiteSettings(Remote(), "1"));
    TcpRelay relay(DUMPERO_TEST_SFTP_PORT);
    ASSERT_GT(relay.Port(), 0);
    relay.Pause();
    QByteArray config = ServerConfig();
    config.replace("port = " + QByteArray::number(DUMPERO_TEST_SFTP_PORT), "port = " + QByteArray::number(relay.Port()));
    WriteConfig(config);
    const QByteArray marker = (AppFolder() + "/rclone.conf").toUtf8();

    QProcess p;
    StartDirect(p);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessRunningWith(marker); }, 60000)) << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray err = Undated(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("přerušena během kopírování mimo počítač")) << err.toStdString();
    EXPECT_TRUE(NoProcessWith(marker));
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 2) << local.join(' ').toStdString();
    EXPECT_TRUE(Extracted(BackupFolder() + local.last()).contains("-- Dump completed"));
    EXPECT_TRUE(RemoteFiles().isEmpty());
}

// A click whose copy fails: the box says the copy failed, and no "Dokončeno..." follows.
TEST_F(OffsiteTest, AnInteractiveRunWhoseCopyFailedSaysSoInsteadOfDone)
{
    TcpRelay gone(DUMPERO_TEST_SFTP_PORT);
    const int port = gone.Port();
    gone.Cut();
    QByteArray config = ServerConfig();
    config.replace("port = " + QByteArray::number(DUMPERO_TEST_SFTP_PORT), "port = " + QByteArray::number(port));
    WriteConfig(config);

    DirectMode = false;
    InstallReporters(false);
    Tdata module;
    module.SetBaseDir(AppFolder());
    module.OnFailure = ReportFailure;
    module.OnWarning = [](const QString& warning) { MsgBox(warning, mtWarning); }; // as an interactive run has it
    data = &module;
    module.zp->OnError = ReportFailure;
    const QMap<QString, QString> settings = OffsiteSettings(Remote());
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        module.nast->ItemByName(it.key())->SetValue(Variant(it.value()));
    module.nast->SaveConf();
    TfStatus status;
    fStatus = &status;
    TfMain window;
    fMain = &window;
    QStringList dialogs;
    DialogCloseHook = [&](const QString& msg, int, const QString&) { dialogs << msg; };
    window.show();
    DialogSeam::PushResponder(DialogSeam::ClickButton(0));
    DialogSeam::PushResponder(DialogSeam::ClickButton(0));
    QTest::mouseClick(window.btStart, Qt::LeftButton);
    DialogCloseHook = nullptr;
    DialogSeam::ClearResponders();
    fMain = nullptr;
    fStatus = nullptr;
    data = nullptr;

    ASSERT_EQ(dialogs.size(), 1) << dialogs.join("\n---\n").toStdString();
    EXPECT_TRUE(dialogs[0].contains(QString::fromUtf8(kCopyFailed))) << dialogs[0].toStdString();
    EXPECT_FALSE(dialogs[0].startsWith("Dokončeno"));
    EXPECT_EQ(LocalArchives().size(), 1);
    EXPECT_EQ(module.LastOffsite(), "failed");
}

// Retention there by the rule here: exactly the newest N of the series stay, and every
// file that only looks like an archive of it.
TEST_F(OffsiteTest, RemoteKeepLeavesTheNewestArchivesAndEveryLookAlike)
{
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip", "shop_250103030000.zip",
                                 "shop_250103030000_2.zip"};
    const QStringList lookAlikes = {"shop_old.zip", "shop_2612.zip", "other_250101030000.zip", "shop_250101030000.zip.bad",
                                    "shopping_250101030000.zip"};
    for (const QString& name : earlier + lookAlikes)
        WriteFile(RemoteFolder() + name, "on the server " + name.toUtf8());
    SetConf(OffsiteSettings(Remote(), "0", "3"));
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    QStringList expected = lookAlikes + QStringList{"shop_250103030000.zip", "shop_250103030000_2.zip", local[0]};
    expected.sort();
    EXPECT_EQ(RemoteFiles(), expected);
    for (const QString gone : {"shop_250101030000.zip", "shop_250102030000.zip"})
        EXPECT_TRUE(run.stdOut.contains(("Smazáno na " + Remote() + "/" + gone).toUtf8())) << run.stdOut.toStdString();
}

// The configuration holds the storage's keys: readable by others, it is refused before
// anything is dumped.
TEST_F(OffsiteTest, AConfigurationOthersCanReadIsRefusedBeforeTheDump)
{
    SetConf(OffsiteSettings(Remote()));
    WriteConfig(ServerConfig(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains("má práva 644")) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("chmod 600")) << run.stdErr.toStdString();
    EXPECT_TRUE(LocalArchives().isEmpty());
    EXPECT_TRUE(RemoteFiles().isEmpty());

    QFile::remove(AppFolder() + "/rclone.conf");
    const ProcessResult missing = RunDirect();
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.stdErr.contains("neexistuje")) << missing.stdErr.toStdString();
    EXPECT_TRUE(LocalArchives().isEmpty());
}

// Values the run cannot use are refused by dumpero-setconf already.
TEST_F(OffsiteTest, BadRemoteSettingsAreRefused)
{
    struct Row {
        const char* name;
        const char* value;
        const char* message;
    };
    for (const Row& row : {Row{"remote", "-shop", "úložiště:složka"}, Row{"remote", "/srv/backups", "úložiště:složka"},
                           Row{"remote_keep", "two", "remote_keep"}, Row{"remote_keep", "-1", "remote_keep"}}) {
        QProcess p;
        p.start(AppFolder() + "/dumpero-setconf", {});
        ASSERT_TRUE(p.waitForStarted());
        p.write(QByteArray(row.name) + "=" + row.value + "\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_NE(p.exitCode(), 0) << row.name << "=" << row.value;
        EXPECT_TRUE(err.contains(row.message)) << err.toStdString();
    }
}

// The client gets a minimal environment (no cloud credentials or CA bundle of ours, no
// DUMPERO_* variables) and no secret on its command line.
TEST_F(OffsiteTest, TheClientSeesNoInheritedSecretsInItsEnvironmentOrArguments)
{
    const QString seen = Path("seen");
    WriteFakeDump("rclone-spy", QStringLiteral("#!/bin/sh\n"
                                               "env >> '%1.env'\n"
                                               "printf '%s\\n' \"$@\" >> '%1.args'\n"
                                               "exec rclone \"$@\"\n")
                                    .arg(seen)
                                    .toUtf8());
    QMap<QString, QString> settings = OffsiteSettings(Remote());
    settings["rclone"] = "rclone-spy";
    SetConf(settings);
    const ProcessResult run = RunDirect({"AWS_CA_BUNDLE=/nonexistent/ca.pem", "AWS_SECRET_ACCESS_KEY=inherited-secret",
                                         "DUMPERO_ARCHIVE_PREFIX=inherited-prefix"});
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QByteArray env = ReadAll(seen + ".env");
    const QByteArray args = ReadAll(seen + ".args");
    ASSERT_FALSE(env.isEmpty());
    EXPECT_TRUE(env.contains("PATH=")) << env.toStdString();
    for (const char* absent : {"AWS_", "DUMPERO_", "inherited-secret"})
        EXPECT_FALSE(env.contains(absent)) << absent;
    EXPECT_TRUE(args.contains("copyto")) << args.toStdString();
    for (const QByteArray& secret : {kPassword.toUtf8(), QByteArray("q3x7k"), ReadAll(kServerDir + "/user_key").mid(40, 20)})
        EXPECT_FALSE(args.contains(secret)) << secret.toStdString();
    EXPECT_EQ(RemoteFiles(), LocalArchives());
}

// The same against object storage: Ceph's RADOS Gateway over S3. Each test has a folder
// of its own in the bucket "dumpero".
class S3OffsiteTest : public OffsiteTest {
protected:
    void SetUp() override
    {
        OffsiteTest::SetUp();
        WriteConfig(S3Config());
    }
    static QByteArray S3Config() { return ReadAll(kS3Dir + "/rclone.conf"); }
    QString S3Remote() const { return "s3:dumpero/" + QFileInfo(Path()).fileName(); }

    // rclone on the test's behalf, with the gateway's own configuration.
    QByteArray S3(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("AWS_CA_BUNDLE"); // rclone refuses to start with it
        p.setProcessEnvironment(env);
        p.start("rclone", QStringList{"--config", kS3Dir + "/rclone.conf"} + arguments);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << arguments.join(' ').toStdString() << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }
    QStringList S3Files()
    {
        QStringList names = QString::fromUtf8(S3({"lsf", "--files-only", S3Remote()})).split('\n', Qt::SkipEmptyParts);
        names.sort();
        return names;
    }
};

TEST_F(S3OffsiteTest, ARunCopiesAndChecksTheArchiveInTheBucket)
{
    SetConf(OffsiteSettings(S3Remote()));
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(S3Files(), local);
    EXPECT_EQ(S3({"cat", S3Remote() + "/" + local[0]}), ReadAll(BackupFolder() + local[0]));
    const QByteArray dump = Extracted(BackupFolder() + local[0]);
    ASSERT_TRUE(dump.contains("-- Dump completed"));
    const ProcessResult restored = ExtractOnANewMachine(local[0]);
    EXPECT_EQ(restored.exitCode, 0) << restored.stdErr.toStdString();
    EXPECT_EQ(restored.stdOut, dump);
    const ProcessResult missing = ExtractOnANewMachine("shop_250101030000.zip");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.stdErr.contains("/shop_250101030000.zip")) << missing.stdErr.toStdString();
    EXPECT_TRUE(missing.stdOut.isEmpty());
    ASSERT_FALSE(History().isEmpty());
    EXPECT_EQ(History().last().offsite, "copied");
}

TEST_F(S3OffsiteTest, RemoteKeepLeavesTheNewestArchivesAndEveryLookAlike)
{
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip", "shop_250103030000.zip"};
    const QStringList lookAlikes = {"shop_old.zip", "other_250101030000.zip", "shop_250101030000.zip.bad"};
    for (const QString& name : earlier + lookAlikes)
        S3({"rcat", S3Remote() + "/" + name}, "in the bucket " + name.toUtf8());
    SetConf(OffsiteSettings(S3Remote(), "0", "2"));
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    QStringList expected = lookAlikes + QStringList{"shop_250103030000.zip", local[0]};
    expected.sort();
    EXPECT_EQ(S3Files(), expected);
}

enum class S3Fault { WrongKeys, BucketMissing };
struct S3FaultRow {
    const char* name;
    S3Fault fault;
    const char* cause;
};
void PrintTo(const S3FaultRow& row, std::ostream* os) { *os << row.name; }
class S3OffsiteFaultTest : public S3OffsiteTest, public ::testing::WithParamInterface<S3FaultRow> {};

TEST_P(S3OffsiteFaultTest, AFailedCopyWarnsWithExitFiveAndIsCaughtUpNextRun)
{
    const S3FaultRow& row = GetParam();
    QByteArray config = S3Config();
    QString remote = S3Remote();
    if (row.fault == S3Fault::WrongKeys)
        config.replace("secret_access_key = ", "secret_access_key = x");
    else
        remote = "s3:no-such-bucket-" + QFileInfo(Path()).fileName().toLower().remove('_');
    WriteConfig(config);
    SetConf(OffsiteSettings(remote, "1"));
    WriteFile(BackupFolder() + "shop_250101030000.zip", "an earlier archive");
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 5) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(kCopyFailed)) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(row.cause)) << run.stdErr.toStdString();
    EXPECT_FALSE(run.stdErr.contains(S3Config().mid(S3Config().indexOf("secret_access_key = ") + 20, 20)));
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 2);
    EXPECT_TRUE(S3Files().isEmpty());

    WriteConfig(S3Config());
    SetConf(OffsiteSettings(S3Remote(), "1", "2"));
    QTest::qWait(1100);
    const ProcessResult next = RunDirect();
    ASSERT_EQ(next.exitCode, 0) << next.stdErr.toStdString();
    const QStringList after = LocalArchives();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(S3Files(), (QStringList{local.last(), after[0]}));
}

INSTANTIATE_TEST_SUITE_P(Faults, S3OffsiteFaultTest,
                         ::testing::Values(S3FaultRow{"WrongKeys", S3Fault::WrongKeys, "SignatureDoesNotMatch"},
                                           S3FaultRow{"BucketMissing", S3Fault::BucketMissing, "directory not found"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
