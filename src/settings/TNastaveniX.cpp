// TNastaveniX: the load and save passes over the items.
#include "settings/TNastaveniX.h"

#include "platform/Exception.h"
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

namespace {

// The error a pass raises at its end when a store failed some items; each failure has
// been shown already, this one tells the caller which settings it concerns.
[[noreturn]] void RaiseStoreFailure(const QString& what, const std::vector<TNastaveniItem*>& items)
{
    QStringList names;
    for (const TNastaveniItem* item : items)
        names << item->ValueName();
    throw Exception(what + names.join(QStringLiteral(", ")), QStringLiteral("EDatabaseError"));
}

} // namespace

void TNastaveniX::LoadConf()
{
    Fire(OnNasBeforeLoadConf, this);
    PassStores stores(*this, PassStores::Mode::Load);
    std::vector<TNastaveniItem*> failed;
    try {
        for (int i = 0; i < m_items->Count(); ++i) {
            TNastaveniItem* item = m_items->Items(i);
            if (StoreUsable(item->StoreType()) && PassesFilter(item) && !stores.Read(*item))
                failed.push_back(item);
        }
        if (failed.empty())
            m_nameFilter.clear();
    } catch (...) {
        stores.Close();
        Fire(OnNasAfterLoadConf, this);
        throw;
    }
    stores.Close();
    Fire(OnNasAfterLoadConf, this);
    if (!failed.empty())
        RaiseStoreFailure(QStringLiteral("Nastavení se nepodařilo načíst: "), failed);
}

void TNastaveniX::SaveConf()
{
    Fire(OnNasBeforeSaveConf, this);
    PassStores stores(*this, PassStores::Mode::Save);
    std::vector<TNastaveniItem*> datWritten; // stored only when the pass commits
    std::vector<TNastaveniItem*> failed;     // a store could not take their values
    try {
        stores.OpenAllUsable();
        for (int i = 0; i < m_items->Count(); ++i) {
            TNastaveniItem* item = m_items->Items(i);
            if (item->Modified() && StoreUsable(item->StoreType()) && PassesFilter(item)) {
                if (!stores.Write(*item))
                    failed.push_back(item);
                if (item->StoreType() == stDAT)
                    datWritten.push_back(item);
            }
            item->ClearModified();
        }
        stores.Commit();
        if (failed.empty())
            m_nameFilter.clear();
    } catch (...) {
        // The DAT file was left as it was: its items still wait to be saved.
        for (TNastaveniItem* item : datWritten)
            item->MarkModified();
        for (TNastaveniItem* item : failed)
            item->MarkModified();
        stores.Close();
        Fire(OnNasAfterSaveConf, this);
        throw;
    }
    // What was not stored stays to be saved, and the caller learns of it.
    for (TNastaveniItem* item : failed)
        item->MarkModified();
    stores.Close();
    Fire(OnNasAfterSaveConf, this);
    if (!failed.empty())
        RaiseStoreFailure(QStringLiteral("Nastavení se nepodařilo uložit: "), failed);
}

void TNastaveniX::LoadConfItems(const QString& names)
{
    m_nameFilter = ParseCommaText(names);
    LoadConf();
}
