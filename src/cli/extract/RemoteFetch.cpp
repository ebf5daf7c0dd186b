// RemoteFetch: the download of one archive through the off-site copy's rclone.
#include "cli/extract/RemoteFetch.h"

#include "backup/BackupSettings.h"
#include "cli/InstanceSettings.h"
#include "cli/extract/Failure.h"
#include "cli/extract/StopSignals.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/OffsiteStores.h"
#include "platform/Exception.h"
#include "util/ProgramFolders.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The off-site copy's settings of the instance's set.dat, checked for a download.
OffsiteSettings RemoteSettings()
{
    BackupSettings values;
    try {
        InstanceSettings settings;
        settings.LoadIfPresent();
        values = settings.Settings();
    } catch (const Exception& e) {
        Fail(kSettings, QStringLiteral("Nastavení z %1set.dat nelze načíst: %2").arg(HomeDir.isEmpty() ? AppDir : HomeDir, e.Message()));
    }
    if (values.remote.trimmed().isEmpty())
        Fail(kSettings, QStringLiteral("Nastavení remote je prázdné: není odkud archiv stáhnout (dumpero-setconf remote=...)."));
    if (const QString problem = OffsiteCopyProblem(values); !problem.isEmpty())
        Fail(kSettings, problem);
    return OffsiteSettingsOf(values);
}

// Downloads the archive `name` from the installation's `remote` into `folder`; returns
// its local path.
QString Download(const QString& name, const QString& folder)
{
    const OffsiteSettings values = RemoteSettings();
    const std::unique_ptr<OffsiteStore> store = MakeOffsiteStore(values, AppDir, folder + QLatin1Char('/')); // its listing goes beside the download, nowhere else
    OffsiteCopy remote(values, *store);
    if (const QString problem = remote.CheckBeforeTheDump(); !problem.isEmpty())
        Fail(kSettings, problem);
    const QString local = folder + QLatin1Char('/') + name;
    QString why;
    if (!remote.Fetch(name, local, why))
        Fail(kFailed, why);
    return local;
}

} // namespace

QString FetchFromRemote(const QString& name, std::optional<QTemporaryDir>& downloads)
{
    BeginDownload(); // from here a stop waits for the folder to go
    downloads.emplace();
    if (!downloads->isValid())
        Fail(kFailed, QStringLiteral("Nelze vytvořit dočasnou složku pro stažený archiv: %1").arg(downloads->errorString()));
    const QByteArray dir = QFile::encodeName(downloads->path());
    const QByteArray path = dir + '/' + QFile::encodeName(name);
    if (!FitsStopHandler(path))
        Fail(kFailed, QStringLiteral("Archiv %1 nelze stáhnout: příliš dlouhé jméno.").arg(name));
    const QString archive = Download(name, downloads->path());
    {
        StopSignalsBlocked blocked; // the handler sees the download or the request, never half
        NoteDownload(dir, path);
    }
    if (StopNoted())
        Fail(kFailed, QStringLiteral("Stahování archivu %1 bylo přerušeno.").arg(name));
    return archive;
}
