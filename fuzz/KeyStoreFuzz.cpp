// Fuzz target: a key-store file as it may come from disk, read and then written.
#include "FuzzTargets.h"

#include "platform/Exception.h"
#include "platform/KeyStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// Stores the input as a key-store file, reads it through KeyStore, then writes one value and
// judges the outcome by Qt's own JSON parser. Usable input must take the write and keep its
// top-level keys; unusable input must be refused and stay byte for byte as it was.
int FuzzKeyStore(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString folder = FuzzScratch() + QStringLiteral("registry");
    QDir().mkpath(folder);
    KeyStore::SetFolder(folder);
    // Has to be the file KeyStore uses for HKEY_CURRENT_USER, or the input would never reach its
    // parser.
    const QString path = folder + QStringLiteral("/80000001.json");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            FuzzFail("scratch file not written");
    }
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
    // Blank input counts as an empty store. Otherwise the root must be an object: [1] parses
    // without error but is not usable.
    const bool usable = bytes.trimmed().isEmpty() || (error.error == QJsonParseError::NoError && parsed.isObject());
    const QString keyPath = QStringLiteral("Software\\Dumpero");

    try {
        KeyStore reader(KeyStore::Access::Read);
        reader.SetRootKey(KeyStore::HKEY_CURRENT_USER);
        if (reader.OpenKey(keyPath, false)) {
            reader.ValueExists(QStringLiteral("host"));
            reader.ReadString(QStringLiteral("host"));
        }
    } catch (const Exception&) {
        // a damaged file, or a value of another type than text
    }

    // Stays false if any step up to and including WriteString throws.
    bool written = false;
    try {
        KeyStore writer(KeyStore::Access::Full);
        writer.SetRootKey(KeyStore::HKEY_CURRENT_USER);
        writer.OpenKey(keyPath, true);
        writer.WriteString(QStringLiteral("host"), QStringLiteral("db1"));
        written = true;
    } catch (const Exception&) {
        FuzzCheck(!usable, "a readable file was not written");
    }
    if (!written) {
        QFile file(path);
        FuzzCheck(file.open(QIODevice::ReadOnly) && file.readAll() == bytes, "a damaged file was changed");
        return 0;
    }
    FuzzCheck(usable, "a damaged file was replaced");
    KeyStore reader(KeyStore::Access::Read);
    reader.SetRootKey(KeyStore::HKEY_CURRENT_USER);
    FuzzCheck(reader.OpenKey(keyPath, false), "written key not found");
    // Written as "host" and read as "HOST": value names must match regardless of case.
    FuzzCheck(reader.ReadString(QStringLiteral("HOST")) == QLatin1String("db1"), "value not read back");
    // Every other key of the file survives the write.
    QFile file(path);
    FuzzCheck(file.open(QIODevice::ReadOnly), "file gone");
    const QJsonObject now = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject before = parsed.object();
    // Compares names only, not their values; blank input gives an empty object and nothing to
    // check.
    for (auto it = before.begin(); it != before.end(); ++it)
        FuzzCheck(now.contains(it.key()), "a key of the file was lost");
    return 0;
}
