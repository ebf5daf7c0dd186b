// Show: dumpero-setconf --show, the settings in force with their secrets masked.
#pragma once

#include <QStringList>

class TNastaveniX;

// The settings of `nast` as "name=value" lines, in the order of the settings table, its
// secrets masked: the database password and the archive password prefix show as
// "********" when set.
QStringList ShownSettings(const TNastaveniX& nast);

// dumpero-setconf --show after StartArguments (AppDir and HomeDir set): the settings in
// force on standard output, a "# uchovávání" line saying what the retention rules keep
// here (and one for the remote, when set), then a warning line on standard error for each
// SettingsWarnings and a setting that a run would refuse. A missing set.dat shows the
// defaults and is not created. Returns the exit code: 0, or 1 when set.dat cannot be read.
int ShowSettings();
