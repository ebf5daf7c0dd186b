// Reading and writing any QObject's properties by name as text, for the settings binding.
#pragma once

#include <QMetaEnum>
#include <QMetaType>
#include <QString>

class QObject;

// True when the object's class declares a property of that name (letter case aside).
bool HasPublishedProperty(const QObject* instance, const QString& name);

// The property's value as text: numbers and characters as their number, enumerations by
// identifier ("True"/"False" for a bool), sets as "[a,b]", floating point as its number
// (so a date gives its day number), strings as they are; integer types with registered
// identifiers by identifier where one names the value.
// Raises Exception "Invalid property type: <type>" for any other kind.
QString GetPropertyText(const QObject* instance, const QString& name);

// Sets the property from text: integers by registered identifier or as a number, floating
// point from a date in the locale's short date format (its day number), enumerations by
// identifier, strings unchanged. A text that does not convert raises the conversion error.
void SetPropertyText(const QString& text, QObject* instance, const QString& name);

// Identifiers for the values of an integer type, such as clRed for a colour. The type must
// be its own registered type: an alias of int cannot be told from int.
void RegisterIntegerIdents(QMetaType type, const QMetaEnum& idents);
// Null when the type has none. TColor's identifiers are registered from the start.
const QMetaEnum* IntegerIdentsFor(QMetaType type);
