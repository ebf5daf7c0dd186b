// Writing the helper files from the embedded resources.
#include "app/HelperFiles.h"

#include "util/Utils.h"

#include <QFile>
#include <QFileInfo>

#include "HelperTable.inc" // generated: kHelperTable

// Lists the embedded helpers, skipping table entries with an empty resource name, and writes those
// whose file name is still free in the current folder.
QList<HelperFile> BuiltInHelperFiles()
{
    QList<HelperFile> table;
    for (const auto& entry : kHelperTable)
        if (entry[0][0] != '\0')
            table.append({QString::fromUtf8(entry[0]), QString::fromUtf8(entry[1])});
    return table;
}

void WriteMissingHelperFiles(const QList<HelperFile>& helpers)
{
    for (const HelperFile& helper : helpers) {
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too;
        // otherwise writing would go through the link.
        if (QFileInfo::exists(helper.fileName) || QFileInfo(helper.fileName).isSymLink())
            continue;
        ExtractResourceToFile(helper.resourceName, helper.fileName);
        QFile::setPermissions(helper.fileName, QFile::permissions(helper.fileName) | QFile::ExeOwner | QFile::ExeUser |
                                                   QFile::ExeGroup | QFile::ExeOther);
    }
}
