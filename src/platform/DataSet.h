// DataSet: an SQL query's rows with a current record, editing and change notices.
#pragma once

#include "platform/Variant.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlIndex;
class QSqlQuery;

// The rows of one SELECT held in memory, with a current record that can be edited or
// inserted and posted back. Values for the statement's `?` marks are kept with the SQL
// text and bound again on every Open, Requery and ExecSQL, so no value is ever pasted
// into SQL. Post writes through a parameterised UPDATE or INSERT on one table:
// UpdateTable, or else the first table named after FROM. The row of an UPDATE is found
// by the table's primary key, else by the KeyFields the caller names, else by the row's
// original values as the driver returned them, floating-point columns aside (a FLOAT
// never equals the double it was read as), MySQL's BIT values by their number,
// fractional seconds to the driver's millisecond and zero dates by their text;
// exactly one row must change.
// A value written to a text column takes the variant's own text form ("True", "2,5",
// the locale's date). A binary column reads as UTF-8 text when its bytes are UTF-8,
// else as one character per byte (U+0000 to U+00FF); a text is written to it as UTF-8,
// and a value written back as it was read keeps the column's bytes.
//
//     DataSet ds;
//     ds.SetConnectionName("main");
//     ds.SetSQL("SELECT id, enabled FROM switches");
//     ds.Open();
//     ds.Edit(); ds.SetFieldValue("enabled", "True"); ds.Post();
//
// A data set never falls back to Qt's unnamed default connection: an empty connection
// name fails like any other missing connection. Columns that SQLite declares as DATE,
// DATETIME or TIMESTAMP come back as dates, as they do from the other drivers, and
// SQLite column names keep the double quotes that Qt's driver would drop.
// Database errors raise Exception of class "EDatabaseError".
class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit DataSet(QObject* parent = nullptr);

    const QString& ConnectionName() const { return m_connection; }
    void SetConnectionName(const QString& name) { m_connection = name; }
    const QString& SQL() const { return m_sql; }
    void SetSQL(const QString& sql) { SetSQL(sql, {}); }
    void SetSQL(const QString& sql, const QList<Variant>& params); // values for the `?` marks
    const QList<Variant>& Params() const { return m_params; }
    const QString& UpdateTable() const { return m_updateTable; }
    void SetUpdateTable(const QString& table) { m_updateTable = table; }
    // Columns that find the row of an update when the table has no primary key.
    const QStringList& KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QStringList& fields) { m_keyFields = fields; }
    // True when the named field holds bytes (BLOB, BINARY, VARBINARY).
    bool IsBinaryField(const QString& name) const;

    void Open();
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    State GetState() const { return m_state; }
    void Requery();                 // runs the SELECT again, staying near the current row; open only
    int ExecSQL();                  // runs a statement that returns no rows; rows affected

    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    int RecNo() const { return m_current; } // 0-based, -1 with no rows
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    void First();
    void Next();
    void Prior();
    void Last();
    void MoveTo(int row);

    QStringList FieldNames() const;
    bool HasField(const QString& name) const { return FieldIndex(name) >= 0; }
    int FieldIndex(const QString& name) const; // -1 when absent; letter case aside
    Variant FieldValue(const QString& name) const; // raises "Field 'x' not found"
    QString DisplayText(const QString& name) const;
    void SetFieldValue(const QString& name, const Variant& value); // in Edit or Insert

    void Edit();
    void Insert();
    void Post();
    void Cancel();

    static Variant FromQVariant(const QVariant& value);
    static QVariant ToQVariant(const Variant& value);
    // Time limits (seconds, 0: none) that a MySQL or MariaDB connection gets before the
    // data layer opens it, unless its connect options name their own. A connection
    // that the host opens itself takes them through ApplyTimeLimits before its open().
    struct TimeLimits {
        int Connect = 10;
        int Read = 30;
        int Write = 30;
    };
    static TimeLimits DefaultTimeLimits;
    static void ApplyTimeLimits(QSqlDatabase& db, const TimeLimits& limits = DefaultTimeLimits);

    // `name` quoted as an identifier of the connection's driver (backquotes for MySQL,
    // MariaDB and SQLite, which never read them as a string; double quotes elsewhere;
    // inner quotes doubled). A qualified table name ("db.table") is quoted part by part.
    static QString QuoteIdentifier(const QString& connection, const QString& name);
    static QString QuoteTableName(const QString& connection, const QString& name);

signals:
    void activeChanged(bool active);
    void stateChanged();
    void recordChanged(); // another current record, or new values in it

private:
    int RequireField(const QString& name) const;
    void RequireActive() const;
    void SetState(State state);
    void SetCurrent(int row);
    QString TableForUpdate() const;
    QSqlDatabase Database() const;
    void Run(QSqlQuery& query) const;
    QVariant ColumnValue(int field, const Variant& value) const;
    void LocateRow(const QSqlIndex& key, QStringList& where, QVariantList& values) const;

    QString m_connection;
    QString m_sql;
    QList<Variant> m_params;
    QString m_updateTable;
    State m_state = State::Inactive;
    QSqlRecord m_fields;
    QList<QVector<QVariant>> m_rows;
    QList<QVector<QVariant>> m_original; // the rows as the driver returned them
    // Bit and Temporal: MySQL's BIT, DATE, DATETIME and TIMESTAMP, which Qt's driver
    // does not always return as the table holds them.
    enum class ColumnKind { Other, Text, Binary, Float, Bit, Temporal };
    QVector<ColumnKind> m_kinds; // by the column's declared type
    QStringList m_keyFields;
    QVector<QVariant> m_edit;  // the record being edited or inserted
    QVector<bool> m_changed;   // which of its fields were written
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
};
