// SettingsCheck: the checks of port, level, verify, keep, the metrics file and control characters, and the warnings.
#include "app/SettingsCheck.h"

#include "backup/ArchiveKeeping.h"
#include "app/OffsiteCopy.h"
#include "app/Tdata.h"
#include "monitor/Notify.h"
#include "platform/Exception.h"
#include "series/ArchiveName.h"
#include "settings/TNastaveniX.h"
#include "util/Numbers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A whole number in [low, high], written as digits only.
bool InRange(const QString& text, int low, int high)
{
    // Six digits at most keep toInt far from overflow, and the pattern refuses a sign, an inner
    // space or an empty text, so toInt never has to report a failure. Leading zeros pass: "0022"
    // counts as 22.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const int value = text.toInt();
    return value >= low && value <= high;
}

// `path` with the links of its folder resolved; the file itself need not exist, and a
// link at its own name would be replaced by a rename, not followed.
QString ResolvedFilePath(const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath gives an empty string for a folder that does not exist, so the cleaned
    // absolute path stands in for it. With /var/m linking to /srv/m, "/var/m/x.prom" becomes
    // "/srv/m/x.prom".
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + QLatin1Char('/') + info.fileName();
}

// True when the file `path` (as ResolvedFilePath gives it) lies in `folder` or below it.
bool Within(const QString& path, const QString& folder)
{
    // The folder's links are resolved as those of `path` were, since the test below compares plain
    // text; a folder that does not exist is compared by its cleaned absolute path.
    const QString real = QFileInfo(folder).canonicalFilePath();
    QString outer = real.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : real;
    // The closing slash makes the prefix end at a whole folder name: "/srv/zal" must not claim
    // "/srv/zal2/x.prom". The root already ends in one.
    if (!outer.endsWith(QLatin1Char('/')))
        outer += QLatin1Char('/');
    return path.startsWith(outer);
}

} // namespace

const QString kDefaultPrefixWarning =
    QStringLiteral("Předpona hesla archivů je veřejná výchozí hodnota: archiv otevře každý, kdo jej má. Spusťte dumpero-setconf --new-prefix.");

const QString kEmptyPrefixWarning =
    QStringLiteral("Předpona hesla archivů je prázdná: heslo je celé v archivu samém, archiv otevře každý, kdo jej má. Spusťte dumpero-setconf --new-prefix.");

// Tdata::Run compares this text with the entries of SettingsWarnings to leave out the one the
// status window shows, so both must hand out the same string.
QString PublicPrefixWarning(const QString& prefix)
{
    if (prefix == kDefaultArchivePasswordPrefix)
        return kDefaultPrefixWarning;
    // The rest of the password is the token, which every archive carries unencrypted.
    if (prefix.isEmpty())
        return kEmptyPrefixWarning;
    return QString();
}

