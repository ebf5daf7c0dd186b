// RunHistory: JSON lines appended with one write(), trimmed by an atomic rewrite.
#include "app/RunHistory.h"

#include "util/FileHelpers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A single write() may take fewer bytes than asked, so the loop goes on from `done` until the
// whole array is out. EINTR only repeats the call. When a write fails, errno still holds its
// reason, and the callers build their message from it.
bool WriteAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

// The sign is taken off before the division and written once, because / and % on a negative offset
// would put a minus into both fields. An offset of -12600 s gives 210 minutes, so "-03:30".
QString IsoLocalTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray RunRecord::ToJsonLine() const
{
    QJsonObject o;
    o[QStringLiteral("start")] = IsoLocalTime(start);
    o[QStringLiteral("end")] = IsoLocalTime(end);
    o[QStringLiteral("mode")] = unattended ? QStringLiteral("unattended") : QStringLiteral("interactive");
    o[QStringLiteral("outcome")] = outcome;
    o[QStringLiteral("exit_code")] = exitCode;
    o[QStringLiteral("cause")] = cause;
    o[QStringLiteral("archive")] = archive;
    o[QStringLiteral("dump_bytes")] = double(dumpBytes);
    o[QStringLiteral("archive_bytes")] = double(archiveBytes);
    // Derived for whoever reads the file: FromJsonLine() does not read it back. It keeps the
    // milliseconds that the two times above drop, so 1500 ms is stored as 1.5.
    o[QStringLiteral("duration_seconds")] = double(start.msecsTo(end)) / 1000.0;
    o[QStringLiteral("verify")] = verify;
    if (!offsite.isEmpty()) {
        o[QStringLiteral("offsite")] = offsite;
        if (sent.archiveMtimeNs != 0) {
            // As text: a double would round the nanoseconds.
            o[QStringLiteral("archive_mtime_ns")] = QString::number(sent.archiveMtimeNs);
            o[QStringLiteral("archive_md5")] = sent.archiveMd5;
            o[QStringLiteral("archive_sha1")] = sent.archiveSha1;
        }
        // Written even when nothing was copied: the presence of this array is what sets `listed`
        // on reading, and so tells an empty list from a record without one.
        QJsonArray copied;
        for (const OffsiteCopyRecord& copy : sent.copied)
            copied.append(QJsonObject{{QStringLiteral("name"), copy.name}, {QStringLiteral("bytes"), double(copy.bytes)},
                                      {QStringLiteral("md5"), copy.md5}, {QStringLiteral("sha1"), copy.sha1}});
        o[QStringLiteral("offsite_copied")] = copied;
        o[QStringLiteral("offsite_broken")] = QJsonArray::fromStringList(sent.broken);
    }
    // Compact JSON holds no raw line break, and one inside a string is escaped, so a record always
    // takes exactly one line, as the splitting in Read() and Trim() needs.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// A missing key yields an empty string or 0 and does not refuse the line; only broken JSON or an
// unusable time does. On false, `r` may already hold a changed start and end, so pass a fresh
// record and drop it.
bool RunRecord::FromJsonLine(const QByteArray& line, RunRecord& r)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    r.start = QDateTime::fromString(o.value(QStringLiteral("start")).toString(), Qt::ISODate);
    r.end = QDateTime::fromString(o.value(QStringLiteral("end")).toString(), Qt::ISODate);
    if (!r.start.isValid() || !r.end.isValid())
        return false;
    // Anything but "interactive", a missing mode included, counts as unattended, which is also the
    // field's default.
    r.unattended = o.value(QStringLiteral("mode")).toString() != QLatin1String("interactive");
    r.outcome = o.value(QStringLiteral("outcome")).toString();
    r.exitCode = o.value(QStringLiteral("exit_code")).toInt();
    r.cause = o.value(QStringLiteral("cause")).toString();
    r.archive = o.value(QStringLiteral("archive")).toString();
    r.dumpBytes = qint64(o.value(QStringLiteral("dump_bytes")).toDouble());
    r.archiveBytes = qint64(o.value(QStringLiteral("archive_bytes")).toDouble());
    r.verify = o.value(QStringLiteral("verify")).toString();
    r.offsite = o.value(QStringLiteral("offsite")).toString();
    // The loops below append, so a record used before would otherwise keep its old lists.
    r.sent = OffsiteRecord();
    r.sent.archiveMtimeNs = o.value(QStringLiteral("archive_mtime_ns")).toString().toLongLong();
    r.sent.archiveMd5 = o.value(QStringLiteral("archive_md5")).toString();
    r.sent.archiveSha1 = o.value(QStringLiteral("archive_sha1")).toString();
    r.sent.listed = o.value(QStringLiteral("offsite_copied")).isArray();
    for (const QJsonValue& value : o.value(QStringLiteral("offsite_copied")).toArray()) {
        const QJsonObject copy = value.toObject();
        r.sent.copied.append({copy.value(QStringLiteral("name")).toString(), qint64(copy.value(QStringLiteral("bytes")).toDouble()),
                              copy.value(QStringLiteral("md5")).toString(), copy.value(QStringLiteral("sha1")).toString()});
    }
    for (const QJsonValue& value : o.value(QStringLiteral("offsite_broken")).toArray())
        r.sent.broken << value.toString();
    return true;
}

