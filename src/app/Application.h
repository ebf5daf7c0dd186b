// Start-up and run modes of the program.
#pragma once

#include "app/Tdata.h"
#include "monitor/RunOutcome.h"

class QCoreApplication;

// Runs the whole program: start-up in order, the message loop, and the exit code.
int RunDumpero(int argc, char** argv);
// The same once the application object exists: `arguments` as the command line gave
// them, `appDir` the program's folder (ending in "/"), where set.dat is kept.
int RunStartedApplication(const QStringList& arguments, const QString& appDir);

// Loads Qt's Czech translation (qtbase_cs.qm from Qt's translations folder) into `app`,
// once; false when the file is missing, which is no error.
bool InstallQtTranslation(QCoreApplication& app);

// Ends an unattended run with the exit code of its one backup (ExitCodeOf).
void FinishUnattendedRun(Tdata::Result result);

// Where failures go: a box in interactive runs, a line on standard error in
// unattended ones (and then no dialog ever waits for a click).
void InstallReporters(bool unattended);
void ReportFailure(const QString& message);
// How `module`'s runs report: failures as above; warnings as boxes in interactive runs
// (a failed off-site copy as an error box, in place of "Dokončeno..."), their notices as
// lines added to the status window; both as "varování: ..." lines on standard error in
// unattended ones, which also print their reports on standard output and, on a
// terminal, one progress line.
void WireRunReports(Tdata& module, bool unattended);
