// BackupProgress: unit formatting, the throttled terminal line and the summary.
#include "app/BackupProgress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

QString FormatBytes(qint64 bytes)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1023.95 && unit < 4) { // 1023.95 would print as "1024.0"
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

QString FormatDuration(qint64 milliseconds)
{
    const qint64 seconds = qMax<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString BackupSummary(const QString& archive, qint64 dumpBytes, qint64 archiveBytes, qint64 elapsedMs, const QStringList& ignored,
                      bool unchecked)
{
    QString line = QStringLiteral("záloha %1: výpis %2 (%3 B), archiv %4 (%5 B), trvání %6")
                       .arg(archive, FormatBytes(dumpBytes), QString::number(dumpBytes), FormatBytes(archiveBytes),
                            QString::number(archiveBytes), FormatDuration(elapsedMs));
    if (!ignored.isEmpty())
        line += (unchecked ? QStringLiteral("; vynechané tabulky (neověřeno): ") : QStringLiteral("; vynechané tabulky: ")) +
                ignored.join(QStringLiteral(", "));
    return line;
}

QString BackupFailedSummary(qint64 elapsedMs)
{
    return QStringLiteral("záloha selhala, trvání %1").arg(FormatDuration(elapsedMs));
}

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
    const qint64 rate = elapsedMs > 0 ? dumpedBytes * 1000 / elapsedMs : 0;
    return QStringLiteral("vypsáno %1, archiv %2, %3/s, %4")
        .arg(FormatBytes(dumpedBytes), FormatBytes(compressedBytes), FormatBytes(rate), FormatDuration(elapsedMs));
}

QString BackupProgress::CopyText(const QString& name, qint64 sentBytes, qint64 totalBytes, qint64 bytesPerSecond, qint64 elapsedMs)
{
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
    m_lastShown = -1;
}
