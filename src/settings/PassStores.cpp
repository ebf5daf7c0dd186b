// PassStores: what each store reads into an item and writes from it, by value kind.
#include "settings/PassStores.h"

#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"
#include "settings/TDataFile.h"
#include "settings/TNastaveniX.h"

namespace {

// A date default is the item's value as whole days.
double DateDefault(const TNastaveniItem& item)
{
    return static_cast<double>(item.AsInteger());
}

} // namespace

// No store is opened here; each opens on first use or through OpenAllUsable. The mode is fixed for
// the whole pass, since Open uses it to choose the access to the DAT file and the registry.
PassStores::PassStores(const TNastaveniX& owner, Mode mode) : m_owner(owner), m_mode(mode), m_db(owner) {}

PassStores::~PassStores()
{
    // Closing may raise, and an exception leaving a destructor ends the program, above all while
    // another one is already unwinding a failed pass. Commit is not called here, so DAT writes
    // still pending are dropped.
    try {
        Close();
    } catch (...) {
    }
}

bool PassStores::IsOpen(TStoreType type) const
{
    switch (type) {
    case stDAT: return m_dat != nullptr;
    case stINI: return m_ini != nullptr;
    case stREG: return m_registry != nullptr;
    // The three database stores track their own queries, so the question goes on to them.
    default: return m_db.IsOpen(type);
    }
}

// Callers check IsOpen first. Opening a DAT store a second time would replace the object and lose
// the writes it had collected.
void PassStores::Open(TStoreType type)
{
    switch (type) {
    case stDAT:
        // A load pass only reads: a read-only file (or mount) must still load. A save
        // pass collects its writes and replaces the file once, in Commit.
        m_dat = std::make_unique<TDataFile>(m_owner.BaseDir() + m_owner.Dat()->DatFile(),
                                            m_mode == Mode::Save ? TDataFile::Access::ReadWrite
                                                                 : TDataFile::Access::ReadOnly);
        if (m_mode == Mode::Save)
            m_dat->BeginUpdate();
        break;
    case stINI:
        m_ini = std::make_unique<IniFile>(m_owner.BaseDir() + m_owner.Ini()->IniFile());
        break;
    case stREG:
        m_registry = std::make_unique<KeyStore>(m_mode == Mode::Save ? KeyStore::Access::Full : KeyStore::Access::Read);
        // The root comes first because the key path is opened beneath it.
        m_registry->SetRootKey(m_owner.Registry()->RegHKEY());
        m_registry->OpenKey(m_owner.Registry()->RegKey(), true); // failure shows in reads and writes
        break;
    default:
        m_db.Open(type);
    }
}

void PassStores::OpenAllUsable()
{
    for (TStoreType type : {stGlobalDB, stGVDB, stUserDB, stDAT, stINI, stREG})
        if (m_owner.StoreUsable(type) && !IsOpen(type))
            Open(type);
}

void PassStores::EnsureOpen(TStoreType type)
{
    // A store that OpenAllUsable left out is still opened here once an item needs it.
    if (!IsOpen(type))
        Open(type);
}

bool PassStores::Read(TNastaveniItem& item)
{
    const TStoreType type = item.StoreType();
    EnsureOpen(type);
    // Database stores read by column or row and need no section. They are the only stores that can
    // make Read or Write return false.
    if (DatabaseStores::IsDatabaseStore(type))
        return m_db.Read(item);
    const QString& section = item.Section();
    const QString& name = item.StoreName();
    const ValueKind kind = KindOf(item.VCLType());
    // The item's current value is handed over as the default, converted to the kind being read, so
    // the item must hold its fallback value before the pass reads it.
    if (type == stDAT) {
        switch (kind) {
        case ValueKind::Date: item.SetAsDateTime(m_dat->ReadFloat(section, name, DateDefault(item))); break;
        case ValueKind::Boolean: item.SetAsBoolean(m_dat->ReadBool(section, name, item.AsBoolean())); break;
        case ValueKind::Integer: item.SetAsInteger(m_dat->ReadInteger(section, name, item.AsInteger())); break;
        case ValueKind::Text: item.SetValue(Variant(m_dat->ReadString(section, name, item.AsString()))); break;
        }
    } else if (type == stINI) {
        switch (kind) {
        // FromDate keeps the result a date; wrapping the plain number in a Variant would make it a
        // double.
        case ValueKind::Date: item.SetValue(Variant::FromDate(m_ini->ReadDate(section, name, DateDefault(item)))); break;
        case ValueKind::Boolean: item.SetValue(Variant(m_ini->ReadBool(section, name, item.AsBoolean()))); break;
        case ValueKind::Integer: item.SetValue(Variant(m_ini->ReadInteger(section, name, item.AsInteger()))); break;
        case ValueKind::Text: item.SetValue(Variant(m_ini->ReadString(section, name, item.AsString()))); break;
        }
    } else if (type == stREG) {
        // The registry branch uses neither section, value kind nor default: the item receives the
        // text that ReadString returns, even for a date or a boolean.
        item.SetValue(Variant(m_registry->ReadString(name)));
    }
    return true;
}

bool PassStores::Write(const TNastaveniItem& item)
{
    const TStoreType type = item.StoreType();
    EnsureOpen(type);
    if (DatabaseStores::IsDatabaseStore(type))
        return m_db.Write(item);
    const QString& section = item.Section();
    const QString& name = item.StoreName();
    const ValueKind kind = KindOf(item.VCLType());
    // These branches must mirror Read, kind by kind. A kind written in one form and read in
    // another would not survive a save and a load.
    if (type == stDAT) {
        switch (kind) {
        // Dates go into the DAT file as a day count without the time of day, and Read fetches them
        // with ReadFloat.
        case ValueKind::Date: m_dat->WriteFloat(section, name, static_cast<double>(item.AsInteger())); break;
        case ValueKind::Boolean: m_dat->WriteBool(section, name, item.AsBoolean()); break;
        case ValueKind::Integer: m_dat->WriteInteger(section, name, item.AsInteger()); break;
        case ValueKind::Text: m_dat->WriteString(section, name, item.AsString()); break;
        }
    } else if (type == stINI) {
        switch (kind) {
        case ValueKind::Date: m_ini->WriteDate(section, name, static_cast<double>(item.AsInteger())); break;
        case ValueKind::Boolean: m_ini->WriteBool(section, name, item.AsBoolean()); break;
        case ValueKind::Integer: m_ini->WriteInteger(section, name, item.AsInteger()); break;
        case ValueKind::Text: m_ini->WriteString(section, name, item.AsString()); break;
        }
    } else if (type == stREG) {
        m_registry->WriteString(name, item.AsString());
    }
    // For the DAT file, true means only that the write was collected; it reaches the file in
    // Commit.
    return true;
}

void PassStores::Commit()
{
    // Without an open DAT store there is nothing to commit. This must run before Close, which
    // destroys the collected writes.
    if (m_dat)
        m_dat->Commit();
}

// Each pointer ends up null, so a second call, such as the destructor's after an explicit Close,
// does nothing. A later Read or Write would open its store again.
void PassStores::Close()
{
    m_db.Close();
    m_dat.reset(); // drops writes not committed
    m_ini.reset();
    if (m_registry) {
        m_registry->CloseKey();
        m_registry.reset();
    }
}
