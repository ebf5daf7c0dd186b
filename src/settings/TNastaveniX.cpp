// TNastaveniX: the load and save passes over the items.
#include "settings/TNastaveniX.h"

#include "platform/Format.h"
#include "settings/PassStores.h"
#include "util/Utils.h"

#include <vector>

TNastaveniX::TNastaveniX(QObject* owner)
    : QObject(owner),
      m_registry(new TNastReg(this)),
      m_userDB(new TNastUserDB(this)),
      m_ini(new TNastIni(this)),
      m_dat(new TNastDat(this)),
      m_items(new TNastaveniCol(this)),
      m_baseDir(GetAppDir())
{
}

bool TNastaveniX::StoreUsable(TStoreType type) const
{
    switch (type) {
    case stDAT: return !m_dat->DatFile().isEmpty();
    case stINI: return !m_ini->IniFile().isEmpty();
    case stREG: return m_registry->RegHKEY() != 0 && !m_registry->RegKey().isEmpty();
    case stGlobalDB: return !m_connection.isEmpty() && !m_globalDB.isEmpty();
    case stGVDB: return !m_connection.isEmpty() && !m_gvdb.isEmpty();
    case stUserDB:
        return !m_connection.isEmpty() && !m_userDB->UserDB().isEmpty() && !m_userDB->UserFld().isEmpty() &&
               m_userDB->UserID() > 0;
    }
    return false;
}

bool TNastaveniX::PassesFilter(const TNastaveniItem* item) const
{
    if (m_nameFilter.isEmpty())
        return true;
    for (const QString& name : m_nameFilter)
        if (name.compare(item->ValueName(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TNastaveniX::Fire(const Event& event, TNastaveniX* sender)
{
    if (event)
        event(sender);
}

void TNastaveniX::LoadConf()
{
    Fire(OnNasBeforeLoadConf, this);
    PassStores stores(*this, PassStores::Mode::Load);
    try {
        for (int i = 0; i < m_items->Count(); ++i) {
            TNastaveniItem* item = m_items->Items(i);
            if (StoreUsable(item->StoreType()) && PassesFilter(item))
                stores.Read(*item);
        }
        m_nameFilter.clear();
    } catch (...) {
        stores.Close();
        Fire(OnNasAfterLoadConf, this);
        throw;
    }
    stores.Close();
    Fire(OnNasAfterLoadConf, this);
}

void TNastaveniX::SaveConf()
{
    Fire(OnNasBeforeSaveConf, this);
    PassStores stores(*this, PassStores::Mode::Save);
    std::vector<TNastaveniItem*> datWritten; // stored only when the pass commits
    try {
        stores.OpenAllUsable();
        for (int i = 0; i < m_items->Count(); ++i) {
            TNastaveniItem* item = m_items->Items(i);
            if (item->Modified() && StoreUsable(item->StoreType()) && PassesFilter(item)) {
                stores.Write(*item);
                if (item->StoreType() == stDAT)
                    datWritten.push_back(item);
            }
            item->ClearModified();
        }
        stores.Commit();
        m_nameFilter.clear();
    } catch (...) {
        // The DAT file was left as it was: its items still wait to be saved.
        for (TNastaveniItem* item : datWritten)
            item->MarkModified();
        stores.Close();
        Fire(OnNasAfterSaveConf, this);
        throw;
    }
    stores.Close();
    Fire(OnNasAfterSaveConf, this);
}

void TNastaveniX::LoadConfItems(const QString& names)
{
    m_nameFilter = ParseCommaText(names);
    LoadConf();
}
