// RunOutcome: the ways an unattended run ends, in one table: the exit code, the
// history's word for it, its line in `dumpero --help`, whether the notify command hears
// of it, and what the metric dumpero_last_exit_code says of it.
//
// Who decides what: the run (Tdata::MakeBackup) ends as a BackupResult and a list of
// warnings; ExitCodeOf turns them into the code the program exits with
// (FinishUnattendedRun) and the history records (Tdata::RecordRun), with OutcomeWord's
// word beside it; a metrics file that cannot be replaced makes a success a warning
// afterwards (RunAftermath). The status check (JudgeHistory) and the notification read
// the words and codes back. The README's and the manual page's exit tables, the metric
// row and dumpero-failure@.service's list are checked against this table by the tests.
#pragma once

#include <QString>
#include <QStringList>

#include <span>

// Exit codes of unattended runs (interactive runs always end with 0).
enum ExitCode {
    kExitSuccess = 0,
    kExitBackupFailed = 1,
    kExitSettingsFailed = 2, // set.dat cannot be read (damaged, or not readable)
    kExitBusy = 3,           // another backup holds the lock
    kExitStartupFailed = 4,  // a helper file could not be written
    // The archive is written and checked, but a later step failed: old archives (keep,
    // remote_keep) left, the off-site copy failed, or the metrics file was not replaced.
    kExitWarning = 5,
};

// How one backup went, before its warnings are counted (Tdata::Result).
enum class BackupResult { Success, Failed, Busy };

// One row of the table.
struct RunOutcome {
    ExitCode code;
    // "outcome" in history.jsonl and DUMPERO_OUTCOME; empty for a run that is never
    // recorded (it did not start, or another run kept it from starting).
    const char* word;
    // The notify command runs after it (with notify_always=0). dumpero-failure@.service
    // mails root about every other code, which the program reports to nobody itself.
    bool notifies;
    // Its line in `dumpero --help`, in Czech; a "\n" continues it on the next line.
    const char* help;
    // What dumpero_last_exit_code's HELP says of it; empty: no recorded run ends so.
    const char* metric;
    // The settings whose trouble ends a run with it, as every text that explains the
    // code names them (space-separated; empty: none in particular).
    const char* settings;
};

// Every row, by ascending code.
std::span<const RunOutcome> RunOutcomes();
// The row of `code`; nullptr for a code no run ends with.
const RunOutcome* FindOutcome(int code);
// The history's word for `code` ("success", "failure", "warning"); empty when a run
// ending so is not recorded.
QString OutcomeWord(ExitCode code);

// The exit code of a run that ended as `result` with `warnings` (what it could not do
// after its archive passed its check): a success with warnings is kExitWarning.
ExitCode ExitCodeOf(BackupResult result, const QStringList& warnings);

// The exit codes as `dumpero --help` lists them: one "  CODE  help" line per row, its
// continuation lines indented under the text.
QString ExitCodeHelp();
// The HELP text of the metric dumpero_last_exit_code.
QString ExitCodeMetricHelp();
