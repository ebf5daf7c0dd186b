// The settings window once in a real X server with a window manager, driven as a person
// would with xdotool: Ctrl held while dumpero starts, fields typed, the save button
// clicked. Offscreen tests cannot show that Ctrl is seen at start or that typed Czech
// arrives.
#include "DesktopFixture.h"

#include "TextInk.h"
#include "app/AppGlobals.h"
#include "app/Tdata.h"
#include "app/WindowFont.h"
#include "series/SeriesLock.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>

#include <memory>
#include <sys/stat.h>

namespace {

class RealXServerTest : public DesktopFixture {
protected:
    // The program's visible window without a title: the status window; empty if none.
    QString StatusWindow()
    {
        int code = 0;
        const QString out = RunTool(QStringLiteral("xdotool"),
                                    {"search", "--onlyvisible", "--pid", QString::number(m_program.processId()), "--name", ".*"}, &code);
        for (const QString& window : out.split('\n', Qt::SkipEmptyParts))
            if (Title(window).isEmpty() && ClientRect(window).width() == 381)
                return window;
        return {};
    }
};

TEST_F(RealXServerTest, CtrlAtStartTypeAndSave)
{
    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    ASSERT_FALSE(window.isEmpty());

    // Field positions inside the window: a point in each field, left of any button.
    const auto clickAndType = [&](QPoint at, const QString& text) {
        Click(window, at);
        Type(text);
    };
    clickAndType({20, 176}, "127.0.0.1");                // eHost
    clickAndType({180, 176}, "3306");                    // ePort
    clickAndType({20, 218}, "obchod");                   // eDb
    clickAndType({100, 218}, "zálohovač");               // eUser
    clickAndType({210, 218}, "Tajné \"heslo\" #1");      // ePs
    clickAndType({20, 134}, "Příliš_žluťoučký");         // eName
    Click(window, {60, 255});                            // Uložit nastavení

    const QString info = WaitForWindow(QStringLiteral("Informace"));
    EXPECT_FALSE(info.isEmpty()); // "Uloženo..." is up: set.dat has been written
    StopProgram();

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

// The status window is on the screen, painted, text and all, before the run goes into a
// wait that lets no window event through: here another run's pruning holds the series
// lock, which the run waits for once its dump client has started (that client waits on
// a FIFO until the test lets it go). The window's first run adds the public prefix's
// warning and its fix: wrapped, every line of it inside the window.
TEST_F(RealXServerTest, StatusTextIsOnTheScreenWhileTheRunWaits)
{
    const QByteArray started = Path("dump-started").toUtf8();
    const QByteArray go = Path("dump-go").toUtf8();
    ASSERT_EQ(::mkfifo(go.constData(), 0600), 0);
    UseFakeDump(QStringLiteral("waitingdump"), "touch '" + started + "'\nread line < '" + go + "'\nexec mysqldump \"$@\"\n");
    auto pruning = std::make_unique<SeriesLock>(SeriesOf(BackupFolder() + "shop"));
    QString error;
    ASSERT_TRUE(pruning->Exclusive(error)) << error.toStdString();

    StartProgram(false);
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    ASSERT_FALSE(main.isEmpty());
    Click(main, {100, 50}); // Vytvořit zálohu
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(QString::fromUtf8(started)); }, 20000)) << "the dump client did not start";
    QString status;
    ASSERT_TRUE(WaitFor([&] { return !(status = StatusWindow()).isEmpty(); })) << "no status window";
    const QRect client = ClientRect(status);
    // The run waits for the lock: what is on the screen now stays, drawn or not.
    TextInk ink;
    WaitFor([&] {
        ink = ReadInk(Screenshot(QStringLiteral("status-window.png"), {status}), client);
        return ink.background > 0.75;
    }, 5000);

    pruning.reset();
    QFile fifo(QString::fromUtf8(go));
    ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
    fifo.write("\n");
    fifo.close();
    const QString done = WaitForWindow(QStringLiteral("Informace"), 60000);
    EXPECT_FALSE(done.isEmpty()) << "the run did not end with its box";
    EXPECT_EQ(Archives().size(), 1);

    EXPECT_GT(ink.background, 0.75) << "the window was not painted: " << ink.background;
    EXPECT_GT(ink.backgroundColor.lightness(), 200);
    ASSERT_FALSE(ink.bounds.isEmpty()) << "no text on the screen";
    // No line is cut at an edge, and the warning's lines are there under the first.
    EXPECT_GT(ink.bounds.left(), 1);
    EXPECT_LT(ink.bounds.right(), client.width() - 2);
    EXPECT_GT(ink.bounds.top(), 1);
    EXPECT_LT(ink.bounds.bottom(), client.height() - 2);
    QFont bold = WindowFont();
    bold.setBold(true);
    EXPECT_GT(ink.bounds.height(), 2 * QFontMetrics(bold).lineSpacing()) << client.height();
}

} // namespace
