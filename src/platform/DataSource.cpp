// DataSource and FieldDataLink.
#include "platform/DataSource.h"

#include "platform/Exception.h"

// Relays change notices from a data set through a source to a link watching one field. DataSource
// turns record and open-state signals, and the data set's destruction, into one dataChanged, which
// FieldDataLink hands to OnDataChange. No value travels with the notice, so the callback reads it
// back through DisplayText.
DataSource::DataSource(QObject* parent) : QObject(parent) {}

void DataSource::SetDataSet(DataSet* dataSet)
{
    if (m_dataSet == dataSet)
        return;
    // Drops the lambda below too, since this object is its context; otherwise the old data set's
    // destruction would clear the pointer to the new one.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    if (dataSet) {
        connect(dataSet, &DataSet::recordChanged, this, &DataSource::dataChanged);
        connect(dataSet, &DataSet::activeChanged, this, &DataSource::dataChanged);
        connect(dataSet, &QObject::destroyed, this, [this] {
            m_dataSet = nullptr;
            emit dataChanged();
        });
    }
    emit dataChanged();
}

FieldDataLink::FieldDataLink(QObject* parent) : QObject(parent) {}

void FieldDataLink::SetDataSource(DataSource* source)
{
    if (m_source == source)
        return;
    disconnect(m_connection);
    m_source = source;
    if (source) {
        m_connection = connect(source, &DataSource::dataChanged, this, &FieldDataLink::Changed);
        connect(source, &QObject::destroyed, this, [this] { Changed(); });
    }
    Changed();
}

void FieldDataLink::SetFieldName(const QString& name)
{
    // The name is checked only while the data set is open, and before it is stored, so a throw
    // keeps the old name.
    if (m_source && m_source->GetDataSet() && m_source->GetDataSet()->Active() && !name.isEmpty() &&
        !m_source->GetDataSet()->HasField(name))
        throw Exception(QStringLiteral("Field '%1' not found").arg(name), QStringLiteral("EDatabaseError"));
    m_fieldName = name;
    Changed();
}

bool FieldDataLink::HasField() const
{
    const DataSet* ds = m_source ? m_source->GetDataSet() : nullptr;
    return ds && ds->Active() && !m_fieldName.isEmpty() && ds->HasField(m_fieldName);
}

QString FieldDataLink::DisplayText() const
{
    return HasField() ? m_source->GetDataSet()->DisplayText(m_fieldName) : QString();
}

void FieldDataLink::Changed()
{
    if (OnDataChange)
        OnDataChange();
}
