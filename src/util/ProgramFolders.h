// The two folders every program of the package works from, fixed at start-up.
#pragma once

#include <QString>

extern QString AppDir;     // the executable's folder, ending in "/"
extern QString HomeDir;    // the instance folder (set.dat, .Te), ending in "/"; empty: AppDir
