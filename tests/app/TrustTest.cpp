// What the three programs refuse to trust: an instance folder, set.dat, rclone.conf or
// a program to run that another user could have changed, or planted. Each row is one
// way in; none may run the planted program, touch a file outside the instance, or
// change anything when the refusal comes at the start.
#include "support/BackupFixture.h"

#include "support/TestPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// What a row makes before the program runs.
enum class Prep {
    ExtractRemoteInNobodysInstance,  // --home names nobody's instance, whose set.dat names rclone
    SetConfInNobodysInstance,        // dumpero-setconf writes into nobody's instance
    SetDatOfNobody,                  // the program folder is root's, its set.dat nobody's
    DumpClientOfNobody,              // the dump client belongs to nobody
    RcloneOfNobody,                  // the rclone program belongs to nobody
    RcloneConfOfNobody,              // rclone.conf (0600) belongs to nobody; its bearer_token_command is a command
    NotifyOfNobody,                  // the notify command belongs to nobody
    InstanceInNobodysFolder,         // a new instance folder inside nobody's folder
    InstanceSwappedForALink,         // the instance folder in nobody's folder is a link to a folder of root's
    NobodysLinkInASharedFolder,      // the instance is nobody's link in a sticky shared folder, as /tmp
    InstanceEveryoneMayWrite,        // the instance folder is 1777, a set.dat planted in it
    SetDatEveryoneMayWrite,          // set.dat is 0666
    DumpClientEveryoneMayWrite,      // the dump client is 0777
    DumpClientInAFolderEveryoneMayWrite, // the dump client lies in a 0777 folder
    InstanceTheGroupMayWrite,        // the instance folder is 0770
};

