// Notify: the `notify` command, split as a shell would split it, run without one and
// told the run's outcome through its environment, within a time limit.
#pragma once

#include "monitor/RunHistory.h"

#include <QString>
#include <QStringList>

// The command and arguments of a `notify` setting; false with `error` for a line that
// cannot be split (an open quote).
bool SplitNotifyCommand(const QString& line, QStringList& command, QString& error);

// Runs the command of the `notify` line for `record` (of the instance `nazev` on the
// server `host`): as an argument vector, no shell; with a minimal environment and the
// six DUMPERO_ variables of the outcome; in a process group of its own that ends with
// it; stopped after DUMPERO_NOTIFY_TIMEOUT seconds (default 60), or 10 s once the run
// is being stopped. Empty when it ran and exited with 0; otherwise one line saying why
// not. A program named without a folder is looked for in PATH, and one that others
// could have changed (TrustedPath) is not run.
QString RunNotifyCommand(const QString& line, const RunRecord& record, const QString& nazev, const QString& host);
