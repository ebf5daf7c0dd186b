// RunAftermath: metrics file (written under a temporary name and renamed), history and
// the notification command (an argument vector, no shell, a time limit).
#include "monitor/RunAftermath.h"

#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"
#include "util/Numbers.h"
#include "util/RunAndWait.h"
#include "util/TrustedPath.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds kNotifyLimit{60};
constexpr std::chrono::seconds kNotifyLimitWhenStopping{10};

// DUMPERO_NOTIFY_TIMEOUT (whole seconds) shortens or lengthens the limit; a value that
// is no number keeps the default, since the run is over by now.
std::chrono::seconds NotifyLimit()
{
    std::chrono::seconds limit{};
    QString ignored;
    return ParseSecondsLimit("DUMPERO_NOTIFY_TIMEOUT", qEnvironmentVariable("DUMPERO_NOTIFY_TIMEOUT"), kNotifyLimit,
                             std::chrono::seconds(3600), limit, ignored)
               ? limit
               : kNotifyLimit;
}

// A label value of the exposition format: backslash, double quote and line feed escaped.
QString LabelValue(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\"")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

bool WriteAtomically(const QString& path, const QByteArray& bytes, QString& error)
{
    const QString temporary = path + QStringLiteral(".new");
    const QByteArray tmp = QFile::encodeName(temporary);
    ::unlink(tmp.constData());
    // The metrics hold no secret, and the collector runs as its own user.
    const UniqueFd fd(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) { // something of someone else's holds the temporary name
        error = QStringLiteral("Soubor metrik %1 nelze zapsat: %2: %3").arg(path, temporary, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool ok = ::fchmod(fd.get(), 0644) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd.get()) == 0 && ::rename(tmp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        error = QStringLiteral("Soubor metrik %1 nelze zapsat: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(tmp.constData());
    }
    return ok;
}

} // namespace

QString MetricsText(const RunRecord& last, const QDateTime& lastSuccess, const QString& nazev, const QString& db)
{
    const QString labels = QStringLiteral("{nazev=\"") + LabelValue(nazev) + QStringLiteral("\",db=\"") + LabelValue(db) + QStringLiteral("\"}");
    QString text;
    const auto metric = [&](const char* name, const char* help, double value) {
        text += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), QLatin1String(help));
        text += QLatin1String(name) + labels + QLatin1Char(' ') + QString::number(value, 'f', value == qint64(value) ? 0 : 3) + QLatin1Char('\n');
    };
    metric("dumpero_last_run_timestamp_seconds", "Unix time the last backup run ended.", double(last.end.toSecsSinceEpoch()));
    metric("dumpero_last_success_timestamp_seconds", "Unix time the last backup run that wrote a checked archive ended (0: none).",
           lastSuccess.isValid() ? double(lastSuccess.toSecsSinceEpoch()) : 0.0);
    metric("dumpero_last_exit_code",
           "Exit code of the last backup run (0: success; 1: failure; 5: the archive was written and checked, but old "
           "archives were left, the off-site copy failed or the metrics file could not be replaced).",
           last.exitCode);
    metric("dumpero_last_duration_seconds", "Duration of the last backup run.", double(last.start.msecsTo(last.end)) / 1000.0);
    metric("dumpero_last_dump_bytes", "Size of the last run's dump.", double(last.dumpBytes));
    metric("dumpero_last_archive_bytes", "Size of the last run's archive.", double(last.archiveBytes));
    // Only for a run that got as far: a run that failed before says so by its exit code,
    // and a 0 here must mean that the step itself failed.
    if (last.verify == QLatin1String("passed") || last.verify == QLatin1String("failed") || last.verify == QLatin1String("off"))
        metric("dumpero_last_verify_ok",
               "Read-back check of the last run's archive (1: passed; 0: failed; -1: not checked, verify=0).",
               last.verify == QLatin1String("passed") ? 1 : last.verify == QLatin1String("failed") ? 0 : -1);
    if (last.offsite == QLatin1String("copied") || last.offsite == QLatin1String("failed"))
        metric("dumpero_last_offsite_ok", "Off-site copy of the last run's archive (1: copied and checked there; 0: failed).",
               last.offsite == QLatin1String("copied") ? 1 : 0);
    return text;
}