// The name is glued on as it is, so `instanceDir` has to end in "/": "/a/b" would give
// "/a/bhistory.jsonl".
RunHistory::RunHistory(const QString& instanceDir) : m_path(instanceDir + QStringLiteral("history.jsonl")) {}

bool RunHistory::Append(const RunRecord& record, QString& error) const
{
    // Opened for reading too, since the last byte is checked and Trim() reads the lines through
    // this same descriptor. The mode given here counts only for a new file; fchmod() brings an
    // existing one to 0600.
    const UniqueFd fd(::open(QFile::encodeName(m_path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd || ::fchmod(fd.get(), 0600) != 0) {
        error = QStringLiteral("Historii záloh %1 nelze otevřít: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    // A line torn by an earlier crash is closed first, so this record starts a line.
    struct stat st {};
    // An empty file has no last byte to look at. If the file ends in a fragment such as
    // {"start":"20, the added line break makes it a line of its own, which Read() skips, and the
    // new record stays readable.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n' && !WriteAll(fd.get(), "\n")) {
            error = QStringLiteral("Do historie záloh %1 nelze zapsat: %2").arg(m_path, ErrnoText(errno));
            return false;
        }
    }
    if (!WriteAll(fd.get(), record.ToJsonLine()) || ::fsync(fd.get()) != 0) {
        error = QStringLiteral("Do historie záloh %1 nelze zapsat: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    // The record is already synced to disk here, so a false from Trim() means that the shortening
    // failed, not that the record is lost.
    return Trim(fd.get(), error);
}

bool RunHistory::Trim(int fd, QString& error) const
{
    const QByteArray all = ReadWholeFile(fd);
    QList<QByteArray> lines = all.split('\n');
    // Text ending in a line break splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "". Dropping it keeps the count equal to the number of lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() <= kKeep)
        return true;
    QByteArray kept;
    // With 1001 lines `i` starts at 1, so just the oldest goes. Unreadable lines count towards
    // kKeep as well.
    for (qsizetype i = lines.size() - kKeep; i < lines.size(); ++i)
        kept += lines[i] + '\n';
    const QString temporary = m_path + QStringLiteral(".new");
    const QByteArray tmp = QFile::encodeName(temporary);
    ::unlink(tmp.constData()); // the leftover of a rewrite that was killed
    const UniqueFd out(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Root running a service user's instance by hand leaves the history that user's.
    struct stat old {};
    // A failed change of owner does not stop the rewrite.
    if (out && ::fstat(fd, &old) == 0 && old.st_uid != ::geteuid())
        (void)!::fchown(out.get(), old.st_uid, old.st_gid);
    // The order matters: the content is synced before rename() puts it under the real name, so
    // that name never stands for a half-written file. Afterwards `fd` still refers to the replaced
    // file, so nothing more may be appended through it.
    const bool ok = out && WriteAll(out.get(), kept) && ::fsync(out.get()) == 0 &&
                    ::rename(tmp.constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!ok) {
        // The message is built before unlink(), which could overwrite errno.
        error = QStringLiteral("Historii záloh %1 nelze zkrátit: %2").arg(m_path, ErrnoText(errno));
        ::unlink(tmp.constData());
    }
    return ok;
}

QList<RunRecord> RunHistory::Read(QString* error) const
{
    QList<RunRecord> records;
    // Only a history that is not there means no run yet; one its reader may not open
    // (a folder it may not enter, say) is told as such.
    const UniqueFd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)); // a FIFO holds no one up
    struct stat st {};
    // Picks the first reason that applies: the failed open, the failed fstat, or EISDIR for
    // whatever is not a regular file, a FIFO included. 0 means it can be read.
    const int why = !fd ? errno : ::fstat(fd.get(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
    if (why != 0) {
        if (error && why != ENOENT)
            *error = m_path + QStringLiteral(": ") + ErrnoText(why);
        return records;
    }
    for (const QByteArray& line : ReadWholeFile(fd.get()).split('\n')) {
        RunRecord record;
        if (!line.isEmpty() && RunRecord::FromJsonLine(line, record))
            records << record;
    }
    return records;
}
