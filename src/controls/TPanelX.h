// TPanelX: a panel that enables or disables its children from a "True"/"False" field.
#pragma once

#include "platform/DataSource.h"

#include <QFrame>

// Watches one field of a data source: "True" enables the direct children, "False"
// disables them; ReverseLogic swaps the two. No field (no source, closed data set,
// empty DataField) disables them.
//
//     auto* p = new TPanelX(window);
//     p->SetDataSource(&switches); p->SetDataField("enabled");
class TPanelX : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(DataSource* DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(bool ReverseLogic READ ReverseLogic WRITE SetReverseLogic)

public:
    explicit TPanelX(QWidget* parent = nullptr);

    QString DataField() const;
    void SetDataField(const QString& field); // raises for a field the open data set lacks
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    bool ReverseLogic() const { return m_reverseLogic; }
    void SetReverseLogic(bool reverse);

    FieldDataLink* DataLink() const { return m_dataLink; }
    void EnableChildren(bool enabled);

private:
    void DataChange();

    FieldDataLink* m_dataLink;
    bool m_reverseLogic = false;
};
