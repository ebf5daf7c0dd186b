// TNastaveniItem: one named setting: its value, its store and its bound control.
#pragma once

#include "platform/Variant.h"
#include "settings/SettingsTypes.h"

#include <QObject>
#include <QPointer>

class TNastaveniCol;

// One setting of a TNastaveniX. The value is a Variant; `Modified` records whether the
// last write of the value changed it, which decides what SaveConf writes.
//
//     auto* host = nast->Nastaveni()->Add();
//     host->SetValueName("host");           // StoreName follows while it equals ValueName
//     host->SetValue(Variant("localhost"));
class TNastaveniItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QObject* Component READ Component WRITE SetComponent)
    Q_PROPERTY(QString Section READ Section WRITE SetSection)
    Q_PROPERTY(SettingsEnums::TStoreType StoreType READ StoreType WRITE SetStoreType)
    Q_PROPERTY(Variant Value READ Value WRITE SetValue)
    Q_PROPERTY(QString ValueName READ ValueName WRITE SetValueName)
    Q_PROPERTY(QString StoreName READ StoreName WRITE SetStoreName)
    Q_PROPERTY(SettingsEnums::TVCLType VCLType READ VCLType WRITE SetVCLType)

public:
    explicit TNastaveniItem(TNastaveniCol* collection);

    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // The bound control; a plain reference that does not keep the control alive.
    QObject* Component() const { return m_component; }
    void SetComponent(QObject* component) { m_component = component; }
    const QString& Section() const { return m_section; }
    void SetSection(const QString& section); // empty stores "Data"
    TStoreType StoreType() const { return m_storeType; }
    void SetStoreType(TStoreType type) { m_storeType = type; }
    const Variant& Value() const { return m_value; }
    void SetValue(const Variant& value); // Modified: did the text form change?
    // Replaces the stored value with another form of it; Modified stays as it was.
    void ReplaceValue(const Variant& value) { m_value = value; }
    const QString& ValueName() const { return m_valueName; }
    void SetValueName(const QString& name); // StoreName follows while equal
    const QString& StoreName() const { return m_storeName; }
    void SetStoreName(const QString& name) { m_storeName = name; }
    TVCLType VCLType() const { return m_vclType; }
    void SetVCLType(TVCLType type) { m_vclType = type; }

    bool Modified() const { return m_modified; }
    void ClearModified() { m_modified = false; }
    // For writers that must store a value whatever the last write compared.
    void MarkModified() { m_modified = true; }

    QString AsString() const;
    int AsInteger() const;   // 0 for null
    bool AsBoolean() const;  // false for null
    double AsFloat() const;
    void SetAsBoolean(bool value);
    void SetAsInteger(int value);
    void SetAsDateTime(double days);

    // Takes only the source's ValueName; raises for anything but a TNastaveniItem.
    void Assign(const QObject* source);
    QString GetDisplayName() const;

    TNastaveniCol* Collection() const;
    int Index() const;

private:
    bool m_active = false;
    QPointer<QObject> m_component;
    QString m_section;
    TStoreType m_storeType = stDAT;
    Variant m_value;
    QString m_valueName;
    QString m_storeName;
    TVCLType m_vclType = tv_Caption;
    bool m_modified = false;
};
