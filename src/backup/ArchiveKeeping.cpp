// ArchiveKeeping: the verify and keep settings, the read-back check and the pruning.
#include "backup/ArchiveKeeping.h"

#include "archive/ArchiveReader.h"
#include "archive/BackupEntries.h"
#include "backup/BackupSettings.h"
#include "platform/Exception.h"
#include "series/Retention.h"
#include "series/SeriesLock.h"
#include "util/FileHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kPruneWaitMs = 120 * 1000;

// True while `path` names the very file `before` described.
bool SameFile(const QString& path, const struct stat& before)
{
    struct stat now {};
    return ::lstat(QFile::encodeName(path).constData(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino;
}

// Which file it is: device, inode and the time of its last write to the nanosecond (an
// inode number is soon given to a new file).
QString Identity(const struct stat& st)
{
    return QString::number(st.st_dev) + QLatin1Char('.') + QString::number(st.st_ino) + QLatin1Char('.') +
           QString::number(qint64(st.st_mtim.tv_sec)) + QLatin1Char('.') + QString::number(qint64(st.st_mtim.tv_nsec));
}

// A damaged archive as the series lock lists it: "<identity>:<file name>", so that a
// later good archive that happens to get the same name is not taken for it.
QString DamagedEntry(const QString& name, const struct stat& st)
{
    return Identity(st) + QLatin1Char(':') + name;
}

// True when the damaged archive that `entry` lists still stands in `folder`.
bool StillStanding(const QString& folder, const QString& entry, QString& path)
{
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    path = folder + entry.mid(colon + 1);
    struct stat now {};
    return ::lstat(QFile::encodeName(path).constData(), &now) == 0 && Identity(now) == entry.left(colon);
}

} // namespace

ArchiveKeeping::ArchiveKeeping(const QString& verify, const QString& keep, const QString& daily, const QString& weekly,
                               const QString& monthly, const QString& yearly)
{
    for (const auto& [key, value] : {std::pair{SettingKey::Verify, verify}, std::pair{SettingKey::Keep, keep},
                                     std::pair{SettingKey::KeepDaily, daily}, std::pair{SettingKey::KeepWeekly, weekly},
                                     std::pair{SettingKey::KeepMonthly, monthly}, std::pair{SettingKey::KeepYearly, yearly}})
        if (const QString problem = SettingProblem(key, value); !problem.isEmpty())
            throw Exception(problem);
    m_verify = verify.trimmed() != QLatin1String("0");
    ParseKeepRules(keep, daily, weekly, monthly, yearly, m_rules);
}

QString ArchiveKeeping::Check(const QString& archive, const ArchiveExpectation& expected, SeriesLock& lock) const
{
    if (!m_verify)
        return QString();
    const QString why = VerifyArchive(archive, expected);
    if (why.isEmpty())
        return why;
    const QString failed = QStringLiteral("Kontrola archivu selhala: ") + why;
    struct stat original {};
    if (::lstat(QFile::encodeName(archive).constData(), &original) != 0)
        return failed; // nothing stands under its name
    QString error;
    const QString badName = SetAsideBadArchive(archive, error);
    if (!badName.isEmpty() && !SameFile(archive, original))
        return failed + QStringLiteral(" Archiv byl přejmenován na ") + badName + QLatin1Char('.');
    // A copy under ".bad" may exist now; what matters is the real name.
    if (::unlink(QFile::encodeName(archive).constData()) == 0 || !SameFile(archive, original))
        return failed + QLatin1Char(' ') + error + QStringLiteral(" Archiv byl proto smazán.");
    const QString unlinkError = ErrnoText(errno);
    QString listError;
    if (lock.Exclusive(listError)) {
        QStringList damaged = lock.Damaged();
        const QString entry = DamagedEntry(QFileInfo(archive).fileName(), original);
        if (!damaged.contains(entry))
            damaged << entry;
        if (lock.SetDamaged(damaged, listError))
            return failed + QLatin1Char(' ') + error + QStringLiteral(" Archiv nelze ani smazat (%1); dokud pod svým jménem zůstává, "
                                                                    "žádné staré zálohy se nemažou (zapsáno v %2). Odstraňte jej ručně.")
                                                         .arg(unlinkError, lock.Path());
    }
    return failed + QLatin1Char(' ') + error +
           QStringLiteral(" Archiv nelze ani smazat (%1) a nelze jej ani zapsat jako poškozený (%2): NEPOUŽÍVEJTE jej a odstraňte jej ručně; "
                          "do té doby nenastavujte keep.")
               .arg(unlinkError, listError);
}

QStringList ArchiveKeeping::Prune(const ArchiveSeries& series, const QString& newestArchive, SeriesLock& lock,
                                  const std::function<void(const QString& line)>& report) const
{
    // Without a check of the new archive no old one is given up for it.
    if (!m_rules.Any() || !m_verify)
        return {};
    QString error;
    // Another run of the series holds the lock shared through its whole dump: wait a
    // while, never for hours; the next run prunes what this one leaves.
    if (!lock.ExclusiveWithin(kPruneWaitMs, error))
        return {QStringLiteral("Staré zálohy nebyly smazány: ") + error};
    // Damaged archives that still carry a real name would count as good ones.
    const QStringList damaged = lock.Damaged();
    QStringList standing, stillListed;
    for (const QString& entry : damaged) {
        QString path;
        if (StillStanding(series.folder, entry, path)) {
            standing << path;
            stillListed << entry;
        }
    }
    if (stillListed.size() != damaged.size())
        lock.SetDamaged(stillListed, error);
    if (!standing.isEmpty())
        return {QStringLiteral("Staré zálohy nebyly smazány: poškozený archiv %1 nese jméno platné zálohy; odstraňte jej ručně.")
                    .arg(standing.join(QStringLiteral(", ")))};
    const PruneOutcome outcome = PruneArchives(series, m_rules, newestArchive);
    if (report)
        for (const QString& path : outcome.deleted)
            report(QStringLiteral("smazána stará záloha ") + path);
    return outcome.failures;
}
