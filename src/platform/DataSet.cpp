// DataSet: an in-memory result with posting through generated, parameterised SQL.
#include "platform/DataSet.h"

#include "platform/Exception.h"

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlResult>
#include <QStringDecoder>

#include <sqlite3.h>

#include <limits>
#include <optional>

namespace {

// Marked as never returning, so callers can use it as the last step of a branch without a return
// after it.
[[noreturn]] void DatabaseError(const QString& message)
{
    throw Exception(message, QStringLiteral("EDatabaseError"));
}


bool IsMySqlDriver(const QString& driverName)
{
    return driverName == QLatin1String("QMYSQL") || driverName == QLatin1String("QMYSQL3") ||
           driverName == QLatin1String("QMARIADB");
}

// SQLite keeps dates as text and its Qt driver hands them out as such; the column's
// declared type says whether the text is a date. Only the statement knows the declared
// type of a result column (through aliases and views too), so it is asked directly.
// It also gives the true column names: the Qt driver drops every double quote from them.
enum class DeclaredDate { No, Date, DateTime };

// What SQLite's type affinity makes of a declared type: TEXT for CHAR, CLOB and TEXT,
// BLOB for BLOB, REAL for REAL, FLOA and DOUB (after INT, which wins). BINARY and
// VARBINARY, which SQLite gives numeric affinity, count as BLOB here: a table made
// for MySQL as well keeps bytes in them, and SQLite leaves those bytes a blob.
enum class Affinity { Other, Text, Blob, Real };

Affinity SqliteAffinity(const QString& type)
{
    if (type.contains(QLatin1String("INT")))
        return Affinity::Other;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) || type.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    if (type.contains(QLatin1String("BLOB")) || type.contains(QLatin1String("BINARY")))
        return Affinity::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    return Affinity::Other;
}

struct SqliteColumns {
    // Sized to the column count in every case, so it can be indexed for any driver; the affinities
    // are filled only together with the names.
    QVector<DeclaredDate> dates;
    QVector<Affinity> affinities;
    QStringList names; // empty when the statement is not SQLite's
};

SqliteColumns InspectSqliteColumns(const QSqlQuery& query, int columns)
{
    SqliteColumns result{QVector<DeclaredDate>(columns, DeclaredDate::No), {}, {}};
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // The handle's type depends on the driver, so its type name is checked before the cast below
    // reads it as a SQLite statement.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return result;
    sqlite3_stmt* statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    // A differing count would put the types on the wrong columns, so the result then stays as for
    // another driver.
    if (!statement || sqlite3_column_count(statement) != columns)
        return result;
    for (int i = 0; i < columns; ++i) {
        // Null for a column that is an expression, such as COUNT(*); the empty type then means no
        // date and affinity Other.
        const char* declared = sqlite3_column_decltype(statement, i);
        const QString type = QString::fromUtf8(declared ? declared : "").trimmed().toUpper();
        // "DATE" must stand alone or before a blank, so that "DATETIME" gets past this test to the
        // next one.
        if (type == QLatin1String("DATE") || type.startsWith(QLatin1String("DATE ")))
            result.dates[i] = DeclaredDate::Date;
        else if (type.startsWith(QLatin1String("DATETIME")) || type.startsWith(QLatin1String("TIMESTAMP")))
            result.dates[i] = DeclaredDate::DateTime;
        result.affinities << SqliteAffinity(type);
        const char* name = sqlite3_column_name(statement, i);
        result.names << QString::fromUtf8(name ? name : "");
    }
    return result;
}

