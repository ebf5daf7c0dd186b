// DatabaseStores: loading and saving settings in database tables.
#include "settings/DatabaseStores.h"

#include "platform/Exception.h"
#include "query/QueryReport.h"
#include "query/TADOQueryX.h"
#include "settings/TNastaveniItem.h"
#include "settings/TNastaveniX.h"

#include <QDate>
#include <QSqlDatabase>


namespace {

// A date as the day's "yyyy-mm-dd" text; the time of day is dropped (-1.25 is
// 29 December 1899, 6:00, so its day is 1899-12-29).
QString DateText(double days)
{
    QDate date;
    QTime time;
    if (!Variant::DaysToDateTime(days, date, time))
        throw Exception(QStringLiteral("Invalid date: %1").arg(Variant(days).ToText()), QStringLiteral("EConvertError"));
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Texts pass when the variant logic can take them as a number or a boolean; an
// unassigned value stays unassigned under the logical or, as the variant logic leaves it.
bool SurvivesLogicalOr(const Variant& value)
{
    switch (value.GetType()) {
    case Variant::Type::Empty:
    case Variant::Type::Boolean:
    case Variant::Type::Integer:
    case Variant::Type::Double:
    case Variant::Type::Date: return true;
    case Variant::Type::Text:
        try {
            value.ToBool();
            return true;
        } catch (const Exception&) {
            return false;
        }
    case Variant::Type::Null: return false;
    }
    return false;
}

bool IsMySql(const QString& connection)
{
    const QString driver = QSqlDatabase::database(connection, false).driverName();
    return driver == QLatin1String("QMYSQL") || driver == QLatin1String("QMYSQL3") || driver == QLatin1String("QMARIADB");
}

bool IsSqlite(const QString& connection)
{
    return QSqlDatabase::database(connection, false).driverName() == QLatin1String("QSQLITE");
}

} // namespace

DatabaseStores::DatabaseStores(const TNastaveniX& owner) : m_owner(owner) {}

DatabaseStores::~DatabaseStores() = default;

bool DatabaseStores::IsDatabaseStore(TStoreType type)
{
    return type == stGlobalDB || type == stGVDB || type == stUserDB;
}

bool DatabaseStores::IsOpen(TStoreType type) const
{
    switch (type) {
    case stGlobalDB: return m_global != nullptr;
    case stGVDB: return m_nameValue != nullptr;
    case stUserDB: return m_user != nullptr;
    default: return false;
    }
}

QString DatabaseStores::ColumnType(TVCLType type)
{
    switch (type) {
    case tv_Caption: return QStringLiteral("VARCHAR(50)");
    case tv_Date: return QStringLiteral("DATE DEFAULT NULL");
    case tv_Checked: return QStringLiteral("TINYINT UNSIGNED NOT NULL DEFAULT 0");
    case tv_ItemIndex:
    case tv_SelIntValue:
    case tv_Value: return QStringLiteral("INTEGER");
    case tv_Text:
    case tv_SelStringValue: return QStringLiteral("VARCHAR(250)"); // a chosen string is a text
    }
    return QStringLiteral("VARCHAR(250)");
}

void DatabaseStores::Normalise(TNastaveniItem& item)
{
    const Variant value = item.Value();
    if (item.VCLType() == tv_Text) {
        if (value.IsNull())
            item.SetValue(Variant(QString()));
        return;
    }
    if (item.VCLType() != tv_Checked || SurvivesLogicalOr(value))
        return;
    if (value.IsNull()) {
        item.SetValue(Variant(false));
        return;
    }
    // A text that reads neither as a number nor as a boolean raises here.
    if (value == Variant(1) || Variant(value.ToText()).ToBool())
        item.SetAsBoolean(true);
    else
        item.SetAsBoolean(false);
}

// Quoted for the driver of the stores' own connection.
QString DatabaseStores::Table(const QString& name) const
{
    return DataSet::QuoteTableName(m_owner.Connection(), name);
}

// Quoted for the driver of the connection that statements run on.
QString DatabaseStores::StatementTable(const QString& name) const
{
    return DataSet::QuoteTableName(G_Connection, name);
}

QString DatabaseStores::StatementColumn(const QString& name) const
{
    return DataSet::QuoteIdentifier(G_Connection, name);
}

std::unique_ptr<TADOQueryX> DatabaseStores::NewQuery(const QString& name, const QString& updateTable) const
{
    auto query = std::make_unique<TADOQueryX>();
    query->setObjectName(name);
    query->SetConnectionName(m_owner.Connection());
    query->SetUpdateTable(updateTable); // the plain name: the SQL holds it quoted
    return query;
}

void DatabaseStores::Open(TStoreType type)
{
    switch (type) {
    case stGlobalDB:
        m_global = NewQuery(QStringLiteral("GlobalDB"), m_owner.GlobalDB());
        m_global->OpenSQLFmt(QStringLiteral("SELECT * FROM %0:s"), {Variant(Table(m_owner.GlobalDB()))});
        break;
    case stGVDB:
        m_nameValue = NewQuery(QStringLiteral("GVDB"), m_owner.GVDB());
        break;
    case stUserDB: {
        const TNastUserDB* options = m_owner.UserDB();
        m_user = NewQuery(QStringLiteral("UserDB"), options->UserDB());
        m_user->SetKeyFields({options->UserFld()}); // the user's row, in a table without a key too
        m_user->OpenSQLFmt(QStringLiteral("SELECT * FROM %0:s WHERE %1:s = ?"),
                           {Variant(Table(options->UserDB())), Variant(DataSet::QuoteIdentifier(m_owner.Connection(), options->UserFld()))},
                           {Variant(static_cast<int>(options->UserID()))});
        break;
    }
    default: break;
    }
}

TADOQueryX& DatabaseStores::Query(TStoreType type)
{
    if (!IsOpen(type))
        Open(type);
    return *(type == stGlobalDB ? m_global : type == stGVDB ? m_nameValue : m_user);
}

bool DatabaseStores::Read(TNastaveniItem& item)
{
    const TStoreType type = item.StoreType();
    TADOQueryX& query = Query(type);
    const QString& name = item.StoreName();
    const Variant before = item.Value();
    const bool wasModified = item.Modified();
    bool read = true;
    if (type == stGVDB) {
        query.OpenSQLFmt(QStringLiteral("SELECT val FROM %0:s WHERE storename = ?"), {Variant(Table(m_owner.GVDB()))}, {Variant(name)});
        read = query.LastQueryOK;
        if (query.HasRecords())
            item.SetValue(query.ReadField(QStringLiteral("val")));
    } else if (query.HasField(name)) {
        item.SetValue(query.ReadField(name)); // null when the table has no row
    } else {
        read = query.Active(); // a failed open has no fields: the value stays
    }
    try {
        Normalise(item);
    } catch (const Exception&) {
        // A stored value the item cannot take is not kept: the item holds what it held
        // before, and the pass ends with the error.
        item.ReplaceValue(before);
        if (!wasModified)
            item.ClearModified();
        throw;
    }
    return read;
}

bool DatabaseStores::Write(const TNastaveniItem& item)
{
    switch (item.StoreType()) {
    case stGlobalDB: return WriteGlobal(item);
    case stGVDB: return WriteNameValue(item);
    case stUserDB: return WriteUser(item);
    default: return true;
    }
}

// False when the column was missing and could not be added.
bool DatabaseStores::AddMissingColumn(TADOQueryX& query, const QString& table, const TNastaveniItem& item)
{
    if (query.HasField(item.StoreName()))
        return true;
    const bool added = ExecCommandFmt(QStringLiteral("ALTER TABLE %0:s ADD COLUMN %1:s %2:s"),
                                      {Variant(StatementTable(table)), Variant(StatementColumn(item.StoreName())),
                                       Variant(ColumnType(item.VCLType()))}) >= 0;
    query.RequeryLogged(); // raises when the query's own open had failed
    return added;
}

bool DatabaseStores::UpdateEveryRow(const QString& table, const QString& column, const Variant& value)
{
    return ExecCommandFmt(QStringLiteral("UPDATE %0:s SET %1:s = ?"), {Variant(StatementTable(table)), Variant(StatementColumn(column))},
                          {value}) >= 0;
}

// After a new row is posted the query reads it back, with the defaults the database
// filled in: a later write finds a row of a table without a key by all its values.
// A post the database refuses (a value too long, a server gone) is shown like a failed
// statement and drops the edit; false then.
bool DatabaseStores::PostAndReread(TADOQueryX& query)
{
    const bool inserted = query.GetState() == DataSet::State::Insert;
    try {
        query.Post();
    } catch (const Exception& e) {
        query.Cancel();
        if (G_SkipErrorMsg || G_NoErrorMsg)
            G_SkipErrorMsg = false;
        else
            QueryReport::ErrorBox(e.Message());
        return false;
    }
    if (inserted)
        query.Requery();
    return true;
}

bool DatabaseStores::WriteThroughQuery(TADOQueryX& query, const QString& field, const TNastaveniItem& item)
{
    if (query.RecordCount() == 0)
        query.Insert();
    else
        query.Edit();
    query.WriteField(field, item.Value());
    return PostAndReread(query);
}

bool DatabaseStores::WriteGlobal(const TNastaveniItem& item)
{
    TADOQueryX& query = Query(stGlobalDB);
    const QString& table = m_owner.GlobalDB();
    const QString& column = item.StoreName();
    if (!AddMissingColumn(query, table, item))
        return false;
    // A statement's values are bound as texts; the bytes of a binary column go
    // through the query, which writes them byte for byte.
    const bool binary = query.IsBinaryField(column);
    bool written = true;
    switch (binary ? tv_Caption : item.VCLType()) {
    case tv_Date: written = UpdateEveryRow(table, column, Variant(DateText(item.AsFloat()))); break;
    case tv_Checked: written = UpdateEveryRow(table, column, Variant(item.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0"))); break;
    case tv_ItemIndex: written = UpdateEveryRow(table, column, Variant(QString::number(item.AsInteger()))); break;
    case tv_Text: written = UpdateEveryRow(table, column, Variant(item.AsString())); break;
    default: return WriteThroughQuery(query, column, item);
    }
    // The query's row must match the table again: a later write through the query
    // finds its row by the values it read when the table has no primary key.
    if (written && query.Active())
        query.Requery();
    return written;
}

bool DatabaseStores::WriteNameValue(const TNastaveniItem& item)
{
    TADOQueryX& query = Query(stGVDB);
    const QString& name = item.StoreName();
    Variant value;
    switch (item.VCLType()) {
    case tv_Date: value = Variant(DateText(item.AsFloat())); break;
    case tv_Checked: value = Variant(item.AsBoolean() ? 1 : 0); break;
    case tv_ItemIndex: value = Variant(item.AsInteger()); break;
    case tv_Text: value = Variant(item.AsString()); break;
    default: {
        query.OpenSQLFmt(QStringLiteral("SELECT ntv_id, val FROM %0:s WHERE storename = ?"), {Variant(Table(m_owner.GVDB()))}, {Variant(name)});
        if (!query.LastQueryOK)
            return false;
        if (!query.HasRecords()) {
            const bool inserted = ExecCommandFmt(QStringLiteral("INSERT INTO %0:s (storename, val) VALUES (?, ?)"),
                                                 {Variant(StatementTable(m_owner.GVDB()))}, {Variant(name), Variant(item.AsString())}) >= 0;
            query.RequeryLogged();
            if (!inserted)
                return false;
        }
        return WriteThroughQuery(query, QStringLiteral("val"), item);
    }
    }
    // Insert the row, or set its value when the name is there already.
    const QString table = StatementTable(m_owner.GVDB());
    if (IsMySql(G_Connection)) {
        return ExecCommandFmt(QStringLiteral("INSERT INTO %0:s (storename, val) VALUES (?, ?) ON DUPLICATE KEY UPDATE val = ?"), {Variant(table)},
                       {Variant(name), value, value}) >= 0;
    } else if (IsSqlite(G_Connection) || G_Connection.isEmpty()) { // no connection: the statement reports it
        return ExecCommandFmt(QStringLiteral("INSERT INTO %0:s (storename, val) VALUES (?, ?) ON CONFLICT (storename) DO UPDATE SET val = excluded.val"),
                       {Variant(table)}, {Variant(name), value}) >= 0;
    } else {
        throw Exception(QStringLiteral("Databázový ovladač %1 neumí uložit nastavení do tabulky %2.")
                            .arg(QSqlDatabase::database(G_Connection, false).driverName(), m_owner.GVDB()),
                        QStringLiteral("EDatabaseError"));
    }
}

bool DatabaseStores::WriteUser(const TNastaveniItem& item)
{
    TADOQueryX& query = Query(stUserDB);
    const TNastUserDB* options = m_owner.UserDB();
    if (!AddMissingColumn(query, options->UserDB(), item))
        return false;
    if (query.HasRecords()) {
        query.Edit();
    } else {
        query.Insert();
        query.WriteFieldInt(options->UserFld(), options->UserID());
    }
    query.WriteField(item.StoreName(), item.Value());
    return PostAndReread(query);
}

void DatabaseStores::Close()
{
    m_global.reset();
    m_nameValue.reset();
    m_user.reset();
}
