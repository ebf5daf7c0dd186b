// MemoryStore: the map, the digests it claims and the failures asked of it.
#include "offsite/MemoryStore.h"

#include <QCryptographicHash>
#include <QFile>

// Plays a remote store held in a map from name to bytes, with failures queued beforehand through
// FailNext. Each store call first logs itself in `asked`, then lets Fails decide whether it goes
// wrong, and only then touches the map, so the log also holds the calls that failed. A Stop or
// Stall failure outlasts its own call: later calls fail too, until StartStep ends a stall; it does
// not end a stop.
void MemoryStore::FailNext(Call call, const QString& name, How how)
{
    m_failures.append({call, name, how});
}

bool MemoryStore::Fails(Call call, const QString& name, QString& why, How* how)
{
    // Returns without setting `how` and without using up a queued failure, so Upload keeps its
    // default of Fail and reports the store untouched.
    if (m_stopped || m_stalled) {
        why = QStringLiteral("the store was stopped or stalled before");
        return true;
    }
    for (qsizetype i = 0; i < m_failures.size(); ++i) {
        // A copy, because the entry is removed from the list before its `how` is read.
        const Failure failure = m_failures[i];
        // An empty name in the queued failure matches a call for whatever file.
        if (failure.call != call || (!failure.name.isEmpty() && failure.name != name))
            continue;
        // Each queued failure strikes once; to fail two calls, queue two.
        m_failures.removeAt(i);
        m_stopped = failure.how == How::Stop;
        m_stalled = failure.how == How::Stall;
        why = m_stalled ? QStringLiteral("the store stopped answering") : QStringLiteral("the store failed");
        if (how)
            *how = failure.how;
        return true;
    }
    return false;
}

void MemoryStore::StartStep(std::chrono::seconds limit)
{
    m_limit = limit;
    m_stalled = false;
}

bool MemoryStore::List(QMap<QString, qint64>& sizes, QString& why)
{
    asked << QStringLiteral("list");
    if (Fails(Call::List, {}, why))
        return false;
    // Cleared only after the failure check, so a failed listing leaves the caller's map as it was.
    sizes.clear();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        sizes.insert(it.key(), it.value().size());
    return true;
}

bool MemoryStore::ListOne(const QString& name, int hashes, qint64, RemoteFile& file, QString& why)
{
    file = RemoteFile();
    // MD5 wins when both digests are asked for.
    const int kind = (hashes & kHashMd5) ? kHashMd5 : (hashes & kHashSha1) ? kHashSha1 : 0;
    asked << QStringLiteral("listone %1 %2").arg(name, kind == kHashMd5 ? "md5" : kind == kHashSha1 ? "sha1" : "-");
    if (Fails(Call::ListOne, name, why))
        return false;
    // One unsupported bit refuses the whole request, even if the digest chosen above is supported.
    if ((hashes & ~m_features) != 0) {
        why = QStringLiteral("asked for a digest the store does not give");
        return false;
    }
    file.found = files.contains(name);
    // A missing file is a successful answer, with `found` left false.
    if (!file.found)
        return true;
    const QByteArray& bytes = files[name];
    file.size = bytes.size();
    if (kind != 0) {
        file.kind = kind == kHashMd5 ? QStringLiteral("md5") : QStringLiteral("sha1");
        const auto algorithm = kind == kHashMd5 ? QCryptographicHash::Md5 : QCryptographicHash::Sha1;
        file.hash = QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
    }
    return true;
}

bool MemoryStore::Upload(const QString& localPath, const QString& name, qint64, bool& touched, QString& why)
{
    asked << QStringLiteral("upload %1").arg(name);
    QFile file(localPath);
    touched = false;
    How how = How::Fail;
    if (Fails(Call::Upload, name, why, &how)) {
        // A plain Fail happens before anything is written; with the other kinds the remote file
        // may have changed.
        touched = how != How::Fail;
        // Broken leaves the first half behind: of 7 bytes, 3 are stored.
        if (how == How::Broken && file.open(QIODevice::ReadOnly))
            files[name] = file.readAll().left(file.size() / 2);
        return false;
    }
    touched = true;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    // The upload still reports success when other bytes are put in place of the local ones; only a
    // later look at size or digest can tell.
    files[name] = writtenByOthers.contains(name) ? writtenByOthers[name] : file.readAll();
    return true;
}

bool MemoryStore::Delete(const QString& name, QString& why)
{
    asked << QStringLiteral("delete %1").arg(name);
    if (Fails(Call::Delete, name, why))
        return false;
    files.remove(name);
    return true;
}

bool MemoryStore::Download(const QString& name, const QString& localPath, QString& why)
{
    asked << QStringLiteral("download %1").arg(name);
    if (Fails(Call::Download, name, why))
        return false;
    // Checked first, since operator[] on a missing name would insert an empty file.
    if (!files.contains(name)) {
        why = QStringLiteral("Archiv %1 na úložišti není.").arg(PathOf(name));
        return false;
    }
    QFile file(localPath);
    // NewOnly makes an existing local file an error instead of overwriting it, and a short write
    // counts as a failure.
    if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly) || file.write(files[name]) != files[name].size()) {
        why = file.errorString();
        return false;
    }
    return true;
}
