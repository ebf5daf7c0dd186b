// The off-site copy against a real SFTP server (OpenSSH's sshd on loopback, reached by
// rclone) and a real S3 gateway: the copy and its check, exit code 5 when it fails, no
// pruning after a failed copy, the catch-up of a missed night, and retention there. One
// suite runs against both servers; what only one of them can show is a case of its own.
#include "support/BackupFixture.h"
#include "support/ServiceUser.h"

#include "app/AppGlobals.h"
#include "app/RunReporters.h"
#include "app/Tdata.h"
#include "app/TfMain.h"
#include "app/TfStatus.h"
#include "archive/ArchiveReaders.h"
#include "controls/TButtonX.h"
#include "dialogs/MessageDialogs.h"
#include "monitor/RunHistory.h"
#include "settings/TNastaveniItem.h"
#include "support/ArchiveRegex.h"
#include "support/Processes.h"
#include "support/TcpRelay.h"
#include "support/TestPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <memory>
#include <optional>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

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

// The servers the copy is tested against: OpenSSH's sshd over SFTP, and Ceph's RADOS
// Gateway over S3 (each test has a folder of its own in the bucket "dumpero").
enum class Server { Sftp, S3 };
void PrintTo(Server server, std::ostream* os) { *os << (server == Server::S3 ? "S3" : "Sftp"); }

// What a run must not do to what stands on the remote (OffsiteTest::ExpectRefused).
enum class Refusal {
    DamagedLocalCopy,     // an archive copied, then truncated here: its good copy stays
    UncheckedArchives,    // archives of verify=0 runs: only one that passes its check now goes
    ForeignArchives,      // archives of the series another installation sent: not pruned
    ReplacedUnderItsName, // another installation writes the name during the check: not deleted
    OldArchiveNotSent,    // an older archive that cannot go: both retentions still run
    StorageStalls,        // the storage stops answering in the catch-up: nothing more is sent or deleted
};
struct RefusalRow {
    const char* name;
    Server server;
    Refusal refusal;
    const char* warning; // a piece of the warning on standard error
};
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

// The failed copy's warning on standard error: one line, from "varování:" to the
// closing sentence, whatever rclone said in between and in how many lines.
QByteArray CopyWarningLine(const QByteArray& err)
{
    for (const QByteArray& line : err.split('\n'))
        if (line.contains("varování: Archiv je zapsán a zkontrolován zde, ale " + kCopyFailed))
            return line;
    return {};
}

class OffsiteTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(RemoteFolder()));
        WriteConfig(TheServer() == Server::S3 ? S3Config() : ServerConfig());
    }

    // The server of the test: the SFTP server unless its fixture or row says otherwise.
    virtual Server TheServer() const { return Server::Sftp; }

    // The folder on the SFTP server (the same machine) that takes the copies.
    QString RemoteFolder() const { return Path("remote") + "/"; }
    QString Remote() const { return "box:" + Path("remote"); }

    // The rclone.conf that sftp-private wrote for its server, as it stands.
    static QByteArray ServerConfig() { return ReadAll(kServerDir + "/rclone.conf"); }
    void WriteConfig(const QByteArray& config, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
    {
        WriteFile(AppFolder() + "/rclone.conf", config, mode);
    }

    // The S3 gateway's: its rclone.conf, the test's folder in the bucket, and rclone on
    // the test's behalf with that configuration.
    static QByteArray S3Config() { return ReadAll(kS3Dir + "/rclone.conf"); }
    QString S3Remote() const { return "s3:dumpero/" + QFileInfo(Path()).fileName(); }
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
    QStringList S3Files(const QString& remote = {})
    {
        QStringList names = QString::fromUtf8(S3({"lsf", "--files-only", remote.isEmpty() ? S3Remote() : remote}))
                                .split('\n', Qt::SkipEmptyParts);
        names.sort();
        return names;
    }
    // The configuration with the gateway at another port of 127.0.0.1.
    static QByteArray S3ConfigAt(int port)
    {
        static const QRegularExpression endpoint("endpoint = http://127\\.0\\.0\\.1:\\d+");
        return QString::fromUtf8(S3Config()).replace(endpoint, "endpoint = http://127.0.0.1:" + QString::number(port)).toUtf8();
    }
    static int GatewayPort()
    {
        static const QRegularExpression endpoint("endpoint = http://127\\.0\\.0\\.1:(\\d+)");
        return endpoint.match(QString::fromUtf8(S3Config())).captured(1).toInt();
    }
    static bool RadosgwAdmin(const QStringList& arguments)
    {
        return QProcess::execute("radosgw-admin", QStringList{"-c", kS3Dir + "/ceph.conf"} + arguments) == 0;
    }
    // A bucket of the test's own (dumpero-TESTFOLDER), made empty.
    QString OwnBucket()
    {
        const QString bucket = "dumpero-" + QFileInfo(Path()).fileName().toLower().remove('_');
        S3({"mkdir", "s3:" + bucket});
        return bucket;
    }

    // The test server as the test uses it: the test's remote folder as `remote` names it,
    // the files in a remote folder and the bytes of one, a file put there by hand (as
    // another installation would), its configuration with the server at another port, and
    // a secret of that configuration that nothing may print.
    QString TheRemote() const { return TheServer() == Server::S3 ? S3Remote() : Remote(); }
    QStringList FilesAt(const QString& remote)
    {
        if (TheServer() == Server::S3)
            return S3Files(remote);
        return QDir(remote.section(':', 1)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList TheRemoteFiles() { return FilesAt(TheRemote()); }
    QByteArray BytesAt(const QString& remote, const QString& name)
    {
        return TheServer() == Server::S3 ? S3({"cat", remote + "/" + name}) : ReadAll(remote.section(':', 1) + "/" + name);
    }
    QByteArray TheRemoteBytes(const QString& name) { return BytesAt(TheRemote(), name); }
    void PutOnTheRemote(const QString& name, const QByteArray& bytes)
    {
        if (TheServer() == Server::S3) {
            S3({"rcat", S3Remote() + "/" + name}, bytes);
            return;
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(RemoteFolder() + name).path()));
        WriteFile(RemoteFolder() + name, bytes);
    }
    // Makes every upload of `name` fail there (a folder of that name on the SFTP server);
    // false where the server has no such way (the gateway takes any name).
    bool RefuseUploadsOf(const QString& name) { return TheServer() == Server::Sftp && QDir().mkpath(RemoteFolder() + name); }
    int ServerPort() const { return TheServer() == Server::S3 ? GatewayPort() : DUMPERO_TEST_SFTP_PORT; }
    QByteArray ConfigAt(int port) const
    {
        if (TheServer() == Server::S3)
            return S3ConfigAt(port);
        return ServerConfig().replace("port = " + QByteArray::number(DUMPERO_TEST_SFTP_PORT), "port = " + QByteArray::number(port));
    }
    QByteArray ConfigSecret() const
    {
        if (TheServer() == Server::S3)
            return S3Config().mid(S3Config().indexOf("secret_access_key = ") + 20, 20);
        return ReadAll(kServerDir + "/user_key").mid(40, 20);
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

    // Stores `settings` in set.dat as they are, past dumpero-setconf's checks, as a
    // set.dat written before a check existed holds them.
    void StoreUnchecked(const QMap<QString, QString>& settings)
    {
        Tdata module;
        module.SetBaseDir(AppFolder());
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            TNastaveniItem* item = module.nast->ItemByName(it.key());
            item->SetValue(Variant(it.value()));
            item->MarkModified();
        }
        module.nast->SaveConf();
    }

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

    // One row of the refusals: the runs it needs, then exit 5 with the warning, what stands
    // there, and (but for the row whose own copy is refused) the new archive copied.
    void ExpectRefused(const RefusalRow& row);
};

// The tests that run against each server, and the S3 gateway's own.
class OffsiteServerTest : public OffsiteTest, public ::testing::WithParamInterface<Server> {
protected:
    Server TheServer() const override { return GetParam(); }
};
class S3OffsiteTest : public OffsiteTest {
protected:
    Server TheServer() const override { return Server::S3; }
};

// A good run: the archive lands there under its own name, byte for byte, is reported,
// restores from there on a new machine, and the history says it was copied. A name
// that is not there, or that is a folder there, downloads nothing.
TEST_P(OffsiteServerTest, ARunCopiesAndChecksTheArchiveThere)
{
    SetConf(OffsiteSettings(TheRemote()));
    const ProcessResult run = RunDirect();
    EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1) << "archives here: " << local.join(' ').toStdString();
    const QString archive = local[0];
    EXPECT_EQ(TheRemoteFiles(), local);
    EXPECT_EQ(TheRemoteBytes(archive), ReadAll(BackupFolder() + archive));
    EXPECT_TRUE(run.stdOut.contains(("Zkopírováno na " + TheRemote() + "/" + archive).toUtf8())) << run.stdOut.toStdString();
    const QByteArray dump = Extracted(BackupFolder() + archive);
    EXPECT_TRUE(dump.contains("-- Dump completed"));
    const ProcessResult restored = ExtractOnANewMachine(archive);
    EXPECT_EQ(restored.exitCode, 0) << restored.stdErr.toStdString();
    EXPECT_EQ(restored.stdOut, dump);
    ASSERT_FALSE(History().isEmpty());
    EXPECT_EQ(History().last().offsite, "copied");
    EXPECT_EQ(History().last().exitCode, 0);

    const ProcessResult missing = ExtractOnANewMachine("shop_250101030000.zip");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.stdErr.contains("/shop_250101030000.zip")) << missing.stdErr.toStdString();
    EXPECT_TRUE(missing.stdOut.isEmpty());
    // A folder there (on S3: objects under a name and "/") is no archive either.
    PutOnTheRemote("older/shop_250101030000.zip", "in a folder");
    const ProcessResult folder = ExtractOnANewMachine("older");
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(folder.stdErr.contains("/older na úložišti není: to jméno je tam složka")) << folder.stdErr.toStdString();
    EXPECT_TRUE(folder.stdOut.isEmpty());
}

