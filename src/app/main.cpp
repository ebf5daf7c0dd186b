// Dumpero: password-protected, time-stamped backups of a MySQL/MariaDB database.
#include "app/Application.h"
#include "app/CommandLine.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> code = HandleInfoOptions(Program::Dumpero, argc, argv))
        return *code;
    return RunDumpero(argc, argv);
}
