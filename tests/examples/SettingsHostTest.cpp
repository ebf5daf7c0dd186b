// The example host, run as a user would: one session that sets and saves, one that loads.
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class SettingsHostTest : public TempDirTest {
protected:
    // Runs the example offscreen on the test's folder; its standard output.
    QString Run(const QStringList& arguments)
    {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(KIT_SETTINGS_HOST_EXE), QStringList{"--data", Path()} + arguments);
        EXPECT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);
        const QString errors = QString::fromUtf8(host.readAllStandardError());
        EXPECT_FALSE(errors.contains(QStringLiteral("Nastavení se nepodařilo"))) << errors.toStdString();
        return QString::fromUtf8(host.readAllStandardOutput());
    }
};

TEST_F(SettingsHostTest, SettingsSavedOnCloseComeBackOnTheNextStartAndTheQueriesAreLogged)
{
    EXPECT_EQ(Run({"--print"}), QStringLiteral("note=\ncolour=#f0f0f0\nleft=100\ntop=100\ncheck=no\nvisits=1\n"));

    Run({"--note", "Dobrý den", "--colour", "#3366cc", "--check", "--move", "140,90", "--close"});
    EXPECT_EQ(Run({"--print"}), QStringLiteral("note=Dobrý den\ncolour=#3366cc\nleft=140\ntop=90\ncheck=yes\nvisits=3\n"));

    // The monitoring from the INI defaults logs every open and statement, per query.
    const QDir logs(Path("log"));
    for (const char* file : {"GlobalDB.log", "UserDB.log", "GVDB.log", "G_CommSQL.log", "qVisits.log"}) {
        QFile log(logs.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << file;
        EXPECT_TRUE(log.readAll().startsWith("#++++")) << file;
    }
    QFile visits(logs.filePath("qVisits.log"));
    ASSERT_TRUE(visits.open(QIODevice::ReadOnly));
    EXPECT_EQ(visits.readAll().count("SELECT COUNT(*) AS n FROM host_visits"), 3);
    EXPECT_FALSE(QFile::exists(logs.filePath("G_CommSQL.log.err")));
}

} // namespace