// Retention there by the rule here: exactly the newest N of the series stay, and every
// file that only looks like an archive of it. The earlier archives were copied by runs
// whose history lines are of the format before the lists of what was sent (their
// archives here are gone by now).
TEST_P(OffsiteServerTest, RemoteKeepLeavesTheNewestArchivesAndEveryLookAlike)
{
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip", "shop_250103030000.zip",
                                 "shop_250103030000_2.zip"};
    const QStringList lookAlikes = {"shop_old.zip", "shop_2612.zip", "other_250101030000.zip", "shop_250101030000.zip.bad",
                                    "shopping_250101030000.zip"};
    for (const QString& name : earlier + lookAlikes)
        PutOnTheRemote(name, "on the server " + name.toUtf8());
    QByteArray history;
    for (const QString& name : earlier)
        history += QStringLiteral("{\"start\":\"2025-01-01T03:00:00+01:00\",\"end\":\"2025-01-01T03:00:02+01:00\",\"mode\":"
                                  "\"unattended\",\"outcome\":\"success\",\"exit_code\":0,\"cause\":\"\",\"archive\":\"%1\","
                                  "\"dump_bytes\":9000,\"archive_bytes\":%2,\"duration_seconds\":2,\"verify\":\"passed\","
                                  "\"offsite\":\"copied\"}\n")
                       .arg(BackupFolder() + name)
                       .arg(QByteArray("on the server " + name.toUtf8()).size())
                       .toUtf8();
    WriteFile(AppFolder() + "/history.jsonl", history);
    SetConf(OffsiteSettings(TheRemote(), "0", "3"));
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    QStringList expected = lookAlikes + QStringList{"shop_250103030000.zip", "shop_250103030000_2.zip", local.last()};
    expected.sort();
    EXPECT_EQ(TheRemoteFiles(), expected);
    for (const QString gone : {"shop_250101030000.zip", "shop_250102030000.zip"})
        EXPECT_TRUE(run.stdOut.contains(("Smazáno na " + TheRemote() + "/" + gone).toUtf8())) << run.stdOut.toStdString();
}

// The same where the earlier archives are still here: an archive here of the size of
// the one there under its name is this installation's copy, with no history at all.
TEST_P(OffsiteServerTest, RemoteKeepCountsTheArchivesHereAsSent)
{
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip", "shop_250103030000.zip"};
    const QStringList lookAlikes = {"shop_old.zip", "other_250101030000.zip", "shop_250101030000.zip.bad"};
    for (const QString& name : earlier + lookAlikes)
        PutOnTheRemote(name, "in the bucket " + name.toUtf8());
    for (const QString& name : earlier)
        WriteFile(BackupFolder() + name, "in the bucket " + name.toUtf8());
    SetConf(OffsiteSettings(TheRemote(), "0", "2"));
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), earlier.size() + 1);
    QStringList expected = lookAlikes + QStringList{"shop_250103030000.zip", local.last()};
    expected.sort();
    EXPECT_EQ(TheRemoteFiles(), expected);
    for (const QString gone : {"shop_250101030000.zip", "shop_250102030000.zip"})
        EXPECT_TRUE(run.stdOut.contains(("Smazáno na " + TheRemote() + "/" + gone).toUtf8())) << run.stdOut.toStdString();
}

// The calendar rules here and there, over archives of earlier months under a stand-in
// clock (their names): the newest of each month stays, the preview named beforehand what
// the run then deleted there, and deleted nothing itself.
TEST_P(OffsiteServerTest, CalendarRulesKeepTheNewestOfEachMonthHereAndThere)
{
    const QStringList earlier = {"shop_241130030000.zip", "shop_241215030000.zip", "shop_241215040000.zip", "shop_250101030000.zip",
                                 "shop_250102030000.zip"};
    const QStringList lookAlikes = {"shop_old.zip", "other_250101030000.zip", "shop_250101030000.zip.bad"};
    for (const QString& name : earlier + lookAlikes)
        PutOnTheRemote(name, "in the bucket " + name.toUtf8());
    for (const QString& name : earlier)
        WriteFile(BackupFolder() + name, "in the bucket " + name.toUtf8());
    auto settings = OffsiteSettings(TheRemote());
    settings["keep_monthly"] = "2";
    settings["remote_keep_daily"] = "1";
    settings["remote_keep_monthly"] = "3";
    SetConf(settings);
    const QStringList goneThere = {"shop_241130030000.zip", "shop_241215030000.zip", "shop_250101030000.zip"};
    const QStringList before = TheRemoteFiles();
    const ProcessResult preview = RunProgram("dumpero-setconf", {"--prune-preview"});
    ASSERT_EQ(preview.exitCode, 0) << preview.stdErr.toStdString();
    EXPECT_EQ(TheRemoteFiles(), before);
    for (const QString& name : earlier)
        EXPECT_EQ(preview.stdOut.contains(("\n" + TheRemote() + "/" + name + "\n").toUtf8()), goneThere.contains(name))
            << name.toStdString() << "\n" << preview.stdOut.toStdString();

    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    EXPECT_EQ(local, (QStringList{"shop_250102030000.zip", local.last()}));
    QStringList expected = lookAlikes + QStringList{"shop_241215040000.zip", "shop_250102030000.zip", local.last()};
    expected.sort();
    EXPECT_EQ(TheRemoteFiles(), expected);
    for (const QString& gone : goneThere)
        EXPECT_TRUE(run.stdOut.contains(("Smazáno na " + TheRemote() + "/" + gone).toUtf8())) << run.stdOut.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, OffsiteServerTest, ::testing::Values(Server::Sftp, Server::S3),
                         [](const ::testing::TestParamInfo<Server>& info) { return info.param == Server::S3 ? "S3" : "Sftp"; });

// An instance run as its service user (dumpero@NAME runs as `dumpero`), set up for SFTP
// as the README says: the key and known hosts made by that user in its instance folder
// copy; a key in root's folder (as /opt/dumpero holds it, 0600) cannot be read, and the
// copy fails with that cause.
enum class KeyIn { TheInstanceFolder, RootsFolder };

struct ServiceKeyRow {
    const char* name;
    KeyIn keyIn;
};
void PrintTo(const ServiceKeyRow& row, std::ostream* os) { *os << row.name; }

