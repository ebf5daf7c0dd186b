// Storage of the program's folders.
#include "util/ProgramFolders.h"

QString AppDir;
QString HomeDir;