struct Row {
    const char* name;
    Prep prep;
    bool needsRoot; // gives files to another user
    int exitCode;
    const char* cause;      // on standard error
    bool startsNothing;     // refused at the start: no file at all changes
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

struct Command {
    QString program;
    QStringList args;
    QByteArray input = {};
};

class TrustTest : public BackupFixture, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        MakeFolder(Path("victim"), 0700);
        MakeFolder(Path("bin"), 0755);
    }

    QString Ran() const { return Path("ran"); }

    void MakeFolder(const QString& path, mode_t mode, uid_t owner = ::geteuid())
    {
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        GiveTo(path, owner);
    }
    static void GiveTo(const QString& path, uid_t owner)
    {
        if (owner != ::geteuid()) {
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, owner), 0) << path.toStdString();
        }
    }
    // A program that leaves Ran() behind, the proof that it ran; as a dump client it
    // also ends its dump.
    QString Planted(const QString& path, mode_t mode = 0755, uid_t owner = ::geteuid())
    {
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch '" + QFile::encodeName(Ran()) + "'\necho '-- Dump completed'\n");
        script.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        GiveTo(path, owner);
        return path;
    }
    // The good settings with `changes`, stored in `home` by dumpero-setconf.
    void StoreSettings(const QString& home, const QMap<QString, QString>& changes)
    {
        QMap<QString, QString> settings = GoodSettings();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            settings[it.key()] = it.value();
        QByteArray input;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            input += (it.key() + "=" + it.value() + "\n").toUtf8();
        const ProcessResult run = RunProgram("dumpero-setconf", {"--home", home}, input);
        ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    }
    void WriteRcloneConf(const QString& path, const QByteArray& text, uid_t owner = ::geteuid())
    {
        QFile conf(path);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(text);
        conf.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        GiveTo(path, owner);
    }
    // Settings whose off-site copy would start the planted program as rclone.
    void StoreRemote(const QString& home, const QString& rclone)
    {
        StoreSettings(home, {{"remote", "store:zalohy/shop"}, {"rclone", rclone}});
        WriteRcloneConf(home + "/rclone.conf", "[store]\ntype = local\n");
    }
    // Every entry below the test's folder (links and folders too) with its size, mode,
    // owner and time.
    QStringList Tree() const
    {
        QStringList entries;
        QDirIterator it(Path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st {};
            ::lstat(QFile::encodeName(path).constData(), &st);
            entries << QStringLiteral("%1 %2 %3 %4 %5").arg(path).arg(st.st_size).arg(st.st_mode, 0, 8).arg(st.st_uid).arg(st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
        }
        entries.sort();
        return entries;
    }

    Command Prepare(Prep prep)
    {
        const QString archive = QStringLiteral("shop_270101030000.zip");
        switch (prep) {
        case Prep::ExtractRemoteInNobodysInstance: {
            const QString home = Path("nobodys-instance");
            StoreRemote(home, Planted(Path("bin/rclone")));
            for (const char* name : {"/set.dat", "/rclone.conf", ""})
                GiveTo(home + name, kNobody);
            return {"dumpero-extract", {"--home", home, "--remote", archive}};
        }
        case Prep::SetConfInNobodysInstance: {
            const QString home = Path("nobodys-instance");
            StoreSettings(home, {});
            GiveTo(home + "/set.dat", kNobody);
            GiveTo(home, kNobody);
            return {"dumpero-setconf", {"--home", home}, "dump=" + QFile::encodeName(Planted(Path("bin/dump"))) + "\n"};
        }
        case Prep::SetDatOfNobody:
            StoreSettings(AppFolder(), {{"dump", Planted(Path("bin/dump"))}});
            GiveTo(AppFolder() + "/set.dat", kNobody);
            return {"dumpero", {"direct"}};
        case Prep::DumpClientOfNobody:
            StoreSettings(AppFolder(), {{"dump", Planted(AppFolder() + "/nobodys-dump", 0755, kNobody)}});
            return {"dumpero", {"direct"}};
        case Prep::RcloneOfNobody:
            StoreRemote(AppFolder(), Planted(Path("bin/rclone"), 0755, kNobody));
            return {"dumpero-extract", {"--remote", archive}};
        case Prep::RcloneConfOfNobody:
            // The real rclone runs this command for a token as soon as it reads the remote.
            StoreSettings(AppFolder(), {{"remote", "web:zalohy/shop"}});
            WriteRcloneConf(AppFolder() + "/rclone.conf",
                            "[web]\ntype = webdav\nurl = http://127.0.0.1:9/\nbearer_token_command = touch " + QFile::encodeName(Ran()) + "\n",
                            kNobody);
            return {"dumpero-extract", {"--remote", archive}};
        case Prep::NotifyOfNobody:
            StoreSettings(AppFolder(), {{"notify", Planted(Path("bin/notify"), 0755, kNobody)}, {"notify_always", "1"}});
            return {"dumpero", {"direct"}};
        case Prep::InstanceInNobodysFolder:
            MakeFolder(Path("nobodys"), 0755, kNobody);
            return {"dumpero-setconf", {"--home", Path("nobodys/instance")}, "nazev=shop\n"};
        case Prep::InstanceSwappedForALink:
            MakeFolder(Path("nobodys"), 0755, kNobody);
            EXPECT_TRUE(QFile::link(Path("victim"), Path("nobodys/instance")));
            GiveTo(Path("nobodys/instance"), kNobody);
            return {"dumpero", {"--home", Path("nobodys/instance"), "direct"}};
        case Prep::NobodysLinkInASharedFolder:
            MakeFolder(Path("shared"), 01777);
            EXPECT_TRUE(QFile::link(Path("victim"), Path("shared/instance")));
            GiveTo(Path("shared/instance"), kNobody);
            return {"dumpero", {"--home", Path("shared/instance"), "direct"}};
        case Prep::InstanceEveryoneMayWrite: {
            const QString home = Path("open-instance");
            StoreSettings(home, {{"dump", Planted(Path("bin/dump"))}});
            EXPECT_EQ(::chmod(QFile::encodeName(home).constData(), 01777), 0);
            return {"dumpero", {"--home", home, "direct"}};
        }
        case Prep::SetDatEveryoneMayWrite:
            StoreSettings(AppFolder(), {{"dump", Planted(Path("bin/dump"))}});
            EXPECT_EQ(::chmod(QFile::encodeName(AppFolder() + "/set.dat").constData(), 0666), 0);
            return {"dumpero", {"direct"}};
        case Prep::DumpClientEveryoneMayWrite:
            StoreSettings(AppFolder(), {{"dump", Planted(AppFolder() + "/open-dump", 0777)}});
            return {"dumpero", {"direct"}};
        case Prep::DumpClientInAFolderEveryoneMayWrite:
            MakeFolder(Path("open-bin"), 0777);
            StoreSettings(AppFolder(), {{"dump", Planted(Path("open-bin/dump"))}});
            return {"dumpero", {"direct"}};
        case Prep::InstanceTheGroupMayWrite: {
            const QString home = Path("group-instance");
            StoreRemote(home, Planted(Path("bin/rclone")));
            EXPECT_EQ(::chmod(QFile::encodeName(home).constData(), 0770), 0);
            return {"dumpero-extract", {"--home", home, "--remote", archive}};
        }
        }
        return {};
    }
};