class ServiceUsersSftpTest : public OffsiteTest, public ::testing::WithParamInterface<ServiceKeyRow> {
protected:
    void SetUp() override
    {
        OffsiteTest::SetUp();
        if (const QString why = ServiceUserUnavailable(Path(), {"useradd", "runuser", "ssh-keygen", "ssh-keyscan"}); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0711), 0);
        m_owner = std::make_unique<SystemUser>("sftp");
        ASSERT_TRUE(m_owner->Made()) << "useradd failed";
        ASSERT_TRUE(QDir().mkpath(Home()));
        m_owner->Own(Path("lib"), 0700);
        m_owner->Own(Home(), 0700);
        m_owner->Own(BackupFolder(), 0700);
    }
    void TearDown() override
    {
        if (!m_authorizedKeys.isNull()) // the server's keys as they were
            WriteFile(kServerDir + "/authorized_keys", m_authorizedKeys, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        m_owner.reset();
        OffsiteTest::TearDown();
    }

    QString Home() const { return Path("lib/shop"); }
    // `command` through sh as the README gives it, run by root (runuser inside it as the
    // README has it), with the umask of dumpero@.service.
    ProcessResult Shell(const QString& command)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DUMPERO_HOME"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Path());
        p.setChildProcessModifier([] { ::umask(077); });
        p.start("sh", {"-c", command});
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(300000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(), p.readAllStandardOutput()};
    }
    // The box takes `publicKey` too ("put box_key.pub into the box's authorized keys").
    void Authorize(const QByteArray& publicKey)
    {
        m_authorizedKeys = ReadAll(kServerDir + "/authorized_keys");
        WriteFile(kServerDir + "/authorized_keys", m_authorizedKeys + publicKey,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    std::unique_ptr<SystemUser> m_owner;
    QByteArray m_authorizedKeys;
};

TEST_P(ServiceUsersSftpTest, TheReadmesSetupCopiesAndRootsKeyIsRefusedWithTheCause)
{
    const ServiceKeyRow& row = GetParam();
    const QString user = m_owner->Name();
    const QList<std::pair<QString, QString>> mapped{{"/opt/dumpero/dumpero-setconf", AppFolder() + "/dumpero-setconf"},
                                                    {"/var/lib/dumpero/shop", Home()},
                                                    {"-u dumpero ", "-u " + user + " "},
                                                    {"ssh-keyscan box.example.net", "ssh-keyscan -p " + QString::number(DUMPERO_TEST_SFTP_PORT) + " 127.0.0.1"},
                                                    {"< box.conf", "< " + Path("box.conf")},
                                                    {"box:dumpero/shop", Remote()}};
    QByteArray settings;
    for (const auto& [key, value] : GoodSettings().asKeyValueRange())
        settings += (key + "=" + value + "\n").toUtf8();
    WriteFile(Path("settings.txt"), settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const ProcessResult stored =
        Shell("runuser -u " + user + " -- " + AppFolder() + "/dumpero-setconf --home " + Home() + " < " + Path("settings.txt"));
    ASSERT_EQ(stored.exitCode, 0) << stored.stdErr.toStdString();

    QByteArray box = ServerConfig();
    QStringList steps;
    if (row.keyIn == KeyIn::TheInstanceFolder) {
        box.replace((kServerDir + "/user_key").toUtf8(), (Home() + "/box_key").toUtf8());
        box.replace((kServerDir + "/known_hosts").toUtf8(), (Home() + "/box_known_hosts").toUtf8());
        for (const char* start : {"runuser -u dumpero -- ssh-keygen ", "ssh-keyscan box.example.net | runuser -u dumpero -- tee ",
                                  "runuser -u dumpero -- sh -c 'umask 077 && cat > ", "runuser -u dumpero -- rclone --config ",
                                  "printf 'remote=box:dumpero/shop\\n' \\"}) {
            steps << ReadmeLine(start, mapped);
            ASSERT_FALSE(steps.last().isEmpty()) << "the README gives no line starting " << start;
        }
        // The last command goes on over the README's next line, after the pipe.
        steps.last() = steps.last().chopped(1) + ReadmeLine("| runuser -u dumpero -- /opt/dumpero/dumpero-setconf ", mapped);
    } else {
        // Root's key and known hosts in a folder of root's, as the README's /opt/dumpero.
        const QString opt = Path("opt/dumpero");
        ASSERT_TRUE(QDir().mkpath(opt));
        ASSERT_EQ(::chmod(QFile::encodeName(Path("opt")).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(opt).constData(), 0755), 0);
        WriteFile(opt + "/box_key", ReadAll(kServerDir + "/user_key"));
        WriteFile(opt + "/box_known_hosts", ReadAll(kServerDir + "/known_hosts"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        box.replace((kServerDir + "/user_key").toUtf8(), (opt + "/box_key").toUtf8());
        box.replace((kServerDir + "/known_hosts").toUtf8(), (opt + "/box_known_hosts").toUtf8());
        steps << ReadmeLine("runuser -u dumpero -- sh -c 'umask 077 && cat > ", mapped)
              << "printf 'remote=" + Remote() + "\\n' | runuser -u " + user + " -- " + AppFolder() + "/dumpero-setconf --home " + Home();
    }
    WriteFile(Path("box.conf"), box, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    for (const QString& step : steps) {
        const ProcessResult done = Shell(step);
        ASSERT_EQ(done.exitCode, 0) << step.toStdString() << ": " << done.stdErr.toStdString();
        if (step.contains("ssh-keygen"))
            Authorize(ReadAll(Home() + "/box_key.pub"));
    }

    const ProcessResult run = Shell("runuser -u " + user + " -- " + AppFolder() + "/dumpero direct --home " + Home());
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1) << run.stdErr.toStdString();
    const QList<RunRecord> history = RunHistory(Home() + "/").Read();
    ASSERT_FALSE(history.isEmpty());
    if (row.keyIn == KeyIn::TheInstanceFolder) {
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        EXPECT_EQ(RemoteFiles(), local);
        EXPECT_EQ(ReadAll(RemoteFolder() + local[0]), ReadAll(BackupFolder() + local[0]));
        EXPECT_EQ(history.last().offsite, "copied");
        return;
    }
    EXPECT_EQ(run.exitCode, 5) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("permission denied")) << run.stdErr.toStdString();
    EXPECT_TRUE(RemoteFiles().isEmpty());
    EXPECT_EQ(history.last().offsite, "failed");
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceUsersSftpTest,
                         ::testing::Values(ServiceKeyRow{"KeyInTheInstanceFolder", KeyIn::TheInstanceFolder},
                                           ServiceKeyRow{"RootsKeyInOpt", KeyIn::RootsFolder}),
                         [](const ::testing::TestParamInfo<ServiceKeyRow>& info) { return std::string(info.param.name); });

// One more gateway of the test cluster (scripts/objstore gateway), for a test that
// kills it: the other tests keep theirs.
class SpareGateway {
public:
    explicit SpareGateway(int port) : m_port(port), m_watchers(Watchers()) {}
    ~SpareGateway()
    {
        if (Kill())
            Forgotten();
    }
    SpareGateway(const SpareGateway&) = delete;
    SpareGateway& operator=(const SpareGateway&) = delete;

    int Port() const { return m_port; }
    bool Start()
    {
        m_started = QProcess::execute("bash", {QStringLiteral(DUMPERO_SOURCE_DIR "/scripts/objstore"), "gateway", kS3Dir,
                                               "spare", QString::number(m_port)}) == 0;
        return m_started;
    }
    // SIGKILL, as a crash or the OOM killer would; true once it is gone.
    bool Kill()
    {
        if (!std::exchange(m_started, false))
            return false; // never a pid of an earlier test's gateway
        const pid_t pid = pid_t(ReadAll(kS3Dir + "/run/spare.pid").trimmed().toInt());
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
            return false;
        const QString cmdline = QString("/proc/%1/cmdline").arg(pid);
        return QTest::qWaitFor([&] { return !QFileInfo::exists(cmdline) || ReadAll(cmdline).isEmpty(); }, 10000);
    }
    // True once the cluster has dropped the killed gateway's watches (some seconds):
    // until then every change of metadata, a new bucket of another test say, waits on it.
    bool Forgotten() const
    {
        return QTest::qWaitFor([&] { return Watchers() <= m_watchers; }, 60000);
    }

private:
    // The gateways' watches on the cluster's notification object.
    static int Watchers()
    {
        QProcess rados;
        rados.start("rados", {"-c", kS3Dir + "/ceph.conf", "-p", "default.rgw.control", "listwatchers", "notify.0"});
        rados.waitForFinished(30000);
        return int(rados.readAllStandardOutput().count("watcher="));
    }

    int m_port;
    int m_watchers;
    bool m_started = false;
};


// What breaks the copy, and how: each row a real fault of a server or its settings.
enum class Fault {
    ServerDown,    // nothing listens at the server's port
    WrongKey,      // SFTP: a key the server does not know
    WrongKeys,     // S3: a secret key the gateway does not know
    FolderMissing, // SFTP: the remote folder is not there
    BucketMissing, // S3: the bucket is not there
    TimeLimit,     // SFTP: the server says nothing, DUMPERO_REMOTE_TIMEOUT=3
    Stalled,       // SFTP: the server says nothing, and no DUMPERO_REMOTE_TIMEOUT
    GatewayKilled, // S3: the gateway dies while the archive goes up
    QuotaExceeded, // S3: the bucket takes no more
    LinkStalled,   // S3: the link goes silent while the archive goes up
};

struct FaultRow {
    const char* name;
    Server server;
    Fault fault;
    const char* cause; // a piece of the warning on standard error
    // Another piece that says the same: a gateway killed mid-upload reaches the client
    // as a reset or as a broken pipe, as the kill meets its read or its write.
    const char* sameCause = nullptr;
};
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class OffsiteFaultTest : public OffsiteTest, public ::testing::WithParamInterface<FaultRow> {
protected:
    Server TheServer() const override { return GetParam().server; }
};

// After every fault: exit 5 with the cause, the archive here intact and verified, nothing
// pruned here or there, nothing reported as copied, no secret in what the run says; the
// next run with the fault gone copies the missed archive too.
TEST_P(OffsiteFaultTest, AFailedCopyKeepsEverythingWarnsWithExitFiveAndIsCaughtUpNextRun)
{
    const FaultRow& row = GetParam();
    // Two earlier archives here; keep=1 would delete them after a good run.
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip"};
    for (const QString& name : earlier)
        WriteFile(BackupFolder() + name, "an earlier archive " + name.toUtf8());
    QString remote = TheRemote();
    QByteArray config = TheServer() == Server::S3 ? S3Config() : ServerConfig();
    std::optional<SpareGateway> gateway;
    std::unique_ptr<TcpRelay> relay;
    QStringList env;
    QString minRate;
    switch (row.fault) {
    case Fault::ServerDown: {
        TcpRelay gone(ServerPort()); // a port that was just free and is closed again
        const int port = gone.Port();
        gone.Cut();
        config = ConfigAt(port);
        break;
    }
    case Fault::WrongKey: {
        const QString key = Path("other_key");
        ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key}), 0);
        config.replace((kServerDir + "/user_key").toUtf8(), key.toUtf8());
        break;
    }
    case Fault::WrongKeys:
        config.replace("secret_access_key = ", "secret_access_key = x");
        break;
    case Fault::FolderMissing:
        remote = "box:" + Path("no-such-folder");
        break;
    case Fault::BucketMissing:
        remote = "s3:no-such-bucket-" + QFileInfo(Path()).fileName().toLower().remove('_');
        break;
    case Fault::TimeLimit:
    case Fault::Stalled:
        // The server accepts and then says nothing. Without DUMPERO_REMOTE_TIMEOUT each start
        // of rclone has a limit of its own, far below the step's six hours and rclone's
        // retries of an idle link.
        relay = std::make_unique<TcpRelay>(ServerPort());
        ASSERT_GT(relay->Port(), 0);
        relay->Pause();
        config = ConfigAt(relay->Port());
        if (row.fault == Fault::TimeLimit)
            env << "DUMPERO_REMOTE_TIMEOUT=3";
        break;
    case Fault::GatewayKilled:
        // An archive of a few MB over a link of 512 KiB/s: seconds of upload to cut into.
        LoadGeneratedRows(8, 11);
        gateway.emplace(GatewayPort() + 45); // past the ports of the cluster
        ASSERT_TRUE(gateway->Start());
        relay = std::make_unique<TcpRelay>(gateway->Port(), 512 * 1024);
        ASSERT_GT(relay->Port(), 0);
        config = S3ConfigAt(relay->Port());
        break;
    case Fault::QuotaExceeded: {
        const QString bucket = OwnBucket();
        remote = "s3:" + bucket + "/shop";
        ASSERT_TRUE(RadosgwAdmin({"quota", "set", "--quota-scope=bucket", "--bucket=" + bucket, "--max-size=1K"}));
        ASSERT_TRUE(RadosgwAdmin({"quota", "enable", "--quota-scope=bucket", "--bucket=" + bucket}));
        break;
    }
    case Fault::LinkStalled:
        // The link goes silent once part of the archive is sent: the upload's own limit
        // (60 s and its size at remote_min_rate) ends it, not the step's six hours.
        LoadGeneratedRows(8, 11);
        relay = std::make_unique<TcpRelay>(GatewayPort(), 512 * 1024);
        ASSERT_GT(relay->Port(), 0);
        config = S3ConfigAt(relay->Port());
        minRate = "1024"; // some seconds for the archive beside the 60
        break;
    }
    WriteConfig(config);
    QMap<QString, QString> settings = OffsiteSettings(remote, "1");
    if (!minRate.isEmpty())
        settings["remote_min_rate"] = minRate;
    SetConf(settings);

    const QByteArray marker = (AppFolder() + "/rclone.conf").toUtf8();
    ProcessResult run;
    if (row.fault == Fault::GatewayKilled || row.fault == Fault::LinkStalled) {
        // The gateway dies (or the link goes silent) once rclone has sent part of the archive.
        QProcess p;
        StartDirect(p);
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return BytesWrittenByProcessesWith(marker) > 256 * 1024; }, 120000))
            << p.readAllStandardError().toStdString();
        if (row.fault == Fault::GatewayKilled)
            ASSERT_TRUE(gateway->Kill());
        else
            relay->Pause();
        EXPECT_TRUE(ProcessRunningWith(marker)) << "the copy was still under way";
        ASSERT_TRUE(p.waitForFinished(180000)) << "the stalled copy was not ended";
        run = {p.exitCode(), Undated(p.readAllStandardError()), Undated(p.readAllStandardOutput())};
    } else {
        run = RunDirect(env);
    }
    EXPECT_EQ(run.exitCode, 5) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("varování: Archiv je zapsán a zkontrolován zde, ale " + kCopyFailed)) << run.stdErr.toStdString();
    const auto namesTheCause = [&row](const QByteArray& text) {
        return text.contains(row.cause) || (row.sameCause && text.contains(row.sameCause));
    };
    EXPECT_TRUE(namesTheCause(run.stdErr)) << run.stdErr.toStdString();
    const QByteArray warning = CopyWarningLine(run.stdErr);
    EXPECT_TRUE(namesTheCause(warning) && warning.endsWith("Staré zálohy se nemažou.")) << run.stdErr.toStdString();
    EXPECT_FALSE(run.stdErr.contains(ConfigSecret()));
    EXPECT_FALSE(run.stdOut.contains("Zkopírováno")) << run.stdOut.toStdString();
    EXPECT_TRUE(run.stdOut.trimmed().endsWith("; kopie mimo počítač se nezdařila")) << run.stdOut.toStdString(); // the summary line
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 3) << local.join(' ').toStdString(); // nothing pruned here
    const QString newest = local.last();
    const QByteArray newestBytes = ReadAll(BackupFolder() + newest);
    EXPECT_TRUE(Extracted(BackupFolder() + newest).contains("-- Dump completed"));
    const QString looked = row.fault == Fault::FolderMissing || row.fault == Fault::BucketMissing ? TheRemote() : remote;
    EXPECT_TRUE(FilesAt(looked).isEmpty()) << FilesAt(looked).join(' ').toStdString();
    ASSERT_FALSE(History().isEmpty());
    EXPECT_EQ(History().last().offsite, "failed");
    EXPECT_EQ(History().last().exitCode, 5);
    EXPECT_TRUE(NoProcessWith(marker));

    // The fault gone (the server up again, the quota lifted, the keys and the folder
    // right), and keep=1 here, remote_keep=2 there: the missed archive goes over with the
    // new one, the earlier ones older than both are not sent only to be deleted.
    relay.reset();
    config = TheServer() == Server::S3 ? S3Config() : ServerConfig();
    if (row.fault == Fault::GatewayKilled) {
        ASSERT_TRUE(gateway->Forgotten());
        ASSERT_TRUE(gateway->Start());
        config = S3ConfigAt(gateway->Port());
    } else if (row.fault == Fault::QuotaExceeded) {
        ASSERT_TRUE(RadosgwAdmin({"quota", "disable", "--quota-scope=bucket", "--bucket=" + remote.section(':', 1).section('/', 0, 0)}));
    } else {
        remote = TheRemote();
    }
    WriteConfig(config);
    SetConf(OffsiteSettings(remote, "1", "2"));
    QTest::qWait(1100); // a new time stamp
    const ProcessResult next = RunDirect();
    ASSERT_EQ(next.exitCode, 0) << next.stdErr.toStdString();
    const QStringList after = LocalArchives();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(FilesAt(remote), (QStringList{newest, after[0]}));
    EXPECT_EQ(BytesAt(remote, newest), newestBytes);
    EXPECT_EQ(BytesAt(remote, after[0]), ReadAll(BackupFolder() + after[0]));
}

