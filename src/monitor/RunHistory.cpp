// RunHistory: JSON lines appended with one write(), read and trimmed from the end.
#include "monitor/RunHistory.h"

#include "util/FileHelpers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kBlock = 64 << 10;

// `count` bytes at `offset`, all of them; false with errno set otherwise.
bool ReadAt(int fd, char* data, qint64 count, qint64 offset)
{
    for (qint64 done = 0; done < count;) {
        const ssize_t n = ::pread(fd, data + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errno = n == 0 ? EIO : errno; // the file shrank under us
            return false;
        }
        done += n;
    }
    return true;
}

// What stands at a name instead of a regular file, for a message.
QString NotARegularFile(mode_t mode)
{
    const char* kind = S_ISDIR(mode)    ? "složka"
                       : S_ISLNK(mode)  ? "symbolický odkaz"
                       : S_ISFIFO(mode) ? "pojmenovaná roura (FIFO)"
                       : S_ISSOCK(mode) ? "soket"
                       : S_ISCHR(mode)  ? "znakové zařízení"
                       : S_ISBLK(mode)  ? "blokové zařízení"
                                        : "zvláštní soubor";
    return QStringLiteral("není obyčejný soubor, ale %1").arg(QString::fromUtf8(kind));
}

// Gives each line that ends within the last kKeepBytes of `fd` (`size` bytes long),
// newest first, to `line` until it returns false: its text without the line end (empty,
// with `overlong` set, for a line longer than kLongestLine, which is never held), and
// the offset of its first byte. The line that began before those bytes is not given; an
// empty last line after the final line end is none. False with errno set when a read
// fails.
bool ScanLinesBackward(int fd, qint64 size, const std::function<bool(const QByteArray& text, bool overlong, qint64 start)>& line)
{
    // One byte more: the line end before a line that starts exactly there.
    const qint64 floor = std::max<qint64>(0, size - RunHistory::kKeepBytes - 1);
    QByteArray block(qsizetype(kBlock), Qt::Uninitialized);
    QByteArray current; // the newest line not yet given: its bytes read so far
    bool overlong = false;
    const auto take = [&](const char* data, qint64 n) {
        if (!overlong && current.size() + n > RunHistory::kLongestLine) {
            overlong = true;
            current.clear();
        }
        if (!overlong)
            current.prepend(data, qsizetype(n));
    };
    for (qint64 pos = size; pos > floor;) {
        const qint64 from = std::max(floor, pos - kBlock);
        if (!ReadAt(fd, block.data(), pos - from, from))
            return false;
        qint64 cut = pos - from; // block[0, cut) is not yet given to a line
        while (const void* found = cut > 0 ? ::memrchr(block.constData(), '\n', size_t(cut)) : nullptr) {
            const qint64 at = static_cast<const char*>(found) - block.constData();
            take(block.constData() + at + 1, cut - at - 1);
            const qint64 start = from + at + 1;
            if (start < size && !line(current, overlong, start))
                return true;
            current.clear();
            overlong = false;
            cut = at;
        }
        take(block.constData(), cut);
        pos = from;
    }
    if (floor == 0 && size > 0 && (!current.isEmpty() || overlong))
        line(current, overlong, 0);
    return true;
}

// The history for reading, or none: `why` empty for a history that is not there, else
// the reason. What is not a regular file is never opened, so no FIFO holds us up and
// no device is touched.
UniqueFd OpenForReading(const QString& path, qint64& size, QString& why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        why = errno == ENOENT ? QString() : ErrnoText(errno);
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        why = NotARegularFile(st.st_mode);
        return UniqueFd();
    }
    // Swapped for something else since: O_NONBLOCK and O_NOFOLLOW keep that harmless.
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        why = errno == ENOENT ? QString() : ErrnoText(errno);
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        why = NotARegularFile(st.st_mode);
        return UniqueFd();
    }
    size = qint64(st.st_size);
    return fd;
}

} // namespace

