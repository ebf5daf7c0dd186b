// Metrics: the gauges of the last run, written under a temporary name and renamed.
#include "monitor/Metrics.h"

#include "monitor/RunOutcome.h"
#include "util/FileHelpers.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A label value of the exposition format: backslash, double quote and line feed escaped.
QString LabelValue(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\"")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

} // namespace

QString MetricsText(const RunRecord& last, const QDateTime& lastSuccess, const QString& nazev, const QString& db)
{
    const QString labels = QStringLiteral("{nazev=\"") + LabelValue(nazev) + QStringLiteral("\",db=\"") + LabelValue(db) + QStringLiteral("\"}");
    QString text;
    const auto metric = [&](const char* name, const QString& help, double value) {
        text += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), help);
        text += QLatin1String(name) + labels + QLatin1Char(' ') + QString::number(value, 'f', value == qint64(value) ? 0 : 3) + QLatin1Char('\n');
    };
    metric("dumpero_last_run_timestamp_seconds", QStringLiteral("Unix time the last backup run ended."), double(last.end.toSecsSinceEpoch()));
    metric("dumpero_last_success_timestamp_seconds",
           QStringLiteral("Unix time the last backup run that wrote a checked archive ended (0: none)."),
           lastSuccess.isValid() ? double(lastSuccess.toSecsSinceEpoch()) : 0.0);
    metric("dumpero_last_exit_code", ExitCodeMetricHelp(), last.exitCode);
    metric("dumpero_last_duration_seconds", QStringLiteral("Duration of the last backup run."),
           double(last.start.msecsTo(last.end)) / 1000.0);
    metric("dumpero_last_dump_bytes", QStringLiteral("Size of the last run's dump."), double(last.dumpBytes));
    metric("dumpero_last_archive_bytes", QStringLiteral("Size of the last run's archive."), double(last.archiveBytes));
    // Only for a run that got as far: a run that failed before says so by its exit code,
    // and a 0 here must mean that the step itself failed.
    if (last.verify == QLatin1String("passed") || last.verify == QLatin1String("failed") || last.verify == QLatin1String("off"))
        metric("dumpero_last_verify_ok",
               QStringLiteral("Read-back check of the last run's archive (1: passed; 0: failed; -1: not checked, verify=0)."),
               last.verify == QLatin1String("passed") ? 1 : last.verify == QLatin1String("failed") ? 0 : -1);
    if (last.offsite == QLatin1String("copied") || last.offsite == QLatin1String("failed"))
        metric("dumpero_last_offsite_ok",
               QStringLiteral("Off-site copy of the last run's archive (1: copied and checked there; 0: failed)."),
               last.offsite == QLatin1String("copied") ? 1 : 0);
    return text;
}

bool WriteMetricsFile(const QString& path, const QByteArray& bytes, QString& error)
{
    const QString temporary = path + QStringLiteral(".new");
    const QByteArray tmp = QFile::encodeName(temporary);
    ::unlink(tmp.constData());
    // The metrics hold no secret, and the collector runs as its own user.
    const UniqueFd fd(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) { // something of someone else's holds the temporary name
        error = QStringLiteral("Soubor metrik %1 nelze zapsat: %2: %3").arg(path, temporary, ErrnoText(errno));
        return false;
    }
    const bool ok = ::fchmod(fd.get(), 0644) == 0 && WriteAll(fd.get(), bytes) && ReplaceSynced(fd.get(), temporary, path);
    if (!ok) {
        error = QStringLiteral("Soubor metrik %1 nelze zapsat: %2").arg(path, ErrnoText(errno));
        ::unlink(tmp.constData());
    }
    return ok;
}
