// DatabaseStores: the global, per-user and name-value database stores of one pass.
#pragma once

#include "settings/SettingsTypes.h"

#include <QString>
#include <memory>

class TADOQueryX;
class TNastaveniItem;
class TNastaveniX;
class Variant;

// Keeps setting values in database tables through logged queries:
//   global store     GlobalDB: one row, one column per setting (StoreName);
//   per-user store   UserDB: the row whose UserFld equals UserID, one column per setting;
//   name-value store GVDB: rows (ntv_id, storename, val), storename unique.
// Each store has at most one query per pass, on the component's Connection; it is
// created at the store's first use (Open) and destroyed by Close. Statements that
// change data run through ExecCommand, that is on G_Connection. A missing column of
// the two column stores is added on save. Table and column names are quoted as
// identifiers; every value and every StoreName compared with a value is bound.
// A failed open, statement or post has been shown by the logged query (or here, for a
// post) and makes Read or Write return false, so the pass can name the item.
class DatabaseStores {
public:
    explicit DatabaseStores(const TNastaveniX& owner);
    ~DatabaseStores();
    DatabaseStores(const DatabaseStores&) = delete;
    DatabaseStores& operator=(const DatabaseStores&) = delete;

    static bool IsDatabaseStore(TStoreType type);
    bool IsOpen(TStoreType type) const;
    // Creates the store's query; the global and per-user queries are opened too.
    void Open(TStoreType type);
    // False when the store's query or statement failed (the logged query has shown it):
    // a failed read leaves the value as it was, a failed write stored nothing.
    bool Read(TNastaveniItem& item);
    bool Write(const TNastaveniItem& item);
    void Close();

    // The column type a setting's column is added with.
    static QString ColumnType(TVCLType type);
    // What a database read leaves in an item: a null text becomes "", a Checked
    // value becomes a boolean unless it is one already, an integer, or unassigned.
    static void Normalise(TNastaveniItem& item);

private:
    std::unique_ptr<TADOQueryX> NewQuery(const QString& name, const QString& updateTable) const;
    TADOQueryX& Query(TStoreType type);
    QString Table(const QString& name) const;
    QString StatementTable(const QString& name) const;
    QString StatementColumn(const QString& name) const;
    bool AddMissingColumn(TADOQueryX& query, const QString& table, const TNastaveniItem& item);
    bool UpdateEveryRow(const QString& table, const QString& column, const Variant& value);
    static bool PostAndReread(TADOQueryX& query);
    static bool WriteThroughQuery(TADOQueryX& query, const QString& field, const TNastaveniItem& item);
    bool WriteGlobal(const TNastaveniItem& item);
    bool WriteNameValue(const TNastaveniItem& item);
    bool WriteUser(const TNastaveniItem& item);

    const TNastaveniX& m_owner;
    std::unique_ptr<TADOQueryX> m_global;
    std::unique_ptr<TADOQueryX> m_nameValue;
    std::unique_ptr<TADOQueryX> m_user;
};
