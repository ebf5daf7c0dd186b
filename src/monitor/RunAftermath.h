// RunAftermath: what follows every run that started, in its order: the metrics file for
// a monitoring system (Metrics), the run's line in the history (RunHistory), and the
// notification command (Notify).
#pragma once

#include "monitor/RunHistory.h"

#include <QString>
#include <QStringList>

struct AftermathSettings {
    QString instanceDir;  // where history.jsonl lives
    QString metrics;      // a file to write in the text exposition format (absolute, not refused); empty: none
    QString notify;       // a command line, split as a shell would, run without one; empty: none
    QString notifyAlways; // "1": after every run; else after the runs whose exit code notifies (RunOutcome)
    QString nazev, db, host;
};

// Writes the metrics file, appends the record to the history, runs the notification.
// A metrics file that cannot be replaced may go on serving what someone else put there:
// `record` then gets its metricsError, and a success becomes a warning (exit 5) with
// that cause, in the history and for the notification. Returns one line for each other
// step that failed; none of them changes the run's outcome.
QStringList RunAftermath(RunRecord& record, const AftermathSettings& settings);