// A date text as SQLite stores it ("2024-01-02", "2024-01-02 10:30:00", ISO with a T);
// anything else (a number, an unreadable text) is left as it was.
QVariant SqliteDateValue(const QVariant& value, DeclaredDate kind)
{
    // Only text is read as a date; a number in a date column passes through unchanged.
    if (kind == DeclaredDate::No || value.isNull() || value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString().trimmed();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) {
        // A date without a time becomes midnight, which the test below turns back into a plain
        // date for a DATE column.
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            return value;
        dt = QDateTime(d, QTime(0, 0));
    }
    // A DATE column holding a real time of day keeps it: "2024-01-02 10:30:00" stays a date with
    // time, so nothing stored is lost on display.
    if (kind == DeclaredDate::Date && dt.time() == QTime(0, 0))
        return dt.date();
    return dt;
}

// The text that a binary column's bytes stand for: UTF-8 when they are UTF-8 (a text a
// program stored), else one character per byte, so that no byte is lost.
QString BytesText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// MySQL's number for a BIT column, as Qt's driver reports it in QSqlField::typeID().
constexpr int kMySqlBitType = 16;
// Qt's MySQL driver hands temporal values out to the millisecond.
constexpr int kDriverFractionDigits = 3;

// A BIT value as the number it holds. Qt's MySQL driver gives the column's bytes as
// UTF-8 text: bytes that are no UTF-8 come back as U+FFFD and cannot be told apart.
std::optional<qulonglong> BitNumber(const QString& text)
{
    if (text.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > static_cast<qsizetype>(sizeof(qulonglong)))
        return std::nullopt;
    qulonglong number = 0;
    for (char byte : bytes)
        number = (number << 8) | static_cast<unsigned char>(byte);
    return number;
}

// A quote inside the name is doubled, so it cannot end the name early: a`b becomes `a``b`.
QString Quote(const QString& name, QChar quote)
{
    QString inner = name;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

} // namespace

DataSet::DataSet(QObject* parent) : QObject(parent) {}

// Closes first, because the rows in memory belong to the old statement; an edit in progress is
// dropped with them. The new text runs only at Open or ExecSQL.
void DataSet::SetSQL(const QString& sql, const QList<Variant>& params)
{
    if (Active())
        Close();
    m_sql = sql;
    m_params = params;
}

QString DataSet::QuoteIdentifier(const QString& connection, const QString& name)
{
    // SQLite reads a double-quoted name that matches no column as a string, so a
    // misspelt column would compare silently; backquotes are always a name there.
    const QString driver = connection.isEmpty() ? QString() : QSqlDatabase::database(connection, false).driverName();
    const bool backquotes = IsMySqlDriver(driver) || driver == QLatin1String("QSQLITE");
    return Quote(name, backquotes ? QLatin1Char('`') : QLatin1Char('"'));
}

DataSet::TimeLimits DataSet::DefaultTimeLimits;

