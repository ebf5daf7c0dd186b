// DataSet: an SQL query's rows with a current record, editing and change notices.
#pragma once

#include "platform/Variant.h"

#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

// The rows of one SELECT held in memory, with a current record that can be edited or
// inserted and posted back. Post writes through a parameterised UPDATE or INSERT on
// one table: UpdateTable, or else the first table named after FROM. The row of an
// UPDATE is found by the table's primary key, or, for a table without one, by all the
// row's original values (and exactly one row must change).
//
//     DataSet ds;
//     ds.SetConnectionName("main");
//     ds.SetSQL("SELECT id, enabled FROM switches");
//     ds.Open();
//     ds.Edit(); ds.SetFieldValue("enabled", "True"); ds.Post();
//
// Database errors raise Exception of class "EDatabaseError".
class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit DataSet(QObject* parent = nullptr);

    const QString& ConnectionName() const { return m_connection; }
    void SetConnectionName(const QString& name) { m_connection = name; }
    const QString& SQL() const { return m_sql; }
    void SetSQL(const QString& sql);
    const QString& UpdateTable() const { return m_updateTable; }
    void SetUpdateTable(const QString& table) { m_updateTable = table; }

    void Open();
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    State GetState() const { return m_state; }
    void Requery();                 // runs the SELECT again, staying near the current row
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

    QString m_connection;
    QString m_sql;
    QString m_updateTable;
    State m_state = State::Inactive;
    QSqlRecord m_fields;
    QList<QVector<QVariant>> m_rows;
    QVector<QVariant> m_edit;  // the record being edited or inserted
    QVector<bool> m_changed;   // which of its fields were written
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
};
