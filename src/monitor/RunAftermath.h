// RunAftermath: what follows every run that started: its line in the history, the
// metrics file for a monitoring system, and the notification command.
#pragma once

#include "monitor/RunHistory.h"

#include <QString>
#include <QStringList>

struct AftermathSettings {
    QString instanceDir;  // where history.jsonl lives
    QString metrics;      // a file to write in the text exposition format (absolute, not refused); empty: none
    QString notify;       // a command line, split as a shell would, run without one; empty: none
    QString notifyAlways; // "1": after every run; else after a failed one or a warning (exit 5)
    QString nazev, db, host;
};

// The metrics of the last run in the text exposition format (node_exporter's textfile
// collector), labelled with nazev and db. `lastSuccess` invalid: no good run known. The
// read-back check and the off-site copy have a gauge only when the run reached them
// (verify=0 is -1; no remote, none).
QString MetricsText(const RunRecord& last, const QDateTime& lastSuccess, const QString& nazev, const QString& db);

// The command and arguments of a `notify` setting; false with `error` for a line that
// cannot be split (an open quote).
bool SplitNotifyCommand(const QString& line, QStringList& command, QString& error);

// Writes the metrics file, appends the record to the history, runs the notification.
// A metrics file that cannot be replaced may go on serving what someone else put there:
// `record` then gets its metricsError, and a success becomes a warning (exit 5) with
// that cause, in the history and for the notification. Returns one line for each other
// step that failed; none of them changes the run's outcome.
QStringList RunAftermath(RunRecord& record, const AftermathSettings& settings);