bool SplitNotifyCommand(const QString& line, QStringList& command, QString& error)
{
    // Words as a shell splits them: blanks between words; '...' taken as it is; "..."
    // with \" \\ \$ \` escaped; a backslash outside quotes keeps the next character.
    // Nothing is expanded: no variable, no command, no pattern.
    command.clear();
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                command << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (; j < line.size() && line[j] != c; ++j) {
                if (c == QLatin1Char('"') && line[j] == QLatin1Char('\\') && j + 1 < line.size() &&
                    QStringLiteral("\"\\$`").contains(line[j + 1]))
                    ++j;
                word += line[j];
            }
            if (j >= line.size()) {
                error = QStringLiteral("Nastavení notify má neuzavřené uvozovky: „%1“.").arg(line);
                command.clear();
                return false;
            }
            i = j;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord)
        command << word;
    return true;
}

QStringList RunAftermath(RunRecord& record, const AftermathSettings& settings)
{
    QStringList failures;
    QString error;
    const RunHistory history(settings.instanceDir);

    // Before the history, which is to say whether the metrics could be replaced.
    if (!settings.metrics.isEmpty()) {
        QDateTime lastSuccess;
        if (record.outcome != QLatin1String("failure"))
            lastSuccess = record.end;
        else
            history.ReadNewestFirst([&](const RunRecord& earlier) {
                if (earlier.outcome != QLatin1String("failure"))
                    lastSuccess = earlier.end;
                return !lastSuccess.isValid();
            });
        if (!WriteAtomically(settings.metrics, MetricsText(record, lastSuccess, settings.nazev, settings.db).toUtf8(), error)) {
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
    if (!settings.notify.trimmed().isEmpty() && (failed || settings.notifyAlways.trimmed() == QLatin1String("1"))) {
        QStringList command;
        if (!SplitNotifyCommand(settings.notify.trimmed(), command, error) || command.isEmpty()) {
            failures << error;
            return failures;
        }
        RunOptions options;
        // A stopped run is told too, within a short time, as whoever stops us waits; a
        // stop that comes while the command runs leaves it that same short time.
        const bool stoppedBefore = TerminateRequested();
        const std::chrono::seconds limit = stoppedBefore ? std::min(NotifyLimit(), kNotifyLimitWhenStopping) : NotifyLimit();
        options.timeout = limit;
        options.outlastStop = true;
        options.stopGrace = kNotifyLimitWhenStopping;
        options.detach = true;     // never a terminal prompt
        options.endGroup = true;   // nothing it put in the background outlives the run
        options.dieWithUs = true;
        options.killOnTerminate = true;
        // Nothing of ours but what it is told: no MYSQL_PWD, no storage keys, no
        // DUMPERO_DATAFILE_KEY from the run's environment.
        options.minimalEnv = true;
        options.extraEnv = {QStringLiteral("DUMPERO_OUTCOME=") + record.outcome,
                            QStringLiteral("DUMPERO_EXIT_CODE=") + QString::number(record.exitCode),
                            QStringLiteral("DUMPERO_MESSAGE=") + record.cause,
                            QStringLiteral("DUMPERO_ARCHIVE=") + record.archive,
                            QStringLiteral("DUMPERO_NAZEV=") + settings.nazev,
                            QStringLiteral("DUMPERO_HOST=") + settings.host};
        RunResult result;
        const QString program = command.takeFirst();
        // Found as RunAndWait finds it, and run from where it was checked.
        const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
        if (const QString problem = found.isEmpty() ? QString() : UntrustedProgram(found); !problem.isEmpty())
            failures << QStringLiteral("Oznamovací příkaz %1 nelze spustit: %2").arg(program, problem);
        else if (!RunAndWait(found.isEmpty() ? program : found, command, QString(), options, &result))
            failures << QStringLiteral("Oznamovací příkaz %1 nelze spustit: %2").arg(program, result.startError);
        else if (result.timedOut && !stoppedBefore && TerminateRequested())
            failures << QStringLiteral("Oznamovací příkaz %1 nedoběhl do %2 s od přerušení zálohy a byl zastaven.")
                            .arg(program, QString::number(kNotifyLimitWhenStopping.count()));
        else if (result.timedOut)
            failures << QStringLiteral("Oznamovací příkaz %1 nedoběhl do %2 s a byl zastaven.").arg(program, QString::number(limit.count()));
        else if (!result.exited || result.exitCode != 0)
            failures << QStringLiteral("Oznamovací příkaz %1 selhal (%2): %3")
                            .arg(program, result.exited ? QStringLiteral("kód ") + QString::number(result.exitCode)
                                                        : QStringLiteral("signál ") + QString::number(result.signal),
                                 QString::fromLocal8Bit(result.stdErr).trimmed().right(500));
    }
    return failures;
}
