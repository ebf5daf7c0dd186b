// Status: the monitoring plugin's answer from the runs the history records.
#include "cli/setconf/Status.h"

#include "cli/InstanceSettings.h"
#include "cli/ProgramArgs.h"
#include "monitor/RunHistory.h"
#include "monitor/RunStatus.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// --deep: each archive is read back and checked as the run checked it, with the
// archive password prefix of set.dat. False with the plugin's UNKNOWN line printed when
// set.dat cannot be read.
bool ReadBackWithTheSettings(InstanceSettings& settings, ArchiveTrust& trust)
{
    try {
        settings.LoadIfPresent(); // a set.dat that is not there is not created: its defaults serve
        const BackupSettings values = settings.Settings();
        trust.readBack = [prefix = values.archivePasswordPrefix.toUtf8(), nazev = values.nazev](const RunRecord& run) {
            return ReadArchiveBack(run, prefix, nazev);
        };
    } catch (const Exception& e) {
        PrintOut(QStringLiteral("DUMPERO UNKNOWN - nastavení nelze načíst: %1\n").arg(PluginText(e.Message())));
        return false;
    }
    return true;
}

} // namespace

int CheckStatus(const QStringList& rest)
{
    const qsizetype at = rest.indexOf(QStringLiteral("--max-age"));
    double maxAge = 26.0;
    if (at >= 0)
        MaxAgeHours(rest.value(at + 1), maxAge); // checked by StartArguments
    InstanceSettings settings; // only for the instance folder: set.dat is read for --deep alone
    const RunHistory history(settings.InstanceDir());
    QString text, unreadable;
    const QList<RunRecord> runs = history.Read(&unreadable);
    if (!unreadable.isEmpty()) {
        PrintOut(QStringLiteral("DUMPERO UNKNOWN - historii záloh nelze přečíst: %1\n").arg(PluginText(unreadable)));
        return int(StatusLevel::Unknown);
    }
    // The archives are those of the user whose runs wrote the history.
    struct stat owner {};
    ArchiveTrust trust{::lstat(QFile::encodeName(history.Path()).constData(), &owner) == 0 ? owner.st_uid : ::geteuid()};
    if (rest.contains(QStringLiteral("--deep")) && !ReadBackWithTheSettings(settings, trust))
        return int(StatusLevel::Unknown);
    const StatusLevel level = JudgeHistory(runs, maxAge, QDateTime::currentDateTime(), trust, text);
    PrintOut(text);
    return int(level);
}