const auto kFaultName = [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Sftp, OffsiteFaultTest,
                         ::testing::Values(FaultRow{"ServerDown", Server::Sftp, Fault::ServerDown, "connection refused"},
                                           FaultRow{"WrongKey", Server::Sftp, Fault::WrongKey, "unable to authenticate"},
                                           FaultRow{"FolderMissing", Server::Sftp, Fault::FolderMissing, "directory not found"},
                                           FaultRow{"TimeLimit", Server::Sftp, Fault::TimeLimit, "v časovém limitu (3 s)"},
                                           FaultRow{"Stalled", Server::Sftp, Fault::Stalled, "úložiště neodpovědělo v časovém limitu (60 s)"}),
                         kFaultName);
INSTANTIATE_TEST_SUITE_P(S3, OffsiteFaultTest,
                         ::testing::Values(FaultRow{"WrongKeys", Server::S3, Fault::WrongKeys, "SignatureDoesNotMatch"},
                                           FaultRow{"BucketMissing", Server::S3, Fault::BucketMissing, "directory not found"},
                                           FaultRow{"GatewayDown", Server::S3, Fault::ServerDown, "connection refused"},
                                           FaultRow{"GatewayKilled", Server::S3, Fault::GatewayKilled, "connection reset", "broken pipe"},
                                           FaultRow{"QuotaExceeded", Server::S3, Fault::QuotaExceeded, "QuotaExceeded"},
                                           FaultRow{"LinkStalled", Server::S3, Fault::LinkStalled, "přenos nebyl dokončen v časovém limitu"}),
                         kFaultName);

