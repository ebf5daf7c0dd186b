// OffsiteCopy: the copy policy. Every copy checked by size and hash against the local
// file; the history and the archives here say what this installation sent.
#include "offsite/OffsiteCopy.h"

#include "archive/ArchiveVerifier.h"
#include "archive/BackupEntries.h"
#include "util/Numbers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

constexpr std::chrono::seconds kDefaultRemoteTimeout{6 * 3600};
constexpr std::chrono::seconds kLongestRemoteTimeout{30 * 24 * 3600};

// The local file's digests as the stores name them ("md5", "sha1"), and its size as read.
bool LocalHashes(const QString& path, qint64& size, QMap<QString, QString>& hashes, QString& why)
{
    size = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("Archiv %1 nelze přečíst: %2").arg(path, file.errorString());
        return false;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0) {
            why = QStringLiteral("Archiv %1 nelze přečíst: %2").arg(path, file.errorString());
            return false;
        }
        if (got == 0)
            break;
        size += got;
        md5.addData(QByteArrayView(block.constData(), got));
        sha1.addData(QByteArrayView(block.constData(), got));
    }
    hashes[QStringLiteral("md5")] = QString::fromLatin1(md5.result().toHex());
    hashes[QStringLiteral("sha1")] = QString::fromLatin1(sha1.result().toHex());
    return true;
}

// The time of the last change of `path` in nanoseconds since the epoch, 0 when unknown.
qint64 ChangedNs(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
}

// True when `hashes` (a file's, as LocalHashes gives them) are `md5` and `sha1`; false
// when they differ or either is unknown.
bool SameDigests(const QMap<QString, QString>& hashes, const QString& md5, const QString& sha1)
{
    return !md5.isEmpty() && !sha1.isEmpty() && hashes.value(QStringLiteral("md5")) == md5.toLower() &&
           hashes.value(QStringLiteral("sha1")) == sha1.toLower();
}

// The one warning of a step that the storage's silence ended: the start of rclone that
// reached its limit, why, and what this run leaves to the next.
QString StalledWarning(const QString& remote, const QString& where, const QString& why, const QString& leftOut)
{
    return QStringLiteral("Kopírování mimo počítač na %1 bylo ukončeno (%2): %3. Tento běh na úložiště už nic neposílá ani na něm "
                          "nic nemaže: %4. Další běh to dožene.")
        .arg(remote, where, why, leftOut);
}

} // namespace

bool ParseRemoteTimeout(const QString& text, std::chrono::seconds& timeout, QString& error)
{
    return ParseSecondsLimit("DUMPERO_REMOTE_TIMEOUT", text, kDefaultRemoteTimeout, kLongestRemoteTimeout, timeout, error);
}

OffsiteCopy::OffsiteCopy(const OffsiteSettings& settings, OffsiteStore& store)
    : m_store(store), m_enabled(!settings.remote.trimmed().isEmpty()), m_dumpEntry(DumpEntryName(settings.nazev)),
      m_passwordPrefix(settings.archivePasswordPrefix.toUtf8())
{
    // The settings' checks refused a count that is none before any run got here.
    ParseKeepRules(settings.remoteKeep, settings.remoteKeepDaily, settings.remoteKeepWeekly, settings.remoteKeepMonthly,
                   settings.remoteKeepYearly, m_rules);
}

QString OffsiteCopy::CheckBeforeTheDump()
{
    if (!Enabled())
        return QString();
    QString error;
    if (!ParseRemoteTimeout(qEnvironmentVariable("DUMPERO_REMOTE_TIMEOUT"), m_timeout, error))
        return error;
    return m_store.CheckBeforeTheDump();
}

