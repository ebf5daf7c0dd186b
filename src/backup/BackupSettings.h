// BackupSettings: the settings of set.dat, one table row each (name, default, check,
// help line, secrecy), and the settings a run reads, built from it.
#pragma once

#include "offsite/OffsiteSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <span>
#include <utility>

class TNastaveniX;

// The built-in archive password prefix: public (every copy of the program and its
// documents carry it), so an archive sealed with it is sealed against nobody.
extern const QString kDefaultArchivePasswordPrefix;

// The settings of section "setup" of "set.dat", in the order the file and --show have them.
enum class SettingKey {
    Host, User, Password, Port, Database, Dump, Backpth, Nazev, ArchivePasswordPrefix,
    Verify, Keep, KeepDaily, KeepWeekly, KeepMonthly, KeepYearly, Ignore, Level, Encryption, Metrics, Notify, NotifyAlways,
    Remote, RemoteKeep, RemoteKeepDaily, RemoteKeepWeekly, RemoteKeepMonthly, RemoteKeepYearly, RemoteMinRate, Rclone, RcloneConfig,
};

// The settings a run reads, as they stand when it starts. Made empty, each holds its
// table default, but for the two paths taken from the instance folder (rcloneConfig,
// metrics), which stay empty until BackupSettingsOf names that folder.
struct BackupSettings {
    BackupSettings();

    QString host, port, user, password, database;
    QString dump;     // the dump client: a path, or a name beside the program or along PATH
    QString backpth;  // prefix of the archive's path, used as it is
    QString nazev;    // the name before "_YYMMDDHHNNSS.zip", and of the dump entry
    QString archivePasswordPrefix;
    QString verify, keep;
    QString keepDaily, keepWeekly, keepMonthly, keepYearly; // the calendar's retention (KeepRules)
    QString ignore;       // tables left out, comma-separated
    QString level;        // deflate level 1..9
    QString encryption;   // "zipcrypto" or "aes256"
    QString notify;       // checked here, run by RunAftermath
    QString notifyAlways;
    // The off-site copy (OffsiteCopy): an rclone destination folder (empty: none), the
    // retention there, the slowest transfer (KiB/s) before a copy counts as stalled, the
    // client, and its configuration file (an absolute path).
    QString remote;
    QString remoteKeep;
    QString remoteKeepDaily, remoteKeepWeekly, remoteKeepMonthly, remoteKeepYearly;
    QString remoteMinRate;
    QString rclone;
    QString rcloneConfig;
    // The metrics file (RunAftermath), an absolute path (empty: none), and the instance
    // folder, whose own files it must not name.
    QString metrics;
    QString instanceDir;
};

// One setting: everything the programs know of it. Adding a setting is adding a row (and
// its field above): set.dat, the run, dumpero-setconf's refusals, --help and --show
// follow from it.
struct SettingRow {
    SettingKey key;
    const char* name;                 // in set.dat and on dumpero-setconf's input
    QString value;                    // the default, also of a set.dat written before the row was added
    QString BackupSettings::*field;   // where a run reads it
    // What a run reads of `value`, when not the text itself: a path taken from the
    // instance folder.
    QString (*resolve)(const QString& value, const QString& instanceDir) = nullptr;
    // Where its checks stand among the others' (lowest first): a run and dumpero-setconf
    // name the first problem found, and tell the warnings in this order.
    int checkOrder = 0;
    // Empty when a run can use the setting (it may look at the others it goes with);
    // otherwise why not, naming it. Unset: every value will do.
    QString (*problem)(const BackupSettings& settings) = nullptr;
    // Values that work but seldom do what their owner meant, one line each.
    QStringList (*warnings)(const BackupSettings& settings) = nullptr;
    // dumpero-setconf --help: the names its line starts with (unset: the row's name) and
    // what follows, lines parted by '\n'. Without help the row is told on the line that
    // `helpNames` of another row names it in.
    const char* helpNames = nullptr;
    QString help = QString();
    // It opens every archive or the database: --show says only whether it is set, and it
    // may hold any character, for it never becomes a name, a command or a line.
    bool secret = false;
    // How --show prints a value that is no secret, when not as it is.
    QString (*shownAs)(const QString& value) = nullptr;
    // The off-site copy reads it: dumpero-extract --remote checks it before a download.
    bool offsite = false;
};

// The table, in the order of SettingKey.
std::span<const SettingRow> SettingRows();
const SettingRow& SettingRowOf(SettingKey key);
// Its name in set.dat: what a program asks TNastaveniX for.
QString SettingName(SettingKey key);
// The row of the setting `name` (letter case aside), or null.
const SettingRow* FindSetting(const QString& name);

// Adds the settings of section "setup" of "set.dat", with their defaults, to `nast` and
// names its file: what a program needs to read or write set.dat without a data module.
void AddBackupSettings(TNastaveniX& nast);
// The settings a run reads from `nast`, as they stand now; relative file names are taken
// from `instanceDir`.
BackupSettings BackupSettingsOf(const TNastaveniX& nast, const QString& instanceDir);

// Empty when the run can use the settings; otherwise why not, naming the setting: the
// first problem of the rows' checks (a port that is not a number 1..65535, a level
// outside 1..9, an encryption other than "zipcrypto" or "aes256", notify, the off-site
// copy's settings, a metrics file (MetricsProblem) the run must not write, verify or keep
// values the run cannot read).
QString SettingsProblem(const BackupSettings& settings);
// The same of the rows the off-site copy reads alone: what a download needs.
QString OffsiteCopyProblem(const BackupSettings& settings);
// What the off-site copy reads of `settings`.
OffsiteSettings OffsiteSettingsOf(const BackupSettings& settings);
// The check of `key` alone, with `value` and the other settings at their defaults.
QString SettingProblem(SettingKey key, const QString& value);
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
// `remote_keep` (or their calendar rules) without `verify` (nothing is ever deleted).
// One line each.
QStringList SettingsWarnings(const BackupSettings& settings);
// The first of them while ArchivePasswordPrefix is the built-in default, or empty (the
// password is then the token's six characters alone); empty for any other prefix.
QString PublicPrefixWarning(const QString& prefix);
extern const QString kDefaultPrefixWarning;
extern const QString kEmptyPrefixWarning;
