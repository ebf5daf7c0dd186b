// The data-file key: a built-in default that an installation may replace.
#include "settings/DataFileKey.h"

#include <QtGlobal>

QString DataFileKey()
{
    if (!qEnvironmentVariableIsEmpty(kDataFileKeyVariable))
        return qEnvironmentVariable(kDataFileKeyVariable);
    return QString::fromLatin1(kDefaultDataFileKey);
}
