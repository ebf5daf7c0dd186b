/*
 * Turns a program name into a path to start, trying the given folder before the system's search
 * path.
 */
#include "util/FindProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString FindProgram(const QString& program, const QString& folder)
{
    if (program.contains(QLatin1Char('/')))
        return QDir(folder).absoluteFilePath(program);
    // The two are joined without a separator, so `folder` has to end with a slash for the file
    // inside it to be found.
    const QFileInfo beside(folder + program);
    if (beside.isFile() && beside.isExecutable())
        return beside.filePath();
    return QStandardPaths::findExecutable(program);
}
