// RunStatus: the status line, its level and the last runs.
#include "app/RunStatus.h"

#include <QFileInfo>

namespace {

constexpr int kRunsShown = 5;

QString Hours(double hours)
{
    return QString::number(hours, 'f', 1);
}

} // namespace

StatusLevel JudgeHistory(const QList<RunRecord>& history, double maxAgeHours, const QDateTime& now, QString& text)
{
    if (history.isEmpty()) {
        text = QStringLiteral("DUMPERO UNKNOWN - no backup run is recorded\n");
        return StatusLevel::Unknown;
    }
    const RunRecord* good = nullptr;
    for (qsizetype i = history.size() - 1; i >= 0 && !good; --i) {
        const RunRecord& r = history[i];
        if (r.outcome != QLatin1String("failure") && !r.archive.isEmpty() && QFileInfo(r.archive).isFile())
            good = &r;
    }
    const RunRecord& last = history.last();
    const double age = good ? double(good->end.secsTo(now)) / 3600.0 : -1;
    StatusLevel level = StatusLevel::Ok;
    QString line;
    if (!good || age > maxAgeHours) {
        level = StatusLevel::Critical;
        line = QStringLiteral("DUMPERO CRITICAL - no good backup younger than %1 h").arg(Hours(maxAgeHours));
        if (good)
            line += QStringLiteral(" (newest: %1, %2 h old)").arg(good->archive, Hours(age));
    } else if (last.outcome == QLatin1String("failure")) {
        level = StatusLevel::Warning;
        line = QStringLiteral("DUMPERO WARNING - the last run failed (%1): %2; newest good backup %3, %4 h old")
                   .arg(IsoLocalTime(last.end), last.cause, good->archive, Hours(age));
    } else {
        line = QStringLiteral("DUMPERO OK - newest good backup %1, %2 h old").arg(good->archive, Hours(age));
    }
    line += QStringLiteral(" | age_hours=%1;;%2").arg(good ? Hours(age) : QStringLiteral("U"), Hours(maxAgeHours));
    text = line + QLatin1Char('\n');
    for (qsizetype i = std::max<qsizetype>(0, history.size() - kRunsShown); i < history.size(); ++i) {
        const RunRecord& r = history[i];
        text += IsoLocalTime(r.end) + QLatin1Char(' ') + r.outcome + QStringLiteral(" exit ") + QString::number(r.exitCode) +
                QLatin1Char(' ') + (r.archive.isEmpty() ? r.cause : r.archive) + QLatin1Char('\n');
    }
    return level;
}