void OffsiteTest::ExpectRefused(const RefusalRow& row)
{
    const QByteArray other = "an archive of another installation";
    const auto flipMiddleByte = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), 1000);
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a); // inside the dump's data: same size, another CRC
        ASSERT_TRUE(f.seek(0));
        f.write(bytes);
    };
    QStringList expectedThere;          // the files there after the last run (the new archive added)
    QMap<QString, QByteArray> standing; // files there that must keep their bytes
    QString offsiteResult = "copied";
    QStringList stalledOnes;                    // StorageStalls: the older archives whose uploads hang,
    QByteArray stalledBytes;                    // their bytes,
    const QString asked = Path("rclone-asked"); // and what rclone was asked to send or delete

    if (row.refusal == Refusal::DamagedLocalCopy) {
        SetConf(OffsiteSettings(TheRemote()));
        ASSERT_EQ(RunDirect().exitCode, 0);
        const QString first = LocalArchives().value(0);
        standing[first] = TheRemoteBytes(first);
        ASSERT_EQ(standing[first], ReadAll(BackupFolder() + first));
        ASSERT_TRUE(QFile::resize(BackupFolder() + first, standing[first].size() / 2));
        expectedThere << first;
    } else if (row.refusal == Refusal::UncheckedArchives) {
        QMap<QString, QString> settings = OffsiteSettings(TheRemote());
        settings["verify"] = "0";
        SetConf(settings);
        RunDirect();
        QTest::qWait(1100);
        RunDirect();
        const QStringList unchecked = LocalArchives();
        ASSERT_EQ(unchecked.size(), 2);
        ASSERT_TRUE(TheRemoteFiles().isEmpty());
        flipMiddleByte(BackupFolder() + unchecked[0]);
        settings["verify"] = "1";
        SetConf(settings);
        expectedThere << unchecked[1]; // intact: it passes its check now and goes
        standing[unchecked[1]] = ReadAll(BackupFolder() + unchecked[1]);
    } else if (row.refusal == Refusal::ForeignArchives) {
        SetConf(OffsiteSettings(TheRemote(), "0", "1"));
        ASSERT_EQ(RunDirect().exitCode, 0);
        for (const QString name : {"shop_250101030000.zip", "shop_250102030000.zip"}) {
            PutOnTheRemote(name, other + " " + name.toUtf8());
            standing[name] = other + " " + name.toUtf8();
            expectedThere << name;
        }
    } else if (row.refusal == Refusal::ReplacedUnderItsName) {
        // rclone as it is, but once the first upload is through, another installation
        // writes its own archive under the same name.
        WriteFakeDump("rclone-other", QStringLiteral("#!/bin/sh\n"
                                                     "rclone \"$@\" || exit $?\n"
                                                     "case \" $* \" in *\" copyto \"*) ;; *) exit 0 ;; esac\n"
                                                     "[ -e '%1' ] && exit 0\n"
                                                     ": > '%1'\n"
                                                     "for last do :; done\n"
                                                     "printf '%s' '%2' | rclone --config '%3' rcat \"$last\"\n")
                                          .arg(Path("replaced"), QString::fromUtf8(other), AppFolder() + "/rclone.conf")
                                          .toUtf8());
        QMap<QString, QString> settings = OffsiteSettings(TheRemote(), "1");
        settings["rclone"] = "rclone-other";
        SetConf(settings);
        WriteFile(BackupFolder() + "shop_250101030000.zip", "an earlier archive");
        offsiteResult = "failed";
    } else if (row.refusal == Refusal::OldArchiveNotSent) {
        SetConf(OffsiteSettings(TheRemote(), "0", "2"));
        ASSERT_EQ(RunDirect().exitCode, 0);
        const QString first = LocalArchives().value(0);
        const QByteArray bytes = ReadAll(BackupFolder() + first);
        // An earlier archive here and there (it goes there), and a good one, newer than the
        // first, that cannot go: refused by the server, or else damaged here.
        const QString earliest = "shop_250101030000.zip";
        WriteFile(BackupFolder() + earliest, bytes);
        PutOnTheRemote(earliest, bytes);
        const QDateTime stamp = QDateTime::fromString(first.mid(5, 12), "yyMMddHHmmss");
        ASSERT_TRUE(stamp.isValid()) << first.toStdString();
        const QString old = "shop_" + stamp.addSecs(1).toString("yyMMddHHmmss") + ".zip";
        WriteFile(BackupFolder() + old, bytes);
        if (!RefuseUploadsOf(old)) {
            ASSERT_TRUE(QFile::resize(BackupFolder() + old, bytes.size() / 2));
        }
        QTest::qWait(1100);
        SetConf(OffsiteSettings(TheRemote(), "1", "2"));
        standing[first] = bytes;
        expectedThere << first;
    } else if (row.refusal == Refusal::StorageStalls) {
        // Three archives copied by earlier runs, then two good older ones, newer than those,
        // that never went: with remote_keep=3 the catch-up sends both, and once they are
        // there the oldest copy goes.
        SetConf(OffsiteSettings(TheRemote()));
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                QTest::qWait(1100);
            ASSERT_EQ(RunDirect().exitCode, 0);
        }
        const QStringList copied = LocalArchives();
        ASSERT_EQ(copied.size(), 3);
        for (const QString& name : copied) {
            standing[name] = ReadAll(BackupFolder() + name);
            expectedThere << name;
        }
        stalledBytes = standing[copied.last()];
        const QDateTime stamp = QDateTime::fromString(copied.last().mid(5, 12), "yyMMddHHmmss");
        ASSERT_TRUE(stamp.isValid()) << copied.last().toStdString();
        for (int i = 1; i <= 2; ++i) {
            stalledOnes << "shop_" + stamp.addSecs(i).toString("yyMMddHHmmss") + ".zip";
            WriteFile(BackupFolder() + stalledOnes.last(), stalledBytes);
        }
        // rclone as it is, but while `hang` is there an upload of those two never ends, as
        // on a storage that stops answering once the new archive's copy was checked.
        WriteFakeDump("rclone-stalls", QStringLiteral("for last do :; done\n"
                                                      "case \" $* \" in\n"
                                                      "*\" copyto \"*) verb=copyto ;;\n"
                                                      "*\" deletefile \"*) verb=deletefile ;;\n"
                                                      "*) exec rclone \"$@\" ;;\n"
                                                      "esac\n"
                                                      "printf '%s %s\\n' \"$verb\" \"${last##*/}\" >> '%1'\n"
                                                      "if [ $verb = copyto ] && [ -e '%2' ]; then\n"
                                                      "  case \"${last##*/}\" in '%3'|'%4') exec sleep 600 ;; esac\n"
                                                      "fi\n"
                                                      "exec rclone \"$@\"\n")
                                          .arg(asked, Path("hang"), stalledOnes[0], stalledOnes[1])
                                          .toUtf8());
        WriteFile(Path("hang"), "");
        QMap<QString, QString> settings = OffsiteSettings(TheRemote(), "3", "3");
        settings["rclone"] = "rclone-stalls";
        SetConf(settings);
        QTest::qWait(2100); // the new archive's time stamp past those two
    }
    QTest::qWait(1100); // a new time stamp
    const ProcessResult run = RunDirect();

    EXPECT_EQ(run.exitCode, 5) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("varování: ")) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(row.warning)) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_FALSE(local.isEmpty());
    const QString newest = local.last();
    ASSERT_FALSE(History().isEmpty());
    EXPECT_EQ(History().last().offsite, offsiteResult);
    expectedThere << newest; // the new archive, or what the other installation put under its name
    if (offsiteResult == "copied") {
        EXPECT_TRUE(TheRemoteBytes(newest) == ReadAll(BackupFolder() + newest)) << newest.toStdString();
    }
    expectedThere.sort();
    EXPECT_EQ(TheRemoteFiles(), expectedThere);
    for (auto it = standing.cbegin(); it != standing.cend(); ++it)
        EXPECT_TRUE(TheRemoteBytes(it.key()) == it.value()) << it.key().toStdString() << " there changed";
    const auto named = [&](const QString& name) { return run.stdErr.contains(name.toUtf8()); };

    switch (row.refusal) {
    case Refusal::DamagedLocalCopy: {
        const QString first = local.value(0);
        EXPECT_TRUE(named(BackupFolder() + first) && named(TheRemote() + "/" + first)) << run.stdErr.toStdString(); // both
        EXPECT_EQ(local.size(), 2); // the damaged one too: kept for a look
        break;
    }
    case Refusal::UncheckedArchives:
        EXPECT_TRUE(named(BackupFolder() + local.value(0))) << run.stdErr.toStdString();
        break;
    case Refusal::ForeignArchives:
        EXPECT_TRUE(named("shop_250101030000.zip, shop_250102030000.zip")) << run.stdErr.toStdString();
        EXPECT_FALSE(run.stdOut.contains("Smazáno na " + TheRemote().toUtf8() + "/shop_2501")) << run.stdOut.toStdString();
        break;
    case Refusal::ReplacedUnderItsName:
        EXPECT_TRUE(run.stdErr.contains("varování: Archiv je zapsán a zkontrolován zde, ale " + kCopyFailed)) << run.stdErr.toStdString();
        EXPECT_TRUE(TheRemoteBytes(newest) == other);
        EXPECT_EQ(local.size(), 2); // nothing pruned after a failed copy
        break;
    case Refusal::OldArchiveNotSent:
        EXPECT_EQ(local, QStringList{newest}); // keep=1 ran
        EXPECT_TRUE(named("Starší archiv " + BackupFolder() + "shop_")) << run.stdErr.toStdString();
        EXPECT_TRUE(run.stdOut.contains("Smazáno na " + TheRemote().toUtf8() + "/shop_250101030000.zip")) << run.stdOut.toStdString();
        break;
    case Refusal::StorageStalls: {
        // rclone was asked for the new archive and the first older one, then for nothing:
        // neither the second upload nor remote_keep's deletion waited out a limit of its own.
        EXPECT_EQ(QString::fromUtf8(ReadAll(asked)).split('\n', Qt::SkipEmptyParts),
                  (QStringList{"copyto " + newest, "copyto " + stalledOnes[0]}));
        EXPECT_TRUE(run.stdOut.contains(("Zkopírováno na " + TheRemote() + "/" + newest).toUtf8())) << run.stdOut.toStdString();
        EXPECT_EQ(run.stdErr.count("bylo ukončeno ("), 1) << run.stdErr.toStdString(); // one warning for all
        EXPECT_TRUE(named("úložiště přestalo odpovídat")) << run.stdErr.toStdString();
        EXPECT_TRUE(named("neodeslané starší archivy (2): " + stalledOnes.join(", ") +
                          "; mazání starých záloh na úložišti podle remote_keep vynecháno"))
            << run.stdErr.toStdString();
        EXPECT_FALSE(named("nebyl zkopírován") || named("nelze smazat")) << run.stdErr.toStdString();
        EXPECT_EQ(local, (QStringList{stalledOnes[0], stalledOnes[1], newest})); // keep=3 ran here
        EXPECT_EQ(History().last().exitCode, 5);

        // The storage answers again (and remote_keep=4): the next run sends both, then
        // deletes what is beyond the newest four there.
        ASSERT_TRUE(QFile::remove(Path("hang")));
        ASSERT_TRUE(QFile::remove(asked));
        QMap<QString, QString> settings = OffsiteSettings(TheRemote(), "3", "4");
        settings["rclone"] = "rclone-stalls";
        SetConf(settings);
        QTest::qWait(1100);
        const ProcessResult next = RunDirect();
        ASSERT_EQ(next.exitCode, 0) << next.stdErr.toStdString();
        const QStringList after = LocalArchives();
        ASSERT_FALSE(after.isEmpty());
        EXPECT_EQ(TheRemoteFiles(), (QStringList{stalledOnes[0], stalledOnes[1], newest, after.last()}));
        for (const QString& name : stalledOnes)
            EXPECT_TRUE(TheRemoteBytes(name) == stalledBytes) << name.toStdString();
        const QStringList askedNext = QString::fromUtf8(ReadAll(asked)).split('\n', Qt::SkipEmptyParts);
        for (auto it = standing.cbegin(); it != standing.cend(); ++it)
            EXPECT_TRUE(askedNext.contains("deletefile " + it.key())) << askedNext.join('\n').toStdString();
        break;
    }
    }
}

