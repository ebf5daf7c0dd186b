// DataSource and FieldDataLink: watching one field of a DataSet's current record.
#pragma once

#include "platform/DataSet.h"

#include <QObject>
#include <QPointer>
#include <functional>

// Points at a DataSet and passes on its changes; a destroyed DataSet is let go.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    DataSet* GetDataSet() const { return m_dataSet; }
    void SetDataSet(DataSet* dataSet);

signals:
    void dataChanged(); // record, values, open state, or the data set itself changed

private:
    QPointer<DataSet> m_dataSet;
};

// Watches one named field of a DataSource. `OnDataChange` runs whenever the current
// record or the field's value changes and when the field comes or goes (data set
// opened or closed, source or field name changed).
//
//     FieldDataLink link;
//     link.OnDataChange = [&] { label->setText(link.DisplayText()); };
//     link.SetDataSource(&source); link.SetFieldName("enabled");
class FieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit FieldDataLink(QObject* parent = nullptr);

    DataSource* GetDataSource() const { return m_source; }
    void SetDataSource(DataSource* source);
    const QString& FieldName() const { return m_fieldName; }
    // Raises "Field 'x' not found" when the open data set lacks the field.
    void SetFieldName(const QString& name);

    bool HasField() const; // an open data set that has the field
    QString DisplayText() const;

    std::function<void()> OnDataChange;

private:
    void Changed();

    QPointer<DataSource> m_source;
    QString m_fieldName;
    QMetaObject::Connection m_connection;
};
