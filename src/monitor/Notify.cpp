// Notify: the words of the notify line, and its command run with a time limit.
#include "monitor/Notify.h"

#include "platform/TerminateRequest.h"
#include "util/Numbers.h"
#include "util/RunAndWait.h"
#include "util/TrustedPath.h"

#include <QStandardPaths>

#include <algorithm>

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

// How the command is run, within `limit`.
RunOptions NotifyOptions(const RunRecord& record, const QString& nazev, const QString& host, std::chrono::seconds limit)
{
    RunOptions options;
    // A stopped run is told too, within a short time, as whoever stops us waits; a
    // stop that comes while the command runs leaves it that same short time.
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
                        QStringLiteral("DUMPERO_NAZEV=") + nazev,
                        QStringLiteral("DUMPERO_HOST=") + host};
    return options;
}

} // namespace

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

QString RunNotifyCommand(const QString& line, const RunRecord& record, const QString& nazev, const QString& host)
{
    QStringList command;
    QString error;
    if (!SplitNotifyCommand(line.trimmed(), command, error) || command.isEmpty())
        return error;
    const bool stoppedBefore = TerminateRequested();
    const std::chrono::seconds limit = stoppedBefore ? std::min(NotifyLimit(), kNotifyLimitWhenStopping) : NotifyLimit();
    const RunOptions options = NotifyOptions(record, nazev, host, limit);
    RunResult result;
    const QString program = command.takeFirst();
    // Found as RunAndWait finds it, and run from where it was checked.
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (const QString problem = found.isEmpty() ? QString() : UntrustedProgram(found); !problem.isEmpty())
        return QStringLiteral("Oznamovací příkaz %1 nelze spustit: %2").arg(program, problem);
    if (!RunAndWait(found.isEmpty() ? program : found, command, QString(), options, &result))
        return QStringLiteral("Oznamovací příkaz %1 nelze spustit: %2").arg(program, result.startError);
    if (result.timedOut && !stoppedBefore && TerminateRequested())
        return QStringLiteral("Oznamovací příkaz %1 nedoběhl do %2 s od přerušení zálohy a byl zastaven.")
            .arg(program, QString::number(kNotifyLimitWhenStopping.count()));
    if (result.timedOut)
        return QStringLiteral("Oznamovací příkaz %1 nedoběhl do %2 s a byl zastaven.").arg(program, QString::number(limit.count()));
    if (!result.exited || result.exitCode != 0)
        return QStringLiteral("Oznamovací příkaz %1 selhal (%2): %3")
            .arg(program, result.exited ? QStringLiteral("kód ") + QString::number(result.exitCode)
                                        : QStringLiteral("signál ") + QString::number(result.signal),
                 QString::fromLocal8Bit(result.stdErr).trimmed().right(500));
    return QString();
}
