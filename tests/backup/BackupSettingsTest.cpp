// The settings table walked row by row: each default passes its own check, a run reads
// each row into a field of its own, and dumpero-setconf's --help and --show, the README
// and the man page know every row; --show never prints a secret.
#include "backup/BackupSettings.h"
#include "offsite/OffsiteSettings.h"
#include "settings/TNastaveniX.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

QString NameOf(const SettingRow& row)
{
    return QString::fromLatin1(row.name);
}

QString ReadText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The backticked names in the first column of the Markdown table whose header is `header`.
QSet<QString> MarkdownTableNames(const QString& text, const QString& header)
{
    QSet<QString> names;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype start = lines.indexOf(header);
    EXPECT_GE(start, 0) << "no table headed " << header.toStdString();
    static const QRegularExpression ticked(QStringLiteral("`([^`]+)`"));
    for (qsizetype i = start + 2; start >= 0 && i < lines.size() && lines[i].startsWith(QLatin1Char('|')); ++i)
        for (const QRegularExpressionMatch& m : ticked.globalMatch(lines[i].section(QLatin1Char('|'), 1, 1)))
            names << m.captured(1);
    return names;
}

// The names the man page's SETTINGS section sets in bold at the head of an item (.TP).
QSet<QString> ManPageSettingNames(const QString& page)
{
    QSet<QString> names;
    const QString section = page.section(QStringLiteral("\n.SH SETTINGS\n"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    EXPECT_FALSE(section.isEmpty()) << "the man page has no SETTINGS section";
    static const QRegularExpression item(QStringLiteral("\\n\\.TP\\n\\.BR? ([^\\n]*)"));
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    for (const QRegularExpressionMatch& m : item.globalMatch(section))
        for (const QString& word : m.captured(1).remove(quoted).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            names << word;
    return names;
}

// The names that start the lines of "Nastavení (oddíl "setup"):" in `help`, up to the
// blank line that ends the list.
QSet<QString> HelpSettingNames(const QString& help)
{
    QSet<QString> names;
    const QString list = help.section(QStringLiteral("Nastavení (oddíl \"setup\"):\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_FALSE(list.isEmpty()) << "--help has no list of the settings";
    for (const QString& line : list.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("  ")) && !line.startsWith(QStringLiteral("   ")))
            for (const QString& name : line.mid(2).section(QStringLiteral("  "), 0, 0).split(QStringLiteral(", ")))
                names << name.trimmed();
    return names;
}

struct Output {
    int exitCode = -1;
    QString out;
    QString err;
};

class BackupSettingsTest : public TempDirTest {
protected:
    // dumpero-setconf as a real process on the instance folder of the test, `input` on its
    // standard input.
    Output SetConf(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DUMPERO_HOME"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DUMPERO_SETCONF_EXE), QStringList{QStringLiteral("--home"), Path()} + args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
};

TEST_F(BackupSettingsTest, EveryRowsDefaultPassesItsOwnCheck)
{
    TNastaveniX nast;
    AddBackupSettings(nast);
    nast.SetBaseDir(Path() + QLatin1Char('/'));
    const BackupSettings defaults = BackupSettingsOf(nast, Path() + QLatin1Char('/'));
    QSet<QString> names;
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(&SettingRowOf(row.key), &row) << "the rows stand in the order of their keys";
        EXPECT_EQ(FindSetting(NameOf(row).toUpper()), &row);
        EXPECT_FALSE(names.contains(NameOf(row).toLower())) << "two rows of one name";
        names << NameOf(row).toLower();
        if (row.problem) {
            EXPECT_EQ(row.problem(defaults), QString());
        }
        EXPECT_EQ(SettingProblem(row.key, row.value), QString());
    }
    EXPECT_EQ(SettingsProblem(defaults), QString());
    EXPECT_EQ(SettingsProblem(BackupSettings()), QString());
}

// The off-site copy, below the table, keeps the defaults it falls back on itself: they
// are the table's, for a copy set up in code and one read from set.dat behave alike.
TEST_F(BackupSettingsTest, TheCopysOwnDefaultsAreTheTables)
{
    const OffsiteSettings fromTable = OffsiteSettingsOf(BackupSettings());
    const OffsiteSettings own;
    EXPECT_EQ(own.remoteKeep, fromTable.remoteKeep);
    EXPECT_EQ(own.remoteMinRate, fromTable.remoteMinRate);
    EXPECT_EQ(own.remoteMinRate, QString::number(kDefaultMinRateKiB));
    EXPECT_EQ(own.rclone, fromTable.rclone);
    EXPECT_TRUE(SettingRowOf(SettingKey::RemoteMinRate).help.contains(QStringLiteral("(výchozí %1)").arg(kDefaultMinRateKiB)));
}

TEST_F(BackupSettingsTest, ARunReadsEveryRowIntoAFieldOfItsOwn)
{
    TNastaveniX nast;
    AddBackupSettings(nast);
    nast.SetBaseDir(Path() + QLatin1Char('/'));
    const BackupSettings fresh = BackupSettingsOf(nast, Path() + QLatin1Char('/'));
    for (const SettingRow& row : SettingRows())
        nast.ItemByName(NameOf(row))->SetValue(Variant(QStringLiteral("value-of-") + NameOf(row)));
    const BackupSettings read = BackupSettingsOf(nast, Path() + QLatin1Char('/'));
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.name);
        const QString stored = QStringLiteral("value-of-") + NameOf(row);
        // A path is taken from the instance folder; any other value is read as it is.
        EXPECT_EQ(read.*row.field, row.resolve ? QDir(Path()).filePath(stored) : stored);
        // Made empty, the run's settings are those of a set.dat that holds only defaults.
        if (!row.resolve) {
            EXPECT_EQ(BackupSettings().*row.field, fresh.*row.field);
        }
    }
    EXPECT_EQ(read.instanceDir, Path() + QLatin1Char('/'));
}

TEST_F(BackupSettingsTest, ShowPrintsEveryRowAndNoSecret)
{
    const QString password = QStringLiteral("db-pass-Zq81");
    const QString prefix = QStringLiteral("prefix-Wv27");
    const Output written = SetConf({}, QStringLiteral("ps=%1\nArchivePasswordPrefix=%2\n").arg(password, prefix).toUtf8());
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    const Output shown = SetConf({QStringLiteral("--show")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    const QStringList lines = shown.out.split(QLatin1Char('\n'));
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.name);
        const QString line = NameOf(row) + QLatin1Char('=') + (row.secret ? QStringLiteral("********") : row.value);
        EXPECT_TRUE(lines.contains(line)) << shown.out.toStdString();
    }
    for (const QString& secret : {password, prefix}) {
        EXPECT_FALSE(shown.out.contains(secret)) << shown.out.toStdString();
        EXPECT_FALSE(shown.err.contains(secret)) << shown.err.toStdString();
    }
}

TEST_F(BackupSettingsTest, HelpReadmeAndManPageNameEveryRow)
{
    const Output help = SetConf({QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0) << help.err.toStdString();
    const QSet<QString> helpNames = HelpSettingNames(help.out);
    const QSet<QString> readme = MarkdownTableNames(ReadText(QStringLiteral(DUMPERO_SOURCE_DIR "/README.md")),
                                                    QStringLiteral("| Name | Meaning | Default |"));
    const QSet<QString> manPage = ManPageSettingNames(ReadText(QStringLiteral(DUMPERO_SOURCE_DIR "/docs/dumpero.1")));
    for (const SettingRow& row : SettingRows()) {
        EXPECT_TRUE(helpNames.contains(NameOf(row))) << "dumpero-setconf --help does not list " << row.name;
        EXPECT_TRUE(readme.contains(NameOf(row))) << "the README's table of settings has no row for " << row.name;
        EXPECT_TRUE(manPage.contains(NameOf(row))) << "the man page's SETTINGS have no item for " << row.name;
    }
}

} // namespace
