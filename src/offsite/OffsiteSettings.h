// OffsiteSettings: what the off-site copy reads of a run's settings, as they stand when
// it starts.
#pragma once

#include <QString>

// The slowest transfer, in KiB/s, before a copy counts as stalled (remote_min_rate empty).
inline constexpr qint64 kDefaultMinRateKiB = 64;

struct OffsiteSettings {
    QString remote;                            // the destination folder (empty: no copy)
    QString remoteKeep = QStringLiteral("0");  // retention there, as keep counts
    QString remoteMinRate = QString::number(kDefaultMinRateKiB); // KiB/s
    QString rclone = QStringLiteral("rclone");    // the client: a path, or a name beside the program or along PATH
    QString rcloneConfig;                      // its configuration file, an absolute path
    // The series: the archives' path prefix (backpth) and name (nazev), and the
    // archives' password prefix, with which an older archive is checked before it goes.
    QString backpth;
    QString nazev;
    QString archivePasswordPrefix;
    // The calendar's retention there (KeepRules), each counted as remoteKeep is.
    QString remoteKeepDaily = QStringLiteral("0");
    QString remoteKeepWeekly = QStringLiteral("0");
    QString remoteKeepMonthly = QStringLiteral("0");
    QString remoteKeepYearly = QStringLiteral("0");
};

// Empty when there is no `remote` or its kind of store can use it; otherwise why not,
// naming the setting (OffsiteStoreProblem; for rclone, RcloneSettingsProblem). The
// numbers remote_keep and remote_min_rate are checked by their rows of the settings
// table (backup/BackupSettings), like every other value.
QString OffsiteSettingsProblem(const OffsiteSettings& settings);
