// ProgramArgs: what the command lines of the three programs share: --help and --version,
// the instance folder and the check of the words each program takes.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

enum class Program { Dumpero, SetConf, Extract };

// The program's name as users type it.
QString ProgramName(Program program);
// "dumpero 0.1", and the same for the companions.
QString VersionText(Program program);
// Usage, what it does, its exit codes, where set.dat is (`appDir` + "set.dat") and the
// environment variables it reads.
QString HelpText(Program program, const QString& appDir);

// When the arguments before any "--" ask for --help or --version, prints the text on
// standard output and returns the exit code (0); otherwise nothing and the program goes on.
std::optional<int> HandleInfoOptions(Program program, int argc, char** argv);

// What every program does with its arguments first: --help and --version, then the
// instance folder (--home DIR, DUMPERO_HOME), which becomes HomeDir, then the words the
// program takes: dumpero "direct" (in any letter case), dumpero-setconf "--show",
// "--new-prefix", "--status", "--export-recovery FILE" and "--import-recovery FILE"
// (dumpero-extract checks its own). Anything else, and an instance folder that is not
// there (dumpero-setconf creates one to write into), ends the program before it touches
// anything: the usage on standard error, exit code kExitUsage; for dumpero-setconf
// --status, one line "DUMPERO UNKNOWN - why" on standard output and exit 3, as a
// monitoring plugin that cannot judge answers. Returns the exit code
// when the program is to end now; otherwise `rest` holds the other arguments.
constexpr int kExitUsage = 4;
std::optional<int> StartArguments(Program program, int argc, char** argv, QStringList& rest);

// The hours of a --max-age value: a finite number above 0, at most ten years.
bool MaxAgeHours(const QString& text, double& hours);

// Writes `text` on standard output and flushes it, so that it stands before anything a
// later step writes on standard error.
void PrintOut(const QString& text);