bool OffsiteCopy::CopyOne(const QString& localPath, qint64 size, const QMap<QString, QString>& hashes, QString& why)
{
    const QString name = QFileInfo(localPath).fileName();
    const QString target = m_store.PathOf(name);
    bool touched = false;
    if (!m_store.Upload(localPath, name, size, touched, why)) {
        if (touched)
            m_sent.broken << name; // a piece of it may stand there now
        return false;
    }
    RemoteFile listed;
    if (!m_store.ListOne(name, Hashes(), size, listed, why)) {
        m_sent.broken << name;
        return false;
    }
    // What stands there now is taken for this upload only when it is what was sent: an
    // object of another size or hash is someone else's (another installation that writes
    // the same names, say) and stays.
    QString mismatch;
    bool ours = false;
    if (!listed.found) {
        mismatch = QStringLiteral("kopie %1 na úložišti chybí").arg(target);
    } else if (listed.size != size) {
        mismatch = QStringLiteral("kopie %1 má %2 bajtů místo %3; není to, co tento běh odeslal, proto zůstává").arg(target).arg(listed.size).arg(size);
    } else if (listed.kind.isEmpty()) {
        ours = true;
        mismatch = QStringLiteral("úložiště neudá otisk (MD5 ani SHA-1) kopie %1, takže ji nelze zkontrolovat").arg(target);
    } else if (listed.hash != hashes.value(listed.kind)) {
        mismatch = QStringLiteral("kopie %1 se liší od archivu (otisk %2); není to, co tento běh odeslal, proto zůstává").arg(target, listed.kind.toUpper());
    }
    if (!mismatch.isEmpty()) {
        // A copy that failed its check must not pass for one later.
        QString ignored;
        if (ours && !m_store.Delete(name, ignored))
            m_sent.broken << name;
        why = mismatch;
        return false;
    }
    m_remoteFiles.insert(name, size);
    const OffsiteCopyRecord copy{name, size, hashes.value(QStringLiteral("md5")), hashes.value(QStringLiteral("sha1"))};
    m_sent.copied << copy;
    m_ours.insert(name, copy);
    if (OnReport)
        OnReport(QStringLiteral("Zkopírováno na %1").arg(target));
    return true;
}

