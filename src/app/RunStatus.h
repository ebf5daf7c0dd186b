// RunStatus: "is it working?" in the form monitoring plugins answer (Nagios, Icinga).
#pragma once

#include "app/RunHistory.h"

#include <QList>
#include <QString>

enum class StatusLevel { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// Judges the history (oldest first) at `now`: OK when the newest good archive (a run
// that wrote and checked one, and the file is still there) is younger than
// `maxAgeHours` and the last run did not fail; WARNING when the last run failed but
// such an archive exists; CRITICAL when there is none; UNKNOWN without any run. `text`
// gets the plugin's output: one status line with performance data, then the last runs.
StatusLevel JudgeHistory(const QList<RunRecord>& history, double maxAgeHours, const QDateTime& now, QString& text);
