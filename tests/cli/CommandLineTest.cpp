// --help, --version and dumpero-setconf --show of the three programs, read for their facts.
#include "support/BackupFixture.h"

#include "monitor/RunOutcome.h"
#include "cli/ProgramArgs.h"
#include "app/Tdata.h"
#include "settings/TDataFile.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

struct Output {
    int exitCode = -1;
    QString out;
    QByteArray err;
};

class CommandLineTest : public BackupFixture {
protected:
    Output Run(const QString& program, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY"); // --help needs no display, and starts no window
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(AppFolder() + "/" + program, args);
        EXPECT_TRUE(p.waitForStarted());
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
                p.readAllStandardError()};
    }
};

TEST_F(CommandLineTest, EveryProgramHasHelpAndVersion)
{
    const QString setDat = AppFolder() + "/set.dat";
    for (const char* program : {"dumpero", "dumpero-setconf", "dumpero-extract"}) {
        const Output version = Run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << program;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1 \\d+\\.\\d+(\\.\\d+)?\\n$").arg(program)).match(version.out).hasMatch())
            << version.out.toStdString();
        const Output help = Run(program, {"--help"});
        EXPECT_EQ(help.exitCode, 0) << program;
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Použití: %1").arg(program))) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(setDat)) << program << " does not say where set.dat is";
        EXPECT_TRUE(help.out.contains("DUMPERO_DATAFILE_KEY")) << program;
        EXPECT_TRUE(help.out.contains("Návratové kódy")) << program;
    }
    // --help wins over direct: nothing is backed up, no archive appears.
    EXPECT_EQ(Run("dumpero", {"direct", "--help"}).exitCode, 0);
    EXPECT_TRUE(Archives().isEmpty());
}

TEST_F(CommandLineTest, DumperoHelpListsEveryExitCodeAndRunMode)
{
    const QString help = Run("dumpero", {"--help"}).out;
    for (const int code : {kExitSuccess, kExitBackupFailed, kExitSettingsFailed, kExitBusy, kExitStartupFailed})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\n  %1  \\S").arg(code)).match(help).hasMatch()) << "exit code " << code;
    EXPECT_TRUE(help.contains("dumpero direct"));
    EXPECT_TRUE(help.contains("Ctrl"));
    EXPECT_TRUE(help.contains("DUMPERO_DUMP_TIMEOUT"));
    EXPECT_TRUE(help.contains(".zip.bad"));
}

TEST_F(CommandLineTest, SetConfHelpNamesEverySetting)
{
    const QString help = Run("dumpero-setconf", {"--help"}).out;
    Tdata data;
    for (int i = 0; i < data.nast->Count(); ++i)
        EXPECT_TRUE(help.contains(data.nast->Items(i)->ValueName())) << data.nast->Items(i)->ValueName().toStdString();
    EXPECT_TRUE(help.contains("znamená \\n zalomení řádku")) << "the escape of a line break is not explained";
}

// The calendar rules are told where the settings are written: the usual example, and
// what becomes of the archives that were there before.
TEST_F(CommandLineTest, SetConfHelpShowsTheCalendarRulesAndTheArchivesBeforeThem)
{
    const QString help = Run("dumpero-setconf", {"--help"}).out;
    EXPECT_TRUE(help.contains("keep_daily=7\\nkeep_weekly=4\\nkeep_monthly=12\\nkeep_yearly=3")) << help.toStdString();
    EXPECT_TRUE(help.contains(QString::fromUtf8("Archivy z doby před nastavením pravidel"))) << help.toStdString();
}

