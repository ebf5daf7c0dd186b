// Fuzz target: Format's directive parser over a fixed set of arguments, and the comma
// text parser with its quoting.
#include "FuzzTargets.h"

#include "platform/Exception.h"
#include "platform/Format.h"

int FuzzFormat(const uint8_t* data, size_t size)
{
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QList<Variant> args = {Variant("host"), Variant(42),         Variant(2.5),  Variant(true),
                                        Variant::FromDate(45291.5), Variant(), Variant(-7), Variant::Null()};
    try {
        Format(pattern, args);
    } catch (const Exception& e) {
        FuzzCheck(e.ClassName() == QLatin1String("EConvertError") || e.ClassName() == QLatin1String("EVariantTypeCastError"),
                  "Format raised an unexpected kind of error");
    }

    // Items quoted and joined read back as the same items.
    const QStringList items = ParseCommaText(pattern);
    QStringList quoted;
    for (const QString& item : items)
        quoted << QuotedString(item);
    FuzzCheck(ParseCommaText(quoted.join(QLatin1Char(','))) == items, "quoted items do not read back");
    return 0;
}
