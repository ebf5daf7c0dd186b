// KeyStore: registry semantics in files under a private folder.
#include "platform/KeyStore.h"

#include "platform/Exception.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// Points KeyStore at a folder inside the test's temporary one. SetFolder is static and so holds
// for every KeyStore object in the process, which is why TearDown takes it back: later tests would
// otherwise use the folder of a finished one.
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
    // Quotes and blanks at both ends are the parts of a text most easily lost in storage.
    writer.WriteString(QStringLiteral("Host"), QStringLiteral("  db \"1\"  "));

    // The writer is still alive at this point, so WriteString must have stored the value by itself
    // and not left that to the destructor.
    KeyStore reader(KeyStore::Access::Read);
    reader.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    // Neither the case of the path nor a backslash at its end makes it another key.
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("software\\DUMPERO\\"), false));
    EXPECT_TRUE(reader.ValueExists(QStringLiteral("host")));
    EXPECT_EQ(reader.ReadString(QStringLiteral("HOST")), QStringLiteral("  db \"1\"  "));
    // An absent value reads as an empty text, while a value of another type raises, as the next
    // test shows.
    EXPECT_EQ(reader.ReadString(QStringLiteral("absent")), QString());

    // Another root key is another store.
    KeyStore machine(KeyStore::Access::Read);
    machine.SetRootKey(KeyStore::HKEY_LOCAL_MACHINE);
    // The second argument asks for a missing key to be created, but read access does not allow
    // that, so the result is false. Reading without an open key then gives an empty text.
    EXPECT_FALSE(machine.OpenKey(QStringLiteral("Software\\Dumpero"), true));
    EXPECT_EQ(machine.ReadString(QStringLiteral("Host")), QString());
}

TEST_F(KeyStoreTest, OtherTypesAreRefusedAndReadOnlyAccessCannotWrite)
{
    KeyStore writer(KeyStore::Access::Full);
    writer.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\Dumpero"), true));
    writer.WriteInteger(QStringLiteral("port"), 3306);
    // Written as a try block because the message is checked too: it must name the value that was
    // asked for.
    try {
        writer.ReadString(QStringLiteral("port"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'port'"));
    }

    KeyStore reader(KeyStore::Access::Read);
    reader.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("Software\\Dumpero"), false));
    // The key did open, so only the read access can be the reason to refuse. The store below has
    // full access but no open key, which separates the two causes.
    EXPECT_THROW(reader.WriteString(QStringLiteral("x"), QStringLiteral("y")), Exception);
    KeyStore closed(KeyStore::Access::Full);
    EXPECT_THROW(closed.WriteString(QStringLiteral("x"), QStringLiteral("y")), Exception);
}

// A file that cannot be parsed is reported and left alone: writing over it would lose
// every other key it holds.
TEST_F(KeyStoreTest, DamagedFilesAreReportedAndNeverReplaced)
{
    // The last two rows pass a careless parser: "[1, 2]" is valid JSON but no object, and "{}x"
    // begins with a complete object.
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"cut short", "{\"Software\\\\Dumpero\": {\"host\": {\"type\": \"sz\", \"da"},
        {"not json", "host=db1\n"},
        {"json array", "[1, 2]"},
        {"stray bytes after the object", "{}x"},
    };
    // The damaged file is written by hand, before any store has had a reason to make the folder.
    QDir().mkpath(Path("registry"));
    // The file is named after the number of its root key, here HKEY_CURRENT_USER.
    const QString file = Path("registry/80000001.json");
    for (const auto& row : rows) {
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(row.bytes);
        }
        KeyStore store(KeyStore::Access::Full);
        store.SetRootKey(KeyStore::HKEY_CURRENT_USER);
        // Both calls stand inside the try, as the test leaves open which of them reports the
        // damage. When neither throws, FAIL ends the test.
        try {
            store.OpenKey(QStringLiteral("Software\\Dumpero"), true);
            store.WriteString(QStringLiteral("host"), QStringLiteral("db2"));
            FAIL() << row.name;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("damaged"))) << row.name << ": " << e.Message().toStdString();
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), row.bytes) << row.name;
    }
}

// The values may be secrets: files 0600 and the folder 0700, whatever the umask, and
// also after a write over an older, world-readable file.
TEST_F(KeyStoreTest, FilesArePrivateToTheirOwner)
{
    // With this mask new files would normally get 0644 and folders 0755, so the private modes
    // below cannot come from the mask. The old one is put back at the end, since it holds for the
    // whole process.
    const mode_t oldMask = ::umask(0022);
    KeyStore writer(KeyStore::Access::Full);
    writer.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\Dumpero"), true));
    writer.WriteString(QStringLiteral("ps"), QStringLiteral("secret"));
    EXPECT_EQ(FileMode(Path("registry")), 0700u);
    EXPECT_EQ(FileMode(Path("registry/80000001.json")), 0600u);

    ::chmod(QFile::encodeName(Path("registry/80000001.json")).constData(), 0644);
    ::chmod(QFile::encodeName(Path("registry")).constData(), 0755);
    writer.WriteString(QStringLiteral("host"), QStringLiteral("db1"));
    EXPECT_EQ(FileMode(Path("registry/80000001.json")), 0600u);
    EXPECT_EQ(FileMode(Path("registry")), 0700u);
    // The second write had to carry over the value stored before it.
    EXPECT_EQ(writer.ReadString(QStringLiteral("ps")), QStringLiteral("secret"));
    ::umask(oldMask);
}

} // namespace
