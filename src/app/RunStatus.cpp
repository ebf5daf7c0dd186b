// RunStatus: the status line, its level and the last runs.
#include "app/RunStatus.h"

#include <QFileInfo>

namespace {

constexpr int kRunsShown = 5;

QString Hours(double hours)
{
    return QString::number(hours, 'f', 1);
}

// Text from the history on one line that holds no "|": the first line of a plugin's
// output is its status, and a "|" starts its performance data.
QString Plain(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('|'), QLatin1Char('/'));
}

// The run's archive is still the one it wrote: there, a file, and of the size written.
bool ArchiveStands(const RunRecord& r)
{
    const QFileInfo archive(r.archive);
    return !r.archive.isEmpty() && archive.isFile() && (r.archiveBytes <= 0 || archive.size() == r.archiveBytes);
}

} // namespace

StatusLevel JudgeHistory(const QList<RunRecord>& history, double maxAgeHours, const QDateTime& now, QString& text)
{
    if (history.isEmpty()) {
        text = QStringLiteral("DUMPERO UNKNOWN - žádný běh zálohy není zapsán\n");
        return StatusLevel::Unknown;
    }
    const RunRecord* good = nullptr;
    for (qsizetype i = history.size() - 1; i >= 0 && !good; --i) {
        const RunRecord& r = history[i];
        if (r.outcome != QLatin1String("failure") && ArchiveStands(r))
            good = &r;
    }
    const RunRecord& last = history.last();
    const double age = good ? double(good->end.secsTo(now)) / 3600.0 : -1;
    StatusLevel level = StatusLevel::Ok;
    QString line;
    if (!good || age > maxAgeHours) {
        level = StatusLevel::Critical;
        line = QStringLiteral("DUMPERO CRITICAL - žádná dobrá záloha mladší než %1 h").arg(Hours(maxAgeHours));
        if (good)
            line += QStringLiteral(" (nejnovější: %1, stará %2 h)").arg(Plain(good->archive), Hours(age));
    } else if (last.outcome == QLatin1String("failure")) {
        level = StatusLevel::Warning;
        line = QStringLiteral("DUMPERO WARNING - poslední běh selhal (%1): %2; nejnovější dobrá záloha %3, stará %4 h")
                   .arg(IsoLocalTime(last.end), Plain(last.cause), Plain(good->archive), Hours(age));
    } else if (last.outcome == QLatin1String("warning")) {
        // Exit 5: the archive stands, but the copy off the machine or the pruning did not
        // happen; night after night that must not read as all well.
        level = StatusLevel::Warning;
        line = QStringLiteral("DUMPERO WARNING - poslední běh skončil varováním (%1): %2; nejnovější dobrá záloha %3, stará %4 h")
                   .arg(IsoLocalTime(last.end), Plain(last.cause), Plain(good->archive), Hours(age));
    } else {
        line = QStringLiteral("DUMPERO OK - nejnovější dobrá záloha %1, stará %2 h").arg(Plain(good->archive), Hours(age));
    }
    line += QStringLiteral(" | age_hours=%1;;%2").arg(good ? Hours(age) : QStringLiteral("U"), Hours(maxAgeHours));
    text = line + QLatin1Char('\n');
    for (qsizetype i = std::max<qsizetype>(0, history.size() - kRunsShown); i < history.size(); ++i) {
        const RunRecord& r = history[i];
        text += IsoLocalTime(r.end) + QLatin1Char(' ') + r.outcome + QStringLiteral(" exit ") + QString::number(r.exitCode) +
                QLatin1Char(' ') + Plain(r.archive.isEmpty() ? r.cause : r.archive) + QLatin1Char('\n');
    }
    return level;
}