class OffsiteRefusalTest : public OffsiteTest, public ::testing::WithParamInterface<RefusalRow> {
protected:
    Server TheServer() const override { return GetParam().server; }
};

// Only what this installation sent is replaced or deleted there, only a checked archive is
// sent, and what cannot go is a warning that holds up nothing else. On S3 the older
// archive that cannot go is a damaged one (the gateway takes any name).
TEST_P(OffsiteRefusalTest, NothingThereIsReplacedOrDeletedThatThisInstallationDidNotSend)
{
    ExpectRefused(GetParam());
}

const auto kRefusalName = [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(
    Sftp, OffsiteRefusalTest,
    ::testing::Values(RefusalRow{"DamagedLocalCopy", Server::Sftp, Refusal::DamagedLocalCopy, "ponechány jsou oba, nic se nepřepisuje"},
                      RefusalRow{"UncheckedArchives", Server::Sftp, Refusal::UncheckedArchives, "neprošel kontrolou"},
                      RefusalRow{"ForeignArchives", Server::Sftp, Refusal::ForeignArchives, "dvě instalace nesmějí sdílet vzdálenou složku"},
                      RefusalRow{"ReplacedUnderItsName", Server::Sftp, Refusal::ReplacedUnderItsName, "není to, co tento běh odeslal, proto zůstává"},
                      RefusalRow{"OldArchiveNotSent", Server::Sftp, Refusal::OldArchiveNotSent, "nebyl zkopírován na"},
                      RefusalRow{"StorageStalls", Server::Sftp, Refusal::StorageStalls, "bylo ukončeno (kopie staršího archivu"}),
    kRefusalName);
INSTANTIATE_TEST_SUITE_P(
    S3, OffsiteRefusalTest,
    ::testing::Values(RefusalRow{"DamagedLocalCopy", Server::S3, Refusal::DamagedLocalCopy, "ponechány jsou oba, nic se nepřepisuje"},
                      RefusalRow{"ForeignArchives", Server::S3, Refusal::ForeignArchives, "dvě instalace nesmějí sdílet vzdálenou složku"},
                      RefusalRow{"ReplacedUnderItsName", Server::S3, Refusal::ReplacedUnderItsName, "není to, co tento běh odeslal, proto zůstává"},
                      RefusalRow{"OldArchiveNotSent", Server::S3, Refusal::OldArchiveNotSent, "neprošel kontrolou"}),
    kRefusalName);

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

// A click whose copy fails: an error box says the copy failed, and no "Dokončeno..."
// follows (the archive here is written and checked all the same).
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
    WireRunReports(module, false); // as the program wires an interactive run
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
    QList<TMsgDlgType> types;
    DialogCloseHook = [&](const QString& msg, int, const QString&) { dialogs << msg; };
    window.show();
    for (int i = 0; i < 2; ++i)
        DialogSeam::PushResponder([&](TMessageForm& dialog) {
            types << dialog.DlgType();
            dialog.Buttons().at(0)->click();
        });
    QTest::mouseClick(window.btStart, Qt::LeftButton);
    DialogCloseHook = nullptr;
    DialogSeam::ClearResponders();
    fMain = nullptr;
    fStatus = nullptr;
    data = nullptr;

    ASSERT_EQ(dialogs.size(), 1) << dialogs.join("\n---\n").toStdString();
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0], mtError);
    EXPECT_TRUE(dialogs[0].contains(QString::fromUtf8(kCopyFailed))) << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[0].contains("connection refused")) << dialogs[0].toStdString();
    EXPECT_FALSE(dialogs[0].startsWith("Dokončeno"));
    EXPECT_EQ(LocalArchives().size(), 1);
    EXPECT_EQ(module.LastRun().offsite, "failed");
}

// As here, old archives go there only after the new one passed its check: with verify=0
// remote_keep deletes nothing, and every run says so.
TEST_F(OffsiteTest, NothingLeavesTheMachineWithoutTheCheck)
{
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip"};
    for (const QString& name : earlier)
        WriteFile(RemoteFolder() + name, "on the server " + name.toUtf8());
    QMap<QString, QString> settings = OffsiteSettings(Remote(), "0", "1");
    settings["verify"] = "0";
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains("nic nekopíruje (a remote_keep nic nemaže), protože verify=0")) << run.stdErr.toStdString();
    EXPECT_FALSE(run.stdOut.contains("Smazáno") || run.stdOut.contains("Zkopírováno")) << run.stdOut.toStdString();
    EXPECT_EQ(LocalArchives().size(), 1);
    EXPECT_EQ(RemoteFiles(), earlier);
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