// Must run before the connection is opened, since Qt hands connect options to the driver at that
// moment. Drivers other than MySQL's are left alone, as they do not know these options.
void DataSet::ApplyTimeLimits(QSqlDatabase& db, const TimeLimits& limits)
{
    if (!IsMySqlDriver(db.driverName()))
        return;
    QStringList options = db.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    auto add = [&](const char* name, int seconds) {
        const QString key = QString::fromLatin1(name);
        for (const QString& option : options)
            if (option.section(QLatin1Char('='), 0, 0).trimmed() == key)
                return; // the host's own value wins
        // A limit of zero or less adds no option, so the client library's own setting applies.
        if (seconds > 0)
            options << key + QLatin1Char('=') + QString::number(seconds);
    };
    add("MYSQL_OPT_CONNECT_TIMEOUT", limits.Connect);
    add("MYSQL_OPT_READ_TIMEOUT", limits.Read);
    add("MYSQL_OPT_WRITE_TIMEOUT", limits.Write);
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

QString DataSet::QuoteTableName(const QString& connection, const QString& name)
{
    // Each part is quoted on its own: shop.orders becomes `shop`.`orders` on MySQL. Quoted as a
    // whole it would name one table with a dot in its name.
    QStringList parts = name.split(QLatin1Char('.'));
    for (QString& part : parts)
        part = QuoteIdentifier(connection, part);
    return parts.join(QLatin1Char('.'));
}

QSqlDatabase DataSet::Database() const
{
    // An empty name would make Qt pick its unnamed default connection, which nobody
    // configured for this data set.
    if (m_connection.isEmpty())
        DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    // Not opened by this call, so that the time limits can still be set first.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid())
        DatabaseError(QStringLiteral("Connection '%1' does not exist").arg(m_connection));
    if (!db.isOpen()) {
        // A server that stops answering must not hold the program for ever.
        ApplyTimeLimits(db);
        db.open(); // a failure shows in the statement's own error
    }
    return db;
}

// Runs the SQL text with its kept values bound to the `?` marks.
void DataSet::Run(QSqlQuery& query) const
{
    bool ok;
    // Without values the text is executed directly, unprepared. With values, they are bound in
    // list order, the first to the first mark.
    if (m_params.isEmpty()) {
        ok = query.exec(m_sql);
    } else {
        ok = query.prepare(m_sql);
        if (ok) {
            for (const Variant& value : m_params)
                query.addBindValue(ToQVariant(value));
            ok = query.exec();
        }
    }
    if (!ok)
        DatabaseError(query.lastError().text());
}

Variant DataSet::FromQVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return Variant::Null();
    switch (value.typeId()) {
    case QMetaType::Bool: return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar: return Variant(value.toInt());
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong n = value.toLongLong();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return Variant(static_cast<int>(n));
        return Variant(value.toDouble());
    }
    case QMetaType::Double:
    case QMetaType::Float: return Variant(value.toDouble());
    case QMetaType::QDate: return Variant::FromDate(Variant::DateTimeToDays(value.toDate(), QTime()));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return Variant::FromDate(Variant::DateTimeToDays(dt.date(), dt.time()));
    }
    case QMetaType::QByteArray: return Variant(BytesText(value.toByteArray()));
    default: return Variant(value.toString());
    }
}

QVariant DataSet::ToQVariant(const Variant& value)
{
    switch (value.GetType()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: return QVariant();
    case Variant::Type::Integer: return value.ToInt();
    case Variant::Type::Double: return value.ToDouble();
    case Variant::Type::Boolean: return value.ToBool();
    case Variant::Type::Date: {
        QDate date;
        QTime time;
        // A day number that cannot be turned into a date stops the statement with an error instead
        // of being bound as NULL.
        if (!Variant::DaysToDateTime(value.ToDate(), date, time))
            DatabaseError(QStringLiteral("Invalid date: %1").arg(value.ToText()));
        return QDateTime(date, time);
    }
    case Variant::Type::Text: return value.ToText();
    }
    return {};
}

