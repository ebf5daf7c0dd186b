// TNastaveniX passes over the DAT, INI and registry stores, on real files.
#include "settings/TNastaveniX.h"

#include "platform/Exception.h"
#include "platform/KeyStore.h"
#include "query/QueryReport.h"
#include "settings/DataFileKey.h"
#include "settings/TDataFile.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// Runs the load and save passes of TNastaveniX against real files in a temporary folder and checks
// both the items and the bytes left on disk. AddItems turns ItemDef rows into items of the shared
// nast, a test then calls LoadConf or SaveConf, and the result is read back through the items, the
// raw file or a second TNastaveniX. SetUp points nast and the registry store into the folder
// before a pass runs.
struct ItemDef {
    const char* name;
    Variant value;
    TStoreType store = stDAT;
    TVCLType vcl = tv_Text;
    const char* section = "setup";
};

class TNastaveniXTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Without the variable the DAT file uses kDefaultDataFileKey, the key with which
        // ChangingOneItemAppendsExactlyOneRecord decodes the header.
        qunsetenv(kDataFileKeyVariable);
        // The INI text expected further down writes a day as 31.12.2023, in the Czech order, so
        // the result must not hang on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        KeyStore::SetFolder(Path("registry"));
        nast.SetBaseDir(Path() + "/");
        nast.Dat()->SetDatFile("set.dat");
    }
    void TearDown() override
    {
        // The default locale and the registry folder belong to the process, not to the fixture,
        // and would leak into later tests.
        QLocale::setDefault(QLocale::c());
        KeyStore::SetFolder(QString());
    }
    // Fields left out of a row fall back to stDAT, tv_Text and section setup. The values count as
    // changes at first, so a SaveConf straight after AddItems writes them; after a LoadConf that
    // finds nothing stored they are unmodified designed values.
    void AddItems(std::initializer_list<ItemDef> items)
    {
        for (const ItemDef& def : items) {
            TNastaveniItem* item = nast.Nastaveni()->Add();
            item->SetValueName(def.name);
            item->SetSection(def.section);
            item->SetStoreType(def.store);
            item->SetVCLType(def.vcl);
            item->SetValue(def.value);
        }
    }
    void AddConnectionItems()
    {
        AddItems({{"host", ""}, {"port", ""}, {"dump", "mysqldump"}, {"backpth", "."}});
    }
    QByteArray DatBytes() const
    {
        QFile f(Path("set.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The name must be that of an added item, as the lookup result is used at once. For an active
    // item the lookup itself reloads the value.
    QString Value(const char* name) { return nast.ItemByName(name)->AsString(); }

    TNastaveniX nast;
};

// A load only reads: without a file every item keeps its designed value and no file is
// made; a save creates it, private, with just the changed item.
TEST_F(TNastaveniXTest, FirstLoadCreatesNoFileAndKeepsDesignedValues)
{
    AddConnectionItems();
    nast.LoadConf();
    EXPECT_EQ(DatBytes(), QByteArray("<missing>"));
    EXPECT_EQ(Value("dump"), QStringLiteral("mysqldump"));
    EXPECT_EQ(Value("backpth"), QStringLiteral("."));
    for (int i = 0; i < nast.Count(); ++i)
        EXPECT_FALSE(nast.Items(i)->Modified()) << i;
    nast.ItemByName("port")->SetValue(Variant("3307"));
    nast.SaveConf();
    // One 80-byte header and 5 bytes of data for the four characters of 3307; a record for a
    // second item would make the file longer.
    EXPECT_EQ(DatBytes().size(), 80 + 5);
    EXPECT_EQ(FileMode(Path("set.dat")), 0600u);
}

TEST_F(TNastaveniXTest, ChangingOneItemAppendsExactlyOneRecord)
{
    AddConnectionItems();
    nast.LoadConf();
    nast.ItemByName("port")->SetValue(Variant("3307"));
    nast.SaveConf();
    const QByteArray disk = DatBytes();
    ASSERT_EQ(disk.size(), 80 + 5);
    QByteArray header = disk.left(80);
    const QByteArray key(kDefaultDataFileKey);
    // XOR with the same key byte undoes the encoding. Byte 0 is skipped and the key starts at byte
    // 1, so byte 1 pairs with key[0], byte 2 with key[1], and the key repeats when it runs out.
    for (int k = 1; k < 80; ++k)
        header[k] = static_cast<char>(header[k] ^ key[(k - 1) % key.size()]);
    // A length of 6 for five letters takes in the closing zero, so a longer name such as setup2
    // would not match; the item name at offset 40 is checked the same way.
    EXPECT_EQ(header.mid(4, 6), QByteArray("setup", 6));
    EXPECT_EQ(header.mid(40, 5), QByteArray("port", 5));

    nast.SaveConf();
    EXPECT_EQ(DatBytes(), disk); // nothing is marked changed any more

    TNastaveniX fresh;
    fresh.SetBaseDir(nast.BaseDir());
    fresh.Dat()->SetDatFile("set.dat");
    TNastaveniItem* port = fresh.Nastaveni()->Add();
    port->SetValueName("port");
    port->SetSection("setup");
    fresh.LoadConf();
    EXPECT_EQ(port->AsString(), QStringLiteral("3307"));
    EXPECT_TRUE(port->Modified()); // differs from its designed (empty) value
}

TEST_F(TNastaveniXTest, WithoutDatFileNothingIsReadOrCreated)
{
    AddConnectionItems();
    nast.Dat()->SetDatFile(QString());
    // Set before the load to show that the two passes leave the value alone and yet clear its
    // changed mark.
    nast.ItemByName("host")->SetValue(Variant("changed"));
    nast.LoadConf();
    nast.SaveConf();
    EXPECT_EQ(Value("host"), QStringLiteral("changed"));
    EXPECT_FALSE(QFileInfo::exists(Path("set.dat")));
    EXPECT_FALSE(nast.ItemByName("host")->Modified());
}

TEST_F(TNastaveniXTest, LoadConfItemsRestrictsOnePassOnly)
{
    AddConnectionItems();
    {
        TDataFile file(Path("set.dat"));
        file.WriteString("setup", "host", "db1");
        file.WriteString("setup", "port", "3307");
        file.WriteString("setup", "dump", "/usr/bin/mariadb-dump");
    }
    // Names are split at blanks and matched without regard to case. dump stays as designed
    // although the file has a value for it, until the plain LoadConf below reads it.
    nast.LoadConfItems("HOST port");
    EXPECT_EQ(Value("host"), QStringLiteral("db1"));
    EXPECT_EQ(Value("port"), QStringLiteral("3307"));
    EXPECT_EQ(Value("dump"), QStringLiteral("mysqldump"));
    EXPECT_TRUE(nast.NameFilter().isEmpty());
    nast.LoadConf();
    EXPECT_EQ(Value("dump"), QStringLiteral("/usr/bin/mariadb-dump"));
}

TEST_F(TNastaveniXTest, ActiveItemsReloadOnLookup)
{
    AddItems({{"host", ""}, {"my name", "designed"}});
    // Activated before the file exists, and the test never calls LoadConf, so db2 has to come from
    // the reload that the later lookup sets off.
    nast.ItemByName("host")->SetActive(true);
    nast.ItemByName("my name")->SetActive(true);
    {
        TDataFile file(Path("set.dat"));
        file.WriteString("setup", "host", "db2");
        file.WriteString("setup", "my name", "stored");
    }
    EXPECT_EQ(nast.ItemByName("host")->AsString(), QStringLiteral("db2"));
    // A blank splits the name into two that match no item: the reload touches nothing.
    EXPECT_EQ(nast.ItemByName("my name")->AsString(), QStringLiteral("designed"));
}

TEST_F(TNastaveniXTest, DatesAreSavedAsWholeDaysTiesToEven)
{
    // A day number with a fraction is rounded on its way to the file: 10.75 gives 11, and 10.5,
    // halfway, goes to the even 10 and not up to 11.
    AddItems({{"a", Variant::FromDate(10.75), stDAT, tv_Date}, {"b", Variant::FromDate(10.5), stDAT, tv_Date}});
    nast.SaveConf();
    TDataFile file(Path("set.dat"), TDataFile::Access::ReadOnly);
    EXPECT_EQ(file.ReadFloat("setup", "a", 0), 11.0);
    EXPECT_EQ(file.ReadFloat("setup", "b", 0), 10.0);
    nast.ItemByName("a")->SetValue(Variant());
    nast.LoadConf();
    EXPECT_EQ(nast.ItemByName("a")->Value().ToDate(), 11.0);
    EXPECT_EQ(nast.ItemByName("b")->Value().ToDate(), 10.0);
}

TEST_F(TNastaveniXTest, TypedKindsRoundTripThroughDatAndIni)
{
    nast.Ini()->SetIniFile("site.ini");
    for (const TStoreType store : {stDAT, stINI}) {
        const char* section = store == stDAT ? "dat" : "ini";
        // Both stores get the same four names and differ by section, so the items are compared by
        // index below; a lookup by name would be ambiguous.
        AddItems({{"text", "Žluťoučký kůň", store, tv_Text, section},
                  {"count", 42, store, tv_Value, section},
                  {"flag", true, store, tv_Checked, section},
                  {"day", Variant::FromDate(45291), store, tv_Date, section}});
    }
    nast.SaveConf();

    TNastaveniX reader;
    reader.SetBaseDir(nast.BaseDir());
    reader.Dat()->SetDatFile("set.dat");
    reader.Ini()->SetIniFile("site.ini");
    for (int i = 0; i < nast.Count(); ++i) {
        TNastaveniItem* item = reader.Nastaveni()->Add();
        item->SetValueName(nast.Items(i)->ValueName());
        item->SetSection(nast.Items(i)->Section());
        item->SetStoreType(nast.Items(i)->StoreType());
        item->SetVCLType(nast.Items(i)->VCLType());
    }
    reader.LoadConf();
    for (int i = 0; i < nast.Count(); ++i)
        EXPECT_EQ(reader.Items(i)->AsString(), nast.Items(i)->AsString()) << i;

    QFile ini(Path("site.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The whole text is compared, so a DAT item straying into the INI file would fail too. The
    // flag is stored as 1 and day number 45291 as 31.12.2023.
    EXPECT_EQ(QString::fromUtf8(ini.readAll()),
              QStringLiteral("[ini]\ntext=Žluťoučký kůň\ncount=42\nflag=1\nday=31.12.2023\n"));
}

TEST_F(TNastaveniXTest, HandWrittenIniIsReadAndItsOtherLinesSurviveASave)
{
    QFile ini(Path("site.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Section and keys differ in case from the items, and $CEA is hexadecimal: 12*256 + 14*16 + 10
    // = 3306.
    ini.write("; site settings\n[Setup]\nPORT = $CEA\nHost=db.example.org\nunrelated=keep me\n");
    ini.close();
    nast.Ini()->SetIniFile("site.ini");
    AddItems({{"host", "", stINI}, {"port", 0, stINI, tv_Value}, {"user", "designed", stINI}});
    nast.LoadConf();
    EXPECT_EQ(Value("port"), QStringLiteral("3306"));
    EXPECT_EQ(Value("host"), QStringLiteral("db.example.org"));
    EXPECT_EQ(Value("user"), QStringLiteral("designed")); // absent entries keep the value
    nast.ItemByName("port")->SetAsInteger(3307);
    nast.SaveConf();
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The changed line keeps its place and the spelling PORT but loses the blanks around the
    // equals sign; the unmodified user gets no line.
    EXPECT_EQ(ini.readAll(), QByteArray("; site settings\n[Setup]\nPORT=3307\nHost=db.example.org\nunrelated=keep me\n"));
}

TEST_F(TNastaveniXTest, AbsentRegistryValueLoadsAsEmptyText)
{
    nast.Registry()->SetRegHKEY(KeyStore::HKEY_CURRENT_USER);
    nast.Registry()->SetRegKey("Software\\Dumpero\\Test");
    AddItems({{"host", "designed", stREG}, {"port", "3306", stREG}});
    nast.LoadConf();
    // Unlike the INI store, where an absent entry keeps the designed text, the registry store
    // replaces it with an empty one.
    EXPECT_EQ(Value("host"), QString());
    nast.ItemByName("port")->SetValue(Variant(3307));
    nast.SaveConf();
    nast.ItemByName("port")->SetValue(Variant());
    nast.LoadConf();
    EXPECT_EQ(Value("port"), QStringLiteral("3307"));

    KeyStore reg(KeyStore::Access::Full);
    reg.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    reg.OpenKey("Software\\Dumpero\\Test", false);
    // host, a text item, now finds a number under its name, and the load throws rather than
    // convert it.
    reg.WriteInteger("host", 1);
    EXPECT_THROW(nast.LoadConf(), Exception);
}

TEST_F(TNastaveniXTest, DamagedFileRaisesAfterClosingAndFiringAndStaysUnchanged)
{
    AddConnectionItems();
    QFile dat(Path("set.dat"));
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    // 55 + 60 = 115 bytes, more than the 80 of a header, so the file cannot be refused merely for
    // being too short.
    const QByteArray garbage = QByteArray("not a settings file at all, but longer than one header ") + QByteArray(60, 'x');
    dat.write(garbage);
    dat.close();

    QStringList events;
    nast.OnNasBeforeLoadConf = [&](TNastaveniX*) { events << "before-load"; };
    nast.OnNasAfterLoadConf = [&](TNastaveniX*) { events << "after-load"; };
    nast.OnNasBeforeSaveConf = [&](TNastaveniX*) { events << "before-save"; };
    nast.OnNasAfterSaveConf = [&](TNastaveniX*) { events << "after-save"; };
    try {
        nast.LoadConfItems("host");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format."));
    }
    EXPECT_EQ(nast.NameFilter(), QStringList{"host"}); // kept after a failed pass

    nast.ItemByName("host")->SetValue(Variant("db1"));
    nast.ItemByName("dump")->SetValue(Variant("other"));
    EXPECT_THROW(nast.SaveConf(), Exception);
    // Both after events fire although each pass threw, so a handler may rely on them to undo what
    // its before event did.
    EXPECT_EQ(events, QStringList({"before-load", "after-load", "before-save", "after-save"}));
    EXPECT_TRUE(nast.ItemByName("dump")->Modified()); // not reached by the failed pass
    ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
    EXPECT_EQ(dat.readAll(), garbage);
}

TEST_F(TNastaveniXTest, AUsableDatabaseStoreWithoutItsDatabaseReportsAndKeepsTheValue)
{
    QStringList boxes;
    // The handler outlives this call and holds the local boxes by reference, so it must be reset
    // before the test returns.
    QueryReport::SetErrorBox([&](const QString& m) { boxes << m; });
    nast.SetConnection("nowhere"); // no such connection
    nast.SetGlobalDB("settings");
    AddItems({{"host", "designed", stGlobalDB}});
    // The failed open is shown in the error box; the pass then names what it could not read.
    EXPECT_THROW(nast.LoadConf(), Exception);
    EXPECT_EQ(Value("host"), QStringLiteral("designed"));
    EXPECT_EQ(boxes.size(), 1);
    nast.SetConnection(QString());
    nast.LoadConf(); // not usable: skipped without a message
    EXPECT_EQ(boxes.size(), 1);
    QueryReport::SetErrorBox(nullptr);
}

} // namespace
