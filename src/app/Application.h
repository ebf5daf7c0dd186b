// Start-up and run modes of the program.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Runs the whole program: start-up in order, the message loop, and the exit code.
int RunDumpero(int argc, char** argv);
// The same once the application object exists: `arguments` as the command line gave
// them, `appDir` the program's folder (ending in "/"), where set.dat is kept.
int RunStartedApplication(const QStringList& arguments, const QString& appDir);

// Loads Qt's Czech translation (qtbase_cs.qm from Qt's translations folder) into `app`,
// once; false when the file is missing, which is no error.
bool InstallQtTranslation(QCoreApplication& app);
