// Dumpero: password-protected, time-stamped backups of a MySQL/MariaDB database.
#include "app/Application.h"
#include "cli/ProgramArgs.h"
#include "platform/CoreDumps.h"

int main(int argc, char** argv)
{
    RefuseCoreDumps(); // before anything holds a secret
    QStringList rest;
    if (const std::optional<int> code = StartArguments(Program::Dumpero, argc, argv, rest))
        return *code;
    return RunDumpero(argc, argv);
}
