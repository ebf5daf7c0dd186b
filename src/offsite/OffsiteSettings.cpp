// OffsiteSettings: the checks of the copy's own settings, then of its kind of store.
#include "offsite/OffsiteSettings.h"

#include "offsite/OffsiteStores.h"
#include "util/Numbers.h"

#include <QRegularExpression>

QString OffsiteSettingsProblem(const OffsiteSettings& s)
{
    int keep = 0;
    if (!ParseKeepCount(s.remoteKeep, keep))
        return QStringLiteral("Nastavení remote_keep musí být počet archivů ponechaných na vzdáleném úložišti (0: všechny), ne „%1“.")
            .arg(s.remoteKeep);
    static const QRegularExpression rate(QStringLiteral("^[0-9]{1,7}$"));
    if (const QString minRate = s.remoteMinRate.trimmed(); !minRate.isEmpty() && (!rate.match(minRate).hasMatch() || minRate.toLongLong() == 0))
        return QStringLiteral("Nastavení remote_min_rate musí být nejmenší rychlost kopie mimo počítač v KiB/s, celé číslo větší než 0 "
                              "(prázdné: %1), ne „%2“.")
            .arg(kDefaultMinRateKiB)
            .arg(s.remoteMinRate);
    if (s.remote.trimmed().isEmpty())
        return QString();
    return OffsiteStoreProblem(s);
}
