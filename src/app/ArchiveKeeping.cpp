// ArchiveKeeping: the verify and keep settings, the read-back check and the pruning.
#include "app/ArchiveKeeping.h"

#include "app/Retention.h"
#include "platform/Exception.h"

// Parses the verify and keep texts into a flag and a count, throwing on a bad value, and applies
// them to finished archives. Prune looks at the settings, not at what Check returned, so a caller
// must not prune after a failed check.
ArchiveKeeping::ArchiveKeeping(const QString& verify, const QString& keep)
{
    const QString v = verify.trimmed();
    if (v != QLatin1String("0") && v != QLatin1String("1") && !v.isEmpty())
        throw Exception(QStringLiteral("Nastavení verify musí být 1 (kontrolovat archiv) nebo 0, ne „%1“.").arg(verify));
    // Empty text passes the test above and leaves the check on.
    m_verify = v != QLatin1String("0");
    bool ok = false;
    const QString k = keep.trimmed();
    // Empty means 0, keep all; "3" gives 3, while "-1" and "3x" throw below.
    m_keep = k.isEmpty() ? 0 : k.toInt(&ok);
    if (!k.isEmpty() && (!ok || m_keep < 0))
        throw Exception(QStringLiteral("Nastavení keep musí být počet archivů (0 = ponechat všechny), ne „%1“.").arg(keep));
}

// An empty result means the archive passed or checking is off.
QString ArchiveKeeping::Check(const QString& archive, const ArchiveExpectation& expected) const
{
    if (!m_verify)
        return QString();
    const QString why = VerifyArchive(archive, expected);
    if (why.isEmpty())
        return why;
    QString error;
    const QString badName = SetAsideBadArchive(archive, error);
    // No new name: the message carries the reason from error instead.
    if (badName.isEmpty())
        return QStringLiteral("Kontrola archivu selhala: %1 %2").arg(why, error);
    return QStringLiteral("Kontrola archivu selhala: %1 Archiv byl přejmenován na %2.").arg(why, badName);
}

void ArchiveKeeping::Prune(const QString& backpthAndNazev, const QString& newestArchive,
                           const std::function<void(const QString& line)>& report) const
{
    // Without a check of the new archive no old one is given up for it.
    if (m_keep <= 0 || !m_verify)
        return;
    // Filled by PruneArchives as it deletes, so it holds the partial list if that throws.
    QStringList deleted;
    const auto tell = [&] {
        for (const QString& path : deleted)
            if (report)
                report(QStringLiteral("smazána stará záloha %1").arg(path));
    };
    try {
        PruneArchives(SeriesOf(backpthAndNazev), m_keep, newestArchive, deleted);
    } catch (...) {
        tell(); // those already gone are reported all the same
        throw;
    }
    tell();
}
