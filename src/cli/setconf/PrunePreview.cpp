// PrunePreview: the next run's pruning, worked out from the listings alone.
#include "cli/setconf/PrunePreview.h"

#include "backup/BackupSettings.h"
#include "cli/InstanceSettings.h"
#include "cli/ProgramArgs.h"
#include "monitor/RunHistory.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/OffsiteStores.h"
#include "platform/Exception.h"
#include "series/ArchiveName.h"
#include "series/Retention.h"
#include "util/ProgramFolders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

// `n` with the Czech form of its noun: one, two to four, five and more.
QString Counted(int n, const char* one, const char* few, const char* many)
{
    // Zero takes the third form, as five and more do: 1 archiv, 3 archivy, 0 archivů, 22 archivů.
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : n >= 2 && n <= 4 ? few : many);
}

// The name the next run would give its archive, were it to start now.
QString NextArchiveName(const ArchiveSeries& series)
{
    return ArchiveName::Make(series.prefix, QDateTime::currentDateTime());
}

// The lines of what would go from `where`, the paths as `pathOf` makes them.
QString GoingText(const QString& where, const QStringList& going, const std::function<QString(const QString&)>& pathOf)
{
    QString text = QStringLiteral("# %1: příští běh by smazal %2\n")
                       .arg(where, Counted(int(going.size()), "archiv", "archivy", "archivů"));
    for (const QString& name : going)
        text += pathOf(name) + QLatin1Char('\n');
    return text;
}

// Shows what would go from the backup folder. The choice is made by ArchivesToDelete from file
// names alone, given the name the next run's archive would get.
QString LocalPreview(const BackupSettings& values, const ArchiveSeries& series)
{
    KeepRules rules;
    ParseKeepRules(values.keep, values.keepDaily, values.keepWeekly, values.keepMonthly, values.keepYearly, rules);
    QStringList names;
    // With no keep rule set the folder is not listed at all: names stays empty, and a folder that
    // cannot be read raises nothing.
    if (rules.Any() && !SeriesFolderFiles(series, names))
        throw Exception(QStringLiteral("Složku záloh %1 nelze projít.").arg(series.folder));
    return GoingText(QStringLiteral("zde (%1)").arg(series.folder), ArchivesToDelete(names, series.prefix, rules, NextArchiveName(series)),
                     [&](const QString& name) { return series.folder + name; });
}

QString RemotePreview(const BackupSettings& values, const ArchiveSeries& series, const QString& instanceDir)
{
    const OffsiteSettings offsite = OffsiteSettingsOf(values);
    // Declared before the store, which is given its path, so the folder is removed only after the
    // store and the copy are destroyed.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Exception(QStringLiteral("Nelze vytvořit dočasnou složku: %1").arg(scratch.errorString()));
    const std::unique_ptr<OffsiteStore> store = MakeOffsiteStore(offsite, AppDir, scratch.path() + QLatin1Char('/'));
    OffsiteCopy copy(offsite, *store);
    copy.SetHistory(RunHistory(instanceDir).Read());
    QString why = copy.CheckBeforeTheDump();
    QStringList going;
    // A reason from CheckBeforeTheDump ends the test at once, and the listing is not tried.
    // Otherwise PrunePreview gets the same `why`, so the exception has one place to take its text
    // from.
    if (!why.isEmpty() || !copy.PrunePreview(series, NextArchiveName(series), going, why))
        throw Exception(QStringLiteral("Úložiště %1 nelze projít: %2").arg(store->Location(), why));
    return GoingText(store->Location(), going, [&](const QString& name) { return store->PathOf(name); });
}

} // namespace

// Joins the rules that are set and ends with the upper limit from Most(). With last 2, daily 7 and
// monthly 1 the text is "2 nejnovější, 7 dní, 1 měsíc: nejvýše " and then that limit with its
// noun.
QString KeepRulesSummary(const KeepRules& rules)
{
    if (!rules.Any())
        return QStringLiteral("všechny archivy");
    QStringList parts;
    if (rules.last > 0)
        parts << Counted(rules.last, "nejnovější", "nejnovější", "nejnovějších");
    // Each calendar rule carries its own three noun forms for Counted; the order here is the order
    // in the text.
    const struct {
        int count;
        const char *one, *few, *many;
    } calendar[] = {{rules.daily, "den", "dny", "dní"}, {rules.weekly, "týden", "týdny", "týdnů"},
                    {rules.monthly, "měsíc", "měsíce", "měsíců"}, {rules.yearly, "rok", "roky", "let"}};
    for (const auto& rule : calendar)
        if (rule.count > 0)
            parts << Counted(rule.count, rule.one, rule.few, rule.many);
    return parts.join(QStringLiteral(", ")) + QStringLiteral(": nejvýše ") + Counted(rules.Most(), "archiv", "archivy", "archivů");
}

// Checks the settings, then builds the local part and, when a remote is set, the remote part.
// Returns 0 when the preview was printed and 1 when an Exception stopped it, with the reason on
// standard error.
int PreviewPruning()
{
    try {
        InstanceSettings settings;
        settings.LoadIfPresent();
        const BackupSettings values = settings.Settings();
        if (const QString problem = SettingsProblem(values); !problem.isEmpty())
            throw Exception(problem);
        const ArchiveSeries series = SeriesOf(values.backpth + values.nazev);
        // Answered before either place is listed, so this case needs neither a readable folder nor
        // a reachable remote.
        if (values.verify.trimmed() == QLatin1String("0")) {
            PrintOut(QStringLiteral("# verify=0: příští běh nic nesmaže, zde ani na úložišti\n"));
            return 0;
        }
        // The text is gathered first and printed in one go: if the remote fails, the local list is
        // not printed either, and standard output never holds half a preview.
        QString text = LocalPreview(values, series);
        if (!values.remote.trimmed().isEmpty())
            text += RemotePreview(values, series, settings.InstanceDir());
        PrintOut(text + QStringLiteral("# nic nebylo smazáno\n"));
    } catch (const Exception& e) {
        std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
