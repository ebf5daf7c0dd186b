// dumpero-setconf --export-recovery and --import-recovery as an administrator uses them:
// a backup made here restores on a new machine that has only the recovery file, and
// every way the file can be wrong fails with exit 1 and writes nothing.
#include "support/BackupFixture.h"

#include "app/AppGlobals.h"
#include "app/Tdata.h"
#include "support/MariaDb.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

const QByteArray kPassphrase = "kůň a 12 slov passphrase";
const QString kPrefix = QStringLiteral("TajnaPredponaArchivu2026");

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

class RecoveryTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        WriteFile(Path("passphrase"), kPassphrase + "\n");
    }

    // Every setting as set.dat of `instance` holds it, read by the programs' own code.
    static QMap<QString, QString> StoredSettings(const QString& instance)
    {
        Tdata data;
        data.SetInstanceDir(instance);
        data.DataModuleCreate();
        QMap<QString, QString> values;
        for (int i = 0; i < data.nast->Count(); ++i)
            values[data.nast->Items(i)->ValueName()] = data.nast->Items(i)->AsString();
        return values;
    }

    // The key files of the "old machine", outside its instance folder, and an rclone.conf
    // that names them.
    QByteArray WriteRcloneConfig(const QString& instance)
    {
        EXPECT_TRUE(QDir().mkpath(Path("old-keys")));
        WriteFile(Path("old-keys/box_key"), "-----BEGIN OPENSSH PRIVATE KEY-----\nklic-jen-pro-test\n-----END OPENSSH PRIVATE KEY-----\n");
        WriteFile(Path("old-keys/box_known_hosts"), "[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA\n");
        const QByteArray config = "# off-site\n[box]\ntype = sftp\nhost = 127.0.0.1\nuser = backup\r\n"
                                  "key_file = " + Path("old-keys/box_key").toUtf8() + "\n"
                                  "known_hosts_file = " + Path("old-keys/box_known_hosts").toUtf8() + "\r\n"
                                  "\n[s3store]\ntype = s3\nsecret_access_key = tajny-klic-s3\n";
        WriteFile(instance + "/rclone.conf", config);
        return config;
    }

    ProcessResult Export(const QStringList& args, const QString& file = QString())
    {
        return RunProgram("dumpero-setconf", args + QStringList{"--export-recovery", file.isEmpty() ? Path("shop.recovery") : file,
                                                                "--passphrase-file", Path("passphrase")});
    }
    ProcessResult Import(const QString& home, const QByteArray& passphrase = kPassphrase, const QStringList& more = {},
                         const QString& file = QString())
    {
        return RunProgram("dumpero-setconf",
                          QStringList{"--home", home, "--import-recovery", file.isEmpty() ? Path("shop.recovery") : file,
                                      "--passphrase-file", "-"} + more,
                          passphrase + "\n");
    }

    // Every file below `folder` with its bytes, to see that nothing was written.
    static QMap<QString, QByteArray> Tree(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path] = QFileInfo(path).isDir() ? QByteArray("folder") : ReadAll(path);
        }
        return files;
    }

    // dumpero-setconf on a pseudo-terminal (python3's pty) that types each of `typed`
    // as a line when the program asks; what the terminal showed, and the exit code.
    ProcessResult OnATerminal(const QStringList& args, const QList<QByteArray>& typed)
    {
        const char* script = "import os, pty, sys\n"
                             "answers = [a.encode() for a in sys.argv[1].split('\\n') if a]\n"
                             "pid, fd = pty.fork()\n"
                             "if pid == 0: os.execv(sys.argv[2], sys.argv[2:])\n"
                             "out, answered = b'', 0\n"
                             "while True:\n"
                             "    try: data = os.read(fd, 65536)\n"
                             "    except OSError: break\n"
                             "    if not data: break\n"
                             "    out += data\n"
                             "    asked = out.count(b'Heslo souboru obnovy: ') + out.count(b'znovu: ')\n"
                             "    while answered < asked and answers:\n"
                             "        os.write(fd, answers.pop(0) + b'\\n')\n"
                             "        answered += 1\n"
                             "sys.stdout.buffer.write(out)\n"
                             "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";
        QByteArray lines;
        for (const QByteArray& line : typed)
            lines += line + "\n";
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DUMPERO_HOME");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Path());
        p.start("python3", QStringList{"-c", script, QString::fromUtf8(lines), AppFolder() + "/dumpero-setconf"} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(), p.readAllStandardOutput()};
    }
};