QString IsoLocalTime(const QDateTime& time, bool milliseconds)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    const QString format = milliseconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    return local.toString(format) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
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
        QJsonArray copied;
        for (const OffsiteCopyRecord& copy : sent.copied)
            copied.append(QJsonObject{{QStringLiteral("name"), copy.name}, {QStringLiteral("bytes"), double(copy.bytes)},
                                      {QStringLiteral("md5"), copy.md5}, {QStringLiteral("sha1"), copy.sha1}});
        o[QStringLiteral("offsite_copied")] = copied;
        o[QStringLiteral("offsite_broken")] = QJsonArray::fromStringList(sent.broken);
    }
    if (archiveTime.isValid())
        o[QStringLiteral("archive_mtime")] = IsoLocalTime(archiveTime, true);
    if (!metricsError.isEmpty())
        o[QStringLiteral("metrics_error")] = metricsError;
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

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
    r.unattended = o.value(QStringLiteral("mode")).toString() != QLatin1String("interactive");
    r.outcome = o.value(QStringLiteral("outcome")).toString();
    r.exitCode = o.value(QStringLiteral("exit_code")).toInt();
    r.cause = o.value(QStringLiteral("cause")).toString();
    r.archive = o.value(QStringLiteral("archive")).toString();
    r.dumpBytes = qint64(o.value(QStringLiteral("dump_bytes")).toDouble());
    r.archiveBytes = qint64(o.value(QStringLiteral("archive_bytes")).toDouble());
    r.verify = o.value(QStringLiteral("verify")).toString();
    r.offsite = o.value(QStringLiteral("offsite")).toString();
    r.archiveTime = QDateTime::fromString(o.value(QStringLiteral("archive_mtime")).toString(), Qt::ISODateWithMs);
    r.metricsError = o.value(QStringLiteral("metrics_error")).toString();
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

RunHistory::RunHistory(const QString& instanceDir) : m_path(instanceDir + QStringLiteral("history.jsonl")) {}

bool RunHistory::Append(const RunRecord& record, QString& error) const
{
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = QStringLiteral("Historii záloh %1 nelze otevřít: %2").arg(m_path, NotARegularFile(st.st_mode));
        return false;
    }
    const UniqueFd fd(::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd && ::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = QStringLiteral("Historii záloh %1 nelze otevřít: %2").arg(m_path, NotARegularFile(st.st_mode));
        return false;
    }
    if (!fd || ::fchmod(fd.get(), 0600) != 0) {
        error = QStringLiteral("Historii záloh %1 nelze otevřít: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    // A line torn by an earlier crash is closed first, so this record starts a line.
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
    return Trim(fd.get(), error);
}

bool RunHistory::Trim(int fd, QString& error) const
{
    // Where the kept part starts: the kKeep-th line from the end, or the oldest line
    // that ends within the last kKeepBytes.
    struct stat old {};
    if (::fstat(fd, &old) != 0) {
        error = QStringLiteral("Historii záloh %1 nelze zkrátit: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    const qint64 size = qint64(old.st_size);
    qint64 keepFrom = size;
    int lines = 0;
    bool tooMany = false;
    if (!ScanLinesBackward(fd, size, [&](const QByteArray&, bool, qint64 start) {
            tooMany = ++lines > kKeep;
            if (!tooMany)
                keepFrom = start;
            return !tooMany;
        })) {
        error = QStringLiteral("Historii záloh %1 nelze zkrátit: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    if (!tooMany && size <= kKeepBytes)
        return true;
    const QString temporary = m_path + QStringLiteral(".new");
    const QByteArray tmp = QFile::encodeName(temporary);
    ::unlink(tmp.constData()); // the leftover of a rewrite that was killed
    const UniqueFd out(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Root running a service user's instance by hand leaves the history that user's.
    if (out && old.st_uid != ::geteuid())
        (void)!::fchown(out.get(), old.st_uid, old.st_gid);
    bool ok = static_cast<bool>(out);
    QByteArray block;
    for (qint64 at = keepFrom; ok && at < size; at += block.size()) {
        block.resize(qsizetype(std::min(kBlock, size - at)));
        ok = ReadAt(fd, block.data(), block.size(), at) && WriteAll(out.get(), block);
    }
    ok = ok && ReplaceSynced(out.get(), temporary, m_path);
    if (!ok) {
        error = QStringLiteral("Historii záloh %1 nelze zkrátit: %2").arg(m_path, ErrnoText(errno));
        ::unlink(tmp.constData());
    }
    return ok;
}

bool RunHistory::ReadNewestFirst(const std::function<bool(const RunRecord&)>& take, QString* error) const
{
    // Only a history that is not there means no run yet; one its reader may not open
    // (a folder it may not enter, say) is told as such.
    qint64 size = 0;
    QString why;
    const UniqueFd fd = OpenForReading(m_path, size, why);
    if (!fd) {
        if (error && !why.isEmpty())
            *error = m_path + QStringLiteral(": ") + why;
        return why.isEmpty();
    }
    int lines = 0;
    const bool read = ScanLinesBackward(fd.get(), size, [&](const QByteArray& text, bool overlong, qint64) {
        if (++lines > kKeep)
            return false;
        RunRecord record;
        return overlong || text.isEmpty() || !RunRecord::FromJsonLine(text, record) || take(record);
    });
    if (!read && error)
        *error = m_path + QStringLiteral(": ") + ErrnoText(errno);
    return read;
}

QList<RunRecord> RunHistory::Read(QString* error) const
{
    QList<RunRecord> records;
    ReadNewestFirst([&](const RunRecord& record) {
        records.prepend(record);
        return true;
    }, error);
    return records;
}
