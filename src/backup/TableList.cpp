// TableList: the setting `ignore`, the server's list of tables and the match of the two.
#include "backup/TableList.h"

#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"
#include "util/RunAndWait.h"
#include "util/TrustedPath.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// How long the server may take to list the tables of the database.
constexpr std::chrono::seconds kTableListTimeout{60};
// How often the listing client is looked after (its time limit, a stop request).
constexpr int kLookAfterMs = 50;

// The dump client keeps its --ignore-table names in a table that compares them as
// latin1 text without regard to case; for the names a database holds that is the case
// of their ASCII letters.
bool SameTableName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

// The server's command-line client of the dump client's own installation, which
// speaks to the server as it does; else the first along PATH. Empty when none is found.
QString TableClient(const QString& dumpProgram)
{
    const QString folder = QFileInfo(dumpProgram).absolutePath() + QLatin1Char('/');
    const QStringList names{QStringLiteral("mariadb"), QStringLiteral("mysql")};
    for (const QString& name : names) {
        const QFileInfo beside(folder + name);
        if (beside.isFile() && beside.isExecutable())
            return beside.filePath();
    }
    for (const QString& name : names)
        if (const QString found = QStandardPaths::findExecutable(name); !found.isEmpty())
            return found;
    return {};
}

// Reads the client's answer (a few bytes a table) until its end; false on a stop
// request, with the client killed. The time limit ends a server that never answers.
bool ReadAnswer(ChildProcess& child, QByteArray& output)
{
    for (;;) {
        pollfd ready{child.StdoutFd(), POLLIN, 0};
        if (::poll(&ready, 1, kLookAfterMs) > 0) {
            char buffer[16 * 1024];
            const ssize_t n = ::read(child.StdoutFd(), buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN))
                return true;
        }
        if (TerminateRequested()) {
            child.Kill();
            return false;
        }
        child.Poll(); // the time limit
    }
}

} // namespace

QStringList IgnoredTables(const QString& setting)
{
    QStringList tables;
    for (const QString& part : setting.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !tables.contains(name))
            tables << name;
    }
    return tables;
}

QStringList TableListArguments(const DumpSettings& s, const QString& optionFile)
{
    QStringList args;
    args << QStringLiteral("--defaults-file=") + optionFile << QStringLiteral("--batch") << QStringLiteral("--skip-column-names");
    args << ConnectionArguments(s);
    args << QStringLiteral("-e")
         << QStringLiteral("SELECT HEX(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
    args << QStringLiteral("--") << s.database;
    return args;
}

bool ParseTableList(const QByteArray& output, QStringList& tables)
{
    static const QByteArray hexDigits("0123456789ABCDEF");
    tables.clear();
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        for (const char c : line)
            if (!hexDigits.contains(c))
                return false;
        if (line.size() % 2 != 0)
            return false;
        tables << QString::fromUtf8(QByteArray::fromHex(line));
    }
    return true;
}

void MatchIgnoredTables(const QStringList& ignored, const QStringList& tables, QStringList& leftOut, QStringList& unmatched)
{
    leftOut.clear();
    unmatched.clear();
    for (const QString& name : ignored) {
        bool matched = false;
        for (const QString& table : tables)
            if (SameTableName(name, table)) {
                matched = true;
                if (!leftOut.contains(table))
                    leftOut << table;
            }
        if (!matched)
            unmatched << name;
    }
}

QString ListTables(const QString& dumpProgram, const DumpSettings& connection, std::chrono::seconds timeout,
                   const QString& folder, QStringList& tables)
{
    const QString client = TableClient(dumpProgram);
    if (client.isEmpty())
        return QStringLiteral("program mariadb ani mysql nebyl nalezen.");
    // It gets the database password, as the dump client does.
    if (const QString problem = UntrustedProgram(client); !problem.isEmpty())
        return problem + QLatin1Char('.');
    QString error;
    const UniqueFd optionFd(OptionFilePipe(DumpOptionFile(connection), error));
    if (!optionFd)
        return error;
    RunOptions options;
    options.stdoutPipe = true;
    options.detach = true;
    options.dieWithUs = true;
    options.timeout = std::min<std::chrono::seconds>(timeout, kTableListTimeout);
    options.killOnTerminate = true;
    options.passFd = optionFd.get();
    const std::unique_ptr<ChildProcess> child = ChildProcess::Start(client, TableListArguments(connection), folder, options, error);
    if (!child)
        return error;
    QByteArray output;
    if (!ReadAnswer(*child, output))
        return QStringLiteral("záloha byla přerušena.");
    RunResult run;
    child->Wait(run);
    if (child->TimedOut() || run.timedOut)
        return QStringLiteral("server neodpověděl v časovém limitu (%1 s).").arg(options.timeout.count() / 1000);
    if (!run.waited)
        return QStringLiteral("záloha byla přerušena.");
    if (!run.exited || run.exitCode != 0) {
        const QString how = run.exited ? QStringLiteral("kód %1").arg(run.exitCode) : QStringLiteral("signál %1").arg(run.signal);
        return QStringLiteral("%1 skončil (%2): %3").arg(client, how, StderrTail(run.stdErr));
    }
    if (!ParseTableList(output, tables))
        return QStringLiteral("%1 odpověděl nesrozumitelně.").arg(client);
    return {};
}