void OffsiteCopy::LearnWhatWasSent(const ArchiveSeries& series)
{
    m_ours.clear();
    m_copiedBefore.clear();
    m_brokenBefore.clear();
    // The archives here are this installation's by name (their size must match there).
    for (const QFileInfo& info : QDir(series.folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (IsArchiveOf(info.fileName(), series.prefix))
            m_ours.insert(info.fileName(), {info.fileName(), info.size(), {}, {}});
    // Oldest first: what a later run sent or wrote under a name counts.
    for (const RunRecord& r : m_history) {
        const QString archive = r.archive.isEmpty() ? QString() : QFileInfo(r.archive).fileName();
        if (!archive.isEmpty() && IsArchiveOf(archive, series.prefix))
            m_ours.insert(archive, {archive, r.archiveBytes, r.sent.archiveMd5, r.sent.archiveSha1});
        QList<OffsiteCopyRecord> copied = r.sent.copied;
        QStringList broken = r.sent.broken;
        if (!r.sent.listed && !archive.isEmpty()) {
            // Runs from before the lists: their result was their archive's.
            if (r.offsite == QLatin1String("copied"))
                copied << OffsiteCopyRecord{archive, r.archiveBytes, {}, {}};
            else if (r.offsite == QLatin1String("failed"))
                broken << archive;
        }
        for (const OffsiteCopyRecord& copy : copied) {
            m_copiedBefore.insert(copy.name, copy);
            m_ours.insert(copy.name, copy);
            m_brokenBefore.remove(copy.name);
        }
        for (const QString& name : broken)
            if (!m_copiedBefore.contains(name))
                m_brokenBefore.insert(name);
    }
}

QString OffsiteCopy::CheckBeforeSending(const QString& path, qint64 size, const QMap<QString, QString>& hashes) const
{
    // Checked when it was written, and the very same bytes still: no need to read it back.
    const QString name = QFileInfo(path).fileName();
    const qint64 changed = ChangedNs(path);
    for (const RunRecord& r : m_history)
        if (r.verify == QLatin1String("passed") && r.sent.archiveMtimeNs != 0 && r.sent.archiveMtimeNs == changed &&
            r.archiveBytes == size && QFileInfo(r.archive).fileName() == name && SameDigests(hashes, r.sent.archiveMd5, r.sent.archiveSha1))
            return QString();
    return CheckEarlierArchive(path, m_dumpEntry, m_passwordPrefix);
}

QString OffsiteCopy::Copy(const ArchiveSeries& series, const QString& archive, QStringList& warnings)
{
    m_store.StartStep(m_timeout);
    if (OnProgress)
        m_store.OnProgress = OnProgress;
    m_sent = OffsiteRecord();
    m_sent.listed = true;
    const QString name = QFileInfo(archive).fileName();
    const auto failed = [&](const QString& what, const QString& why) {
        return QStringLiteral("Archiv je zapsán a zkontrolován zde, ale kopie mimo počítač se nezdařila (%1 na %2): %3. "
                              "Staré zálohy se nemažou.")
            .arg(what, m_store.Location(), why);
    };
    QString why;
    // Its digests as it passed its check, so that a later run may send it without reading
    // it back; taken before the storage is asked anything.
    qint64 size = 0;
    QMap<QString, QString> hashes;
    m_sent.archiveMtimeNs = ChangedNs(archive);
    if (!LocalHashes(archive, size, hashes, why))
        return failed(name, why);
    m_sent.archiveMd5 = hashes.value(QStringLiteral("md5"));
    m_sent.archiveSha1 = hashes.value(QStringLiteral("sha1"));
    LearnWhatWasSent(series);
    if (!m_store.List(m_remoteFiles, why))
        return failed(name, why);
    if (m_remoteFiles.contains(name))
        return failed(name, QStringLiteral("na úložišti už je soubor %1, který tento běh nezapsal; nic se nepřepisuje").arg(m_store.PathOf(name)));
    if (!CopyOne(archive, size, hashes, why))
        return failed(name, why);
    CatchUpOlder(series, name, warnings);
    return QString();
}

void OffsiteCopy::CatchUpOlder(const ArchiveSeries& series, const QString& name, QStringList& warnings)
{
    // Older archives of the series that an earlier run could not copy.
    QStringList local;
    for (const QFileInfo& info : QDir(series.folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (IsArchiveOf(info.fileName(), series.prefix))
            local << info.fileName();
    QStringList everything = local;
    for (auto it = m_remoteFiles.cbegin(); it != m_remoteFiles.cend(); ++it)
        if (!everything.contains(it.key()) && m_ours.contains(it.key()) && m_ours.value(it.key()).bytes == it.value())
            everything << it.key();
    const QStringList goingAnyway = ArchivesToDelete(everything, series.prefix, m_rules, name);
    CatchUp state{warnings, {}, {}, {}};
    for (const QString& older : ArchivesOldestFirst(local, series.prefix)) {
        if (older == name)
            break; // newer ones belong to runs still checking theirs
        const qint64 there = m_remoteFiles.value(older, -1);
        const bool copiedBefore = m_copiedBefore.contains(older);
        if (goingAnyway.contains(older) ||
            (copiedBefore && there == m_copiedBefore.value(older).bytes && there == QFileInfo(series.folder + older).size()))
            continue;
        if (m_store.Stalled()) {
            state.notSent << older;
            continue;
        }
        if (!CatchUpOne(series, older, state))
            break;
    }
    if (m_store.Stalled()) {
        QString leftOut =
            QStringLiteral("neodeslané starší archivy (%1): %2").arg(state.notSent.size()).arg(state.notSent.join(QStringLiteral(", ")));
        if (m_rules.Any())
            leftOut += QStringLiteral("; mazání starých záloh na úložišti podle remote_keep vynecháno");
        warnings << StalledWarning(m_store.Location(), state.stalledAt, state.stalledWhy, leftOut);
    }
}

bool OffsiteCopy::CatchUpOne(const ArchiveSeries& series, const QString& older, CatchUp& state)
{
    const QString path = series.folder + older;
    QString why;
    qint64 size = 0;
    QMap<QString, QString> hashes;
    if (!LocalHashes(path, size, hashes, why)) {
        state.warnings << QStringLiteral("Starší archiv %1 nebyl zkopírován na %2: %3").arg(path, m_store.Location(), why);
        return true;
    }
    // Whatever stands there under its name is replaced only when it is a broken upload
    // of this installation; an archive that differs from its copy there keeps both.
    if (const qint64 there = m_remoteFiles.value(older, -1); there >= 0 && !m_brokenBefore.contains(older))
        return CompareWithThere(series, older, size, hashes, there, state);
    // Only an archive that passes its check now (or did and is unchanged) leaves.
    if (const QString bad = CheckBeforeSending(path, size, hashes); !bad.isEmpty()) {
        state.warnings << QStringLiteral("Starší archiv %1 nebyl zkopírován na %2: neprošel kontrolou: %3").arg(path, m_store.Location(), bad);
        return true;
    }
    if (CopyOne(path, size, hashes, why))
        return true;
    if (m_store.Stalled()) {
        StoppedAnswering(QStringLiteral("kopie staršího archivu %1").arg(path), why, older, state);
        return true;
    }
    state.warnings << QStringLiteral("Starší archiv %1 nebyl zkopírován na %2: %3").arg(path, m_store.Location(), why);
    return !m_store.Stopped();
}

bool OffsiteCopy::CompareWithThere(const ArchiveSeries& series, const QString& older, qint64 size, const QMap<QString, QString>& hashes,
                                   qint64 there, CatchUp& state)
{
    const QString path = series.folder + older;
    if (!m_copiedBefore.contains(older) && there == size) {
        RemoteFile listed;
        QString why;
        if (!m_store.ListOne(older, Hashes(), size, listed, why)) {
            if (m_store.Stalled()) {
                StoppedAnswering(QStringLiteral("porovnání staršího archivu %1 s jeho kopií").arg(path), why, older, state);
                return true;
            }
            state.warnings << QStringLiteral("Starší archiv %1 nelze porovnat s jeho kopií %2: %3").arg(path, m_store.PathOf(older), why);
            return !m_store.Stopped();
        }
        if (listed.found && listed.size == size && !listed.kind.isEmpty() && listed.hash == hashes.value(listed.kind)) {
            // Sent by a run that did not note it: the same bytes there.
            const OffsiteCopyRecord copy{older, size, hashes.value(QStringLiteral("md5")), hashes.value(QStringLiteral("sha1"))};
            m_sent.copied << copy;
            m_ours.insert(older, copy);
            return true;
        }
    }
    state.warnings << QStringLiteral("Archiv %1 (%2 bajtů) se liší od souboru %3 téhož jména (%4 bajtů) na úložišti; "
                                     "ponechány jsou oba, nic se nepřepisuje.")
                          .arg(path)
                          .arg(size)
                          .arg(m_store.PathOf(older))
                          .arg(there);
    return true;
}

void OffsiteCopy::StoppedAnswering(const QString& where, const QString& why, const QString& older, CatchUp& state)
{
    state.stalledAt = where;
    state.stalledWhy = why;
    state.notSent << older;
}

QStringList OffsiteCopy::Prune(const ArchiveSeries& series, const QString& archive)
{
    QStringList warnings;
    if (!m_rules.Any() || m_store.Stalled()) // the catch-up's warning says it was left out
        return warnings;
    const QString newest = QFileInfo(archive).fileName();
    const QStringList ours = SentThere();
    if (const QString strangers = Strangers(series, ours, newest); !strangers.isEmpty())
        warnings << strangers;
    const QStringList going = ArchivesToDelete(ours, series.prefix, m_rules, newest);
    for (qsizetype at = 0; at < going.size(); ++at) {
        QString why;
        if (DeleteSent(going[at], warnings, why))
            continue;
        // Nothing more may be deleted once the storage stopped answering, or a stop came.
        if (m_store.Stalled()) {
            warnings << StalledWarning(m_store.Location(), QStringLiteral("mazání staré zálohy %1").arg(m_store.PathOf(going[at])), why,
                                       QStringLiteral("nesmazané staré zálohy na úložišti (%1): %2")
                                           .arg(going.size() - at)
                                           .arg(going.mid(at).join(QStringLiteral(", "))));
            break;
        }
        warnings << QStringLiteral("Starou zálohu %1 na %2 nelze smazat: %3").arg(going[at], m_store.Location(), why);
        if (m_store.Stopped())
            break;
    }
    return warnings;
}

QStringList OffsiteCopy::SentThere() const
{
    // Only archives this installation sent, as it sent them, count and go.
    QStringList ours;
    for (auto it = m_remoteFiles.cbegin(); it != m_remoteFiles.cend(); ++it)
        if (m_ours.contains(it.key()) && m_ours.value(it.key()).bytes == it.value())
            ours << it.key();
    return ours;
}

bool OffsiteCopy::PrunePreview(const ArchiveSeries& series, const QString& archive, QStringList& going, QString& why)
{
    going.clear();
    if (!Enabled() || !m_rules.Any())
        return true;
    m_store.StartStep(m_timeout);
    LearnWhatWasSent(series);
    if (!m_store.List(m_remoteFiles, why))
        return false;
    going = ArchivesToDelete(SentThere(), series.prefix, m_rules, QFileInfo(archive).fileName());
    return true;
}

QString OffsiteCopy::Strangers(const ArchiveSeries& series, const QStringList& ours, const QString& newest) const
{
    QStringList strangers;
    for (const QString& name : ArchivesToDelete(m_remoteFiles.keys(), series.prefix, m_rules, newest))
        if (!ours.contains(name))
            strangers << name;
    if (strangers.isEmpty())
        return QString();
    return QStringLiteral("Na %1 jsou archivy řady %2, které tato instalace neodeslala (nebo se od odeslaných liší): %3. "
                          "Nemažou se ani se nepočítají do remote_keep; dvě instalace nesmějí sdílet vzdálenou složku a "
                          "předponu souboru (nazev).")
        .arg(m_store.Location(), series.prefix, strangers.join(QStringLiteral(", ")));
}

bool OffsiteCopy::DeleteSent(const QString& name, QStringList& warnings, QString& why)
{
    const OffsiteCopyRecord sent = m_ours.value(name);
    if (!sent.md5.isEmpty() || !sent.sha1.isEmpty()) {
        RemoteFile listed;
        if (!m_store.ListOne(name, Hashes(), sent.bytes, listed, why))
            return false;
        if (!listed.found)
            return true; // gone already
        const QString expected = listed.kind == QLatin1String("md5") ? sent.md5 : sent.sha1;
        if (listed.size != sent.bytes || listed.kind.isEmpty() || expected.isEmpty() || listed.hash != expected.toLower()) {
            warnings << QStringLiteral("Starou zálohu %1 na %2 nelze smazat: není to, co tato instalace odeslala (liší se velikostí "
                                       "nebo otiskem), proto zůstává.")
                            .arg(name, m_store.Location());
            return true;
        }
    }
    if (!m_store.Delete(name, why))
        return false;
    if (OnReport)
        OnReport(QStringLiteral("Smazáno na %1").arg(m_store.PathOf(name)));
    return true;
}

bool OffsiteCopy::Fetch(const QString& name, const QString& localPath, QString& why)
{
    m_store.StartStep(m_timeout);
    // A name of the folder itself, not a path: "." or ".." would download whole folders,
    // ".." to beside the private one. A leading "-" is fine: the name follows the remote.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        why = QStringLiteral("„%1“ není jméno archivu ve složce %2.").arg(name, m_store.Location());
        return false;
    }
    return m_store.Download(name, localPath, why);
}
