// RunAftermath: metrics, history, notification, one after the other.
#include "monitor/RunAftermath.h"

#include "monitor/Metrics.h"
#include "monitor/Notify.h"
#include "monitor/RunOutcome.h"

namespace {

// When the last run that did not fail ended: `record`'s own end, or an earlier run's.
QDateTime LastSuccess(const RunRecord& record, const RunHistory& history)
{
    const QString failure = OutcomeWord(kExitBackupFailed);
    if (record.outcome != failure)
        return record.end;
    QDateTime lastSuccess;
    history.ReadNewestFirst([&](const RunRecord& earlier) {
        if (earlier.outcome != failure)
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
            if (record.exitCode == kExitSuccess) { // as every run that ends with a warning
                record.exitCode = kExitWarning;
                record.outcome = OutcomeWord(kExitWarning);
                record.cause = error;
            }
        }
    }
    if (!history.Append(record, error))
        failures << error;

    // A warning (the copy off the machine missing, say) needs its owner as much as a
    // failure does.
    const RunOutcome* outcome = FindOutcome(record.exitCode);
    const bool told = (outcome && outcome->notifies) || settings.notifyAlways.trimmed() == QLatin1String("1");
    if (!settings.notify.trimmed().isEmpty() && told)
        if (const QString why = RunNotifyCommand(settings.notify, record, settings.nazev, settings.host); !why.isEmpty())
            failures << why;
    return failures;
}
