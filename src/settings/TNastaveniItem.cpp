// TNastaveniItem: value writes with their change flag, typed views, display name.
#include "settings/TNastaveniItem.h"

#include "platform/Exception.h"
#include "platform/Format.h"
#include "settings/TNastaveniCol.h"

TNastaveniItem::TNastaveniItem(TNastaveniCol* collection) : QObject(collection) {}

TNastaveniCol* TNastaveniItem::Collection() const
{
    // The cast is unchecked and holds because the constructor accepts only a TNastaveniCol as
    // parent.
    return static_cast<TNastaveniCol*>(parent());
}

int TNastaveniItem::Index() const
{
    return Collection() ? Collection()->IndexOf(this) : -1;
}

void TNastaveniItem::SetSection(const QString& section)
{
    m_section = section.isEmpty() ? QStringLiteral("Data") : section;
}

void TNastaveniItem::SetValueName(const QString& name)
{
    // The comparison needs the old ValueName, so it comes before the assignment below. Both names
    // start empty, so the first name given sets both. With "a"/"a", setting "b" gives "b"/"b";
    // once StoreName is "x", it stays "x".
    if (m_storeName == m_valueName)
        m_storeName = name;
    m_valueName = name;
}

void TNastaveniItem::SetValue(const Variant& value)
{
    // The old value must still be in place here. Values of different types with the same text
    // count as unchanged.
    m_modified = value.ToText() != m_value.ToText();
    m_value = value;
}

QString TNastaveniItem::AsString() const
{
    return m_value.ToText();
}

int TNastaveniItem::AsInteger() const
{
    // Null is answered here and never reaches the conversion.
    return m_value.IsNull() ? 0 : m_value.ToInt();
}

bool TNastaveniItem::AsBoolean() const
{
    return m_value.IsNull() ? false : m_value.ToBool();
}

double TNastaveniItem::AsFloat() const
{
    return m_value.ToDouble();
}

void TNastaveniItem::SetAsBoolean(bool value)
{
    // Unlike SetValue, this compares the Variants themselves and not their text.
    m_modified = m_value != Variant(value);
    m_value = Variant(value);
}

void TNastaveniItem::SetAsInteger(int value)
{
    m_modified = m_value != Variant(value);
    m_value = Variant(value);
}

void TNastaveniItem::SetAsDateTime(double days)
{
    // The conversion comes first, so that a date is compared with a date.
    const Variant date = Variant::FromDate(days);
    m_modified = m_value != date;
    m_value = date;
}

void TNastaveniItem::Assign(const QObject* source)
{
    // The cast yields null both for a null source and for an object of another class, so both end
    // in the exception below, where null is reported as "nil".
    if (const auto* item = qobject_cast<const TNastaveniItem*>(source)) {
        SetValueName(item->ValueName());
        return;
    }
    throw Exception(QStringLiteral("Cannot assign a %1 to a %2")
                        .arg(source ? QString::fromLatin1(source->metaObject()->className()) : QStringLiteral("nil"),
                             QString::fromLatin1(metaObject()->className())),
                    QStringLiteral("EConvertError"));
}

QString TNastaveniItem::GetDisplayName() const
{
    // Both parts stay empty without a control, also after the control was destroyed, since
    // QPointer then reads as null. An item "host" bound to a QLineEdit named edHost starts "host,
    // edHost(QLineEdit) [host, ".
    QString part4, part5;
    if (m_component) {
        part4 = QStringLiteral(", ") + m_component->objectName();
        part5 = QLatin1Char('(') + QString::fromLatin1(m_component->metaObject()->className()) + QLatin1Char(')');
    }
    if (!m_valueName.isEmpty())
        return Format(QStringLiteral("%0:s%4:s%5:s [%1:s, %2:s, %3:s]"),
                      {m_valueName, m_storeName, VCLTypeIdent(m_vclType), StoreTypeIdent(m_storeType), part4, part5});
    return Format(QStringLiteral("Bez názvu index %0:d"), {Index()});
}
