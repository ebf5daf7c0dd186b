// DatabaseStores: loading and saving settings in database tables.
#include "settings/DatabaseStores.h"

#include "platform/Exception.h"
#include "query/TADOQueryX.h"
#include "settings/TNastaveniItem.h"
#include "settings/TNastaveniX.h"

#include <QDate>
#include <QSqlDatabase>

#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);

// A date as the day's "yyyy-mm-dd" text; the time of day is dropped.
QString DateText(double days)
{
    return kEpoch.addDays(static_cast<qint64>(std::floor(days))).toString(QStringLiteral("yyyy-MM-dd"));
}

// Texts pass when the variant logic can take them as a number or a boolean.
bool SurvivesLogicalOr(const Variant& value)
{
    switch (value.GetType()) {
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
    case Variant::Type::Empty:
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

void DatabaseStores::Read(TNastaveniItem& item)
{
    const TStoreType type = item.StoreType();
    TADOQueryX& query = Query(type);
    const QString& name = item.StoreName();
    if (type == stGVDB) {
        query.OpenSQLFmt(QStringLiteral("SELECT val FROM %0:s WHERE storename = ?"), {Variant(Table(m_owner.GVDB()))}, {Variant(name)});
        if (query.HasRecords())
            item.SetValue(query.ReadField(QStringLiteral("val")));
    } else if (query.HasField(name)) {
        item.SetValue(query.ReadField(name)); // null when the table has no row
    }
    Normalise(item);
}

void DatabaseStores::Write(const TNastaveniItem& item)
{
    switch (item.StoreType()) {
    case stGlobalDB: WriteGlobal(item); break;
    case stGVDB: WriteNameValue(item); break;
    case stUserDB: WriteUser(item); break;
    default: break;
    }
}

void DatabaseStores::AddMissingColumn(TADOQueryX& query, const QString& table, const TNastaveniItem& item)
{
    if (query.HasField(item.StoreName()))
        return;
    ExecCommandFmt(QStringLiteral("ALTER TABLE %0:s ADD COLUMN %1:s %2:s"),
                   {Variant(StatementTable(table)), Variant(StatementColumn(item.StoreName())), Variant(ColumnType(item.VCLType()))});
    query.RequeryLogged();
}

void DatabaseStores::UpdateEveryRow(const QString& table, const QString& column, const Variant& value)
{
    ExecCommandFmt(QStringLiteral("UPDATE %0:s SET %1:s = ?"), {Variant(StatementTable(table)), Variant(StatementColumn(column))}, {value});
}

// After a new row is posted the query reads it back, with the defaults the database
// filled in: a later write finds a row of a table without a key by all its values.
void DatabaseStores::PostAndReread(TADOQueryX& query)
{
    const bool inserted = query.GetState() == DataSet::State::Insert;
    query.Post();
    if (inserted)
        query.Requery();
}

void DatabaseStores::WriteThroughQuery(TADOQueryX& query, const QString& field, const TNastaveniItem& item)
{
    if (query.RecordCount() == 0)
        query.Insert();
    else
        query.Edit();
    query.WriteField(field, item.Value());
    PostAndReread(query);
}

void DatabaseStores::WriteGlobal(const TNastaveniItem& item)
{
    TADOQueryX& query = Query(stGlobalDB);
    const QString& table = m_owner.GlobalDB();
    const QString& column = item.StoreName();
    AddMissingColumn(query, table, item);
    switch (item.VCLType()) {
    case tv_Date: UpdateEveryRow(table, column, Variant(DateText(item.AsFloat()))); break;
    case tv_Checked: UpdateEveryRow(table, column, Variant(item.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0"))); break;
    case tv_ItemIndex: UpdateEveryRow(table, column, Variant(QString::number(item.AsInteger()))); break;
    case tv_Text: UpdateEveryRow(table, column, Variant(item.AsString())); break;
    default: WriteThroughQuery(query, column, item); return;
    }
    // The query's row must match the table again: a later write through the query
    // finds its row by the values it read when the table has no primary key.
    if (query.Active())
        query.Requery();
}

void DatabaseStores::WriteNameValue(const TNastaveniItem& item)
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
        if (!query.HasRecords()) {
            ExecCommandFmt(QStringLiteral("INSERT INTO %0:s (storename, val) VALUES (?, ?)"), {Variant(StatementTable(m_owner.GVDB()))},
                           {Variant(name), Variant(item.AsString())});
            query.RequeryLogged();
        }
        WriteThroughQuery(query, QStringLiteral("val"), item);
        return;
    }
    }
    // Insert the row, or set its value when the name is there already.
    const QString table = StatementTable(m_owner.GVDB());
    if (IsMySql(G_Connection)) {
        ExecCommandFmt(QStringLiteral("INSERT INTO %0:s (storename, val) VALUES (?, ?) ON DUPLICATE KEY UPDATE val = ?"), {Variant(table)},
                       {Variant(name), value, value});
    } else if (IsSqlite(G_Connection) || G_Connection.isEmpty()) { // no connection: the statement reports it
        ExecCommandFmt(QStringLiteral("INSERT INTO %0:s (storename, val) VALUES (?, ?) ON CONFLICT (storename) DO UPDATE SET val = excluded.val"),
                       {Variant(table)}, {Variant(name), value});
    } else {
        throw Exception(QStringLiteral("Databázový ovladač %1 neumí uložit nastavení do tabulky %2.")
                            .arg(QSqlDatabase::database(G_Connection, false).driverName(), m_owner.GVDB()),
                        QStringLiteral("EDatabaseError"));
    }
}

void DatabaseStores::WriteUser(const TNastaveniItem& item)
{
    TADOQueryX& query = Query(stUserDB);
    const TNastUserDB* options = m_owner.UserDB();
    AddMissingColumn(query, options->UserDB(), item);
    if (query.HasRecords()) {
        query.Edit();
    } else {
        query.Insert();
        query.WriteFieldInt(options->UserFld(), options->UserID());
    }
    query.WriteField(item.StoreName(), item.Value());
    PostAndReread(query);
}

void DatabaseStores::Close()
{
    m_global.reset();
    m_nameValue.reset();
    m_user.reset();
}
