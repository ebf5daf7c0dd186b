// Status: dumpero-setconf --status, the monitoring plugin's answer.
#pragma once

#include <QStringList>

// dumpero-setconf --status [--max-age HOURS] [--deep] after StartArguments (AppDir and
// HomeDir set): judges the runs history.jsonl records (JudgeHistory), prints the
// plugin's line and returns its level as the exit code (0 OK .. 3 UNKNOWN).
int CheckStatus(const QStringList& rest);
