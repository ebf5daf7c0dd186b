// PropertyAccess: property kinds over Qt's meta-object system, and their text forms.
#include "settings/PropertyAccess.h"

#include "platform/Exception.h"
#include "platform/TColor.h"
#include "platform/Variant.h"

#include <QChar>
#include <QHash>
#include <QMetaProperty>
#include <QObject>

#include <cstring>

namespace {

QHash<int, QMetaEnum>& IdentRegistry()
{
    // Built on the first call, so a registration made during static initialisation of another
    // source file finds a ready table.
    static QHash<int, QMetaEnum> registry{
        {QMetaType::fromType<Graphics::TColor>().id(), QMetaEnum::fromType<Graphics::TColor>()},
    };
    return registry;
}

// Property lookup ignores letter case, as names in window descriptions do.
QMetaProperty FindProperty(const QObject* instance, const QString& name)
{
    // The invalid property returned for a null object makes HasPublishedProperty answer false and
    // the two text functions raise "Unknown property".
    if (!instance)
        return {};
    const QMetaObject* mo = instance->metaObject();
    const QByteArray wanted = name.toLatin1();
    // Meta-object indexes put inherited properties first. Going backwards finds the most derived
    // declaration when a class redeclares a property, or has one that differs only in case.
    for (int i = mo->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty p = mo->property(i);
        if (qstricmp(p.name(), wanted.constData()) == 0)
            return p;
    }
    return {};
}

enum class Kind { Integer, Char, Enumeration, Set, Boolean, Float, String, Object, Unsupported };

// The order of the tests matters. Registered types come first, so an enumeration with registered
// idents counts as an integer and may also be given as a number. Flags come before enumerations
// because isEnumType is true for flags as well.
Kind KindOf(const QMetaProperty& p)
{
    const QMetaType type = p.metaType();
    if (IntegerIdentsFor(type))
        return Kind::Integer;
    if (p.isFlagType())
        return Kind::Set;
    if (p.isEnumType())
        return Kind::Enumeration;
    switch (type.id()) {
    case QMetaType::Bool: return Kind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::SChar:
    case QMetaType::UChar: return Kind::Integer;
    case QMetaType::Char:
    case QMetaType::QChar:
    case QMetaType::Char16: return Kind::Char;
    case QMetaType::Double:
    case QMetaType::Float: return Kind::Float;
    case QMetaType::QString:
    case QMetaType::QByteArray: return Kind::String;
    default: break;
    }
    // Pointer types have no fixed id to list in the switch; the type's flags tell that it points
    // to a QObject.
    if (type.flags() & QMetaType::PointerToQObject)
        return Kind::Object;
    return Kind::Unsupported;
}

// As this never returns, the text functions can end with it and need no return value after their
// switch.
[[noreturn]] void InvalidType(const QMetaProperty& p)
{
    throw Exception(QStringLiteral("Invalid property type: %1").arg(QString::fromLatin1(p.typeName())),
                    QStringLiteral("EPropertyError"));
}

// The number held by an enumeration or integer variant, whatever its width.
qint64 ReadWhole(const QVariant& value)
{
    const QMetaType type = value.metaType();
    // Enumeration storage is read at its own width and sign: a single byte 0xFF gives -1 for a
    // signed type and 255 for an unsigned one.
    if (type.flags() & QMetaType::IsEnumeration) {
        const void* data = value.constData();
        const bool isSigned = type.flags() & QMetaType::IsUnsignedEnumeration ? false : true;
        switch (type.sizeOf()) {
        case 1: return isSigned ? *static_cast<const qint8*>(data) : *static_cast<const quint8*>(data);
        case 2: return isSigned ? *static_cast<const qint16*>(data) : *static_cast<const quint16*>(data);
        case 4: return isSigned ? *static_cast<const qint32*>(data) : *static_cast<const quint32*>(data);
        default: return *static_cast<const qint64*>(data);
        }
    }
    return value.toLongLong();
}

// A variant of the property's own type holding `number`.
QVariant MakeWhole(const QMetaProperty& p, qint64 number)
{
    const QMetaType type = p.metaType();
    // Plain numbers are converted by QVariant; an enumeration is built in place below, so that the
    // variant has exactly the property's type.
    if (!(type.flags() & QMetaType::IsEnumeration)) {
        QVariant v(number);
        v.convert(type);
        return v;
    }
    QVariant v(type);
    void* data = v.data();
    // Signed casts serve unsigned types too, because only the bits count: 255 in one byte is
    // stored as 0xFF, which ReadWhole gives back as 255 for an unsigned type.
    switch (type.sizeOf()) {
    case 1: *static_cast<qint8*>(data) = qint8(number); break;
    case 2: *static_cast<qint16*>(data) = qint16(number); break;
    case 4: *static_cast<qint32*>(data) = qint32(number); break;
    default: *static_cast<qint64*>(data) = number; break;
    }
    return v;
}

int KeyToValueIgnoringCase(const QMetaEnum& e, const QString& key, bool* ok)
{
    // QMetaEnum's own lookup is case-sensitive, hence the scan. If two keys differ only in case,
    // the first one declared wins.
    for (int i = 0; i < e.keyCount(); ++i)
        if (key.compare(QLatin1String(e.key(i)), Qt::CaseInsensitive) == 0) {
            *ok = true;
            return e.value(i);
        }
    *ok = false;
    // Zero can also be the value of a real key, so callers must test ok and not the result.
    return 0;
}

void Write(QObject* instance, const QMetaProperty& p, const QVariant& value)
{
    // QMetaProperty::write reports failure only through its result. Raising here keeps a value
    // that was not stored from passing unnoticed.
    if (!p.isWritable() || !p.write(instance, value))
        throw Exception(QStringLiteral("Property %1 is read only").arg(QString::fromLatin1(p.name())),
                        QStringLiteral("EPropertyError"));
}

} // namespace

