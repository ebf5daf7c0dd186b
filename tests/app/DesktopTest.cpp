// The windows on a real desktop: Xvfb with the openbox window manager, the program
// driven by xdotool as a person would. What only a window manager shows is checked
// here: which window is on top and active, titles and outer sizes with the frame, the
// keyboard, and what the folder browser shows when it opens.
#include "DesktopFixture.h"

#include "app/Tdata.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>

namespace {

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
        })) << offset.x() << "," << offset.y();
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
    StartProgram(true);
    const QString window = WaitForWindow(QStringLiteral("Nastavení"));
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(Title(window), QStringLiteral("Nastavení"));
    EXPECT_FALSE(Frame(window).isNull()) << "openbox gave the window no frame";
    EXPECT_TRUE(WaitFor([&] { return OuterRect(window).size() == QSize(320, 318); }))
        << OuterRect(window).width() << " x " << OuterRect(window).height();
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    EXPECT_EQ(Title(main), QStringLiteral("Dumpero"));
}

TEST_F(DesktopTest, SavedAndErrorBoxesOpenAboveTheSettingsWindowAndActive)
{
    const QString window = CentredSettingsWindow();
    ASSERT_FALSE(window.isEmpty());
    Click(window, {60, 255}); // Uložit nastavení
    const QString saved = WaitForWindow(QStringLiteral("Informace"));
    ExpectBoxOnTop(saved, window, QStringLiteral("Informace"));
    Screenshot(QStringLiteral("saved.png"));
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
    UseFakeDump(QStringLiteral("faildump"), "echo 'the dump failed' >&2\nexit 2\n");
    StartProgram(false);
    const QString main = WaitForWindow(QStringLiteral("Dumpero"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == main; }));
    Keys({"Return"}); // the window's one button
    const QString error = WaitForWindow(QStringLiteral("CHYBA"));
    Screenshot(QStringLiteral("backup-error.png"));
    ExpectBoxOnTop(error, main, QStringLiteral("CHYBA"));
    Keys({"Return"});
    EXPECT_TRUE(WaitForWindowGone(error));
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
    Screenshot(QStringLiteral("filedialog.png"));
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

    // The selected row is the one band in the highlight colour; the tree's white shows
    // above and below it, so no edge of the view cuts it.
    const QRect client = ClientRect(browser);
    QRect band;
    const auto findBand = [&] {
        const QImage screen = Screenshot(QStringLiteral("browser.png"));
        band = QRect();
        // Rows of the screen with a long run of the highlight colour (a button's blue
        // frame is shorter).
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
        return screen.pixelColor(x, band.top() - 1) == Qt::white && screen.pixelColor(x, band.bottom() + 1) == Qt::white;
    };
    EXPECT_TRUE(WaitFor(findBand)) << "band " << band.x() << "," << band.y() << " " << band.width() << " x "
                                   << band.height() << " in " << client.x() << "," << client.y();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForWindowGone(browser));
}

INSTANTIATE_TEST_SUITE_P(Table, FolderBrowserDesktopTest, ::testing::Values("", "/"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "with_slash" : "without_slash");
                         });

} // namespace
