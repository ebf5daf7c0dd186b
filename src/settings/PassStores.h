// PassStores: the stores that one load or save pass of TNastaveniX holds open.
#pragma once

#include "settings/DatabaseStores.h"
#include "settings/SettingsTypes.h"

#include <memory>

class IniFile;
class KeyStore;
class TDataFile;
class TNastaveniItem;
class TNastaveniX;

// Opens each store at most once per pass and closes them in the fixed order
// (database, DAT, INI, registry). The destructor closes whatever is still open, so a
// pass that raises leaves nothing open behind it. The DAT file stays locked while it is
// open (shared in a load pass, exclusive in a save pass).
class PassStores {
public:
    enum class Mode { Load, Save };
    PassStores(const TNastaveniX& owner, Mode mode);
    ~PassStores();
    PassStores(const PassStores&) = delete;
    PassStores& operator=(const PassStores&) = delete;

    void OpenAllUsable();
    // False when a database store could not read or write the item: the logged query
    // has shown the failure, and the pass names the item to its caller at the end.
    bool Read(TNastaveniItem& item);
    bool Write(const TNastaveniItem& item);
    // Stores the DAT writes of a save pass, all at once; Close without it drops them.
    void Commit();
    void Close();

private:
    void Open(TStoreType type);
    void EnsureOpen(TStoreType type);
    bool IsOpen(TStoreType type) const;

    const TNastaveniX& m_owner;
    Mode m_mode;
    DatabaseStores m_db;
    std::unique_ptr<TDataFile> m_dat;
    std::unique_ptr<IniFile> m_ini;
    std::unique_ptr<KeyStore> m_registry;
};
