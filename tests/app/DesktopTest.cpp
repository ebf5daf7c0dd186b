// The windows on a real desktop: Xvfb with the openbox window manager, the program
// driven by xdotool as a person would. What only a window manager shows is checked
// here: which window is on top and active, titles and outer sizes with the frame, the
// keyboard, and what the folder browser shows when it opens.
#include "DesktopFixture.h"

#include "app/Tdata.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::string Describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class DesktopTest : public DesktopFixture {
protected:
    // The settings as set.dat holds them now.
    QString Stored(const char* name)
    {
        Tdata reader;
        reader.SetBaseDir(AppFolder());
        reader.DataModuleCreate();
        return reader.nast->ItemByName(QString::fromLatin1(name))->AsString();
    }

    // `box` is up above `below`, active, with exactly `title`.
    void ExpectBoxOnTop(const QString& box, const QString& below, const QString& title)
    {
        ASSERT_FALSE(box.isEmpty()) << title.toStdString();
        EXPECT_EQ(Title(box), title);
        EXPECT_TRUE(WaitFor([&] { return IsAbove(box, below); })) << "the box is under the window it belongs to";
        EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == box; })) << "the box is not the active window";
        // Centred on its window (the frame's estimate may be off by a few pixels).
        QPoint offset;
        EXPECT_TRUE(WaitFor([&] {
            offset = OuterRect(box).center() - OuterRect(below).center();
            return offset.manhattanLength() <= 12;
        })) << offset.x() << "," << offset.y() << " box " << Describe(OuterRect(box)) << " window "
            << Describe(OuterRect(below));
    }

    // True once the folder browser `browser` shows its selected row whole inside the
    // tree: the one band in the highlight colour, with the tree's white above and below
    // it, so no edge of the view cuts it. The last picture is saved as `shot`.
    bool SelectedRowInView(const QString& browser, const QString& shot)
    {
        const QRect client = ClientRect(browser);
        QRect band;
        const auto findBand = [&] {
            const QImage screen = Screenshot(shot, {browser});
            band = QRect();
            // Rows of the screen with a long run of the highlight colour (a button's
            // blue frame is shorter).
            for (int y = client.top(); y <= client.bottom(); ++y) {
                int run = 0;
                for (int x = client.left(); x <= client.right(); ++x) {
                    const QColor c = screen.pixelColor(x, y);
                    run = c.blue() > 150 && c.red() < 120 && c.green() > 90 && c.green() < 190 ? run + 1 : 0;
                    if (run == 150) {
                        band |= QRect(x - run + 1, y, run, 1);
                        break;
                    }
                }
            }
            if (band.height() < 10)
                return false;
            const int x = band.left() + 2;
            return screen.pixelColor(x, band.top() - 1) == Qt::white &&
                   screen.pixelColor(x, band.bottom() + 1) == Qt::white;
        };
        const bool found = WaitFor(findBand);
        EXPECT_TRUE(found) << "band " << Describe(band) << " in " << Describe(client);
        return found;
    }

    // The settings window, moved to the middle of the screen, where a box opens over it.
    QString CentredSettingsWindow()
    {
        StartProgram(true);
        const QString window = WaitForWindow(QStringLiteral("Nastavení"));
        if (!window.isEmpty())
            Xdo({"windowmove", "--sync", window, "352", "225"});
        return window;
    }
};

TEST_F(DesktopTest, SettingsWindowHasItsTitleAndItsOuterSizeWithTheFrame)
{
    SetConf({{"host", "127.0.0.1"}, {"port", "3306"}, {"user", "zaloha"}, {"ps", "tajné heslo"}, {"db", "obchod"},
             {"dump", "/usr/bin/mysqldump"}, {"backpth", "/var/backups/"}, {"nazev", "obchod"}});
    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(Title(window), QStringLiteral("Nastavení"));
    EXPECT_FALSE(Frame(window).isNull()) << "openbox gave the window no frame";
    EXPECT_TRUE(WaitFor([&] { return OuterRect(window).size() == QSize(320, 318); }))
        << OuterRect(window).width() << " x " << OuterRect(window).height();
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    EXPECT_EQ(Title(main), QStringLiteral("Dumpero"));
    Screenshot(QStringLiteral("settings-window.png"), {window, main});

    // The README's picture of the folder browser, at the folder the window holds.
    Click(window, {20, 91}); // eBackPth
    Keys({"F4"});
    const QString browser = WaitForWindow(QStringLiteral("Cesta k výpisům"));
    ASSERT_FALSE(browser.isEmpty());
    if (QFileInfo(QStringLiteral("/var/backups")).isDir()) {
        EXPECT_TRUE(SelectedRowInView(browser, QStringLiteral("folder-browser.png")));
    }
}

