// Looking for processes by their command lines.
#pragma once

#include <QByteArray>

// True when some running process has a command line (its arguments joined by NUL
// bytes) that holds `marker`.
bool ProcessRunningWith(const QByteArray& marker);
