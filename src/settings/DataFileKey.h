// The key that scrambles data files such as "set.dat".
#pragma once

#include <QString>

inline constexpr char kDefaultDataFileKey[] = "TvQmLrWbEnHkYsPzXaGcJdUfRo8Ni";

// The environment variable through which an installation gives its own key.
inline constexpr char kDataFileKeyVariable[] = "DUMPERO_DATAFILE_KEY";

// The key in force: the environment's DUMPERO_DATAFILE_KEY when it holds a value, the
// built-in default otherwise. An empty value counts as unset: an empty key would leave
// set.dat, the database password with it, in clear.
QString DataFileKey();
