// IniFile: profile-function rules on files written by hand and by the class.
#include "platform/IniFile.h"

#include "platform/Exception.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QLocale>

namespace {

// Works on one file, site.ini, in the temporary folder. Write and Read go past IniFile and open
// the file without text mode, so the tests set and compare exact bytes, line ends included. The
// Czech locale gives the date form 31.12.2023.
class IniFileTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    void Write(const QByteArray& text)
    {
        // The local QFile closes when Write returns, so the bytes are in the file before an
        // IniFile reads it.
        QFile f(Path("site.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray Read()
    {
        QFile f(Path("site.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Mixes what people type: two comment signs, blanks around the equals sign, two hexadecimal forms
// and the same key in two sections. WritesKeepEveryOtherLine repeats these lines in its expected
// text, so a change here needs the same change there.
const QByteArray kHandWritten =
    "; written by hand\r\n"
    "[Setup]\r\n"
    "Host = db.example.org \r\n"
    "PORT=0x0CEA\r\n"
    "mask=$FF\r\n"
    "# a comment\r\n"
    "quoted=\"  padded  \"\r\n"
    "flag=2\r\n"
    "off=0\r\n"
    "bad=12abc\r\n"
    "when=31.12.2023\r\n"
    "\r\n"
    "[other]\r\n"
    "host=elsewhere\r\n";

TEST_F(IniFileTest, ReadsHandWrittenFilesByTheProfileRules)
{
    Write(kHandWritten);
    IniFile ini(Path("site.ini"));
    // Section and key match in any case, and the blanks around the value, one of them at the
    // line's end, are dropped.
    EXPECT_EQ(ini.ReadString("setup", "host", "d"), QStringLiteral("db.example.org"));
    EXPECT_EQ(ini.ReadString("OTHER", "HOST", "d"), QStringLiteral("elsewhere"));
    // 0x0CEA is 12*256 + 14*16 + 10 = 3306.
    EXPECT_EQ(ini.ReadInteger("setup", "port", 0), 3306);
    EXPECT_EQ(ini.ReadInteger("setup", "Mask", 0), 255);
    // A number with letters behind it is not cut to 12; the whole value counts as unreadable and
    // the default comes back.
    EXPECT_EQ(ini.ReadInteger("setup", "bad", 7), 7);
    EXPECT_EQ(ini.ReadInteger("setup", "missing", 7), 7);
    // The quotes are taken off, and the blanks they protect stay.
    EXPECT_EQ(ini.ReadString("setup", "quoted", "d"), QStringLiteral("  padded  "));
    // A nonzero number such as 2 is true. The defaults here and in the next check are the opposite
    // of what is expected, so falling back to them would fail the test.
    EXPECT_TRUE(ini.ReadBool("setup", "flag", false));
    EXPECT_FALSE(ini.ReadBool("setup", "off", true));
    EXPECT_TRUE(ini.ReadBool("setup", "missing", true));
    EXPECT_EQ(ini.ReadDate("setup", "when", 0), 45291.0);
    // A value that is no date gives the default, as a missing key does.
    EXPECT_EQ(ini.ReadDate("setup", "host", 5.0), 5.0);
    EXPECT_EQ(ini.ReadString("missing", "host", "d"), QStringLiteral("d"));
}

TEST_F(IniFileTest, WritesKeepEveryOtherLine)
{
    Write(kHandWritten);
    {
        IniFile ini(Path("site.ini"));
        // Finds the line "PORT=0x0CEA" under [Setup]; the file's own spelling stays and only the
        // value is replaced.
        ini.WriteInteger("SETUP", "port", 3307);
        // A new key goes behind the last key of its section, before the blank line that sets off
        // [other]. The unknown section "third" below is added at the end, after a blank line of
        // its own.
        ini.WriteString("setup", "new", "value");
        ini.WriteBool("other", "on", true);
        ini.WriteDate("third", "day", 45291);
    }
    const QByteArray expected =
        "; written by hand\r\n"
        "[Setup]\r\n"
        "Host = db.example.org \r\n"
        "PORT=3307\r\n"
        "mask=$FF\r\n"
        "# a comment\r\n"
        "quoted=\"  padded  \"\r\n"
        "flag=2\r\n"
        "off=0\r\n"
        "bad=12abc\r\n"
        "when=31.12.2023\r\n"
        "new=value\r\n"
        "\r\n"
        "[other]\r\n"
        "host=elsewhere\r\n"
        "on=1\r\n"
        "\r\n"
        "[third]\r\n"
        "day=31.12.2023\r\n";
    EXPECT_EQ(Read(), expected);
    IniFile again(Path("site.ini"));
    EXPECT_EQ(again.ReadDate("third", "day", 0), 45291.0);
    EXPECT_EQ(again.ReadString("setup", "new", "d"), QStringLiteral("value"));
}

// Lines a write does not change keep their bytes: another encoding, their own line
// ends, a byte-order mark, a last line without a line end.
TEST_F(IniFileTest, UnchangedLinesKeepTheirBytes)
{
    // A changed line keeps its own line end, as "port" does between CRLF neighbours. An added line
    // gets CRLF in the third row although the line before it ends in LF, and a last line without
    // an end first receives one. The byte-order mark must not hide [setup], or a second section
    // would appear.
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after; // after WriteString("setup", "port", "3307")
    } rows[] = {
        {"latin-2 comment and value", "; koment\xE1\xF8 \xBE\n[setup]\nuser=\xE8lov\xECk\nport=1\n",
         "; koment\xE1\xF8 \xBE\n[setup]\nuser=\xE8lov\xECk\nport=3307\n"},
        {"mixed line ends", "[setup]\r\na=1\nport=1\nb=2\r\n", "[setup]\r\na=1\nport=3307\nb=2\r\n"},
        {"new line after mixed ends", "[setup]\r\na=1\n", "[setup]\r\na=1\nport=3307\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[setup]\nport=1\n", "\xEF\xBB\xBF[setup]\nport=3307\n"},
        {"last line without end", "[setup]\nx=\xFF", "[setup]\nx=\xFF\nport=3307\n"},
        {"invalid utf-8 in another section", "[a]\nk=\xC3\x28\n[setup]\n", "[a]\nk=\xC3\x28\n[setup]\nport=3307\n"},
    };
    for (const auto& row : rows) {
        Write(row.before);
        IniFile(Path("site.ini")).WriteString("setup", "port", "3307");
        EXPECT_EQ(Read(), row.after) << row.name;
    }
}

TEST_F(IniFileTest, MissingFileIsCreatedByTheFirstWriteAndUnwritableRaises)
{
    IniFile ini(Path("new.ini"));
    // Reading a file that does not exist gives the default and raises nothing.
    EXPECT_EQ(ini.ReadString("a", "b", "d"), QStringLiteral("d"));
    ini.WriteString("a", "b", "c");
    QFile f(Path("new.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first section of a new file has no blank line before it, and the lines end in LF.
    EXPECT_EQ(f.readAll(), QByteArray("[a]\nb=c\n"));

    // Only the file is created on demand; a missing folder makes the write raise.
    IniFile nowhere(Path("missing-folder/x.ini"));
    EXPECT_THROW(nowhere.WriteString("a", "b", "c"), Exception);
}

} // namespace
