// CommandLine: --help and --version of the three programs, and dumpero-setconf --show.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TNastaveniX;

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

// The settings of `nast` as "name=value" lines, in their order, secrets masked: the
// database password and the archive password prefix show as "********" when set.
QStringList ShownSettings(const TNastaveniX& nast);

// dumpero-setconf's options after start-up (AppDir set): --help, --version, --show.
// Returns the exit code when one of them was given.
std::optional<int> HandleSetConfOptions(int argc, char** argv);