// The whole way: settings, prefix, password, rclone.conf and its key files go into one
// sealed file; on a new machine that has nothing else, the import puts them back and a
// backup made before the export restores to equal checksums.
TEST_F(RecoveryTest, ABackupRestoresOnANewMachineFromTheRecoveryFileAlone)
{
    QMap<QString, QString> settings = GoodSettings();
    settings["ArchivePasswordPrefix"] = kPrefix;
    settings["encryption"] = "aes256";
    settings["keep"] = "7";
    settings["level"] = "6";
    settings["ignore"] = "newver,nic";
    SetConf(settings);
    const ProcessResult run = RunDirect();
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    ASSERT_EQ(Archives().size(), 1);
    const QString archive = BackupFolder() + Archives()[0];
    SetConf({{"remote", "box:" + Path("remote")}, {"remote_keep", "30"}, {"notify", "/bin/true"}});
    const QByteArray config = WriteRcloneConfig(AppFolder());
    const QMap<QString, QString> before = StoredSettings(AppFolder());

    const ProcessResult exported = Export({});
    ASSERT_EQ(exported.exitCode, 0) << exported.stdErr.toStdString();
    EXPECT_TRUE(exported.stdErr.isEmpty()) << exported.stdErr.toStdString();
    EXPECT_TRUE(exported.stdOut.contains(Path("old-keys/box_key").toUtf8())) << exported.stdOut.toStdString();
    EXPECT_TRUE(exported.stdOut.contains(Path("old-keys/box_known_hosts").toUtf8())) << exported.stdOut.toStdString();
    const QByteArray sealed = ReadAll(Path("shop.recovery"));
    EXPECT_EQ(FileMode(Path("shop.recovery")), 0600u);
    for (const QByteArray& secret : {kPrefix.toUtf8(), kPassword.toUtf8(), QByteArray("tajny-klic-s3"), QByteArray("klic-jen-pro-test"),
                                     QByteArray("[box]"), kPassphrase, m_user.toUtf8()})
        EXPECT_FALSE(sealed.contains(secret)) << "in the clear: " << secret.toStdString();
    EXPECT_FALSE(exported.stdOut.contains(kPrefix.toUtf8()) || exported.stdOut.contains(kPassword.toUtf8()));
    EXPECT_TRUE(QDir(Path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());

    // The old machine is gone: its instance and its keys.
    ASSERT_TRUE(QDir(AppFolder()).removeRecursively());
    ASSERT_TRUE(QDir(Path("old-keys")).removeRecursively());
    UseAppFolder("new-machine");
    ASSERT_TRUE(QDir().mkpath(Path("new-home")));
    const QString home = Path("new-home/shop") + "/"; // made by the import
    const ProcessResult imported = Import(home);
    ASSERT_EQ(imported.exitCode, 0) << imported.stdErr.toStdString();
    EXPECT_FALSE(imported.stdErr.contains("varování")) << imported.stdErr.toStdString();
    EXPECT_FALSE((imported.stdOut + imported.stdErr).contains(kPrefix.toUtf8()));
    EXPECT_FALSE((imported.stdOut + imported.stdErr).contains(kPassword.toUtf8()));
    EXPECT_EQ(FileMode(home), 0700u);

    // Every setting as it was, the prefix and the password with them.
    EXPECT_EQ(StoredSettings(home), before);
    EXPECT_EQ(StoredSettings(home).value("ArchivePasswordPrefix"), kPrefix);
    // rclone.conf as it was, its key files beside set.dat and named there; the output says so.
    QByteArray expected = config;
    expected.replace(Path("old-keys/box_key").toUtf8(), (home + "box_key").toUtf8());
    expected.replace(Path("old-keys/box_known_hosts").toUtf8(), (home + "box_known_hosts").toUtf8());
    EXPECT_EQ(ReadAll(home + "rclone.conf"), expected);
    EXPECT_EQ(ReadAll(home + "box_key"), "-----BEGIN OPENSSH PRIVATE KEY-----\nklic-jen-pro-test\n-----END OPENSSH PRIVATE KEY-----\n");
    EXPECT_EQ(ReadAll(home + "box_known_hosts"), "[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA\n");
    for (const char* name : {"set.dat", "rclone.conf", "box_key", "box_known_hosts"})
        EXPECT_EQ(FileMode(home + name), 0600u) << name;
    EXPECT_TRUE(imported.stdOut.contains(("key_file v [box] v " + home + "rclone.conf je nyní " + home + "box_key").toUtf8()))
        << imported.stdOut.toStdString();
    EXPECT_TRUE(imported.stdOut.contains(("known_hosts_file v [box] v " + home + "rclone.conf je nyní " + home + "box_known_hosts").toUtf8()))
        << imported.stdOut.toStdString();

    // The archive made before the export opens with what the import wrote.
    const ProcessResult extracted = RunProgram("dumpero-extract", {"--home", home, archive});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.stdErr.toStdString();
    QMap<QString, QString> original = Checksums(m_database);
    original.remove("newver");
    EXPECT_EQ(Checksums(Restore(extracted.stdOut)), original);
}

// How an import is refused: one row per cause. Each checks exit 1, the message, that no
// secret is shown, and that the new instance folder is exactly as it was (or absent).
enum class Refusal {
    WrongPassphrase,
    FlippedMagic,
    FlippedCost,
    FlippedSalt,
    FlippedNonce,
    FlippedContents,
    FlippedTag,
    Truncated,
    ExistingSetDat,
    ExistingRcloneConfig,
    ExistingKeyFile,
};

struct RefusalRow {
    const char* name;
    Refusal refusal;
    const char* says; // a part of standard error
};
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

class RecoveryRefusalTest : public RecoveryTest, public testing::WithParamInterface<RefusalRow> {
protected:
    void FlipByte(const QString& path, qsizetype offset)
    {
        QByteArray bytes = ReadAll(path);
        ASSERT_LT(offset, bytes.size());
        bytes[offset < 0 ? bytes.size() + offset : offset] ^= char(0x20);
        WriteFile(path, bytes);
    }
};

TEST_P(RecoveryRefusalTest, ExitOneSaysWhyAndWritesNothing)
{
    QMap<QString, QString> settings = GoodSettings();
    settings["ArchivePasswordPrefix"] = kPrefix;
    SetConf(settings);
    WriteRcloneConfig(AppFolder());
    const ProcessResult exported = Export({});
    ASSERT_EQ(exported.exitCode, 0) << exported.stdErr.toStdString();
    const QString file = Path("shop.recovery");
    const qsizetype size = QFileInfo(file).size();

    const QString home = Path("new-home") + "/";
    QByteArray passphrase = kPassphrase;
    switch (GetParam().refusal) {
    case Refusal::WrongPassphrase: passphrase = "kůň a 12 slov passphrasE"; break;
    case Refusal::FlippedMagic: FlipByte(file, 3); break;
    case Refusal::FlippedCost: FlipByte(file, 10); break;
    case Refusal::FlippedSalt: FlipByte(file, 20); break;
    case Refusal::FlippedNonce: FlipByte(file, 40); break;
    case Refusal::FlippedContents: FlipByte(file, size / 2); break;
    case Refusal::FlippedTag: FlipByte(file, -1); break;
    case Refusal::Truncated: WriteFile(file, ReadAll(file).left(size - 1)); break;
    case Refusal::ExistingSetDat:
        ASSERT_EQ(RunProgram("dumpero-setconf", {"--home", home}, "nazev=jina\nps=jine\n").exitCode, 0);
        break;
    case Refusal::ExistingRcloneConfig:
        ASSERT_TRUE(QDir().mkpath(home));
        WriteFile(home + "rclone.conf", "[jiny]\ntype = local\n");
        break;
    case Refusal::ExistingKeyFile:
        ASSERT_TRUE(QDir().mkpath(home));
        WriteFile(home + "box_known_hosts", "jiny obsah\n");
        break;
    }
    const bool existed = QFileInfo::exists(home);
    const QMap<QString, QByteArray> before = Tree(Path());

    const ProcessResult run = Import(home, passphrase);
    EXPECT_EQ(run.exitCode, 1) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(GetParam().says)) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdOut.isEmpty()) << run.stdOut.toStdString();
    for (const QByteArray& secret : {kPrefix.toUtf8(), kPassword.toUtf8(), kPassphrase, passphrase})
        EXPECT_FALSE(run.stdErr.contains(secret)) << run.stdErr.toStdString();
    EXPECT_EQ(Tree(Path()), before) << "something was written";
    EXPECT_EQ(QFileInfo::exists(home), existed);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RecoveryRefusalTest,
    testing::Values(RefusalRow{"WrongPassphrase", Refusal::WrongPassphrase, "heslo nesouhlasí, nebo je soubor poškozený"},
                    RefusalRow{"FlippedMagic", Refusal::FlippedMagic, "není soubor obnovy"},
                    RefusalRow{"FlippedCost", Refusal::FlippedCost, "hlavička neudává platné odvození klíče"},
                    RefusalRow{"FlippedSalt", Refusal::FlippedSalt, "heslo nesouhlasí, nebo je soubor poškozený"},
                    RefusalRow{"FlippedNonce", Refusal::FlippedNonce, "heslo nesouhlasí, nebo je soubor poškozený"},
                    RefusalRow{"FlippedContents", Refusal::FlippedContents, "heslo nesouhlasí, nebo je soubor poškozený"},
                    RefusalRow{"FlippedTag", Refusal::FlippedTag, "heslo nesouhlasí, nebo je soubor poškozený"},
                    RefusalRow{"Truncated", Refusal::Truncated, "heslo nesouhlasí, nebo je soubor poškozený"},
                    RefusalRow{"ExistingSetDat", Refusal::ExistingSetDat, "set.dat. Soubor obnovy nic nezapsal; nahradit je smí jen --overwrite"},
                    RefusalRow{"ExistingRcloneConfig", Refusal::ExistingRcloneConfig, "rclone.conf. Soubor obnovy nic nezapsal"},
                    RefusalRow{"ExistingKeyFile", Refusal::ExistingKeyFile, "box_known_hosts. Soubor obnovy nic nezapsal"}),
    [](const auto& info) { return std::string(info.param.name); });