// Stops at the first problem, so an owner with two bad settings learns of the second only after
// mending the first. The trimmed value is judged, but the messages quote the value as it was
// entered.
QString SettingsProblem(const BackupSettings& s)
{
    const QString port = s.port.trimmed();
    if (!port.isEmpty() && !InRange(port, 1, 65535))
        return QStringLiteral("Nastavení port musí být číslo 1 až 65535 (prázdné: výchozí port), ne „%1“.").arg(s.port);
    // Unlike the port, an empty level is refused, because InRange wants at least one digit.
    if (!InRange(s.level.trimmed(), 1, 9))
        return QStringLiteral("Nastavení level musí být stupeň komprese 1 (nejrychlejší) až 9 (nejmenší archiv), ne „%1“.").arg(s.level);
    // The match is exact apart from outer spaces: "AES256" is refused.
    const QString encryption = s.encryption.trimmed();
    if (encryption != QLatin1String("zipcrypto") && encryption != QLatin1String("aes256"))
        return QStringLiteral("Nastavení encryption musí být zipcrypto (čte je každý nástroj zip) nebo aes256, ne „%1“.").arg(s.encryption);
    const QString always = s.notifyAlways.trimmed();
    if (!always.isEmpty() && always != QLatin1String("0") && always != QLatin1String("1"))
        return QStringLiteral("Nastavení notify_always musí být 1 (oznámit každou zálohu) nebo 0 (jen selhání), ne „%1“.").arg(s.notifyAlways);
    // The split command is thrown away; only whether it can be split, and the error if not,
    // matters here.
    QStringList command;
    QString notifyError;
    if (!SplitNotifyCommand(s.notify, command, notifyError))
        return notifyError;
    if (const QString offsite = OffsiteSettingsProblem(s); !offsite.isEmpty())
        return offsite;
    if (const QString metrics = MetricsProblem(s); !metrics.isEmpty())
        return metrics;
    try {
        // Built only for its constructor, which throws on verify or keep values it cannot read;
        // the exception's message becomes the answer.
        [[maybe_unused]] const ArchiveKeeping keeping(s.verify, s.keep);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

QString ControlCharacterProblem(const QList<std::pair<QString, QString>>& settings)
{
    // Stops at the first hit and counts characters from 1: a tab in "a\tb" is reported as U+0009,
    // character 2. The message gives the name, code and position but not the value, which would
    // carry the character along.
    for (const auto& [name, value] : settings)
        for (qsizetype i = 0; i < value.size(); ++i)
            if (value[i].category() == QChar::Other_Control) // C0, DEL and C1 alike
                return QStringLiteral("Nastavení %1 obsahuje řídicí znak U+%2 (%3. znak): z hodnoty vznikají jména souborů, "
                                      "příkazy a řádky záznamů, které by rozdělil nebo poškodil. Zadejte ji bez něj.")
                    .arg(name, QStringLiteral("%1").arg(value[i].unicode(), 4, 16, QLatin1Char('0')).toUpper())
                    .arg(i + 1);
    return QString();
}

QList<std::pair<QString, QString>> TextSettings(const TNastaveniX& nast)
{
    QList<std::pair<QString, QString>> settings;
    for (int i = 0; i < nast.Count(); ++i) {
        const TNastaveniItem* item = nast.Items(i);
        const QString& name = item->ValueName();
        // Names are compared without regard to case, so another spelling of a secret's name does
        // not let its value into the list.
        if (name.compare(QLatin1String("ps"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("ArchivePasswordPrefix"), Qt::CaseInsensitive) != 0)
            settings.append({name, item->AsString()});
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
    // Resolved before any comparison, so that a path leading into the backup folder through a
    // linked folder is caught too.
    const QString target = ResolvedFilePath(s.metrics);
    // The folder comes from a sample archive path because backpth is glued to nazev as it stands:
    // "/srv/zal" with "db" puts the archives in /srv, not in /srv/zal.
    const QString backupFolder = QFileInfo(ArchiveName::Sample(s.backpth + s.nazev)).absolutePath();
    if (Within(target, backupFolder))
        return QStringLiteral("Nastavení metrics „%1“ leží ve složce pro zálohy %2; soubor metrik tam nepatří, zvolte jinou složku.")
            .arg(s.metrics, backupFolder);
    // Without an instance folder the names built below would be relative to the current directory
    // and point at unrelated files.
    if (s.instanceDir.isEmpty())
        return QString();
    // The same name as kWorkFolderName in Tdata.cpp; the two must change together. instanceDir has
    // to end with its separator, as nothing is put between.
    const QString workFolder = s.instanceDir + QStringLiteral(".Te");
    if (Within(target, workFolder))
        return QStringLiteral("Nastavení metrics „%1“ leží v pracovní složce %2, která se po každé záloze maže; zvolte jinou.")
            .arg(s.metrics, workFolder);
    // The target ends in ".prom" by now, so set.dat and history.jsonl cannot match; rcloneConfig
    // can, at the target itself or at its name plus ".new".
    for (const QString& own : {s.instanceDir + QStringLiteral("set.dat"), s.instanceDir + QStringLiteral("history.jsonl"), s.rcloneConfig})
        if (!own.isEmpty() && (ResolvedFilePath(own) == target || ResolvedFilePath(own) == target + QStringLiteral(".new")))
            return QStringLiteral("Nastavení metrics „%1“ je soubor instance %2; zvolte jiný.").arg(s.metrics, own);
    return QString();
}

// Collects every warning that applies instead of stopping at the first; none of them keeps the run
// from going on.
QStringList SettingsWarnings(const BackupSettings& s)
{
    QStringList warnings;
    if (const QString prefixWarning = PublicPrefixWarning(s.archivePasswordPrefix); !prefixWarning.isEmpty())
        warnings << prefixWarning;
    if (s.nazev.isEmpty())
        warnings << QStringLiteral("Nastavení nazev je prázdné: archivy se jmenují „%1“ a výpis v nich „.sql“.").arg(ArchiveName::Pattern());
    // The hidden-file case is tested first because backpth "." is also an existing folder without
    // a final "/" and would otherwise fall to the second branch. With nazev "db" the sample starts
    // with ".db"; chopping the pattern's length leaves that part for the message, so Sample must
    // end in a text as long as Pattern().
    const QFileInfo archive(ArchiveName::Sample(s.backpth + s.nazev));
    if (archive.fileName().startsWith(QLatin1Char('.')))
        warnings << QStringLiteral("Archivy budou skryté soubory („%1…“): backpth „%2“ nekončí „/“, takže se připojí přímo před jméno archivu.")
                        .arg(archive.fileName().chopped(ArchiveName::Pattern().size()), s.backpth);
    else if (!s.backpth.isEmpty() && !s.backpth.endsWith(QLatin1Char('/')) && QFileInfo(s.backpth).isDir())
        // The name glued to a folder's name: the archives land beside the folder meant.
        warnings << QStringLiteral("Archivy budou ve složce %1 a budou se jmenovat „%2“, ne ve složce %3: backpth „%4“ nekončí „/“, "
                                   "takže se připojí přímo před jméno archivu.")
                        .arg(archive.absolutePath(), archive.fileName(), QFileInfo(s.backpth).absoluteFilePath(), s.backpth);
    // A keep that cannot be parsed gives no warning, since SettingsProblem refuses it; keep=0
    // gives none either.
    if (int keep = 0; ParseKeepCount(s.keep, keep) && keep > 0 && s.verify.trimmed() == QLatin1String("0"))
        warnings << QStringLiteral("Nastavení keep=%1 nic nemaže, protože verify=0: staré zálohy se mažou jen po kontrole nového archivu.")
                        .arg(s.keep.trimmed());
    // Independent of the keep warning: keep=7 with a remote and verify=0 yields both.
    if (!s.remote.trimmed().isEmpty() && s.verify.trimmed() == QLatin1String("0"))
        warnings << QStringLiteral("Nastavení remote=%1 nic nekopíruje (a remote_keep nic nemaže), protože verify=0: mimo počítač jde jen zkontrolovaný archiv.")
                        .arg(ShownRemote(s.remote.trimmed()));
    return warnings;
}
