// KeyStore: typed values in one JSON document per root key.
#include "platform/KeyStore.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString g_folder;

[[noreturn]] void RegistryError(const QString& message)
{
    throw Exception(message, QStringLiteral("ERegistryException"));
}

QString NormalizedPath(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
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
    CloseKey();
    m_rootKey = rootKey;
}

QString KeyStore::FilePath() const
{
    return Folder() + QStringLiteral("/%1.json").arg(m_rootKey, 8, 16, QLatin1Char('0'));
}

QJsonObject KeyStore::LoadRoot() const
{
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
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
    if (existing.isNull() && (!canCreate || m_access != Access::Full))
        return false;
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
    if (typed.value(QStringLiteral("type")).toString() != QLatin1String("sz"))
        RegistryError(QStringLiteral("Invalid data type for '%1'").arg(name));
    return typed.value(QStringLiteral("data")).toString();
}

void KeyStore::Write(const QString& name, const QJsonObject& typedValue)
{
    if (!m_open || m_access != Access::Full)
        RegistryError(QStringLiteral("Failed to set data for '%1'").arg(name));
    QJsonObject root = LoadRoot();
    QJsonObject key = root.value(m_keyPath).toObject();
    if (const QString stored = FindName(key, name); !stored.isNull())
        key.remove(stored); // a value keeps one entry whatever its letter case
    key.insert(name, typedValue);
    root.insert(m_keyPath, key);

    QDir().mkpath(Folder());
    QSaveFile file(FilePath());
    const QByteArray bytes = QJsonDocument(root).toJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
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
