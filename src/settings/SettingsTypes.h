// The settings engine's two enumerations and the table of bound-control properties.
#pragma once

#include <QObject>
#include <array>

namespace SettingsEnums {
Q_NAMESPACE

// Where an item's value is kept. Ordinals are part of stored configurations.
enum TStoreType { stDAT = 0, stGlobalDB = 1, stGVDB = 2, stINI = 3, stREG = 4, stUserDB = 5 };
Q_ENUM_NS(TStoreType)

// Which property of the bound control shows the value, and so the value's kind.
enum TVCLType {
    tv_Caption = 0,
    tv_Date = 1,
    tv_Checked = 2,
    tv_ItemIndex = 3,
    tv_SelIntValue = 4,
    tv_Text = 5,
    tv_Value = 6,
    tv_SelStringValue = 7
};
Q_ENUM_NS(TVCLType)
} // namespace SettingsEnums

using SettingsEnums::TStoreType;
using SettingsEnums::TVCLType;
using namespace SettingsEnums;

// How a value of a TVCLType is kept in the typed stores (DAT and INI).
enum class ValueKind { Text, Date, Boolean, Integer };

struct TIdentVCLType {
    TVCLType VCLType;
    const char* PropertyName;
};

inline constexpr std::array<TIdentVCLType, 8> kIdentVCLTypes{{
    {tv_Caption, "Caption"},
    {tv_Date, "Date"},
    {tv_Checked, "Checked"},
    {tv_ItemIndex, "ItemIndex"},
    {tv_SelIntValue, "SelectedIntValue"},
    {tv_Text, "Text"},
    {tv_Value, "Value"},
    {tv_SelStringValue, "SelectedStringValue"},
}};

// The property name of a TVCLType, found by searching the table in order.
const char* VCLPropertyName(TVCLType type);
ValueKind KindOf(TVCLType type);
QString StoreTypeIdent(TStoreType type);
QString VCLTypeIdent(TVCLType type);
