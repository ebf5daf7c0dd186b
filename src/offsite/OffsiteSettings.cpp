// OffsiteSettings: the check of a remote by its kind of store.
#include "offsite/OffsiteSettings.h"

#include "offsite/OffsiteStores.h"

QString OffsiteSettingsProblem(const OffsiteSettings& s)
{
    if (s.remote.trimmed().isEmpty())
        return QString();
    return OffsiteStoreProblem(s);
}
