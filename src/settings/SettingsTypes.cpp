// Lookups over the settings engine's enumerations.
#include "settings/SettingsTypes.h"

#include <QMetaEnum>

const char* VCLPropertyName(TVCLType type)
{
    // Matches on the type instead of indexing by ordinal, so the table's order need not follow the
    // enumeration.
    for (const TIdentVCLType& ident : kIdentVCLTypes)
        if (ident.VCLType == type)
            return ident.PropertyName;
    return "";
}

ValueKind KindOf(TVCLType type)
{
    switch (type) {
    case tv_Date: return ValueKind::Date;
    case tv_Checked: return ValueKind::Boolean;
    case tv_ItemIndex:
    case tv_SelIntValue:
    case tv_Value: return ValueKind::Integer;
    case tv_Caption:
    case tv_Text:
    case tv_SelStringValue: return ValueKind::Text;
    }
    // Reached only by a number outside the enumeration, such as a cast 9, which is then treated as
    // text.
    return ValueKind::Text;
}

QString StoreTypeIdent(TStoreType type)
{
    // valueToKey gives null for an undeclared value, which fromLatin1 turns into an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<TStoreType>().valueToKey(type));
}

QString VCLTypeIdent(TVCLType type)
{
    return QString::fromLatin1(QMetaEnum::fromType<TVCLType>().valueToKey(type));
}
