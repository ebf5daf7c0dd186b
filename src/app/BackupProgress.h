// BackupProgress: the updating progress line of unattended runs on a terminal.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Sizes in binary units with one decimal ("0 B", "999 B", "1.5 KiB", "3.2 GiB").
QString FormatBytes(qint64 bytes);
// Elapsed time as H:MM:SS.
QString FormatDuration(qint64 milliseconds);

// The one line a successful unattended run prints on standard output: archive, dump
// size, archive size (exact byte counts too, for scripts) and duration.
// With `ignored` tables, the line ends with "; vynechané tabulky: a, b", or with
// "; vynechané tabulky (neověřeno): a, b" when `unchecked`: the names as the setting
// gives them, not known to be tables of the database.
QString BackupSummary(const QString& archive, qint64 dumpBytes, qint64 archiveBytes, qint64 elapsedMs,
                      const QStringList& ignored = {}, bool unchecked = false);
// The line a failed unattended run ends with instead (its cause is on standard error).
QString BackupFailedSummary(qint64 elapsedMs);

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
