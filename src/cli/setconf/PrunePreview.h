// PrunePreview: dumpero-setconf --prune-preview, what the retention rules would delete.
#pragma once

#include <QString>

struct KeepRules;

// What `rules` keep, in one line for --show: "7 dní, 4 týdny, 12 měsíců: nejvýše 23
// archivů", or that every archive stays.
QString KeepRulesSummary(const KeepRules& rules);

// dumpero-setconf --prune-preview after StartArguments (AppDir and HomeDir set): the
// archives the next run would delete under the settings in force, here and in `remote`,
// one path a line on standard output; nothing is deleted. The remote is only listed.
// Returns the exit code: 0, or 1 when the settings or a folder cannot be read.
int PreviewPruning();
