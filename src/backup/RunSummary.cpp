// RunSummary: units, the summary lines, the done box and the history record of a run.
#include "backup/RunSummary.h"

#include <QFileInfo>

namespace {

// Milliseconds of `ns` nanoseconds since the epoch, rounded down as the history's ISO
// time is: the status check compares it with the file's own time in milliseconds.
qint64 FloorMs(qint64 ns)
{
    return ns / 1'000'000 - (ns % 1'000'000 < 0 ? 1 : 0);
}

} // namespace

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

QString BackupSummary(const RunReport& r)
{
    QString line = QStringLiteral("záloha %1: výpis %2 (%3 B), archiv %4 (%5 B), trvání %6")
                       .arg(r.archive, FormatBytes(r.dumpBytes), QString::number(r.dumpBytes), FormatBytes(r.archiveBytes),
                            QString::number(r.archiveBytes), FormatDuration(r.elapsedMs));
    if (!r.ignored.isEmpty())
        line += (r.ignoredUnchecked ? QStringLiteral("; vynechané tabulky (neověřeno): ") : QStringLiteral("; vynechané tabulky: ")) +
                r.ignored.join(QStringLiteral(", "));
    if (r.offsite == QLatin1String("failed"))
        line += QStringLiteral("; kopie mimo počítač se nezdařila");
    return line;
}

QString BackupFailedSummary(const RunReport& r)
{
    return QStringLiteral("záloha selhala, trvání %1").arg(FormatDuration(r.elapsedMs));
}

QString FinishedText(const RunReport& r, const QString& remote)
{
    // Where the backup went, on a line of its own under the usual text, its size as the
    // run's summary line gives it; then the tables the dump left out, so none is missed
    // silently, and what became of the copy off the machine; last the notices, which
    // the status window may have shown too briefly to be read.
    QString text = QStringLiteral("Dokončeno...\n%1 (%2)").arg(r.archive, FormatBytes(r.archiveBytes));
    if (!r.ignored.isEmpty())
        text += QStringLiteral("\nVynechané tabulky: ") + r.ignored.join(QStringLiteral(", "));
    if (r.offsite == QLatin1String("copied"))
        text += QStringLiteral("\nKopie mimo počítač: zkopírováno na %1").arg(remote);
    else if (r.offsite == QLatin1String("failed"))
        text += QStringLiteral("\nKopie mimo počítač: nezdařila se");
    else
        text += QStringLiteral("\nKopie mimo počítač: vypnuta (nastavení remote je prázdné)");
    for (const QString& notice : r.notices)
        text += QStringLiteral("\nVarování: ") + notice;
    return text;
}

RunRecord HistoryRecord(const RunReport& r, const QDateTime& end, bool unattended)
{
    RunRecord record;
    record.start = r.start;
    record.end = end;
    record.unattended = unattended;
    const ExitCode code = ExitCodeOf(r.result, r.warnings);
    record.outcome = OutcomeWord(code);
    record.exitCode = code;
    record.cause = r.result != BackupResult::Success ? r.error.section(QLatin1Char('\n'), 0, 0) : r.warnings.value(0);
    if (!r.archive.isEmpty()) {
        // In full: a relative backpth names it from this run's folder, and the status
        // check and the notify command look for it from theirs.
        record.archive = QFileInfo(r.archive).absoluteFilePath();
        record.dumpBytes = r.dumpBytes;
        record.archiveBytes = r.archiveBytes;
        if (r.archiveMtimeNs != 0) // the status check knows the archive by its size and time
            record.archiveTime = QDateTime::fromMSecsSinceEpoch(FloorMs(r.archiveMtimeNs));
    }
    record.verify = r.verify;
    record.offsite = r.offsite;
    record.sent = r.offsiteSent;
    // The copy noted the archive's time as it sent it (archive_mtime_ns): the same
    // reading as archive_mtime, to the nanosecond.
    if (record.sent.archiveMtimeNs != 0)
        record.sent.archiveMtimeNs = r.archiveMtimeNs;
    return record;
}
