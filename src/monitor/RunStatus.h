// RunStatus: "is it working?" in the form monitoring plugins answer (Nagios, Icinga).
#pragma once

#include "monitor/RunHistory.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <sys/types.h>

enum class StatusLevel { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// What, beyond the history's word, makes an archive count as a good backup.
struct ArchiveTrust {
    // The user whose runs wrote the history: an archive of anyone else is not ours.
    uid_t owner;
    // --deep: why the archive fails the read-back check a run makes of it (empty: it
    // passes); unset, the archive is not read.
    std::function<QString(const RunRecord& run)> readBack = {};
};

// An archive is good when its run did not fail and it still stands as written: a regular
// file (not a link) of `trust.owner`, of the size and modification time the history
// recorded (a record older than the time was kept: modified no later than its run
// ended), and with --deep read back intact. Judges the history (oldest first) at `now`:
// OK when the newest archive is good, checked by its run and younger than `maxAgeHours`,
// and the last run ended well; WARNING when the last run failed or ended with exit 5
// (then also when the metrics file could not be replaced), when a newer archive is no
// longer as written, or when the newest good archive was never checked (verify=0), while
// a good archive that young exists; CRITICAL when there is none; UNKNOWN without any
// run. `text` gets the plugin's output: one status line with performance data, then the
// last runs, every text from the history on its lines with control characters escaped.
StatusLevel JudgeHistory(const QList<RunRecord>& history, double maxAgeHours, const QDateTime& now, QString& text);
StatusLevel JudgeHistory(const QList<RunRecord>& history, double maxAgeHours, const QDateTime& now, const ArchiveTrust& trust,
                         QString& text);

// Reads `run`'s archive back as the run's check does (ArchiveVerifier): the token entry,
// the dump entry `nazev`.sql opening with `prefix` and the token, its size, CRC and
// closing line. Empty when it passes, otherwise why not.
QString ReadArchiveBack(const RunRecord& run, const QByteArray& prefix, const QString& nazev);

// `text` as the plugin's output may carry it: on one line, without "|" (which starts
// the performance data), control characters (ESC, say) written as \xHH or \uHHHH.
QString PluginText(const QString& text);
