// KeyStore: registry semantics in files under a private folder.
#include "platform/KeyStore.h"

#include "platform/Exception.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

namespace {

class KeyStoreTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        KeyStore::SetFolder(Path("registry"));
    }
    void TearDown() override { KeyStore::SetFolder(QString()); }
};

TEST_F(KeyStoreTest, StringsRoundTripUnderCaseInsensitivePaths)
{
    KeyStore writer(KeyStore::Access::Full);
    writer.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\Dumpero"), true));
    writer.WriteString(QStringLiteral("Host"), QStringLiteral("  db \"1\"  "));

    KeyStore reader(KeyStore::Access::Read);
    reader.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("software\\DUMPERO\\"), false));
    EXPECT_TRUE(reader.ValueExists(QStringLiteral("host")));
    EXPECT_EQ(reader.ReadString(QStringLiteral("HOST")), QStringLiteral("  db \"1\"  "));
    EXPECT_EQ(reader.ReadString(QStringLiteral("absent")), QString());

    // Another root key is another store.
    KeyStore machine(KeyStore::Access::Read);
    machine.SetRootKey(KeyStore::HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.OpenKey(QStringLiteral("Software\\Dumpero"), true));
    EXPECT_EQ(machine.ReadString(QStringLiteral("Host")), QString());
}

TEST_F(KeyStoreTest, OtherTypesAreRefusedAndReadOnlyAccessCannotWrite)
{
    KeyStore writer(KeyStore::Access::Full);
    writer.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\Dumpero"), true));
    writer.WriteInteger(QStringLiteral("port"), 3306);
    try {
        writer.ReadString(QStringLiteral("port"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'port'"));
    }

    KeyStore reader(KeyStore::Access::Read);
    reader.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("Software\\Dumpero"), false));
    EXPECT_THROW(reader.WriteString(QStringLiteral("x"), QStringLiteral("y")), Exception);
    KeyStore closed(KeyStore::Access::Full);
    EXPECT_THROW(closed.WriteString(QStringLiteral("x"), QStringLiteral("y")), Exception);
}

} // namespace