// Values the run cannot use are refused by dumpero-setconf already, and nothing is
// stored: a remote that rclone would not read as "name:path"; one that is the backup
// folder, inside it or holding it (links resolved, remotes of rclone.conf that are local
// folders or aliases of one), where each run would copy onto itself and remote_keep
// delete what keep keeps; one with connection-string parameters, whose keys would stand
// on rclone's command line (and are never printed); one whose path S3 would not read as
// folders; a minimum rate that is no number of KiB/s.
TEST_F(OffsiteTest, BadRemoteSettingsAreRefused)
{
    SetConf(GoodSettings());
    ASSERT_TRUE(QDir().mkpath(BackupFolder() + "inside"));
    ASSERT_TRUE(QFile::link(Path("backup"), Path("backups-link")));
    // A union writes into any of its upstreams, a combine into the one its first folder names.
    WriteConfig(ServerConfig() + "\n[here]\ntype = local\n\n[mirror]\ntype = alias\nremote = " + Path().toUtf8() +
                "\n\n[both]\ntype = union\nupstreams = \"" + Path("else where").toUtf8() + "\" mirror:backup:ro\n\n[parts]\n"
                "type = combine\nupstreams = off=box:" + Path("remote").toUtf8() + " \"on=" + Path().toUtf8() + "\"\n");
    struct Row {
        const char* name;
        QString value;
        const char* message;
        QByteArray secret = {}; // never in what dumpero-setconf says
    };
    const char* const onItself = "je místní složka";
    const char* const parameters = "obsahuje parametry připojení";
    const char* const segments = "má v cestě „//“, „.“ nebo „..“";
    const Row rows[] = {
        {"remote", "-shop", "úložiště:složka"},
        {"remote", "/srv/backups", "úložiště:složka"},
        {"remote", "./srv:backups", "úložiště:složka"}, // a local path to rclone
        {"remote_keep", "two", "remote_keep"},
        {"remote_keep", "-1", "remote_keep"},
        {"remote", ":local:" + BackupFolder(), onItself},
        {"remote", ":local:" + Path("backup"), onItself},
        {"remote", ":local:" + BackupFolder() + "inside", onItself},
        {"remote", ":local:" + BackupFolder() + "not-yet-there/x", onItself},
        {"remote", ":local:" + Path(), onItself}, // holds the backup folder
        {"remote", ":local:" + Path("backups-link"), onItself},
        {"remote", "here:" + BackupFolder(), onItself},
        {"remote", "mirror:backup", onItself},
        {"remote", "both:", onItself},
        {"remote", "parts:on/backup", onItself},
        {"remote", ":s3,provider=Ceph,access_key_id=AKIDTABLEROW,secret_access_key=s3cr3tTableRow:dumpero/x", parameters,
         "s3cr3tTableRow"},
        {"remote", ":s3,secret_access_key='s3cr3t,Quoted:Row':dumpero/x", parameters, "s3cr3t"},
        {"remote", "box,key_file_pass=pa55TableRow:" + Path("remote"), parameters, "pa55TableRow"},
        {"remote", "s3:dumpero/shop/../x", segments},
        {"remote", "s3:dumpero//shop", segments},
        {"remote", "s3:dumpero/./shop", segments},
        {"remote_min_rate", "0", "remote_min_rate"},
        {"remote_min_rate", "fast", "remote_min_rate"},
    };
    const QByteArray stored = SetDatBytes();
    for (const Row& row : rows) {
        const ProcessResult run = RunProgram("dumpero-setconf", {}, QByteArray(row.name) + "=" + row.value.toUtf8() + "\n");
        EXPECT_NE(run.exitCode, 0) << row.name << "=" << row.value.toStdString();
        EXPECT_TRUE(run.stdErr.contains(row.message)) << row.value.toStdString() << ": " << run.stdErr.toStdString();
        if (!row.secret.isEmpty()) {
            EXPECT_FALSE(run.stdErr.contains(row.secret)) << run.stdErr.toStdString();
        }
        EXPECT_EQ(SetDatBytes(), stored) << row.value.toStdString();
    }
    // Beside them, what stays allowed: another local folder, an absolute SFTP path, a trailing "/".
    for (const QString& good : {":local:" + Path("elsewhere"), "box:" + Path("remote") + "/", QString("mirror:remote"),
                               QString("parts:off/shop")}) {
        const ProcessResult run = RunProgram("dumpero-setconf", {}, "remote=" + good.toUtf8() + "\n");
        EXPECT_EQ(run.exitCode, 0) << good.toStdString() << ": " << run.stdErr.toStdString();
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
    EXPECT_FALSE(args.contains("--stats")) << "no progress is asked for without a terminal: " << args.toStdString();
    for (const QByteArray& secret : {kPassword.toUtf8(), QByteArray("q3x7k"), ReadAll(kServerDir + "/user_key").mid(40, 20)})
        EXPECT_FALSE(args.contains(secret)) << secret.toStdString();
    EXPECT_EQ(RemoteFiles(), LocalArchives());
}

// The old machine is gone with its instance and the key that reached the server; on the
// new one the recovery file alone brings settings, rclone.conf and key back, and the
// copy on the server restores through the key where the import put it.
TEST_F(OffsiteTest, ARecoveryFileAloneRestoresFromTheServerOnANewMachine)
{
    ASSERT_TRUE(QDir().mkpath(Path("old-keys")));
    WriteFile(Path("old-keys/box_key"), ReadAll(kServerDir + "/user_key"));
    WriteFile(Path("old-keys/box_known_hosts"), ReadAll(kServerDir + "/known_hosts"));
    QByteArray config = ServerConfig();
    config.replace((kServerDir + "/user_key").toUtf8(), Path("old-keys/box_key").toUtf8());
    config.replace((kServerDir + "/known_hosts").toUtf8(), Path("old-keys/box_known_hosts").toUtf8());
    ASSERT_TRUE(config.contains(Path("old-keys/box_key").toUtf8()));
    WriteConfig(config);
    QMap<QString, QString> settings = OffsiteSettings(Remote());
    settings["ArchivePasswordPrefix"] = "PredponaJenProTentoStroj";
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList archives = LocalArchives();
    ASSERT_EQ(archives.size(), 1);
    ASSERT_EQ(RemoteFiles(), archives);
    const QByteArray dump = Extracted(BackupFolder() + archives[0]);

    const ProcessResult exported = RunProgram("dumpero-setconf", {"--export-recovery", Path("shop.recovery"), "--passphrase-file", "-"},
                                              "dlouhe heslo obnovy\n");
    ASSERT_EQ(exported.exitCode, 0) << exported.stdErr.toStdString();
    ASSERT_TRUE(QDir(AppFolder()).removeRecursively());
    ASSERT_TRUE(QDir(Path("old-keys")).removeRecursively());
    ASSERT_TRUE(QDir(BackupFolder()).removeRecursively());

    UseAppFolder("new-machine");
    const QString home = Path("shop") + "/";
    const ProcessResult imported = RunProgram("dumpero-setconf", {"--home", home, "--import-recovery", Path("shop.recovery"),
                                                                  "--passphrase-file", "-"},
                                              "dlouhe heslo obnovy\n");
    ASSERT_EQ(imported.exitCode, 0) << imported.stdErr.toStdString();
    EXPECT_TRUE(ReadAll(home + "rclone.conf").contains(("key_file = " + home + "box_key").toUtf8())) << ReadAll(home + "rclone.conf").toStdString();
    const ProcessResult restored = RunProgram("dumpero-extract", {"--home", home, "--remote", archives[0]});
    ASSERT_EQ(restored.exitCode, 0) << restored.stdErr.toStdString();
    EXPECT_EQ(restored.stdOut, dump);
}

// dumpero-extract --remote with TMPDIR in the test's folder; the folder's entries after it.
struct RemoteExtract {
    ProcessResult run;
    QStringList leftInTmp;
};

// --remote takes the name of an archive in the folder, whatever its first character, and
// never "." or "..", which would download whole folders (".." beside the private one).
// Nor the name of a folder in it, or one that is not there: the storage is asked what
// the name is before anything is downloaded, so rclone copies nothing for them.
TEST_F(OffsiteTest, ExtractFromTheRemoteTakesAnyArchiveNameButNoFolder)
{
    ASSERT_TRUE(QDir().mkpath(Path("srv/shop")));
    ASSERT_TRUE(QDir().mkpath(Path("srv/other")));
    WriteFile(Path("srv/other/beside.txt"), "not an archive of this series");
    const QString seen = Path("seen.args");
    WriteFakeDump("rclone-spy", QStringLiteral("printf '%s\\n' \"$@\" >> '%1'\nexec rclone \"$@\"\n").arg(seen).toUtf8());
    QMap<QString, QString> settings = OffsiteSettings("box:" + Path("srv/shop"));
    settings["rclone"] = "rclone-spy";
    SetConf(settings);
    const ProcessResult made = RunDirect();
    ASSERT_EQ(made.exitCode, 0) << made.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    const QString dashedName = "-" + local[0]; // its own time stamp, which the extract compares
    ASSERT_TRUE(QFile::copy(Path("srv/shop/") + local[0], Path("srv/shop/") + dashedName));
    ASSERT_TRUE(QDir().mkpath(Path("srv/shop/older.zip")));
    ASSERT_TRUE(QFile::copy(Path("srv/shop/") + local[0], Path("srv/shop/older.zip/") + local[0]));
    ASSERT_TRUE(QDir().mkpath(Path("tmp")));
    const auto extract = [&](const QString& name, const QStringList& env = {}) {
        QFile::remove(seen);
        RemoteExtract result{RunProgram("dumpero-extract", {"--remote", "--", name}, {}, QStringList{"TMPDIR=" + Path("tmp")} + env), {}};
        result.leftInTmp = QDir(Path("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return result;
    };
    struct Refused {
        QString name;
        const char* message;
    };
    for (const Refused& row : {Refused{"..", "není jméno archivu"}, Refused{".", "není jméno archivu"},
                               Refused{"older.zip", "to jméno je tam složka"}, Refused{"shop_250101030000.zip", "na úložišti není"}}) {
        const RemoteExtract refused = extract(row.name);
        EXPECT_EQ(refused.run.exitCode, 1) << row.name.toStdString();
        EXPECT_TRUE(refused.run.stdErr.contains(row.message)) << refused.run.stdErr.toStdString();
        EXPECT_TRUE(refused.run.stdOut.isEmpty());
        EXPECT_TRUE(refused.leftInTmp.isEmpty()) << row.name.toStdString() << ": " << refused.leftInTmp.join(' ').toStdString();
        EXPECT_FALSE(ReadAll(seen).contains("copyto")) << row.name.toStdString() << ": " << ReadAll(seen).toStdString();
    }
    const RemoteExtract dashed = extract(dashedName);
    EXPECT_EQ(dashed.run.exitCode, 0) << dashed.run.stdErr.toStdString();
    EXPECT_TRUE(dashed.run.stdOut == Extracted(BackupFolder() + local[0])); // the same dump
    EXPECT_TRUE(dashed.leftInTmp.isEmpty()) << dashed.leftInTmp.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("rclone-listing.json"))) << "nothing lands in the current folder";

    // A prefix that does not open it: the error names the archive as it was asked for,
    // not the download in the private folder, which is gone by then.
    const RemoteExtract wrong = extract(local[0], {"DUMPERO_ARCHIVE_PREFIX=wrong"});
    EXPECT_TRUE(wrong.run.exitCode == 3 || wrong.run.exitCode == 1) << wrong.run.stdErr.toStdString(); // 1: one wrong password in 256
    EXPECT_TRUE(wrong.run.stdErr.contains(("archivu " + local[0] + " ").toUtf8())) << wrong.run.stdErr.toStdString();
    EXPECT_FALSE(wrong.run.stdErr.contains(Path("tmp").toUtf8())) << wrong.run.stdErr.toStdString();
    EXPECT_TRUE(wrong.run.stdOut.isEmpty());
    EXPECT_TRUE(wrong.leftInTmp.isEmpty()) << wrong.leftInTmp.join(' ').toStdString();
}

// A stop while rclone downloads: rclone ends with the extract, and the private folder the
// archive was coming into goes too.
TEST_F(OffsiteTest, AStopDuringADownloadLeavesNoTemporaryFolder)
{
    SetConf(OffsiteSettings(Remote()));
    const ProcessResult made = RunDirect();
    ASSERT_EQ(made.exitCode, 0) << made.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    TcpRelay relay(DUMPERO_TEST_SFTP_PORT);
    ASSERT_GT(relay.Port(), 0);
    relay.Pause(); // the server accepts and then says nothing
    QByteArray config = ServerConfig();
    config.replace("port = " + QByteArray::number(DUMPERO_TEST_SFTP_PORT), "port = " + QByteArray::number(relay.Port()));
    WriteConfig(config);
    ASSERT_TRUE(QDir().mkpath(Path("tmp")));
    const QByteArray marker = (AppFolder() + "/rclone.conf").toUtf8();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DUMPERO_HOME");
    env.insert("TMPDIR", Path("tmp"));
    p.setProcessEnvironment(env);
    p.start(AppFolder() + "/dumpero-extract", {"--remote", local[0]});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessRunningWith(marker); }, 60000)) << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0); // ended by the stop, not a restore
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(NoProcessWith(marker));
    const QStringList left = QDir(Path("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// The S3 gateway's own cases.

// A set.dat written before these checks existed may still hold such a remote: each run
// refuses it before the dump (nothing dumped, copied or pruned, here or there), and
// --show and the run print no key of it.
TEST_F(S3OffsiteTest, ARemoteStoredBeforeItsCheckIsRefusedBeforeTheDump)
{
    const QByteArray config = S3Config();
    const auto value = [&](const QByteArray& key) {
        const qsizetype at = config.indexOf(key + " = ") + key.size() + 3;
        return config.mid(at, config.indexOf('\n', at) - at);
    };
    const QByteArray secretKey = value("secret_access_key");
    ASSERT_GE(secretKey.size(), 30);
    struct Row {
        const char* name;
        QString remote;
        const char* message;
        QByteArray secret;
    };
    const Row rows[] = {
        {"ItsOwnBackupFolder", ":local:" + BackupFolder(), "je místní složka", {}},
        {"KeysInTheRemote",
         QString(":s3,provider=Ceph,endpoint=http://127.0.0.1:%1,access_key_id=%2,secret_access_key=%3:%4/keys")
             .arg(GatewayPort())
             .arg(QString::fromUtf8(value("access_key_id")), QString::fromUtf8(secretKey), S3Remote().mid(3)),
         "obsahuje parametry připojení", secretKey},
        {"DotDotInThePath", S3Remote() + "/shop/..", "má v cestě", {}},
    };
    const QStringList earlier = {"shop_250101030000.zip", "shop_250102030000.zip"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& name : LocalArchives())
            QFile::remove(BackupFolder() + name);
        for (const QString& name : earlier)
            WriteFile(BackupFolder() + name, "an earlier archive " + name.toUtf8());
        StoreUnchecked(OffsiteSettings(row.remote, "1", "1"));

        const ProcessResult shown = RunProgram("dumpero-setconf", {"--show"});
        EXPECT_EQ(shown.exitCode, 0) << shown.stdErr.toStdString();
        EXPECT_TRUE(shown.stdErr.contains(row.message)) << shown.stdErr.toStdString();
        const ProcessResult run = RunDirect();
        EXPECT_EQ(run.exitCode, 1) << run.stdErr.toStdString();
        EXPECT_TRUE(run.stdErr.contains(row.message)) << run.stdErr.toStdString();
        EXPECT_EQ(LocalArchives(), earlier);
        EXPECT_TRUE(S3Files().isEmpty()) << S3Files().join(' ').toStdString();
        if (!row.secret.isEmpty()) {
            EXPECT_TRUE(shown.stdOut.contains("secret_access_key=********")) << shown.stdOut.toStdString();
            for (const QByteArray& out : {shown.stdOut, shown.stdErr, run.rawStdOut, run.rawStdErr, ReadAll(AppFolder() + "/history.jsonl")})
                EXPECT_FALSE(out.contains(row.secret)) << out.toStdString();
        }
    }
}


// On a terminal the progress line goes on through the upload (what rclone reports it
// has sent) and is cleared before the copy is reported; a pipe gets none of it.
TEST_F(S3OffsiteTest, TheProgressLineShowsTheUploadOnATerminalOnly)
{
    LoadGeneratedRows(4, 5); // about 1 MB of archive
    TcpRelay slowLink(GatewayPort(), 256 * 1024); // some seconds of upload
    ASSERT_GT(slowLink.Port(), 0);
    WriteConfig(S3ConfigAt(slowLink.Port()));
    SetConf(OffsiteSettings(S3Remote()));

    const ProcessResult terminal = RunDirectOnATerminal();
    const QByteArray& screen = terminal.stdOut;
    ASSERT_EQ(terminal.exitCode, 0) << screen.toStdString();
    static const QRegularExpression copyLine("\\rkopie " + ArchivePattern("shop") + ": odesláno [1-9][0-9.]* [KM]?i?B z [0-9.]+ [KM]iB \\(\\d+ %\\), ");
    const auto lines = copyLine.globalMatch(QString::fromUtf8(screen));
    int shown = 0;
    qsizetype lastShown = -1;
    for (auto it = lines; it.hasNext();) {
        lastShown = it.next().capturedStart();
        ++shown;
    }
    EXPECT_GE(shown, 2) << screen.toStdString();
    const qsizetype reported = QString::fromUtf8(screen).indexOf("Zkopírováno na " + S3Remote());
    ASSERT_GT(reported, lastShown) << screen.toStdString();
    const QString between = QString::fromUtf8(screen).mid(lastShown, reported - lastShown);
    EXPECT_TRUE(between.contains("\r\x1b[K")) << "the line was cleared: " << screen.toStdString();
    EXPECT_EQ(S3Files(), LocalArchives());

    // Into a pipe: no line, no control character, no statistics of rclone anywhere.
    QTest::qWait(1100);
    const ProcessResult piped = RunDirect();
    ASSERT_EQ(piped.exitCode, 0) << piped.stdErr.toStdString();
    EXPECT_EQ(piped.stdErr, DefaultPrefixWarning());
    for (const QByteArray& out : {piped.stdOut, piped.stdErr}) {
        EXPECT_FALSE(out.contains('\r') || out.contains('\x1b')) << out.toStdString();
        EXPECT_FALSE(out.contains("odesláno") || out.contains("stats")) << out.toStdString();
    }
}

// No secret on any command line while a real run dumps the real database and copies to
// the gateway: not the database password, not the archive's password, not the S3 keys;
// nor in what the run prints.
TEST_F(S3OffsiteTest, NoSecretEverStandsOnACommandLine)
{
    LoadGeneratedRows(24, 3); // the dump runs for a while
    SetConf(OffsiteSettings(S3Remote()));
    const QByteArray config = S3Config();
    const auto value = [&](const QByteArray& key) {
        const qsizetype at = config.indexOf(key + " = ") + key.size() + 3;
        return config.mid(at, config.indexOf('\n', at) - at);
    };
    const QByteArray accessKey = value("access_key_id"), secretKey = value("secret_access_key");
    ASSERT_GE(accessKey.size(), 16);
    ASSERT_GE(secretKey.size(), 30);

    std::atomic<bool> done{false};
    std::mutex seenLock;
    QSet<QByteArray> seen; // every command line of the run's time, dumpero's, the dump client's, rclone's
    std::thread watcher([&] {
        while (!done) {
            ForEachCommandLine([&](const QByteArray& line) {
                std::lock_guard lock(seenLock);
                seen.insert(line);
            });
        }
    });
    const ProcessResult run = RunDirect();
    done = true;
    watcher.join();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QStringList local = LocalArchives();
    ASSERT_EQ(local.size(), 1);
    QByteArray token;
    ASSERT_TRUE(ArchiveReaders::Extract(ArchiveReaders::Reader::Python, BackupFolder() + local[0], "__1p.txt", "", token));
    const QByteArray archivePassword = "q3x7k" + token.left(6);

    const auto ran = [&](const QString& mark, const QByteArray& what) {
        return std::count_if(seen.cbegin(), seen.cend(), [&](const QByteArray& l) { return l.contains(mark.toUtf8()) && l.contains(what); });
    };
    EXPECT_GT(ran(AppFolder(), "direct"), 0);
    EXPECT_GT(ran(m_database, "--skip-lock-tables"), 0) << "the watcher saw the dump client";
    EXPECT_GT(ran(AppFolder(), "copyto"), 0) << "the watcher saw rclone copy";
    for (const QByteArray& secret : {kPassword.toUtf8(), accessKey, secretKey, archivePassword}) {
        for (const QByteArray& line : seen)
            EXPECT_FALSE(line.contains(secret)) << secret.toStdString() << " in " << QByteArray(line).replace('\0', ' ').toStdString();
        EXPECT_FALSE(run.rawStdOut.contains(secret) || run.rawStdErr.contains(secret)) << secret.toStdString();
    }
    EXPECT_EQ(S3Files(), local);
}


} // namespace
