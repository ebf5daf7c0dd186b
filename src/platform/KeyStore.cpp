// KeyStore: typed values in one JSON document per root key.
#include "platform/KeyStore.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Stores typed values as JSON, one file per root key, and keeps nothing of the content in memory
// between calls. OpenKey only settles which key path later calls work on; each read then loads the
// file anew through LoadRoot. A write loads the whole document, changes one entry and replaces the
// file. In the document a key path is one flat member name such as "Software\Dumpero", not a chain
// of nested objects, and its object maps value names to a "type" and "data" pair. The folder set
// here is shared by all stores in the process, and while it is empty Folder falls back to the
// user's configuration location.
QString g_folder;

[[noreturn]] void RegistryError(const QString& message)
{
    throw Exception(message, QStringLiteral("ERegistryException"));
}

// Gives one spelling to paths that differ only in slash direction or outer separators:
// "/Software/Dumpero/" becomes "Software\Dumpero". Doubled separators inside the path stay.
QString NormalizedPath(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

// Creates the missing folders of `path` with mode 0700.
void MakePrivateFolder(const QString& path)
{
    const QString absolute = QDir(path).absolutePath();
    // Starts after the leading slash, so the root itself is not created; "/a/b" makes "/a" and
    // then "/a/b".
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = absolute.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? absolute : absolute.left(slash);
        // A part that already exists is fine, so the loop can run on each write.
        if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0 && errno != EEXIST)
            RegistryError(QStringLiteral("Cannot create %1: %2").arg(part, QString::fromLocal8Bit(std::strerror(errno))));
        if (slash < 0)
            break;
        from = slash + 1;
    }
    ::chmod(QFile::encodeName(absolute).constData(), 0700); // also an older, open folder of ours
}

} // namespace

KeyStore::KeyStore(Access access) : m_access(access) {}

QString KeyStore::Folder()
{
    if (!g_folder.isEmpty())
        return g_folder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/dumpero/registry");
}

void KeyStore::SetFolder(const QString& folder)
{
    g_folder = folder;
}

void KeyStore::SetRootKey(quint32 rootKey)
{
    // The open key path belongs to the old root key, so it must not carry over to another file.
    CloseKey();
    m_rootKey = rootKey;
}

QString KeyStore::FilePath() const
{
    // Eight hex digits, zero padded: HKEY_CURRENT_USER gives "80000001.json".
    return Folder() + QStringLiteral("/%1.json").arg(m_rootKey, 8, 16, QLatin1Char('0'));
}

QJsonObject KeyStore::LoadRoot() const
{
    QFile file(FilePath());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        RegistryError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    // A damaged file is reported, never read as empty: the next write would replace
    // it and lose every other key.
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return {}; // nothing to lose
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        RegistryError(QStringLiteral("%1 is damaged and is left as it is").arg(file.fileName()));
    return document.object();
}

QString KeyStore::FindName(const QJsonObject& object, const QString& name)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return {};
}

bool KeyStore::OpenKey(const QString& path, bool canCreate)
{
    CloseKey();
    const QString wanted = NormalizedPath(path);
    const QString existing = FindName(LoadRoot(), wanted);
    // With read access a missing key is refused even when `canCreate` is true.
    if (existing.isNull() && (!canCreate || m_access != Access::Full))
        return false;
    // Takes the stored spelling, because the later lookups by m_keyPath are exact. A new key is
    // not written here; it reaches the disk with its first value.
    m_keyPath = existing.isNull() ? wanted : existing;
    m_open = true;
    return true;
}

void KeyStore::CloseKey()
{
    m_open = false;
    m_keyPath.clear();
}

bool KeyStore::ValueExists(const QString& name) const
{
    if (!m_open)
        return false;
    // A key path not yet in the file gives an empty object, so the answer is false rather than an
    // error.
    return !FindName(LoadRoot().value(m_keyPath).toObject(), name).isNull();
}

QString KeyStore::ReadString(const QString& name) const
{
    if (!m_open)
        return {};
    const QJsonObject key = LoadRoot().value(m_keyPath).toObject();
    const QString stored = FindName(key, name);
    if (stored.isNull())
        return {};
    const QJsonObject typed = key.value(stored).toObject();
    // A value written by WriteInteger has the type "dword" and is refused here, not turned into
    // text.
    if (typed.value(QStringLiteral("type")).toString() != QLatin1String("sz"))
        RegistryError(QStringLiteral("Invalid data type for '%1'").arg(name));
    return typed.value(QStringLiteral("data")).toString();
}

void KeyStore::Write(const QString& name, const QJsonObject& typedValue)
{
    if (!m_open || m_access != Access::Full)
        RegistryError(QStringLiteral("Failed to set data for '%1'").arg(name));
    // The document is read again right before the change, so that entries written since the key
    // was opened are kept.
    QJsonObject root = LoadRoot();
    QJsonObject key = root.value(m_keyPath).toObject();
    if (const QString stored = FindName(key, name); !stored.isNull())
        key.remove(stored); // a value keeps one entry whatever its letter case
    key.insert(name, typedValue);
    root.insert(m_keyPath, key);

    MakePrivateFolder(Folder());
    QSaveFile file(FilePath());
    const QByteArray bytes = QJsonDocument(root).toJson();
    // The values may be secrets: the file is its owner's alone, whatever the umask or
    // the mode of an older file.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit())
        RegistryError(QStringLiteral("Failed to set data for '%1'").arg(name));
}

void KeyStore::WriteString(const QString& name, const QString& value)
{
    Write(name, QJsonObject{{QStringLiteral("type"), QStringLiteral("sz")}, {QStringLiteral("data"), value}});
}

void KeyStore::WriteInteger(const QString& name, qint32 value)
{
    Write(name, QJsonObject{{QStringLiteral("type"), QStringLiteral("dword")}, {QStringLiteral("data"), value}});
}