void RegisterIntegerIdents(QMetaType type, const QMetaEnum& idents)
{
    // A second registration for the same type replaces the first. From then on KindOf treats the
    // type as an integer, even if it is an enumeration.
    IdentRegistry().insert(type.id(), idents);
}

const QMetaEnum* IntegerIdentsFor(QMetaType type)
{
    const auto& registry = IdentRegistry();
    const auto it = registry.constFind(type.id());
    // The pointer leads into the registry's hash, and a later registration may move its entries.
    // Use it at once and do not keep it.
    return it == registry.constEnd() ? nullptr : &it.value();
}

bool HasPublishedProperty(const QObject* instance, const QString& name)
{
    return FindProperty(instance, name).isValid();
}

QString GetPropertyText(const QObject* instance, const QString& name)
{
    const QMetaProperty p = FindProperty(instance, name);
    if (!p.isValid())
        throw Exception(QStringLiteral("Unknown property: '%1'").arg(name), QStringLiteral("EPropertyError"));
    const QVariant value = p.read(instance);
    switch (KindOf(p)) {
    case Kind::Integer: {
        const qint64 number = ReadWhole(value);
        // A registered name is preferred; a number without one is written in decimal.
        if (const QMetaEnum* idents = IntegerIdentsFor(p.metaType()))
            if (const char* key = idents->valueToKey(int(number)))
                return QString::fromLatin1(key);
        return QString::number(number);
    }
    case Kind::Char:
        // Characters are written as their code, so 'A' becomes "65", and SetPropertyText expects
        // the same form.
        return QString::number(value.metaType().id() == QMetaType::QChar ? value.value<QChar>().unicode()
                                                                          : value.toInt());
    case Kind::Enumeration: {
        const qint64 number = ReadWhole(value);
        const char* key = p.enumerator().valueToKey(int(number));
        return key ? QString::fromLatin1(key) : QString::number(number);
    }
    case Kind::Set: {
        // Qt joins the keys with '|': "A|B" becomes "[A,B]", and a set without keys becomes "[]".
        const QByteArray keys = p.enumerator().valueToKeys(int(ReadWhole(value)));
        return QLatin1Char('[') + QString::fromLatin1(keys).replace(QLatin1Char('|'), QLatin1Char(',')) + QLatin1Char(']');
    }
    case Kind::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Float:
        return Variant(value.toDouble()).ToText();
    case Kind::String:
        return value.toString();
    case Kind::Object:
        // An object appears as its address in decimal, 0 for null. SetPropertyText has no way back
        // from it and raises.
        return QString::number(reinterpret_cast<quintptr>(value.value<QObject*>()));
    case Kind::Unsupported:
        break;
    }
    InvalidType(p);
}

