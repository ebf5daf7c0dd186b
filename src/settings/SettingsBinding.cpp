// SetVCL and GetVCL: the two directions of the binding between items and properties.
#include "platform/Exception.h"
#include "settings/PropertyAccess.h"
#include "settings/TNastaveniX.h"

namespace {

// Works on its own copy of the text and doubles inner quotes, so a"b comes out as "a""b".
QString Quoted(QString text)
{
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Reads the component's objectName, so the item must have a non-null component; both passes skip
// unbound items before they can get here.
[[noreturn]] void BindingError(const TNastaveniItem& item, const QString& property)
{
    throw Exception(QStringLiteral("Chyba pole ") + Quoted(item.GetDisplayName()) + QStringLiteral(".\r\n") +
                    QStringLiteral("Komponenta ") + Quoted(item.Component()->objectName()) + QStringLiteral("\r\n") +
                    QStringLiteral("nemá zveřejněnou vlastnost ") + Quoted(property) + QLatin1Char('.'));
}

// Brings the stored value into the form the property needs, leaving Modified alone.
void PrepareForProperty(TNastaveniItem& item)
{
    switch (item.VCLType()) {
    case tv_Checked:
        // Converting by way of the text lets ToBool start from a string whatever kind of value was
        // stored.
        item.ReplaceValue(Variant(Variant(item.AsString()).ToBool()));
        break;
    case tv_Date: {
        double days = 0;
        const QString text = item.AsString();
        // Text that is not a date raises here, before the item's value is replaced or the property
        // touched.
        if (!Variant::TextToDate(text, days))
            throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(text), QStringLiteral("EConvertError"));
        item.ReplaceValue(Variant::FromDate(days));
        break;
    }
    case tv_ItemIndex:
    case tv_SelIntValue:
    case tv_Value:
        // A null becomes 0, so these integer properties get a number instead of the text of a
        // null.
        if (item.Value().IsNull())
            item.ReplaceValue(Variant(0));
        break;
    default:
        break;
    }
}

} // namespace

// A failing item ends either pass there: earlier items are done, later ones untouched,
// and the after-event does not fire.
void TNastaveniX::SetVCL()
{
    // Fires before the first item is read, so changes a handler makes to the items are used by
    // this pass.
    Fire(OnNasBeforeSetVCL, this);
    for (int i = 0; i < Count(); ++i) {
        TNastaveniItem& item = *Items(i);
        QObject* component = item.Component();
        if (!component)
            continue;
        const QString property = QString::fromLatin1(VCLPropertyName(item.VCLType()));
        if (!HasPublishedProperty(component, property))
            BindingError(item, property);
        // Has to precede the next call, which takes its text from the value replaced here.
        PrepareForProperty(item);
        SetPropertyText(item.AsString(), component, property);
    }
    Fire(OnNasAfterSetVCL, this);
}

void TNastaveniX::GetVCL()
{
    Fire(OnNasBeforeGetVCL, this);
    for (int i = 0; i < Count(); ++i) {
        TNastaveniItem& item = *Items(i);
        QObject* component = item.Component();
        if (!component)
            continue;
        const QString property = QString::fromLatin1(VCLPropertyName(item.VCLType()));
        if (!HasPublishedProperty(component, property)) {
            // The item's previous value is lost before the error is raised, whereas SetVCL leaves
            // it as it was in the same case.
            item.ReplaceValue(Variant(0));
            BindingError(item, property);
        }
        // The value comes back as text whatever the property's type: a ticked Checked arrives as
        // "True".
        item.SetValue(Variant(GetPropertyText(component, property)));
    }
    Fire(OnNasAfterGetVCL, this);
}
