// The settings window once in a real X server with a window manager, driven as a person
// would with xdotool: Ctrl held while dumpero starts, fields typed, the save button
// clicked. Offscreen tests cannot show that Ctrl is seen at start or that typed Czech
// arrives.
#include "DesktopFixture.h"

#include "app/AppGlobals.h"
#include "app/Tdata.h"
#include "support/TestPrinters.h"

namespace {

class RealXServerTest : public DesktopFixture {};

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

} // namespace
