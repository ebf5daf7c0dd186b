// TNastaveniX: named settings kept in outside stores, loaded and saved in passes.
#pragma once

#include "settings/StoreOptions.h"
#include "settings/TNastaveniCol.h"
#include "settings/TNastaveniItem.h"

#include <QObject>
#include <QStringList>
#include <functional>

// The settings component. Each item names its own store; a pass (LoadConf, SaveConf)
// opens the stores it needs, visits the items in order and closes the stores again,
// also when a store raises, before the error reaches the caller. A database store
// that could not read or write an item has shown the failure already; the pass still
// visits the other items, keeps such items Modified (a save) or their values as they
// were (a load), and then raises an error that names them.
//
//     TNastaveniX nast;
//     nast.Dat()->SetDatFile("set.dat");
//     ... add items ...; nast.LoadConf(); nast.ItemByName("host")->AsString();
class TNastaveniX : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(QString GlobalDB READ GlobalDB WRITE SetGlobalDB)
    Q_PROPERTY(QString GVDB READ GVDB WRITE SetGVDB)
    Q_PROPERTY(TNastReg* Registry READ Registry)
    Q_PROPERTY(TNastUserDB* UserDB READ UserDB)
    Q_PROPERTY(TNastIni* Ini READ Ini)
    Q_PROPERTY(TNastDat* Dat READ Dat)
    Q_PROPERTY(TNastaveniCol* Nastaveni READ Nastaveni)

public:
    using Event = std::function<void(TNastaveniX* sender)>;

    explicit TNastaveniX(QObject* owner = nullptr);

    // The name of the database connection (QSqlDatabase) of the database stores.
    const QString& Connection() const { return m_connection; }
    void SetConnection(const QString& name) { m_connection = name; }
    const QString& GlobalDB() const { return m_globalDB; }
    void SetGlobalDB(const QString& table) { m_globalDB = table; }
    const QString& GVDB() const { return m_gvdb; }
    void SetGVDB(const QString& table) { m_gvdb = table; }
    TNastReg* Registry() const { return m_registry; }
    TNastUserDB* UserDB() const { return m_userDB; }
    TNastIni* Ini() const { return m_ini; }
    TNastDat* Dat() const { return m_dat; }
    TNastaveniCol* Nastaveni() const { return m_items; }
    void SetNastaveni(const TNastaveniCol& items) { m_items->Assign(items); }

    Event OnNasBeforeLoadConf;
    Event OnNasBeforeSaveConf;
    Event OnNasBeforeSetVCL;
    Event OnNasBeforeGetVCL;
    Event OnNasAfterLoadConf;
    Event OnNasAfterSaveConf;
    Event OnNasAfterSetVCL;
    Event OnNasAfterGetVCL;

    // The executable's folder; file stores are BaseDir + their file name.
    const QString& BaseDir() const { return m_baseDir; }
    void SetBaseDir(const QString& dir) { m_baseDir = dir; }
    const QStringList& NameFilter() const { return m_nameFilter; }

    void LoadConf();
    void SaveConf();
    // Loads only the named items (a comma text), then LoadConf's filter is gone again.
    void LoadConfItems(const QString& names);

    // The binding of items to their components' properties (SettingsBinding.cpp):
    // item values into the properties, and the properties back into the items.
    void SetVCL();
    void GetVCL();

    TNastaveniItem* ItemByName(const QString& name) const { return m_items->ItemByName(name); }
    int Count() const { return m_items->Count(); }
    TNastaveniItem* Items(int index) const { return m_items->Items(index); }

    bool StoreUsable(TStoreType type) const;

private:
    bool PassesFilter(const TNastaveniItem* item) const;
    static void Fire(const Event& event, TNastaveniX* sender);

    QString m_connection;
    QString m_globalDB;
    QString m_gvdb;
    TNastReg* m_registry;
    TNastUserDB* m_userDB;
    TNastIni* m_ini;
    TNastDat* m_dat;
    TNastaveniCol* m_items;
    QString m_baseDir;
    QStringList m_nameFilter;
};