void DataSet::RequireActive() const
{
    if (!Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Listeners are called after the change and see the new state. Going from Browse to Edit emits
// stateChanged alone; activeChanged follows only when Active() has changed as well. Setting the
// same state again is silent.
void DataSet::SetState(State state)
{
    if (m_state == state)
        return;
    const bool wasActive = Active();
    m_state = state;
    emit stateChanged();
    if (wasActive != Active())
        emit activeChanged(Active());
}

void DataSet::SetCurrent(int row)
{
    // An empty result has no valid range to clamp to, so it gets -1, which the other methods read
    // as "no current row". Otherwise a row outside the range lands on the nearest end: row 9 of 5
    // becomes 4.
    m_current = m_rows.isEmpty() ? -1 : std::clamp(row, 0, RecordCount() - 1);
    emit recordChanged();
}

void DataSet::Open()
{
    if (Active())
        return;
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    Run(query);
    if (!query.isSelect())
        DatabaseError(QStringLiteral("The statement returns no rows"));
    m_fields = query.record();
    const SqliteColumns sqlite = InspectSqliteColumns(query, m_fields.count());
    const QVector<DeclaredDate>& dates = sqlite.dates;
    m_kinds = QVector<ColumnKind>(m_fields.count(), ColumnKind::Other);
    for (int i = 0; i < sqlite.names.size(); ++i) {
        QSqlField field = m_fields.field(i);
        field.setName(sqlite.names[i]);
        m_fields.replace(i, field);
        // Qt guesses SQLite's column types from a few exact names; the affinity is
        // what SQLite itself does with a value.
        switch (sqlite.affinities[i]) {
        case Affinity::Text: m_kinds[i] = ColumnKind::Text; break;
        case Affinity::Blob: m_kinds[i] = ColumnKind::Binary; break;
        case Affinity::Real: m_kinds[i] = ColumnKind::Float; break;
        case Affinity::Other: break;
        }
    }
    const bool mySql = query.driver() && query.driver()->dbmsType() == QSqlDriver::MySqlServer;
    if (sqlite.names.isEmpty())
        for (int i = 0; i < m_fields.count(); ++i)
            switch (m_fields.field(i).metaType().id()) {
            case QMetaType::QString:
                m_kinds[i] = mySql && m_fields.field(i).typeID() == kMySqlBitType ? ColumnKind::Bit : ColumnKind::Text;
                break;
            case QMetaType::QByteArray: m_kinds[i] = ColumnKind::Binary; break;
            case QMetaType::Double:
            case QMetaType::Float: m_kinds[i] = ColumnKind::Float; break;
            case QMetaType::QDate:
            case QMetaType::QDateTime:
                if (mySql)
                    m_kinds[i] = ColumnKind::Temporal;
                break;
            default: break;
            }
    m_rows.clear();
    m_original.clear();
    while (query.next()) {
        QVector<QVariant> original(m_fields.count());
        QVector<QVariant> row(m_fields.count());
        for (int i = 0; i < m_fields.count(); ++i) {
            original[i] = query.value(i);
            row[i] = SqliteDateValue(original[i], dates[i]);
        }
        m_rows.append(row);
        m_original.append(original);
    }
    m_bof = true;
    m_eof = m_rows.isEmpty();
    m_current = m_rows.isEmpty() ? -1 : 0;
    SetState(State::Browse);
    emit recordChanged();
}

void DataSet::Close()
{
    if (!Active())
        return;
    // Everything read is cleared before the signals go out. The statement and its values stay, so
    // Open can run them again.
    m_rows.clear();
    m_original.clear();
    m_kinds.clear();
    m_fields.clear();
    m_current = -1;
    m_eof = m_bof = true;
    SetState(State::Inactive);
    emit recordChanged();
}

void DataSet::Requery()
{
    RequireActive();
    // The place is kept by row number, not by key, so another record may stand there afterwards.
    // MoveTo clamps it when the new result is shorter. An edit in progress is lost, and if Open
    // fails the data set stays closed.
    const int keep = m_current;
    Close();
    Open();
    if (keep > 0)
        MoveTo(keep);
}

// Leaves the rows, the position and the state as they are, also when the data set is open. Qt
// returns -1 when the driver cannot tell the number of rows.
int DataSet::ExecSQL()
{
    QSqlQuery query(Database());
    Run(query);
    return query.numRowsAffected();
}

void DataSet::First()
{
    RequireActive();
    // The flags are set before SetCurrent, whose signal may lead a listener to read them.
    m_bof = true;
    m_eof = m_rows.isEmpty();
    SetCurrent(0);
}

void DataSet::Last()
{
    RequireActive();
    m_eof = true;
    m_bof = m_rows.isEmpty();
    SetCurrent(RecordCount() - 1);
}

void DataSet::Next()
{
    RequireActive();
    // On the last row the position stays and only the end flag is set, without a signal. With
    // three rows, two calls reach the third row and the next one sets m_eof, so a loop that tests
    // the flag first still handles the last row.
    if (m_current + 1 >= RecordCount()) {
        m_eof = true;
        return;
    }
    m_bof = false;
    SetCurrent(m_current + 1);
}

void DataSet::Prior()
{
    RequireActive();
    // The mirror of Next: on the first row only the start flag is set and the position stays. An
    // empty result, at -1, ends here too.
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    m_eof = false;
    SetCurrent(m_current - 1);
}

void DataSet::MoveTo(int row)
{
    RequireActive();
    // Both flags are cleared even when the target is the first or last row; the next Prior or Next
    // sets them again.
    m_bof = m_eof = false;
    SetCurrent(row);
}

QStringList DataSet::FieldNames() const
{
    QStringList names;
    for (int i = 0; i < m_fields.count(); ++i)
        names << m_fields.fieldName(i);
    return names;
}

int DataSet::FieldIndex(const QString& name) const
{
    // Names are compared without regard to case, and of several columns with the same name the
    // first one is found.
    for (int i = 0; i < m_fields.count(); ++i)
        if (m_fields.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSet::RequireField(const QString& name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return index;
}

Variant DataSet::FieldValue(const QString& name) const
{
    const int index = RequireField(name);
    // While a row is being edited or inserted the value comes from the edit buffer, so the caller
    // sees unposted changes. Otherwise it is the current row's, or Null when there is none.
    if (m_state == State::Edit || m_state == State::Insert)
        return FromQVariant(m_edit[index]);
    if (m_current < 0)
        return Variant::Null();
    return FromQVariant(m_rows[m_current][index]);
}

bool DataSet::IsBinaryField(const QString& name) const
{
    const int index = FieldIndex(name);
    // An unknown name gives false here, where FieldValue would throw.
    return index >= 0 && m_kinds[index] == ColumnKind::Binary;
}

// What a column is given for a value: text columns the variant's own text form, binary
// columns the text as UTF-8, or the bytes the column held when the text is the one they
// were read as (bytes that are no UTF-8 read as one character per byte).
QVariant DataSet::ColumnValue(int field, const Variant& value) const
{
    if (value.IsNull() || value.IsEmpty())
        return QVariant();
    switch (m_kinds[field]) {
    case ColumnKind::Text: return value.ToText();
    case ColumnKind::Binary: {
        const QString text = value.ToText();
        if (m_state == State::Edit && m_current >= 0) {
            const QVariant& held = m_rows[m_current][field];
            if (!held.isNull() && FromQVariant(held).ToText() == text)
                return held;
        }
        return text.toUtf8();
    }
    case ColumnKind::Float:
    case ColumnKind::Bit:
    case ColumnKind::Temporal:
    case ColumnKind::Other: break;
    }
    return ToQVariant(value);
}

QString DataSet::DisplayText(const QString& name) const
{
    return FieldValue(name).ToText();
}

void DataSet::SetFieldValue(const QString& name, const Variant& value)
{
    const int index = RequireField(name);
    if (m_state != State::Edit && m_state != State::Insert)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // Only the buffer changes; the row in m_rows stays as it was until Post. The column counts as
    // changed even when the new value equals the old one, and so becomes part of the SQL.
    m_edit[index] = ColumnValue(index, value);
    m_changed[index] = true;
    emit recordChanged();
}

void DataSet::Edit()
{
    RequireActive();
    // A second call while an edit or insert is under way keeps the buffer and its changes.
    if (m_state != State::Browse)
        return;
    if (m_current < 0)
        DatabaseError(QStringLiteral("Cannot edit: the dataset has no records"));
    // The row is edited as a copy, so Cancel has nothing to restore. No recordChanged is needed,
    // as the values are still the same.
    m_edit = m_rows[m_current];
    m_changed = QVector<bool>(m_fields.count(), false);
    SetState(State::Edit);
}

void DataSet::Insert()
{
    RequireActive();
    if (m_state != State::Browse)
        return;
    // The buffer starts with NULL in every column and replaces the current row in FieldValue,
    // hence the signal below. m_current is not moved: Cancel returns to that row, and Post puts
    // the new one after it. Works on an empty result too.
    m_edit = QVector<QVariant>(m_fields.count());
    m_changed = QVector<bool>(m_fields.count(), false);
    SetState(State::Insert);
    emit recordChanged();
}

void DataSet::Cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // Leaving the state is enough: the buffer is not read in Browse, and the next Edit or Insert
    // fills it anew.
    SetState(State::Browse);
    emit recordChanged();
}

QString DataSet::TableForUpdate() const
{
    if (!m_updateTable.isEmpty())
        return m_updateTable;
    // Takes the first table name after a FROM, with or without quotes; the \1 asks for the same
    // quote at its end. "SELECT * FROM shop.orders o" gives shop.orders. A statement whose first
    // FROM names some other table needs m_updateTable.
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([`\"\\[]?)([\\w.$]+)\\1"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = from.match(m_sql);
    if (!match.hasMatch())
        DatabaseError(QStringLiteral("Cannot tell which table to update"));
    return match.captured(2);
}

// The WHERE terms that find the current row: its primary key; else the caller's key
// fields; else every column in the exact form the driver returned it, floating-point
// columns left out (a FLOAT read as a double never compares equal to it). Qt's MySQL
// driver does not return every value as the table holds it, so those are compared in
// the form the driver kept: a BIT by the number it holds (left out when the driver lost
// its bytes), a DATETIME or TIMESTAMP with more than millisecond digits within a
// millisecond of the driver's value, and a zero date, which no Qt date holds, by its
// text form. Without a primary key the caller then counts the rows that match.
void DataSet::LocateRow(const QSqlIndex& key, QStringList& where, QVariantList& values) const
{
    auto inKey = [&](int i) {
        const QString name = m_fields.fieldName(i);
        if (!key.isEmpty())
            return key.contains(name);
        if (!m_keyFields.isEmpty())
            return m_keyFields.contains(name, Qt::CaseInsensitive);
        return m_kinds[i] != ColumnKind::Float;
    };
    const QVector<QVariant>& original = m_original[m_current];
    for (int i = 0; i < m_fields.count(); ++i) {
        if (!inKey(i))
            continue;
        const QString column = QuoteIdentifier(m_connection, m_fields.fieldName(i));
        const QVariant& value = original[i];
        if (value.isNull()) {
            where << column + QStringLiteral(" IS NULL");
            continue;
        }
        if (m_kinds[i] == ColumnKind::Bit) {
            if (const std::optional<qulonglong> number = BitNumber(value.toString())) {
                where << column + QStringLiteral(" = ?");
                values << *number;
            }
            continue;
        }
        if (m_kinds[i] == ColumnKind::Temporal) {
            const int digits = m_fields.field(i).precision();
            const bool isDate = value.typeId() == QMetaType::QDate;
            if (isDate ? !value.toDate().isValid() : !value.toDateTime().isValid()) {
                QString zero = QStringLiteral("0000-00-00");
                if (!isDate)
                    zero += QStringLiteral(" 00:00:00") + (digits > 0 ? QLatin1Char('.') + QString(digits, QLatin1Char('0')) : QString());
                where << QStringLiteral("CAST(%1 AS CHAR) = ?").arg(column);
                values << zero;
                continue;
            }
            if (!isDate && digits > kDriverFractionDigits) {
                const QDateTime at = value.toDateTime();
                where << QStringLiteral("%1 > ? AND %1 < ?").arg(column);
                values << at.addMSecs(-1) << at.addMSecs(1);
                continue;
            }
        }
        where << column + QStringLiteral(" = ?");
        values << value;
    }
    if (where.isEmpty())
        where << QStringLiteral("1 = 1"); // only floating-point columns: the guard decides
}

// Writes the changed columns to the database first and to the rows in memory only after that
// succeeded. An error leaves the data set in Edit or Insert with its buffer, so the caller can
// correct the values and post again, or cancel.
void DataSet::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    QSqlDatabase db = Database();
    const QString table = TableForUpdate();
    const QString quotedTable = QuoteTableName(m_connection, table);
    auto column = [&](int i) { return QuoteIdentifier(m_connection, m_fields.fieldName(i)); };

    QSqlQuery query(db);
    QStringList columns;
    QVariantList values;
    // Names and values are collected in the same pass, so the i-th value belongs to the i-th
    // column. Untouched columns stay out, which leaves an INSERT their database defaults.
    for (int i = 0; i < m_fields.count(); ++i)
        if (m_changed[i]) {
            columns << column(i);
            values << m_edit[i];
        }

    if (m_state == State::Insert) {
        QStringList marks(columns.size(), QStringLiteral("?"));
        // All texts go into a single arg call, which fills the places in one pass; with separate
        // calls a "%2" inside a table or column name would be replaced as well.
        const QString sql = columns.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedTable)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(quotedTable, columns.join(','), marks.join(','));
        if (!query.prepare(sql))
            DatabaseError(query.lastError().text());
        for (const QVariant& v : values)
            query.addBindValue(v);
        if (!query.exec())
            DatabaseError(query.lastError().text());
        // The new row goes after the current one: from row 2 it lands at 3, and in an empty
        // result, where m_current is -1, at 0.
        const int at = std::max(m_current + 1, 0);
        m_rows.insert(at, m_edit);
        m_original.insert(at, m_edit);
        m_current = at;
    } else if (!columns.isEmpty()) {
        // Empty when the table has no primary key; the WHERE terms then come from other columns
        // and the count below is needed.
        const QSqlIndex key = db.primaryIndex(table);
        QStringList where;
        QVariantList whereValues;
        LocateRow(key, where, whereValues);
        // Without a primary key the row may not be the only one that matches: it is
        // counted first (the rows an UPDATE reports are the changed ones on MySQL, not
        // the matching ones), and only exactly one may change.
        const bool guarded = key.isEmpty() && db.transaction();
        // Undoes only the transaction begun here and then throws, so no call to it comes back. The
        // error text is taken before the rollback, which could change the last error.
        auto fail = [&](const QString& error) {
            if (guarded)
                db.rollback();
            DatabaseError(error);
        };
        const QString condition = where.join(QStringLiteral(" AND "));
        if (key.isEmpty()) {
            QSqlQuery count(db);
            if (!count.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(quotedTable, condition)))
                fail(count.lastError().text());
            for (const QVariant& v : whereValues)
                count.addBindValue(v);
            if (!count.exec() || !count.next())
                fail(count.lastError().text());
            // Zero means the row was changed or deleted since it was read; two or more means that
            // several rows look alike. Neither may be updated.
            if (count.value(0).toLongLong() != 1)
                fail(QStringLiteral("Row cannot be located for updating"));
        }
        QStringList sets;
        for (const QString& c : columns)
            sets << c + QStringLiteral(" = ?");
        if (!query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(quotedTable, sets.join(QLatin1Char(',')), condition)))
            fail(query.lastError().text());
        // Bound in the order of the marks: for "SET a = ?,b = ? WHERE id = ?" the new a and b come
        // first, then the old id.
        for (const QVariant& v : values + whereValues)
            query.addBindValue(v);
        if (!query.exec())
            fail(query.lastError().text());
        if (guarded)
            db.commit();
        m_rows[m_current] = m_edit;
        // Unchanged columns keep the form the driver gave. Copying all of m_edit would put
        // converted dates among them, and the next update could miss the row.
        for (int i = 0; i < m_fields.count(); ++i)
            if (m_changed[i])
                m_original[m_current][i] = m_edit[i]; // as bound, which reads back the same
    }
    // Also reached when an edit changed no column: no SQL has run then, and the data set simply
    // returns to Browse.
    SetState(State::Browse);
    emit recordChanged();
}
