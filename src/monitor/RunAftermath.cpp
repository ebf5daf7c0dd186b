// RunAftermath: metrics, history, notification, one after the other.
#include "monitor/RunAftermath.h"

#include "monitor/Metrics.h"
#include "monitor/Notify.h"

namespace {

// When the last run that did not fail ended: `record`'s own end, or an earlier run's.
QDateTime LastSuccess(const RunRecord& record, const RunHistory& history)
{
    if (record.outcome != QLatin1String("failure"))
        return record.end;
    QDateTime lastSuccess;
    history.ReadNewestFirst([&](const RunRecord& earlier) {
        if (earlier.outcome != QLatin1String("failure"))
            lastSuccess = earlier.end;
        return !lastSuccess.isValid();
    });
    return lastSuccess;
}

} // namespace

QStringList RunAftermath(RunRecord& record, const AftermathSettings& settings)
{
    QStringList failures;
    QString error;
    const RunHistory history(settings.instanceDir);

    // Before the history, which is to say whether the metrics could be replaced.
    if (!settings.metrics.isEmpty()) {
        const QString text = MetricsText(record, LastSuccess(record, history), settings.nazev, settings.db);
        if (!WriteMetricsFile(settings.metrics, text.toUtf8(), error)) {
            record.metricsError = error;
            if (record.outcome == QLatin1String("success")) {
                record.outcome = QStringLiteral("warning");
                record.exitCode = 5; // as every run that ends with a warning
                record.cause = error;
            }
        }
    }
    if (!history.Append(record, error))
        failures << error;

    // A warning (old archives left) needs its owner as much as a failure does.
    const bool failed = record.outcome != QLatin1String("success");
    if (!settings.notify.trimmed().isEmpty() && (failed || settings.notifyAlways.trimmed() == QLatin1String("1")))
        if (const QString why = RunNotifyCommand(settings.notify, record, settings.nazev, settings.host); !why.isEmpty())
            failures << why;
    return failures;
}
