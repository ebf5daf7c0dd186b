// BackupSettings: the table of the settings, the run's settings built from it, their
// checks (port, level, verify, keep, the metrics file, control characters) and warnings.
#include "backup/BackupSettings.h"

#include "offsite/OffsiteSettings.h"
#include "offsite/RemoteName.h"
#include "monitor/Notify.h"
#include "monitor/RunOutcome.h"
#include "series/ArchiveName.h"
#include "settings/TNastaveniX.h"
#include "util/Numbers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

// One table of rows describes the settings: name, default, the BackupSettings member it fills, and
// optional functions that resolve, check or warn about its value. AddBackupSettings registers the
// rows with the settings component, BackupSettingsOf reads the texts back into a BackupSettings
// and resolves the instance's paths, and the problem and warning functions then run the rows'
// checks on that object. Values stay texts throughout, and a check answers with an empty result
// when it has nothing to say. Problems stop at the first one found, while warnings are collected
// from the rows that have them.
const QString kDefaultArchivePasswordPrefix = QStringLiteral("q3x7k");

namespace {

#ifdef Q_OS_WIN
constexpr char kDefaultDump[] = "mysqldump.exe";
#else
constexpr char kDefaultDump[] = "mysqldump";
#endif

// A whole number in [low, high], written as digits only.
bool InRange(const QString& text, int low, int high)
{
    // At most six digits, so toInt() below cannot overflow. The pattern also refuses an empty
    // text, a sign and inner spaces, but lets leading zeros through: "007" counts as 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return false;
    // The range still has to be tested after the pattern: 70000 is six digits or fewer, yet too
    // large for a port.
    const int value = text.toInt();
    return value >= low && value <= high;
}

// `path` with the links of its folder resolved; the file itself need not exist, and a
// link at its own name would be replaced by a rename, not followed.
QString ResolvedFilePath(const QString& path)
{
    // Only the folder is made canonical, because canonicalFilePath() gives an empty text for a
    // file that does not exist, and a metrics file may not have been written yet. When the folder
    // is missing too, its cleaned absolute path has to do.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + QLatin1Char('/') + info.fileName();
}

// True when the file `path` (as ResolvedFilePath gives it) lies in `folder` or below it.
bool Within(const QString& path, const QString& folder)
{
    // The folder gets the same treatment as the path it is compared with: links resolved when it
    // exists, otherwise cleaned and absolute. Comparing a resolved path with an unresolved one
    // would miss a folder reached through a link.
    const QString real = QFileInfo(folder).canonicalFilePath();
    QString outer = real.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : real;
    // The closing slash makes the prefix test stop at a folder boundary: without it
    // "/srv/backup2/x.prom" would count as lying in "/srv/backup". The folder's own path does not
    // count as within itself.
    if (!outer.endsWith(QLatin1Char('/')))
        outer += QLatin1Char('/');
    return path.startsWith(outer);
}


// The rows' checks: empty, or why a run cannot use the value, naming the setting.
QString PortProblem(const BackupSettings& s)
{
    // Surrounding spaces are ignored for the test, but the message quotes the text as it was
    // entered. Empty is accepted and means the default port; 0 is not.
    const QString port = s.port.trimmed();
    if (!port.isEmpty() && !InRange(port, 1, 65535))
        return QStringLiteral("Nastavení port musí být číslo 1 až 65535 (prázdné: výchozí port), ne „%1“.").arg(s.port);
    return QString();
}

// Unlike the port, the level has no meaning for an empty text, which fails the digits pattern and
// is refused. So is "10", which is a number but above 9.
QString LevelProblem(const BackupSettings& s)
{
    if (!InRange(s.level.trimmed(), 1, 9))
        return QStringLiteral("Nastavení level musí být stupeň komprese 1 (nejrychlejší) až 9 (nejmenší archiv), ne „%1“.").arg(s.level);
    return QString();
}

// The match is exact and case-sensitive after trimming, so "AES256" and an empty text are both
// refused instead of falling back to one of the two methods.
QString EncryptionProblem(const BackupSettings& s)
{
    const QString encryption = s.encryption.trimmed();
    if (encryption != QLatin1String("zipcrypto") && encryption != QLatin1String("aes256"))
        return QStringLiteral("Nastavení encryption musí být zipcrypto (čte je každý nástroj zip) nebo aes256, ne „%1“.").arg(s.encryption);
    return QString();
}

// Empty is accepted along with 0 and 1, so a value that was cleared does not stop the run.
QString NotifyAlwaysProblem(const BackupSettings& s)
{
    const QString always = s.notifyAlways.trimmed();
    if (!always.isEmpty() && always != QLatin1String("0") && always != QLatin1String("1"))
        return QStringLiteral("Nastavení notify_always musí být 1 (oznámit každou zálohu) nebo 0 (jen selhání), ne „%1“.").arg(s.notifyAlways);
    return QString();
}

// The command is split only to see whether it can be: the resulting words are dropped and the
// splitter's own message becomes the problem. Nothing is started here.
QString NotifyProblem(const BackupSettings& s)
{
    QStringList command;
    QString notifyError;
    SplitNotifyCommand(s.notify, command, notifyError);
    return notifyError;
}

// ParseKeepCount decides what a count is, and the parsed number is thrown away. The other
// retention checks and LocalKeepRulesSet ask the same function, so a value refused here is also
// one that they do not take for a rule.
QString RemoteKeepProblem(const BackupSettings& s)
{
    if (int keep = 0; !ParseKeepCount(s.remoteKeep, keep))
        return QStringLiteral("Nastavení remote_keep musí být počet archivů ponechaných na vzdáleném úložišti (0: všechny), ne „%1“.")
            .arg(s.remoteKeep);
    return QString();
}

// An empty text is accepted, and the message names the table's default for it. Seven digits at
// most keep the number far inside the range of toLongLong(), and the comparison with 0 also
// catches "000", which the pattern alone would let through.
QString RemoteMinRateProblem(const BackupSettings& s)
{
    static const QRegularExpression rate(QStringLiteral("^[0-9]{1,7}$"));
    if (const QString minRate = s.remoteMinRate.trimmed(); !minRate.isEmpty() && (!rate.match(minRate).hasMatch() || minRate.toLongLong() == 0))
        return QStringLiteral("Nastavení remote_min_rate musí být nejmenší rychlost kopie mimo počítač v KiB/s, celé číslo větší než 0 "
                              "(prázdné: %1), ne „%2“.")
            .arg(SettingRowOf(SettingKey::RemoteMinRate).value, s.remoteMinRate);
    return QString();
}

// Empty passes as well as 0 and 1. VerifyWarnings compares with "0" alone, so for the warnings an
// empty value counts as checking switched on.
QString VerifyProblem(const BackupSettings& s)
{
    const QString v = s.verify.trimmed();
    if (v != QLatin1String("0") && v != QLatin1String("1") && !v.isEmpty())
        return QStringLiteral("Nastavení verify musí být 1 (kontrolovat archiv) nebo 0, ne „%1“.").arg(s.verify);
    return QString();
}

// The newest-N rule has its own wording; the four calendar rules share CalendarKeepProblem.
QString KeepProblem(const BackupSettings& s)
{
    if (int keep = 0; !ParseKeepCount(s.keep, keep))
        return QStringLiteral("Nastavení keep musí být počet archivů (0 = ponechat všechny), ne „%1“.").arg(s.keep);
    return QString();
}

// A calendar rule of keep (or of remote_keep, `there`): how many of the newest days,
// weeks, months or years keep their last archive.
QString CalendarKeepProblem(const char* name, const QString& value, const char* units, bool there)
{
    // The arguments go into one call of arg() with several texts, which fills the places in a
    // single pass. In a chain of calls, a "%4" typed into the value could itself be taken for a
    // place to fill. The units are Czech words with accents, hence fromUtf8 rather than
    // QLatin1String.
    if (int keep = 0; !ParseKeepCount(value, keep))
        return QStringLiteral("Nastavení %1 musí být počet %2, jejichž poslední archiv zůstane%3 (0: pravidlo vypnuto), ne „%4“.")
            .arg(QLatin1String(name), QString::fromUtf8(units), there ? QStringLiteral(" na vzdáleném úložišti") : QString(), value);
    return QString();
}

// The local retention rules that are set, as "keep=3, keep_daily=7" (empty: none).
QString LocalKeepRulesSet(const BackupSettings& s)
{
    // A rule counts as set only when its text parses and is above 0, so unusable values are passed
    // over silently here; reporting them is left to the rows' checks.
    QStringList set;
    for (const auto& [name, value] : {std::pair{"keep", s.keep}, std::pair{"keep_daily", s.keepDaily}, std::pair{"keep_weekly", s.keepWeekly},
                                      std::pair{"keep_monthly", s.keepMonthly}, std::pair{"keep_yearly", s.keepYearly}})
        if (int keep = 0; ParseKeepCount(value, keep) && keep > 0)
            set << QLatin1String(name) + QLatin1Char('=') + value.trimmed();
    return set.join(QStringLiteral(", "));
}

// The rows' warnings.
QStringList PrefixWarnings(const BackupSettings& s)
{
    // Turns the single text of PublicPrefixWarning into the list that a row's warnings function
    // has to return, with an empty text becoming an empty list.
    if (const QString prefixWarning = PublicPrefixWarning(s.archivePasswordPrefix); !prefixWarning.isEmpty())
        return {prefixWarning};
    return {};
}

// An empty nazev is allowed, so it only warns: the archive's name is then nothing but the time
// stamp pattern, and names of different databases could not be told apart by their prefix.
QStringList NazevWarnings(const BackupSettings& s)
{
    if (s.nazev.isEmpty())
        return {QStringLiteral("Nastavení nazev je prázdné: archivy se jmenují „%1“ a výpis v nich „.sql“.").arg(ArchiveName::Pattern())};
    return {};
}

// backpth is put in front of the name as plain text, with no separator added, so a missing "/"
// changes both folder and file name. A sample archive name is built the same way and then
// examined. At most one of the two warnings is given, the hidden file first.
QStringList BackpthWarnings(const BackupSettings& s)
{
    // With backpth "." and nazev "shop" the joined text begins ".shop", a hidden file in the
    // current folder. Chopping the pattern's length off the end leaves just that prefix for the
    // message, which relies on the sample's time stamp being as long as the pattern.
    const QFileInfo archive(ArchiveName::Sample(s.backpth + s.nazev));
    if (archive.fileName().startsWith(QLatin1Char('.')))
        return {QStringLiteral("Archivy budou skryté soubory („%1…“): backpth „%2“ nekončí „/“, takže se připojí přímo před jméno archivu.")
                    .arg(archive.fileName().chopped(ArchiveName::Pattern().size()), s.backpth)};
    // Tested only when the glued name is not hidden. With backpth "/srv/backup", an existing
    // folder, and nazev "shop", the archives become "/srv/backupshop…" in /srv. When no such
    // folder exists, the text is taken as a deliberate name prefix and nothing is said.
    if (!s.backpth.isEmpty() && !s.backpth.endsWith(QLatin1Char('/')) && QFileInfo(s.backpth).isDir())
        // The name glued to a folder's name: the archives land beside the folder meant.
        return {QStringLiteral("Archivy budou ve složce %1 a budou se jmenovat „%2“, ne ve složce %3: backpth „%4“ nekončí „/“, "
                               "takže se připojí přímo před jméno archivu.")
                    .arg(archive.absolutePath(), archive.fileName(), QFileInfo(s.backpth).absoluteFilePath(), s.backpth)};
    return {};
}

// Old archives go, here and off-site, only after the new one passed its check.
QStringList VerifyWarnings(const BackupSettings& s)
{
    QStringList warnings;
    if (s.verify.trimmed() != QLatin1String("0"))
        return warnings;
    // These settings are valid on their own and only lose their effect together with verify=0, so
    // this is a warning and the run goes on. Both warnings can appear at once.
    if (const QString rules = LocalKeepRulesSet(s); !rules.isEmpty())
        warnings << QStringLiteral("Nastavení %1 nic nemaže, protože verify=0: staré zálohy se mažou jen po kontrole nového archivu.")
                        .arg(rules);
    // The remote goes through ShownRemote before it enters the message, as the row's shownAs does
    // for other displays; keep the raw value out of texts that are shown.
    if (!s.remote.trimmed().isEmpty())
        warnings << QStringLiteral("Nastavení remote=%1 nic nekopíruje (a remote_keep nic nemaže), protože verify=0: mimo počítač jde jen zkontrolovaný archiv.")
                        .arg(ShownRemote(s.remote.trimmed()));
    return warnings;
}

// One installation is self-contained: the client's configuration lies beside set.dat.
QString InstanceRcloneConfig(const QString& value, const QString& instanceDir)
{
    // absoluteFilePath() leaves an absolute path as it is and hangs a relative one on the instance
    // folder, so "my.conf" with instance "/opt/shop/" becomes "/opt/shop/my.conf".
    const QString rcloneConfig = value.trimmed();
    return QDir(instanceDir).absoluteFilePath(rcloneConfig.isEmpty() ? QStringLiteral("rclone.conf") : rcloneConfig);
}

// So is the metrics file when its name is relative: never the run's current folder.
QString InstanceMetrics(const QString& value, const QString& instanceDir)
{
    // Empty has to stay empty because it means that no metrics are written; resolving it would
    // turn it into the instance folder's path and MetricsProblem would then refuse the run.
    const QString metrics = value.trimmed();
    return metrics.isEmpty() ? QString() : QDir::cleanPath(QDir(instanceDir).absoluteFilePath(metrics));
}

using K = SettingKey;
using S = BackupSettings;

// The settings of section "setup" in "set.dat", all texts, in this order: a set.dat
// written by any version reads the same. The checks run in `checkOrder`, the order a
// run and dumpero-setconf have always named problems and warnings in.
const SettingRow kRows[] = {
    {.key = K::Host, .name = "host", .value = QString(), .field = &S::host,
     .helpNames = "host, port, user, ps, db", .help = QStringLiteral("server, port, uživatel, heslo, databáze")},
    {.key = K::User, .name = "user", .value = QString(), .field = &S::user},
    {.key = K::Password, .name = "ps", .value = QString(), .field = &S::password, .secret = true},
    {.key = K::Port, .name = "port", .value = QString(), .field = &S::port, .checkOrder = 10, .problem = PortProblem},
    {.key = K::Database, .name = "db", .value = QString(), .field = &S::database},
    {.key = K::Dump, .name = "dump", .value = QString::fromLatin1(kDefaultDump), .field = &S::dump,
     .help = QStringLiteral("program pro výpis databáze (výchozí mysqldump)")},
    {.key = K::Backpth, .name = "backpth", .value = QStringLiteral("."), .field = &S::backpth, .checkOrder = 120,
     .warnings = BackpthWarnings, .help = QStringLiteral("předřazuje se jménu archivu: složka končící /")},
    {.key = K::Nazev, .name = "nazev", .value = QString(), .field = &S::nazev, .checkOrder = 110, .warnings = NazevWarnings,
     .help = QStringLiteral("předpona jména výpisu a archivu")},
    {.key = K::ArchivePasswordPrefix, .name = "ArchivePasswordPrefix", .value = kDefaultArchivePasswordPrefix,
     .field = &S::archivePasswordPrefix, .checkOrder = 100, .warnings = PrefixWarnings,
     .help = QStringLiteral("první část hesla každého archivu"), .secret = true},
    // verify and keep are set with dumpero-setconf; the settings window leaves them alone.
    {.key = K::Verify, .name = "verify", .value = QStringLiteral("1"), .field = &S::verify, .checkOrder = 130,
     .problem = VerifyProblem, .warnings = VerifyWarnings,
     .help = QStringLiteral("1: každý nový archiv přečíst zpět a zkontrolovat\n"
                            "(výchozí); 0: nekontrolovat")},
    {.key = K::Keep, .name = "keep", .value = QStringLiteral("0"), .field = &S::keep, .checkOrder = 140, .problem = KeepProblem,
     .help = QStringLiteral("N > 0: po zkontrolovaném běhu ponechat jen N nejnovějších\n"
                            "archivů backpth + nazev; 0: ponechat všechny (výchozí)")},
    {.key = K::KeepDaily, .name = "keep_daily", .value = QStringLiteral("0"), .field = &S::keepDaily, .checkOrder = 141,
     .problem = [](const S& s) { return CalendarKeepProblem("keep_daily", s.keepDaily, "dní", false); },
     .help = QStringLiteral("N > 0: ponechat i poslední archiv každého z N nejnovějších\n"
                            "dní, ve kterých nějaký vznikl (den je místní datum ze jména\n"
                            "archivu); archiv, který ponechá kterékoli pravidlo (i keep),\n"
                            "zůstane; 0: pravidlo vypnuto (výchozí)")},
    {.key = K::KeepWeekly, .name = "keep_weekly", .value = QStringLiteral("0"), .field = &S::keepWeekly, .checkOrder = 142,
     .problem = [](const S& s) { return CalendarKeepProblem("keep_weekly", s.keepWeekly, "týdnů", false); },
     .help = QStringLiteral("totéž pro týdny ISO (pondělí až neděle)")},
    {.key = K::KeepMonthly, .name = "keep_monthly", .value = QStringLiteral("0"), .field = &S::keepMonthly, .checkOrder = 143,
     .problem = [](const S& s) { return CalendarKeepProblem("keep_monthly", s.keepMonthly, "měsíců", false); },
     .help = QStringLiteral("totéž pro měsíce")},
    {.key = K::KeepYearly, .name = "keep_yearly", .value = QStringLiteral("0"), .field = &S::keepYearly, .checkOrder = 144,
     .problem = [](const S& s) { return CalendarKeepProblem("keep_yearly", s.keepYearly, "roků", false); },
     .help = QStringLiteral("totéž pro roky")},
    {.key = K::Ignore, .name = "ignore", .value = QStringLiteral("newver"), .field = &S::ignore,
     .help = QStringLiteral("tabulky vynechané z výpisu, oddělené čárkou (výchozí\n"
                            "newver; prázdné: vypsat všechny tabulky)")},
    {.key = K::Level, .name = "level", .value = QStringLiteral("9"), .field = &S::level, .checkOrder = 20, .problem = LevelProblem,
     .help = QStringLiteral("úroveň komprese 1 (nejrychlejší) .. 9 (nejmenší, výchozí)")},
    {.key = K::Encryption, .name = "encryption", .value = QStringLiteral("zipcrypto"), .field = &S::encryption, .checkOrder = 30,
     .problem = EncryptionProblem,
     .help = QStringLiteral("zipcrypto (výchozí: archiv otevře každý program pro zip)\n"
                            "nebo aes256 (AES-256: otevře 7-Zip a libzip, Info-ZIP unzip ne)")},
    {.key = K::Metrics, .name = "metrics", .value = QString(), .field = &S::metrics, .resolve = InstanceMetrics, .checkOrder = 90,
     .problem = MetricsProblem,
     .help = QStringLiteral("soubor, do kterého se po každém běhu zapíší metriky\n"
                            "posledního běhu (textový formát node_exporteru); prázdné: žádný.\n"
                            "Jméno končí .prom, relativní se bere od složky instance;\n"
                            "nesmí ležet ve složce pro zálohy ani v pracovní složce ani\n"
                            "být souborem instance. Nejde-li nahradit, běh skončí kódem %1.")
                 .arg(int(kExitWarning))},
    {.key = K::Notify, .name = "notify", .value = QString(), .field = &S::notify, .checkOrder = 50, .problem = NotifyProblem,
     .help = QStringLiteral("příkaz spuštěný po neúspěšném běhu (nebo kódu %1), rozdělený\n"
                            "jako v shellu, ale spuštěný bez něj; DUMPERO_OUTCOME,\n"
                            "DUMPERO_EXIT_CODE, DUMPERO_MESSAGE, DUMPERO_ARCHIVE,\n"
                            "DUMPERO_NAZEV, DUMPERO_HOST mu řeknou, co se stalo;\n"
                            "zastaví se po 60 s")
                 .arg(int(kExitWarning))},
    {.key = K::NotifyAlways, .name = "notify_always", .value = QStringLiteral("0"), .field = &S::notifyAlways, .checkOrder = 40,
     .problem = NotifyAlwaysProblem,
     .help = QStringLiteral("1: notify po každém běhu; 0: po neúspěšných a kódu %1 (výchozí)").arg(int(kExitWarning))},
    // The remote's own check also covers rclone: it must name a client when there is a remote.
    {.key = K::Remote, .name = "remote", .value = QString(), .field = &S::remote, .checkOrder = 80, .problem = [](const S& s) { return OffsiteSettingsProblem(OffsiteSettingsOf(s)); },
     .help = QStringLiteral("cílová složka rclone (s3store:backups/shop), do které jde\n"
                            "zkontrolovaná kopie každého ověřeného archivu; prázdné:\n"
                            "žádná (výchozí)"),
     .shownAs = ShownRemote, .offsite = true},
    {.key = K::RemoteKeep, .name = "remote_keep", .value = QStringLiteral("0"), .field = &S::remoteKeep, .checkOrder = 60,
     .problem = RemoteKeepProblem,
     .help = QStringLiteral("N > 0: po zkontrolovaném běhu ponechat tam jen N nejnovějších\n"
                            "archivů řady; 0: ponechat všechny (výchozí)"),
     .offsite = true},
    {.key = K::RemoteKeepDaily, .name = "remote_keep_daily", .value = QStringLiteral("0"), .field = &S::remoteKeepDaily, .checkOrder = 61,
     .problem = [](const S& s) { return CalendarKeepProblem("remote_keep_daily", s.remoteKeepDaily, "dní", true); },
     .help = QStringLiteral("totéž co keep_daily pro archivy tam"), .offsite = true},
    {.key = K::RemoteKeepWeekly, .name = "remote_keep_weekly", .value = QStringLiteral("0"), .field = &S::remoteKeepWeekly, .checkOrder = 62,
     .problem = [](const S& s) { return CalendarKeepProblem("remote_keep_weekly", s.remoteKeepWeekly, "týdnů", true); },
     .help = QStringLiteral("totéž co keep_weekly pro archivy tam"), .offsite = true},
    {.key = K::RemoteKeepMonthly, .name = "remote_keep_monthly", .value = QStringLiteral("0"), .field = &S::remoteKeepMonthly, .checkOrder = 63,
     .problem = [](const S& s) { return CalendarKeepProblem("remote_keep_monthly", s.remoteKeepMonthly, "měsíců", true); },
     .help = QStringLiteral("totéž co keep_monthly pro archivy tam"), .offsite = true},
    {.key = K::RemoteKeepYearly, .name = "remote_keep_yearly", .value = QStringLiteral("0"), .field = &S::remoteKeepYearly, .checkOrder = 64,
     .problem = [](const S& s) { return CalendarKeepProblem("remote_keep_yearly", s.remoteKeepYearly, "roků", true); },
     .help = QStringLiteral("totéž co keep_yearly pro archivy tam"), .offsite = true},
    {.key = K::RemoteMinRate, .name = "remote_min_rate", .value = QString::number(kDefaultMinRateKiB), .field = &S::remoteMinRate, .checkOrder = 70,
     .problem = RemoteMinRateProblem,
     .help = QStringLiteral("nejmenší rychlost kopie v KiB/s (výchozí %1): rclone, který\n"
                            "archiv posílá, kontroluje nebo stahuje, je zastaven po 60 s\n"
                            "a době, za kterou by archiv přenesl touto rychlostí")
                 .arg(kDefaultMinRateKiB),
     .offsite = true},
    {.key = K::Rclone, .name = "rclone", .value = QStringLiteral("rclone"), .field = &S::rclone,
     .help = QStringLiteral("program rclone (výchozí rclone)"), .offsite = true},
    {.key = K::RcloneConfig, .name = "rclone_config", .value = QString(), .field = &S::rcloneConfig, .resolve = InstanceRcloneConfig,
     .help = QStringLiteral("jeho konfigurace, práva 0600 (výchozí rclone.conf vedle\n"
                            "set.dat)"),
     .offsite = true},
};

// The rows' checks in the order they run.
const std::vector<const SettingRow*>& CheckOrder()
{
    // Sorted once, on first use, and kept as pointers into the static table. The table itself must
    // not be sorted, since SettingRowOf finds rows by position and set.dat depends on its order.
    static const std::vector<const SettingRow*> order = [] {
        std::vector<const SettingRow*> rows;
        for (const SettingRow& row : SettingRows())
            rows.push_back(&row);
        // The stable sort keeps rows with equal numbers in table order, so the order of messages
        // stays predictable. The numbers leave gaps: remote_keep_daily with 61 fits between
        // remote_keep with 60 and remote_min_rate with 70.
        std::stable_sort(rows.begin(), rows.end(), [](const SettingRow* a, const SettingRow* b) { return a->checkOrder < b->checkOrder; });
        return rows;
    }();
    return order;
}

// Returns at the first row that objects, so one message is shown even when several settings are
// wrong. With `offsiteOnly` the rows not marked `offsite` are skipped; the order among the rest is
// unchanged.
QString FirstProblem(const BackupSettings& settings, bool offsiteOnly)
{
    for (const SettingRow* row : CheckOrder())
        if (row->problem && (row->offsite || !offsiteOnly))
            if (QString problem = row->problem(settings); !problem.isEmpty())
                return problem;
    return QString();
}

} // namespace