// --overwrite is the one way to replace an instance's files with the recovery file's.
TEST_F(RecoveryTest, OverwriteReplacesWhatTheImportWouldOtherwiseRefuse)
{
    QMap<QString, QString> settings = GoodSettings();
    settings["ArchivePasswordPrefix"] = kPrefix;
    SetConf(settings);
    const QByteArray config = WriteRcloneConfig(AppFolder());
    ASSERT_EQ(Export({}).exitCode, 0);
    const QMap<QString, QString> before = StoredSettings(AppFolder());
    const QString home = Path("new-home") + "/";
    ASSERT_EQ(RunProgram("dumpero-setconf", {"--home", home}, "nazev=jina\nps=jine\nrclone_config=rclone.conf\n").exitCode, 0);
    WriteFile(home + "rclone.conf", "[jiny]\ntype = local\n");

    const ProcessResult run = Import(home, kPassphrase, {"--overwrite"});
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    QMap<QString, QString> after = StoredSettings(home);
    EXPECT_EQ(after, before);
    QByteArray expected = config;
    expected.replace(Path("old-keys/").toUtf8(), home.toUtf8());
    EXPECT_EQ(ReadAll(home + "rclone.conf"), expected);
    EXPECT_EQ(FileMode(home + "rclone.conf"), 0600u);
}

