// Show: the settings of set.dat as dumpero-setconf reads them, and what a run would say
// of them.
#include "cli/setconf/Show.h"

#include "backup/BackupSettings.h"
#include "cli/InstanceSettings.h"
#include "cli/ProgramArgs.h"
#include "cli/setconf/PrunePreview.h"
#include "offsite/RemoteName.h"
#include "platform/Exception.h"
#include "series/Retention.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

const char kMask[] = "********";

// What the retention rules keep, here and (with a remote) there: one line each.
QString KeepingLines(const BackupSettings& s)
{
    KeepRules here, there;
    if (!ParseKeepRules(s.keep, s.keepDaily, s.keepWeekly, s.keepMonthly, s.keepYearly, here) ||
        !ParseKeepRules(s.remoteKeep, s.remoteKeepDaily, s.remoteKeepWeekly, s.remoteKeepMonthly, s.remoteKeepYearly, there))
        return QString(); // the settings' problem is told below
    const QString unchecked = s.verify.trimmed() == QLatin1String("0") ? QStringLiteral(" (verify=0: nic se nemaže)") : QString();
    QString text = QStringLiteral("# uchovávání zde: %1%2\n").arg(KeepRulesSummary(here), unchecked);
    if (!s.remote.trimmed().isEmpty())
        text += QStringLiteral("# uchovávání na úložišti: %1%2\n").arg(KeepRulesSummary(there), unchecked);
    return text;
}

} // namespace

QStringList ShownSettings(const TNastaveniX& nast)
{
    QStringList lines;
    for (const SettingRow& row : SettingRows()) {
        const QString name = QString::fromLatin1(row.name);
        QString value = nast.ItemByName(name)->AsString();
        if (row.secret && !value.isEmpty())
            value = QLatin1String(kMask); // only whether it is set
        else if (!row.secret && row.shownAs)
            value = row.shownAs(value); // the remote's keys given on the fly, stored before they were refused
        // Written as dumpero-setconf reads it: a line break in a value starts no new line.
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        lines << name + QLatin1Char('=') + value;
    }
    return lines;
}

int ShowSettings()
{
    try {
        InstanceSettings settings;
        const QString setDat = settings.InstanceDir() + QStringLiteral("set.dat");
        const bool missing = !settings.LoadIfPresent(); // showing the defaults writes nothing
        QString text = QStringLiteral("# %1%2\n").arg(setDat, missing ? QStringLiteral(" (chybí: výchozí hodnoty)") : QString());
        for (const QString& line : ShownSettings(*settings.nast))
            text += line + QLatin1Char('\n');
        const BackupSettings values = settings.Settings();
        PrintOut(text + KeepingLines(values));
        QStringList warnings = SettingsWarnings(values);
        if (const QString problem = SettingsProblem(values); !problem.isEmpty())
            warnings.prepend(problem);
        if (const QString problem = ControlCharacterProblem(TextSettings(*settings.nast)); !problem.isEmpty())
            warnings.prepend(problem);
        for (const QString& warning : warnings)
            std::fprintf(stderr, "dumpero-setconf: varování: %s\n", warning.toLocal8Bit().constData());
    } catch (const Exception& e) {
        std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