// The man page's OPTIONS give an item to every option that a program's --help names
// (--help as the programs print it), and to none that no program has.
TEST_F(CommandLineTest, TheManPageDescribesEveryOptionTheHelpTextsName)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--(?:[a-z][a-z0-9-]*)?(?![\\w-])"));
    const auto options = [](const QString& text) {
        QSet<QString> found;
        for (auto it = option.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        return found;
    };
    QFile page(QStringLiteral(DUMPERO_SOURCE_DIR "/docs/dumpero.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly | QIODevice::Text)) << page.fileName().toStdString();
    // Each item's tag is the line after its .TP; roff writes "-" as "\-".
    QSet<QString> described;
    bool inOptions = false;
    bool tag = false;
    for (const QString& line : QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH "))) {
            inOptions = line == QLatin1String(".SH OPTIONS");
        } else if (inOptions && line == QLatin1String(".TP")) {
            tag = true;
        } else if (tag) {
            described += options(QString(line).replace(QLatin1String("\\-"), QLatin1String("-")));
            tag = false;
        }
    }
    ASSERT_TRUE(described.contains("--home")) << "no OPTIONS section read";
    QSet<QString> offered;
    for (const char* program : {"dumpero", "dumpero-setconf", "dumpero-extract"}) {
        const Output help = Run(program, {"--help"});
        ASSERT_EQ(help.exitCode, 0) << program;
        for (const QString& name : options(help.out)) {
            offered << name;
            EXPECT_TRUE(described.contains(name)) << program << " --help names " << name.toStdString() << ", the man page's OPTIONS do not";
        }
    }
    for (const QString& name : described)
        EXPECT_TRUE(offered.contains(name)) << "the man page's OPTIONS name " << name.toStdString() << ", no program's --help does";
}

TEST_F(CommandLineTest, ShowPrintsTheSettingsWithSecretsMasked)
{
    Output shown = Run("dumpero-setconf", {"--show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.startsWith("# " + AppFolder() + "/set.dat (chybí: výchozí hodnoty)\n")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("\nps=\n")); // not set: shown as empty
    EXPECT_TRUE(shown.out.contains("\nArchivePasswordPrefix=********\n"));
    EXPECT_TRUE(shown.out.contains("\nverify=1\nkeep=0\n"));
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/set.dat")) << "--show only reads";

    auto settings = GoodSettings();
    settings["ArchivePasswordPrefix"] = "tajna-predpona";
    settings["keep"] = "14";
    SetConf(settings);
    shown = Run("dumpero-setconf", {"--show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.startsWith("# " + AppFolder() + "/set.dat\n")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("\nps=********\n")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("\nArchivePasswordPrefix=********\n"));
    EXPECT_FALSE(shown.out.contains(kPassword));
    EXPECT_FALSE(shown.out.contains("tajna"));
    EXPECT_TRUE(shown.out.contains("\nuser=" + m_user + "\n"));
    EXPECT_TRUE(shown.out.contains("\nbackpth=" + BackupFolder() + "\n"));
    EXPECT_TRUE(shown.out.contains("\nkeep=14\n"));

    // A value with a line break or a backslash is shown as dumpero-setconf reads it back:
    // one line per setting, nothing that looks like another setting. dumpero-setconf
    // refuses the line break, another writer of set.dat may not: --show names it.
    settings["dump"] = "C:\\\\n\\x";     // stored as C:\n\x, no line break
    SetConf(settings);
    TDataFile(AppFolder() + "/set.dat").WriteString("setup", "nazev", "shop\nkeep=99");
    shown = Run("dumpero-setconf", {"--show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains("\nnazev=shop\\nkeep=99\n")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("\ndump=C:\\\\n\\\\x\n")) << shown.out.toStdString();
    EXPECT_FALSE(shown.out.contains("\nkeep=99")) << shown.out.toStdString();
    EXPECT_TRUE(shown.err.contains("varování: Nastavení nazev obsahuje řídicí znak U+000A")) << shown.err.toStdString();

    // A damaged set.dat is reported and left as it is.
    const QByteArray bytes = DamageSetDat();
    shown = Run("dumpero-setconf", {"--show"});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_TRUE(shown.out.isEmpty()) << shown.out.toStdString();
    EXPECT_TRUE(shown.err.contains("Invalid file format.")) << shown.err.toStdString();
    EXPECT_EQ(SetDatBytes(), bytes);
}

} // namespace