// The file is only ever new, and the passphrase comes from a file, standard input or
// the terminal (typed twice, never shown), never from the command line.
TEST_F(RecoveryTest, TheFileIsNeverOverwrittenAndThePassphraseNeverStandsOnTheCommandLine)
{
    SetConf(GoodSettings());
    WriteFile(Path("shop.recovery"), "drive tu byl jiny soubor\n");
    ProcessResult run = Export({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains("již existuje")) << run.stdErr.toStdString();
    EXPECT_EQ(ReadAll(Path("shop.recovery")), "drive tu byl jiny soubor\n");

    // On the command line it is refused, and not repeated.
    run = RunProgram("dumpero-setconf", {"--export-recovery", Path("a.recovery"), "--passphrase", kPassphrase});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.stdErr.contains("„--passphrase“")) << run.stdErr.toStdString();
    EXPECT_FALSE(run.stdErr.contains(kPassphrase)) << run.stdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("a.recovery")));

    // Too short, or typed differently the second time: nothing is written.
    run = RunProgram("dumpero-setconf", {"--export-recovery", Path("a.recovery"), "--passphrase-file", "-"}, "kratke\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains("aspoň 12 znaků")) << run.stdErr.toStdString();
    run = OnATerminal({"--export-recovery", Path("a.recovery")}, {kPassphrase, kPassphrase + "x"});
    EXPECT_EQ(run.exitCode, 1) << run.stdOut.toStdString();
    EXPECT_TRUE(run.stdOut.contains("Zadaná hesla se liší")) << run.stdOut.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("a.recovery")));

    // Typed on the terminal twice, with its echo off: the screen shows the prompts only.
    run = OnATerminal({"--export-recovery", Path("a.recovery")}, {kPassphrase, kPassphrase});
    ASSERT_EQ(run.exitCode, 0) << run.stdOut.toStdString();
    EXPECT_TRUE(run.stdOut.contains("Heslo souboru obnovy: ")) << run.stdOut.toStdString();
    EXPECT_TRUE(run.stdOut.contains("Totéž heslo znovu: ")) << run.stdOut.toStdString();
    EXPECT_FALSE(run.stdOut.contains(kPassphrase)) << run.stdOut.toStdString();
    EXPECT_EQ(FileMode(Path("a.recovery")), 0600u);
    run = OnATerminal({"--home", Path("new-home"), "--import-recovery", Path("a.recovery")}, {kPassphrase});
    EXPECT_EQ(run.exitCode, 0) << run.stdOut.toStdString();
    EXPECT_FALSE(run.stdOut.contains(kPassphrase)) << run.stdOut.toStdString();
    EXPECT_EQ(StoredSettings(Path("new-home") + "/"), StoredSettings(AppFolder() + "/"));
}

} // namespace
