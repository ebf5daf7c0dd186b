// BackupProgress: the throttled terminal line of the dump and of the off-site copy.
#include "app/BackupProgress.h"

#include "backup/RunSummary.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

// Formats progress figures and writes them over a single terminal line. Update and UpdateCopy
// build their text and hand it to Show, which drops it when too little of the caller's time has
// passed since the last line. Finish wipes the line and resets that throttle for the next stage.
BackupProgress::BackupProgress(bool enabled, Sink sink, qint64 minIntervalMs)
    : m_enabled(enabled), m_sink(std::move(sink)), m_minInterval(minIntervalMs)
{
    if (!m_sink)
        m_sink = [](const QByteArray& bytes) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        };
}

bool BackupProgress::StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

QString BackupProgress::Text(qint64 dumpedBytes, qint64 compressedBytes, qint64 elapsedMs)
{
    // The guard avoids dividing by zero at the first call; 5000 bytes in 2000 ms give 2500 bytes
    // per second.
    const qint64 rate = elapsedMs > 0 ? dumpedBytes * 1000 / elapsedMs : 0;
    return QStringLiteral("vypsáno %1, archiv %2, %3/s, %4")
        .arg(FormatBytes(dumpedBytes), FormatBytes(compressedBytes), FormatBytes(rate), FormatDuration(elapsedMs));
}

QString BackupProgress::CopyText(const QString& name, qint64 sentBytes, qint64 totalBytes, qint64 bytesPerSecond, qint64 elapsedMs)
{
    // An unknown or zero size shows 0 %, and 1100 bytes sent of 1000 come to 110, held at 100.
    const qint64 percent = totalBytes > 0 ? std::clamp<qint64>(sentBytes * 100 / totalBytes, 0, 100) : 0;
    return QStringLiteral("kopie %1: odesláno %2 z %3 (%4 %), %5/s, %6")
        .arg(name, FormatBytes(sentBytes), FormatBytes(totalBytes), QString::number(percent), FormatBytes(bytesPerSecond),
             FormatDuration(elapsedMs));
}

void BackupProgress::Update(qint64 dumpedBytes, qint64 compressedBytes, qint64 elapsedMs)
{
    if (m_enabled)
        Show(Text(dumpedBytes, compressedBytes, elapsedMs), elapsedMs);
}

void BackupProgress::UpdateCopy(const QString& name, qint64 sentBytes, qint64 totalBytes, qint64 bytesPerSecond, qint64 elapsedMs)
{
    if (m_enabled)
        Show(CopyText(name, sentBytes, totalBytes, bytesPerSecond, elapsedMs), elapsedMs);
}

void BackupProgress::Show(const QString& text, qint64 elapsedMs)
{
    if (m_lastShown >= 0 && elapsedMs - m_lastShown < m_minInterval)
        return;
    m_lastShown = elapsedMs;
    m_sink("\r" + text.toLocal8Bit() + "\x1b[K");
}

void BackupProgress::Finish()
{
    if (!m_enabled || m_lastShown < 0)
        return;
    m_sink(QByteArrayLiteral("\r\x1b[K"));
    // The next stage may count its time from zero: with 60000 left here, 0 - 60000 would stay
    // below the interval and its lines would be dropped.
    m_lastShown = -1;
}