// A size the user gave the settings window survives minimising and restoring it.
TEST_F(DesktopTest, SettingsWindowKeepsTheUsersSizeWhenRestored)
{
    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return OuterRect(window).size() == QSize(320, 318); }));
    Xdo({"windowsize", "--sync", window, "500", "400"});
    ASSERT_TRUE(WaitFor([&] { return ClientRect(window).size() == QSize(500, 400); }));
    Xdo({"windowminimize", "--sync", window});
    Xdo({"windowactivate", "--sync", window});
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == window; }));
    WindowManagerBarrier();
    EXPECT_FALSE(WaitFor([&] { return ClientRect(window).size() != QSize(500, 400); }, 1500))
        << ClientRect(window).width() << " x " << ClientRect(window).height();
}

// The main window shows whole in openbox's frame: its client area is the designed 216 x
// 97 on the screen with the frame around it, and a resize by the frame makes it larger,
// never smaller than "Funkce" with its button.
TEST_F(DesktopTest, MainWindowIsWholeInItsFrameAndResizesOnlyLarger)
{
    StartProgram(false);
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !Frame(main).isNull(); })) << "openbox gave the window no frame";
    EXPECT_EQ(ClientRect(main).size(), QSize(216, 97));
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(OuterRect(main))) << Describe(OuterRect(main));
    Screenshot(QStringLiteral("main-window.png"), {main});

    Xdo({"windowsize", main, "150", "60"});
    WindowManagerBarrier();
    EXPECT_TRUE(WaitFor([&] { return ClientRect(main).size() == QSize(216, 97); })) << Describe(ClientRect(main));
    Xdo({"windowsize", "--sync", main, "300", "150"});
    EXPECT_TRUE(WaitFor([&] { return ClientRect(main).size() == QSize(300, 150); })) << Describe(ClientRect(main));
}

TEST_F(DesktopTest, SavedAndErrorBoxesOpenAboveTheSettingsWindowAndActive)
{
    const QString window = CentredSettingsWindow();
    ASSERT_FALSE(window.isEmpty());
    Click(window, {60, 255}); // Uložit nastavení
    const QString saved = WaitForWindow(QStringLiteral("Informace"));
    ExpectBoxOnTop(saved, window, QStringLiteral("Informace"));
    Screenshot(QStringLiteral("infomsg-ulozeno.png"), {saved});
    Keys({"Return"}); // the box's Ok
    EXPECT_TRUE(WaitForWindowGone(saved));

    // set.dat cannot be written where a folder stands in its place.
    ASSERT_TRUE(QFile::remove(AppFolder() + "/set.dat"));
    ASSERT_TRUE(QDir().mkdir(AppFolder() + "/set.dat"));
    Click(window, {60, 255});
    const QString error = WaitForWindow(QStringLiteral("CHYBA"));
    ExpectBoxOnTop(error, window, QStringLiteral("CHYBA"));
    Keys({"Return"});
    EXPECT_TRUE(WaitForWindowGone(error));
}

TEST_F(DesktopTest, EnterOnTheMainWindowRunsABackupAndItsErrorBoxComesOnTop)
{
    UseFakeDump(QStringLiteral("faildump"), "echo \"mysqldump: Got error: 2002: Can't connect to server\" >&2\nexit 2\n");
    StartProgram(false);
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == main; }));
    Keys({"Return"}); // the window's one button
    const QString error = WaitForWindow(QStringLiteral("CHYBA"));
    ExpectBoxOnTop(error, main, QStringLiteral("CHYBA"));
    Screenshot(QStringLiteral("msgbox-error.png"), {error, main});
    Keys({"Return"});
    EXPECT_TRUE(WaitForWindowGone(error));
}

// A run started while the settings window is open ends with its box above that window
// too (it stays on top), not half under it.
TEST_F(DesktopTest, ARunsErrorBoxComesAboveTheOpenSettingsWindow)
{
    UseFakeDump(QStringLiteral("faildump"), "echo \"mysqldump: Got error: 2002: Can't connect to server\" >&2\nexit 2\n");
    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_FALSE(main.isEmpty());
    Click(main, {150, 50}); // Vytvořit zálohu, beside the settings window
    const QString error = WaitForWindow(QStringLiteral("CHYBA"));
    ExpectBoxOnTop(error, main, QStringLiteral("CHYBA"));
    EXPECT_TRUE(WaitFor([&] { return IsAbove(error, window); })) << "the box is under the settings window";
    Keys({"Return"});
    EXPECT_TRUE(WaitForWindowGone(error));
}

