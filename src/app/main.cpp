// Dumpero: password-protected, time-stamped backups of a MySQL/MariaDB database.
#include "app/Application.h"

int main(int argc, char** argv)
{
    return RunDumpero(argc, argv);
}
