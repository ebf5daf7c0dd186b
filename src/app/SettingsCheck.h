// SettingsCheck: settings that would fail a run or surprise its owner, told before the
// dump (and by dumpero-setconf before it stores them).
#pragma once

#include "backup/BackupJob.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class TNastaveniX;

// Empty when the run can use the settings; otherwise why not, naming the setting: a
// port that is not a number 1..65535, a level outside 1..9, an encryption other than
// "zipcrypto" or "aes256", verify or keep values the run cannot read, a metrics file
// (MetricsProblem) the run must not write.
QString SettingsProblem(const BackupSettings& settings);
// Of those, the metrics file's: a name that does not end in ".prom", or one inside the
// backup folder or the work folder, or a file of the instance (set.dat, history.jsonl,
// the rclone configuration). The metrics file is replaced after every run, so it must
// be one that nothing else of ours can be.
QString MetricsProblem(const BackupSettings& settings);

// Empty when no value of `settings` (name, value) holds a control character: C0, DEL or
// C1. Such a value becomes a file name, a command word or a line of the history, a log,
// the metrics or a mail, where a line break splits it and an escape sequence reaches a
// terminal; otherwise why, naming the first setting that holds one and where.
QString ControlCharacterProblem(const QList<std::pair<QString, QString>>& settings);
// Every setting of `nast` as (name, value), but for the secrets (ps,
// ArchivePasswordPrefix), which may hold any character and never become a name or a line.
QList<std::pair<QString, QString>> TextSettings(const TNastaveniX& nast);

// Settings that work but seldom do what their owner meant: the public default archive
// password prefix (or an empty one), an empty `nazev` (archives
// "_YYMMDDHHNNSS.zip" holding ".sql"), an archive name that starts with "." (a hidden
// file, which the default backpth "." gives), a backpth naming an existing folder
// without the final "/" (the archives go beside it, named after it), `keep` or
// `remote_keep` without `verify` (nothing is ever deleted). One line each.
QStringList SettingsWarnings(const BackupSettings& settings);
// The first of them while ArchivePasswordPrefix is the built-in default, or empty (the
// password is then the token's six characters alone); empty for any other prefix.
QString PublicPrefixWarning(const QString& prefix);
extern const QString kDefaultPrefixWarning;
extern const QString kEmptyPrefixWarning;
