// ArchivePolicy: set.dat's word on the archives, and a prefix from a file.
#include "cli/extract/ArchivePolicy.h"

#include "cli/InstanceSettings.h"
#include "cli/extract/Failure.h"
#include "platform/Exception.h"
#include "util/ProgramFolders.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

// Loads the settings anew at each call and cuts them down to the two values the archive checks
// use. Fail throws Failure, which is no Exception, so a settings error leaves here already
// carrying its exit code.
ArchivePolicy PolicyFromSettings()
{
    try {
        InstanceSettings settings;
        settings.LoadIfPresent();
        const BackupSettings values = settings.Settings();
        // Only surrounding spaces are forgiven: " aes256 " sets the flag, "AES256" leaves it
        // false.
        return {values.archivePasswordPrefix.toUtf8(), values.encryption.trimmed() == QLatin1String("aes256")};
    } catch (const Exception& e) {
        Fail(kSettings, QStringLiteral("Nastavení z %1set.dat nelze načíst: %2").arg(HomeDir.isEmpty() ? AppDir : HomeDir, e.Message()));
    }
}

QByteArray PrefixFromFile(const QString& path)
{
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        Fail(kUsage, QStringLiteral("Soubor s předponou hesla %1 nelze číst.").arg(path));
    // An empty file gives an empty prefix, not a failure. Spaces at the end of the line stay part
    // of it.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}
