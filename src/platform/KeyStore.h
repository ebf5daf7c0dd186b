// KeyStore: a per-user store of named values under root keys and key paths.
#pragma once

#include <QJsonObject>
#include <QString>

// Registry semantics on a platform without a registry: a root key chosen by its
// numeric handle, a key path inside it (matched without regard to letter case), and
// named values that carry their type, so a reader can refuse a value that is not a
// string. Each root key is kept as one JSON file (mode 0600, in a 0700 folder) under
// the XDG config folder; every write goes to disk at once through a temporary file and
// a rename. A file that is no JSON object raises on every use and is never replaced.
//
//     KeyStore reg(KeyStore::Access::Full);
//     reg.SetRootKey(KeyStore::HKEY_CURRENT_USER);
//     reg.OpenKey("Software\\Dumpero", true);
//     reg.WriteString("host", "db1");
class KeyStore {
public:
    static constexpr quint32 HKEY_CLASSES_ROOT = 0x80000000;
    static constexpr quint32 HKEY_CURRENT_USER = 0x80000001;
    static constexpr quint32 HKEY_LOCAL_MACHINE = 0x80000002;
    static constexpr quint32 HKEY_USERS = 0x80000003;

    enum class Access { Read, Full };

    explicit KeyStore(Access access);

    void SetRootKey(quint32 rootKey);
    // False when the key is missing and may not be created (or access is read-only).
    bool OpenKey(const QString& path, bool canCreate);
    void CloseKey();

    bool ValueExists(const QString& name) const;
    // An absent value reads as the empty text; a value of another type raises
    // Exception (class "ERegistryException").
    QString ReadString(const QString& name) const;
    // Raise Exception (class "ERegistryException") without an open key, with read
    // access, or when the file cannot be written.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, qint32 value);

    // Where the files live; tests point it at a private folder.
    static QString Folder();
    static void SetFolder(const QString& folder);

private:
    QString FilePath() const;
    QJsonObject LoadRoot() const;
    void Write(const QString& name, const QJsonObject& typedValue);
    // The stored spelling of `name` among the object's keys, letter case aside; null if absent.
    static QString FindName(const QJsonObject& object, const QString& name);

    Access m_access;
    quint32 m_rootKey = HKEY_CURRENT_USER;
    QString m_keyPath; // as stored, once opened
    bool m_open = false;
};
