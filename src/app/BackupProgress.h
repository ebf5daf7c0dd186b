// BackupProgress: the updating progress line of unattended runs on a terminal.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// One line on a terminal, rewritten in place ("\r" and erase to the end of the line) as
// bytes are dumped and compressed, then as the archive is copied off the machine; silent when standard error is not a terminal (cron,
// journald), so logs get no control characters. The caller passes counts and times,
// so a test or a writer thread's counters drive it alike.
//
//     BackupProgress progress(BackupProgress::StderrIsTerminal());
//     progress.Update(dumped, compressed, elapsed.elapsed());   // as often as you like
//     progress.Finish();
//     progress.UpdateCopy(name, sent, total, rate, elapsed.elapsed());
//     progress.Finish();
class BackupProgress {
public:
    using Sink = std::function<void(const QByteArray& bytes)>;

    // `sink` defaults to standard error.
    explicit BackupProgress(bool enabled, Sink sink = {}, qint64 minIntervalMs = 200);

    static bool StderrIsTerminal();
    bool Enabled() const { return m_enabled; }

    // Rewrites the line unless less than the minimum interval passed since the last one.
    void Update(qint64 dumpedBytes, qint64 compressedBytes, qint64 elapsedMs);
    // The same for the off-site copy of the archive `name`.
    void UpdateCopy(const QString& name, qint64 sentBytes, qint64 totalBytes, qint64 bytesPerSecond, qint64 elapsedMs);
    // Clears the line, so what follows starts on a clean one.
    void Finish();

    // The line's text: bytes dumped, compressed size, dump rate, elapsed time.
    static QString Text(qint64 dumpedBytes, qint64 compressedBytes, qint64 elapsedMs);
    // The copy's: the archive, bytes sent of its size (per cent), the rate, elapsed time.
    static QString CopyText(const QString& name, qint64 sentBytes, qint64 totalBytes, qint64 bytesPerSecond, qint64 elapsedMs);

private:
    void Show(const QString& text, qint64 elapsedMs);

    bool m_enabled;
    Sink m_sink;
    qint64 m_minInterval;
    qint64 m_lastShown = -1;
};
