// RunReporters: where a run's failures, warnings and reports go, in an interactive run
// and an unattended one, and how an unattended run ends.
#pragma once

#include "app/Tdata.h"

#include <QString>

// Where failures go: a box in interactive runs, a line on standard error in
// unattended ones (and then no dialog ever waits for a click).
void InstallReporters(bool unattended);
void ReportFailure(const QString& message);
// Each line of `message` on standard error after "dumpero: ", in unattended runs after
// the local time too.
void PrintError(const QString& message);
// How `module`'s runs report: failures as above; warnings as boxes in interactive runs
// (a failed off-site copy as an error box, in place of "Dokončeno..."), their notices as
// lines added to the status window; both as "varování: ..." lines on standard error in
// unattended ones, which also print their reports on standard output and, on a
// terminal, one progress line.
void WireRunReports(Tdata& module, bool unattended);

// Ends an unattended run with the exit code of its one backup (ExitCodeOf).
void FinishUnattendedRun(Tdata::Result result);