// The span refers to the static table, so pointers and references to its rows can be kept, as
// CheckOrder and FindSetting do.
std::span<const SettingRow> SettingRows()
{
    return kRows;
}

// The key's number is the row's index, with no search and no range check. The enumerators of
// SettingKey must therefore stand in exactly the order of the rows: a row inserted in the table
// alone would make every key after it name the wrong setting.
const SettingRow& SettingRowOf(SettingKey key)
{
    return SettingRows()[std::size_t(key)];
}

QString SettingName(SettingKey key)
{
    return QString::fromLatin1(SettingRowOf(key).name);
}

// Case does not matter, so "archivepasswordprefix" finds its row. An unknown name gives nullptr,
// which callers have to test for.
const SettingRow* FindSetting(const QString& name)
{
    for (const SettingRow& row : SettingRows())
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

// Fills in the table's defaults through the member pointers. Rows with a `resolve` function,
// metrics and rclone_config, are left out because their value depends on the instance folder,
// which is not known here; BackupSettingsOf sets them.
BackupSettings::BackupSettings()
{
    for (const SettingRow& row : SettingRows())
        if (!row.resolve)
            this->*row.field = row.value;
}

// Has to run before BackupSettingsOf, which looks the items up by these names. Each item starts
// with the row's default, so a setting that set.dat does not supply has a value to fall back on.
void AddBackupSettings(TNastaveniX& nast)
{
    nast.Dat()->SetDatFile(QStringLiteral("set.dat"));
    for (const SettingRow& row : SettingRows()) {
        TNastaveniItem* item = nast.Nastaveni()->Add();
        item->SetValueName(QString::fromLatin1(row.name));
        item->SetSection(QStringLiteral("setup"));
        item->SetStoreType(stDAT);
        item->SetVCLType(tv_Text);
        item->SetValue(Variant(row.value));
    }
}

// Expects an item for every row, as AddBackupSettings adds them, since the result of the lookup is
// used directly. Relative paths become absolute here, so later checks do not depend on the current
// folder.
BackupSettings BackupSettingsOf(const TNastaveniX& nast, const QString& instanceDir)
{
    BackupSettings settings;
    for (const SettingRow& row : SettingRows()) {
        const QString value = nast.ItemByName(QString::fromLatin1(row.name))->AsString();
        settings.*row.field = row.resolve ? row.resolve(value, instanceDir) : value;
    }
    // MetricsProblem needs the folder as well, to recognise the instance's own files; with it
    // empty, those comparisons are skipped.
    settings.instanceDir = instanceDir;
    return settings;
}

const QString kDefaultPrefixWarning =
    QStringLiteral("Předpona hesla archivů je veřejná výchozí hodnota: archiv otevře každý, kdo jej má. Spusťte dumpero-setconf --new-prefix.");

const QString kEmptyPrefixWarning =
    QStringLiteral("Předpona hesla archivů je prázdná: heslo je celé v archivu samém, archiv otevře každý, kdo jej má. Spusťte dumpero-setconf --new-prefix.");

// The comparison is exact, without trimming, because spaces are part of a password. An empty
// result means only that the prefix is neither the default nor empty; its strength is not judged.
QString PublicPrefixWarning(const QString& prefix)
{
    if (prefix == kDefaultArchivePasswordPrefix)
        return kDefaultPrefixWarning;
    // The rest of the password is the token, which every archive carries unencrypted.
    if (prefix.isEmpty())
        return kEmptyPrefixWarning;
    return QString();
}

// Covers the rows' own checks alone. Control characters are a separate question, answered by
// ControlCharacterProblem, and warnings come from SettingsWarnings.
QString SettingsProblem(const BackupSettings& settings)
{
    return FirstProblem(settings, false);
}

OffsiteSettings OffsiteSettingsOf(const BackupSettings& s)
{
    // The values are matched to the members of OffsiteSettings by position, and all of them are
    // texts, so swapping two would probably still compile. Keep this list in step with that
    // struct. The archive's path, name and password prefix go along with the remote's settings.
    return {s.remote, s.remoteKeep, s.remoteMinRate, s.rclone, s.rcloneConfig, s.backpth, s.nazev, s.archivePasswordPrefix,
            s.remoteKeepDaily, s.remoteKeepWeekly, s.remoteKeepMonthly, s.remoteKeepYearly};
}

// Asks only the rows marked `offsite`, so a wrong port or level does not show up here. The counts
// and the rate are checked before the remote itself, as their numbers 60 to 70 come before its 80.
QString OffsiteCopyProblem(const BackupSettings& settings)
{
    return FirstProblem(settings, true);
}

// Judges one value against the defaults of all other settings, not against the installation's real
// ones. The value is stored as given, without the row's `resolve`, and the instance folder is
// empty, so a combination of settings is only fully checked by SettingsProblem. A row without a
// check accepts anything.
QString SettingProblem(SettingKey key, const QString& value)
{
    const SettingRow& row = SettingRowOf(key);
    BackupSettings settings;
    settings.*row.field = value;
    return row.problem ? row.problem(settings) : QString();
}

// Takes pairs of name and value, so it can also examine texts that are not in a BackupSettings.
// The first control character found ends the search.
QString ControlCharacterProblem(const QList<std::pair<QString, QString>>& settings)
{
    for (const auto& [name, value] : settings)
        for (qsizetype i = 0; i < value.size(); ++i)
            if (value[i].category() == QChar::Other_Control) // C0, DEL and C1 alike
                return QStringLiteral("Nastavení %1 obsahuje řídicí znak U+%2 (%3. znak): z hodnoty vznikají jména souborů, "
                                      "příkazy a řádky záznamů, které by rozdělil nebo poškodil. Zadejte ji bez něj.")
                    .arg(name, QStringLiteral("%1").arg(value[i].unicode(), 4, 16, QLatin1Char('0')).toUpper())
                    .arg(i + 1);
    return QString();
}

// Leaves out the rows marked `secret`, ps and ArchivePasswordPrefix, so a caller that checks or
// prints the list does not get the passwords. An item that has no row in the table is kept.
QList<std::pair<QString, QString>> TextSettings(const TNastaveniX& nast)
{
    QList<std::pair<QString, QString>> settings;
    for (int i = 0; i < nast.Count(); ++i) {
        const TNastaveniItem* item = nast.Items(i);
        const SettingRow* row = FindSetting(item->ValueName());
        if (!row || !row->secret)
            settings.append({item->ValueName(), item->AsString()});
    }
    return settings;
}

QString MetricsProblem(const BackupSettings& s)
{
    if (s.metrics.isEmpty())
        return QString();
    // The collector reads "*.prom" alone, and no archive, settings or history file of
    // ours is named so: the rename can never replace one of them.
    if (!s.metrics.endsWith(QLatin1String(".prom")))
        return QStringLiteral("Nastavení metrics musí být soubor s koncovkou .prom (jen ty čte textfile collector node_exporteru), ne „%1“.")
            .arg(s.metrics);
    // Resolved once and used for all comparisons below, so that a path through a linked folder is
    // recognised as the place it leads to.
    const QString target = ResolvedFilePath(s.metrics);
    // The folder is taken from a sample archive name, not from backpth, because a backpth without
    // a closing "/" puts archives one level higher: "/srv/backup" with nazev "shop" gives /srv,
    // and a metrics file anywhere below /srv is refused.
    const QString backupFolder = QFileInfo(ArchiveName::Sample(s.backpth + s.nazev)).absolutePath();
    if (Within(target, backupFolder))
        return QStringLiteral("Nastavení metrics „%1“ leží ve složce pro zálohy %2; soubor metrik tam nepatří, zvolte jinou složku.")
            .arg(s.metrics, backupFolder);
    // The remaining checks need the instance folder. It is empty in settings built from defaults,
    // as SettingProblem does, and the answer then rests on the checks above.
    if (s.instanceDir.isEmpty())
        return QString();
    // The name is appended directly, so instanceDir has to end with "/": "/opt/shop/" gives
    // "/opt/shop/.Te".
    const QString workFolder = s.instanceDir + QStringLiteral(".Te");
    if (Within(target, workFolder))
        return QStringLiteral("Nastavení metrics „%1“ leží v pracovní složce %2, která se po každé záloze maže; zvolte jinou.")
            .arg(s.metrics, workFolder);
    // The name with ".new" added is kept free as well: metrics "/m/a.prom" is refused when
    // rclone_config is "/m/a.prom.new". Both sides go through ResolvedFilePath, so the same file
    // reached by two paths still matches.
    for (const QString& own : {s.instanceDir + QStringLiteral("set.dat"), s.instanceDir + QStringLiteral("history.jsonl"), s.rcloneConfig})
        if (!own.isEmpty() && (ResolvedFilePath(own) == target || ResolvedFilePath(own) == target + QStringLiteral(".new")))
            return QStringLiteral("Nastavení metrics „%1“ je soubor instance %2; zvolte jiný.").arg(s.metrics, own);
    return QString();
}

// Unlike FirstProblem this goes through all rows and joins their lists. By check order the
// password prefix comes first, then nazev, backpth and verify.
QStringList SettingsWarnings(const BackupSettings& s)
{
    QStringList warnings;
    for (const SettingRow* row : CheckOrder())
        if (row->warnings)
            warnings += row->warnings(s);
    return warnings;
}