TEST_P(TrustTest, RefusedWithTheReasonAndNothingPlantedRuns)
{
    const Row& row = GetParam();
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root: the row gives files to another user (nobody)";
    const Command command = Prepare(row.prep);
    ASSERT_FALSE(HasFailure());
    const QStringList before = Tree();
    const ProcessResult run = RunProgram(command.program, command.args, command.input);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(QByteArray(row.cause))) << run.stdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Ran())) << "the planted program ran";
    EXPECT_TRUE(QDir(Path("victim")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        << "files were made through the link: " << QDir(Path("victim")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    EXPECT_FALSE(run.stdErr.contains(kPassword.toUtf8()) || run.stdOut.contains(kPassword.toUtf8()));
    if (row.startsNothing) {
        EXPECT_EQ(Tree(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trust, TrustTest,
    testing::Values(
        Row{"ExtractRemoteInNobodysInstance", Prep::ExtractRemoteInNobodysInstance, true, 4,
            "nobodys-instance/ patří uživateli nobody: spusťte dumpero-extract jako on (runuser -u nobody -- dumpero-extract", true},
        Row{"SetConfInNobodysInstance", Prep::SetConfInNobodysInstance, true, 4,
            "nobodys-instance/ patří uživateli nobody: spusťte dumpero-setconf jako on", true},
        Row{"SetDatOfNobody", Prep::SetDatOfNobody, true, 2, "app/set.dat patří uživateli nobody (nesmí ho měnit nikdo jiný než root)", true},
        Row{"DumpClientOfNobody", Prep::DumpClientOfNobody, true, 1,
            "app/nobodys-dump patří uživateli nobody (spustí se jen program, který nesmí měnit nikdo jiný než root)", false},
        Row{"RcloneOfNobody", Prep::RcloneOfNobody, true, 2, "bin/rclone patří uživateli nobody (spustí se jen program", true},
        Row{"RcloneConfOfNobody", Prep::RcloneConfOfNobody, true, 2,
            "app/rclone.conf patří uživateli nobody (obsahuje klíče k úložišti", true},
        Row{"NotifyOfNobody", Prep::NotifyOfNobody, true, 0, "bin/notify patří uživateli nobody (spustí se jen program", false},
        Row{"InstanceInNobodysFolder", Prep::InstanceInNobodysFolder, true, 4, "nobodys, která patří uživateli nobody", true},
        Row{"InstanceSwappedForALink", Prep::InstanceSwappedForALink, true, 4, "nobodys, která patří uživateli nobody", true},
        Row{"NobodysLinkInASharedFolder", Prep::NobodysLinkInASharedFolder, true, 4,
            "shared/instance, který patří uživateli nobody", true},
        Row{"InstanceEveryoneMayWrite", Prep::InstanceEveryoneMayWrite, false, 4, "open-instance má práva 1777", true},
        Row{"SetDatEveryoneMayWrite", Prep::SetDatEveryoneMayWrite, false, 2, "app/set.dat má práva 0666", true},
        Row{"DumpClientEveryoneMayWrite", Prep::DumpClientEveryoneMayWrite, false, 1, "open-dump má práva 0777", false},
        Row{"DumpClientInAFolderEveryoneMayWrite", Prep::DumpClientInAFolderEveryoneMayWrite, false, 1,
            "open-bin s právy 0777, do které smí zapisovat i jiní", false},
        Row{"InstanceTheGroupMayWrite", Prep::InstanceTheGroupMayWrite, false, 4, "group-instance má práva 0770", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
