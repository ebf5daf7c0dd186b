// The option objects of the stores of TNastaveniX: registry, user table, INI, DAT.
#pragma once

#include <QObject>
#include <QString>

// Root key handle and key path of the registry store (usable when both are set).
class TNastReg : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 RegHKEY READ RegHKEY WRITE SetRegHKEY)
    Q_PROPERTY(QString RegKey READ RegKey WRITE SetRegKey)
public:
    using QObject::QObject;
    quint32 RegHKEY() const { return m_regHKEY; }
    void SetRegHKEY(quint32 key) { m_regHKEY = key; }
    const QString& RegKey() const { return m_regKey; }
    void SetRegKey(const QString& key) { m_regKey = key; }

private:
    quint32 m_regHKEY = 0;
    QString m_regKey;
};

// Table, key column and key value of the per-user database store.
class TNastUserDB : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString UserDB READ UserDB WRITE SetUserDB)
    Q_PROPERTY(QString UserFld READ UserFld WRITE SetUserFld)
    Q_PROPERTY(qint32 UserID READ UserID WRITE SetUserID)
public:
    using QObject::QObject;
    const QString& UserDB() const { return m_userDB; }
    void SetUserDB(const QString& table) { m_userDB = table; }
    const QString& UserFld() const { return m_userFld; }
    void SetUserFld(const QString& column) { m_userFld = column; }
    qint32 UserID() const { return m_userID; }
    void SetUserID(qint32 id) { m_userID = id; }

private:
    QString m_userDB;
    QString m_userFld;
    qint32 m_userID = 0;
};

// File name of the INI store, relative to BaseDir.
class TNastIni : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString IniFile READ IniFile WRITE SetIniFile)
public:
    using QObject::QObject;
    const QString& IniFile() const { return m_iniFile; }
    void SetIniFile(const QString& name) { m_iniFile = name; }

private:
    QString m_iniFile;
};

// File name of the DAT store, relative to BaseDir.
class TNastDat : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString DatFile READ DatFile WRITE SetDatFile)
public:
    using QObject::QObject;
    const QString& DatFile() const { return m_datFile; }
    void SetDatFile(const QString& name) { m_datFile = name; }

private:
    QString m_datFile;
};