void SetPropertyText(const QString& text, QObject* instance, const QString& name)
{
    const QMetaProperty p = FindProperty(instance, name);
    if (!p.isValid())
        throw Exception(QStringLiteral("Unknown property: '%1'").arg(name), QStringLiteral("EPropertyError"));
    switch (KindOf(p)) {
    case Kind::Integer: {
        if (const QMetaEnum* idents = IntegerIdentsFor(p.metaType())) {
            bool ok = false;
            // Names are tried before numbers, the reverse of GetPropertyText. Text that matches no
            // name goes on to the numeric reading below.
            const int number = KeyToValueIgnoringCase(*idents, text, &ok);
            if (ok) {
                Write(instance, p, MakeWhole(p, number));
                return;
            }
        }
        Write(instance, p, MakeWhole(p, Variant(text).ToInt()));
        return;
    }
    case Kind::Char: {
        const int code = Variant(text).ToInt();
        // A QChar is a class and not a number type, so it is built from the code directly: "65"
        // gives 'A'. The other character types go through MakeWhole.
        Write(instance, p, p.metaType().id() == QMetaType::QChar ? QVariant::fromValue(QChar(char16_t(code))) : MakeWhole(p, code));
        return;
    }
    case Kind::Enumeration:
    case Kind::Boolean: {
        bool ok = false;
        int number = 0;
        // Both kinds share the error check and the write. An enumeration accepts only its key
        // names, in either case; digits are not read as a value.
        if (p.isEnumType())
            number = KeyToValueIgnoringCase(p.enumerator(), text.trimmed(), &ok);
        else if (text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            number = 1, ok = true;
        else if (text.trimmed().compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            number = 0, ok = true;
        // Raised before the write, so the property keeps its old value when the word is unknown.
        if (!ok)
            throw Exception(QStringLiteral("Invalid property element: %1").arg(text), QStringLiteral("EPropertyConvertError"));
        Write(instance, p, p.isEnumType() ? MakeWhole(p, number) : QVariant(number != 0));
        return;
    }
    case Kind::Set: {
        QString inner = text.trimmed();
        // The brackets are optional. With A = 1 and B = 4, both "[A, B]" and "A,B" give 5; "[]"
        // and an empty text give 0, which clears the set.
        if (inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']')))
            inner = inner.mid(1, inner.size() - 2);
        int bits = 0;
        for (const QString& part : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            bits |= KeyToValueIgnoringCase(p.enumerator(), part.trimmed(), &ok);
            if (!ok)
                throw Exception(QStringLiteral("Invalid property element: %1").arg(part.trimmed()),
                                QStringLiteral("EPropertyConvertError"));
        }
        // The write waits until every part is known, so one bad element leaves the whole set as it
        // was.
        Write(instance, p, MakeWhole(p, bits));
        return;
    }
    case Kind::Float: {
        // A floating-point property is set as a date: the text is parsed by TextToDate and the
        // resulting day count is stored.
        double days = 0;
        if (!Variant::TextToDate(text, days))
            throw Exception(QStringLiteral("'%1' is not a valid date").arg(text), QStringLiteral("EConvertError"));
        Write(instance, p, QVariant(days));
        return;
    }
    case Kind::String:
        // Bytes are stored as UTF-8, the encoding QVariant assumes when GetPropertyText turns a
        // byte array back into text.
        Write(instance, p, p.metaType().id() == QMetaType::QByteArray ? QVariant(text.toUtf8()) : QVariant(text));
        return;
    case Kind::Object:
    case Kind::Unsupported:
        break;
    }
    InvalidType(p);
}
