// RunHistory: JSON lines appended with one write(), trimmed by an atomic rewrite.
#include "app/RunHistory.h"

#include "util/FileHelpers.h"

#include <QFile>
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

// Returns false with errno left as the failing write() set it, since callers build their message
// from it. One write() may take fewer bytes than asked: if 100 of 300 are taken, the next call
// starts at offset 100 with 200 left.
bool WriteAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal that arrived before anything was written is not a failure; the same bytes are
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString IsoLocalTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is taken off before dividing, since hours and minutes would otherwise each carry
    // one. An offset of -12600 s gives 210 minutes, so "03" and "30" behind a single '-':
    // "-03:30".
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
    // Taken from the milliseconds that the start and end texts drop: 1500 ms is stored as 1.5.
    // FromJsonLine does not read it back.
    o[QStringLiteral("duration_seconds")] = double(start.msecsTo(end)) / 1000.0;
    o[QStringLiteral("verify")] = verify;
    if (!offsite.isEmpty())
        o[QStringLiteral("offsite")] = offsite;
    // Compact output has no line breaks and JSON escapes those inside strings, so a cause of
    // several lines still makes one line of the file.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// May leave `r` partly filled when it returns false, so the caller must drop it then, as Read
// does.
bool RunRecord::FromJsonLine(const QByteArray& line, RunRecord& r)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    r.start = QDateTime::fromString(o.value(QStringLiteral("start")).toString(), Qt::ISODate);
    r.end = QDateTime::fromString(o.value(QStringLiteral("end")).toString(), Qt::ISODate);
    // The two times are the only required fields. Other missing keys become an empty text or 0,
    // and a mode other than "interactive" counts as unattended.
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
    return true;
}

// The folder and the file name are simply joined, so `instanceDir` must end with a slash.
RunHistory::RunHistory(const QString& instanceDir) : m_path(instanceDir + QStringLiteral("history.jsonl")) {}

bool RunHistory::Append(const RunRecord& record, QString& error) const
{
    // Opened for reading too, because the last byte is checked and Trim reads the file through
    // this descriptor. O_APPEND puts each write at the end wherever reading left the position.
    const UniqueFd fd(::open(QFile::encodeName(m_path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // The mode given to open() counts only for a file it creates; fchmod() also narrows one that
    // already exists.
    if (!fd || ::fchmod(fd.get(), 0600) != 0) {
        error = QStringLiteral("Historii záloh %1 nelze otevřít: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    // A line torn by an earlier crash is closed first, so this record starts a line.
    struct stat st {};
    // An empty file has no last byte to look at. Without the added line break, a torn line and the
    // new record would merge into one line that FromJsonLine refuses, losing both.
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
    const QByteArray all = ReadWholeFile(fd);
    QList<QByteArray> lines = all.split('\n');
    // The final line break leaves an empty piece behind it: "a\nb\n" splits into "a", "b" and "".
    // Counting it would trim one record too early.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() <= kKeep)
        return true;
    QByteArray kept;
    // With 1001 lines the copy starts at index 1, so only the oldest is dropped. Lines count here
    // whether or not they can be parsed.
    for (qsizetype i = lines.size() - kKeep; i < lines.size(); ++i)
        kept += lines[i] + '\n';
    const QString temporary = m_path + QStringLiteral(".new");
    const QByteArray tmp = QFile::encodeName(temporary);
    ::unlink(tmp.constData()); // the leftover of a rewrite that was killed
    const UniqueFd out(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // The order matters: the new content is on disk before the rename gives it the real name.
    // Afterwards `fd` still refers to the replaced file, so nothing more may be written through
    // it.
    const bool ok = out && WriteAll(out.get(), kept) && ::fsync(out.get()) == 0 &&
                    ::rename(tmp.constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!ok) {
        error = QStringLiteral("Historii záloh %1 nelze zkrátit: %2").arg(m_path, ErrnoText(errno));
        ::unlink(tmp.constData());
    }
    return ok;
}

QList<RunRecord> RunHistory::Read() const
{
    QList<RunRecord> records;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    // No lock is needed: a reader that opened the file before a rewrite goes on reading the old
    // one, and a line caught half written fails to parse and is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        RunRecord record;
        if (!line.isEmpty() && RunRecord::FromJsonLine(line, record))
            records << record;
    }
    return records;
}