// A run from the main window ends with the box "Dokončeno..." on top of it.
TEST_F(DesktopTest, ASuccessfulRunEndsWithTheDoneBoxOnTop)
{
    QMap<QString, QString> settings = GoodSettings();
    settings["ignore"] = ""; // the README's picture: every table dumped
    SetConf(settings);
    StartProgram(false);
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    ASSERT_FALSE(main.isEmpty());
    Click(main, {100, 50}); // Vytvořit zálohu
    const QString done = WaitForWindow(QStringLiteral("Informace"), 60000);
    ExpectBoxOnTop(done, main, QStringLiteral("Informace"));
    Screenshot(QStringLiteral("infomsg-dokonceno.png"), {done, main});
    EXPECT_EQ(Archives().size(), 1);
    Keys({"Return"});
    EXPECT_TRUE(WaitForWindowGone(done));
}

// Tab visits the ten controls of the settings window in their order and nothing else;
// the buttons take Space; Esc closes the window.
TEST_F(DesktopTest, SettingsWindowByKeyboard)
{
    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    ASSERT_FALSE(window.isEmpty());
    Click(window, {20, 46}); // into eDump, the first control
    Keys({"Tab", "Tab", "Tab"});
    Type(QStringLiteral("hostitel")); // eHost
    Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}); // ePort eDb eUser ePs btUlozit btClose eDump
    Type(QStringLiteral("klient")); // a field entered by Tab has all its text selected
    Keys({"shift+Tab", "shift+Tab", "space"}); // btUlozit
    const QString saved = WaitForWindow(QStringLiteral("Informace"));
    ASSERT_FALSE(saved.isEmpty());
    Keys({"Return"});
    ASSERT_TRUE(WaitForWindowGone(saved));
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == window; }));
    Keys({"Escape"}); // Zavřít
    EXPECT_TRUE(WaitForWindowGone(window));
    StopProgram();
    EXPECT_EQ(Stored("host"), QStringLiteral("hostitel"));
    EXPECT_EQ(Stored("dump"), QStringLiteral("klient"));
}

// F4 in the dump client's field opens Qt's file dialog, in Czech; it takes the default
// name although no such file is in its folder, and the field keeps the bare name.
TEST_F(DesktopTest, DumpClientDialogSpeaksCzechAndTakesATypedName)
{
    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    ASSERT_FALSE(window.isEmpty());
    Click(window, {20, 46}); // eDump
    Keys({"F4"});
    const QString dialog = WaitForWindow(QStringLiteral("Otevřít"));
    ASSERT_FALSE(dialog.isEmpty()) << "no Czech file dialog";
    Screenshot(QStringLiteral("file-dialog.png"), {dialog});
    Keys({"Return"}); // "mysqldump", which is no file in the program's folder
    EXPECT_TRUE(WaitForWindowGone(dialog)) << "the dialog refused the name";
    Click(window, {60, 255});
    const QString saved = WaitForWindow(QStringLiteral("Informace"));
    ASSERT_FALSE(saved.isEmpty());
    StopProgram();
    EXPECT_EQ(Stored("dump"), QStringLiteral("mysqldump"));
}

// The folder browser opens centred with its frame, the start folder selected, whole
// and inside the tree's view, with or without the "/" the settings window writes.
class FolderBrowserDesktopTest : public DesktopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FolderBrowserDesktopTest, StartFolderIsInViewAndTheDialogCentred)
{
    const QString start = Path("deep/down/in/the/tree/zálohy");
    ASSERT_TRUE(QDir().mkpath(start));
    QMap<QString, QString> settings = GoodSettings();
    settings["backpth"] = start + QString::fromLatin1(GetParam());
    SetConf(settings);

    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    ASSERT_FALSE(window.isEmpty());
    Click(window, {20, 91}); // eBackPth
    Keys({"alt+Down"});
    const QString browser = WaitForWindow(QStringLiteral("Cesta k výpisům"));
    ASSERT_FALSE(browser.isEmpty());
    EXPECT_TRUE(WaitFor([&] {
        const QRect outer = OuterRect(browser);
        return !Frame(browser).isNull() &&
               outer.topLeft() == QPoint((1024 - outer.width()) / 2, (768 - outer.height()) / 2);
    }))
        << OuterRect(browser).x() << "," << OuterRect(browser).y() << " " << OuterRect(browser).width() << " x "
        << OuterRect(browser).height();

    EXPECT_TRUE(SelectedRowInView(browser, QStringLiteral("browser.png")));
    Keys({"Escape"});
    EXPECT_TRUE(WaitForWindowGone(browser));
}

INSTANTIATE_TEST_SUITE_P(Table, FolderBrowserDesktopTest, ::testing::Values("", "/"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "with_slash" : "without_slash");
                         });

} // namespace
