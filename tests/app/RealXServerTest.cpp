// The settings window once in a real X server (Xvfb), driven as a person would with
// xdotool: Ctrl held while dumpero starts, fields typed, the save button clicked.
// Offscreen tests cannot show that Ctrl is seen at start or that typed Czech arrives.
#include "BackupFixture.h"

#include "app/AppGlobals.h"
#include "app/Tdata.h"
#include "support/TestPrinters.h"

#include <QPoint>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

namespace {

class RealXServerTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        ASSERT_FALSE(QStandardPaths::findExecutable("Xvfb").isEmpty()) << "scripts/setup installs xvfb";
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "scripts/setup installs xdotool";
        // The server picks a free display and names it on its standard output.
        m_xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        ASSERT_TRUE(m_xvfb.waitForStarted());
        QByteArray number;
        while (!number.contains('\n') && m_xvfb.waitForReadyRead(20000))
            number += m_xvfb.readAllStandardOutput();
        ASSERT_TRUE(number.contains('\n')) << "Xvfb did not start";
        m_display = ":" + QString::fromLatin1(number.trimmed());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tests' offscreen platform
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("DISPLAY"), m_display);
    }
    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000))
            m_xvfb.kill();
        BackupFixture::TearDown();
    }
    // Runs one xdotool command line to its end; its standard output.
    QString Xdo(const QStringList& args, int timeoutMs = 20000)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("xdotool"), args);
        EXPECT_TRUE(p.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    void ClickAndType(const QString& window, QPoint at, const QString& text)
    {
        Xdo({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"});
        // xdotool lends a spare key to each letter the keymap lacks (the Czech ones) and
        // takes it back half the delay after the key's release: the delay leaves the
        // program time to read the key before that, also on a busy machine.
        Xdo({"type", "--delay", "250", text});
    }

    QProcess m_xvfb;
    QProcess m_program;
    QString m_display;
    QProcessEnvironment m_env;
};

TEST_F(RealXServerTest, CtrlAtStartTypeAndSave)
{
    // One xdotool holds Ctrl and starts dumpero: Ctrl is down before the program's first
    // show. It lets go of Ctrl only when it ends, so a second one releases it.
    m_program.setProcessEnvironment(m_env);
    m_program.start(QStringLiteral("xdotool"), {"keydown", "ctrl", "exec", "--sync", AppFolder() + "/dumpero"});
    ASSERT_TRUE(m_program.waitForStarted());
    const QString window = Xdo({"search", "--sync", "--onlyvisible", "--name", "^Nastavení$"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    Xdo({"keyup", "ctrl"});

    // Field positions inside the window: a point in each field, left of any button.
    ClickAndType(window, {20, 176}, "127.0.0.1");                // eHost
    ClickAndType(window, {180, 176}, "3306");                    // ePort
    ClickAndType(window, {20, 218}, "obchod");                   // eDb
    ClickAndType(window, {100, 218}, "zálohovač");               // eUser
    ClickAndType(window, {210, 218}, "Tajné \"heslo\" #1");      // ePs
    ClickAndType(window, {20, 134}, "Příliš_žluťoučký");         // eName
    Xdo({"mousemove", "--window", window, "60", "255", "click", "1"}); // Uložit nastavení

    const QString info = Xdo({"search", "--sync", "--onlyvisible", "--name", "^Informace$"}).section('\n', 0, 0);
    EXPECT_FALSE(info.isEmpty()); // "Uloženo..." is up: set.dat has been written
    const QString pid = Xdo({"getwindowpid", window});
    ASSERT_FALSE(pid.isEmpty());
    ::kill(pid.toInt(), SIGTERM);
    EXPECT_TRUE(m_program.waitForFinished(20000));

    Tdata reader;
    reader.SetBaseDir(AppFolder());
    reader.DataModuleCreate();
    EXPECT_EQ(reader.nast->ItemByName("host")->AsString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reader.nast->ItemByName("port")->AsString(), QStringLiteral("3306"));
    EXPECT_EQ(reader.nast->ItemByName("db")->AsString(), QStringLiteral("obchod"));
    EXPECT_EQ(reader.nast->ItemByName("user")->AsString(), QStringLiteral("zálohovač"));
    EXPECT_TRUE(reader.nast->ItemByName("ps")->AsString() == QStringLiteral("Tajné \"heslo\" #1")); // not printed
    EXPECT_EQ(reader.nast->ItemByName("nazev")->AsString(), QStringLiteral("Příliš_žluťoučký"));
    EXPECT_EQ(reader.nast->ItemByName("dump")->AsString(), QStringLiteral("mysqldump"));
    EXPECT_EQ(reader.nast->ItemByName("backpth")->AsString(), QStringLiteral("."));
}

} // namespace
