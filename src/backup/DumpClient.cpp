// The dump client's argument vector and option file, its start, time limit and end.
#include "backup/DumpClient.h"

#include "util/FindProgram.h"
#include "util/Numbers.h"
#include "util/RunAndWait.h"
#include "util/TrustedPath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

// The number must match the descriptor the child gets from options.passFd in Start(), which relies
// on this name as the default argument of DumpArguments().
const QString kDumpOptionFile = QStringLiteral("/dev/fd/3");

namespace {

constexpr std::chrono::seconds kDefaultDumpTimeout{6 * 3600};
constexpr std::chrono::seconds kLongestDumpTimeout{30 * 24 * 3600};
// How often the running dump is looked after (standard error, time limit, progress).
constexpr qint64 kLookAfterMs = 50;

} // namespace

// Each value is glued to its option letter, so host "db1" becomes the single argument "-hdb1" and
// a value that begins with "-" cannot be read as another option.
QStringList ConnectionArguments(const DumpSettings& s)
{
    QStringList args;
    if (!s.host.isEmpty())
        args << QStringLiteral("-h") + s.host;
    if (!s.user.isEmpty())
        args << QStringLiteral("-u") + s.user;
    if (!s.port.isEmpty())
        args << QStringLiteral("-P") + s.port;
    return args;
}

QStringList DumpArguments(const DumpSettings& s, const QString& optionFile)
{
    QStringList args;
    args << QStringLiteral("--defaults-file=") + optionFile;
    // These two go together: the dump reads transactional tables from one snapshot, while table
    // locks would hold up writers and implicitly commit that transaction.
    args << QStringLiteral("--skip-lock-tables") << QStringLiteral("--single-transaction");
    args << QStringLiteral("--routines") << QStringLiteral("--events");
    args << ConnectionArguments(s);
    if (!IsLocalHost(s.host))
        args << QStringLiteral("-C");
    // The option needs a qualified name, database "shop" and table "log" giving
    // --ignore-table=shop.log, so without a database the list is passed over.
    if (!s.database.isEmpty())
        for (const QString& table : s.ignoredTables)
            args << QStringLiteral("--ignore-table=") + s.database + QLatin1Char('.') + table;
    args << QStringLiteral("--") << s.database;
    return args;
}

QByteArray DumpOptionFile(const DumpSettings& s)
{
    // Working byte by byte cannot split a character, because every byte of a multibyte UTF-8
    // sequence is 0x80 or above and matches none of the cases. The password a"b\c is written as
    // a\"b\\c.
    QByteArray escaped;
    for (const char c : s.password.toUtf8()) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped += c;
        }
    }
    return "[client]\npassword=\"" + escaped + "\"\n";
}

bool IsLocalHost(const QString& host)
{
    return host.isEmpty() || host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
}

bool DumpLooksComplete(const QByteArray& end)
{
    // The marker counts only at the start of a line, so the same words inside a row of data do not
    // pass. At position 0 the byte before it is not in the tail, and the marker is accepted.
    const qsizetype at = end.lastIndexOf("-- Dump completed");
    if (at < 0 || (at > 0 && end[at - 1] != '\n'))
        return false;
    const qsizetype lineEnd = end.indexOf('\n', at);
    return lineEnd < 0 || lineEnd == end.size() - 1; // it must be the last line
}

int OptionFilePipe(const QByteArray& text, QString& error)
{
    int ends[2];
    // The client has not been started yet, so nobody drains the pipe and a blocking write of too
    // long a text would hang. Close-on-exec keeps the write end out of child processes.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = ErrnoText(errno);
        return -1;
    }
    // A Linux pipe holds 64 KiB by default. A text of 70000 bytes asks for 74096; if the kernel
    // refuses, the write below fails and reports it.
    if (text.size() > 60 * 1024)
        ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(text.size()) + 4096);
    // A full pipe (a password too long for it) is refused rather than waited on.
    if (!WriteAll(ends[1], text)) {
        // Taken before the close calls, which may change errno.
        error = ErrnoText(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return -1;
    }
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, 0); // the client reads it like a file: blocking
    return ends[0];
}

bool ParseDumpTimeout(const QString& text, std::chrono::seconds& timeout, QString& error)
{
    return ParseSecondsLimit("DUMPERO_DUMP_TIMEOUT", text, kDefaultDumpTimeout, kLongestDumpTimeout, timeout, error);
}

QString StderrTail(const QByteArray& text)
{
    QString s = QString::fromLocal8Bit(text).trimmed();
    // The ellipsis comes on top of the kept end: 2500 characters become 2001.
    if (s.size() > 2000)
        s = QStringLiteral("…") + s.right(2000);
    return s;
}

QString DumpOutcome(const RunResult& run, const QByteArray& tail, std::chrono::seconds timeout)
{
    // The order matters: a client killed at its time limit also ended by a signal, so the limit is
    // tested before the exit status. The tail is looked at last, which lets LookAfter() pass an
    // empty one.
    if (!run.waited)
        return QStringLiteral("Záloha byla přerušena.");
    if (run.timedOut)
        return QStringLiteral("Výpis databáze nebyl dokončen v časovém limitu (%1 s) a byl zastaven.").arg(timeout.count());
    if (!run.waitError.isEmpty())
        return QStringLiteral("Výpis databáze: %1 %2").arg(run.waitError, StderrTail(run.stdErr));
    if (!run.exited || run.exitCode != 0) {
        const QString how = run.exited ? QStringLiteral("kód %1").arg(run.exitCode) : QStringLiteral("signál %1").arg(run.signal);
        return QStringLiteral("Výpis databáze se nezdařil (%1): %2").arg(how, StderrTail(run.stdErr));
    }
    if (!DumpLooksComplete(tail))
        return QStringLiteral("Výpis databáze je neúplný: chybí jeho závěrečný řádek. %1").arg(StderrTail(run.stdErr));
    return {};
}

QString DumpClient::Find(const QString& setting, const QString& baseDir, QString& error)
{
    const QString program = FindProgram(setting, baseDir);
    if (program.isEmpty()) {
        error = QStringLiteral("Program pro výpis databáze „%1“ nebyl nalezen.").arg(setting);
        return {};
    }
    // It gets the database password: only one that nobody else could have replaced.
    if (const QString problem = UntrustedProgram(program); !problem.isEmpty()) {
        error = QStringLiteral("Program pro výpis databáze nelze spustit: %1.").arg(problem);
        return {};
    }
    return program;
}

DumpClient::DumpClient(const QString& program, std::chrono::seconds timeout) : m_program(program), m_timeout(timeout) {}

// Defined here because the header only forward-declares ChildProcess, and unique_ptr needs the
// complete type to delete it.
DumpClient::~DumpClient() = default;

int DumpClient::Start(const DumpSettings& connection, const QString& folder, QString& error)
{
    // The password goes through a pipe the client inherits, never through a file.
    QString pipeError;
    m_optionFile.reset(OptionFilePipe(DumpOptionFile(connection), pipeError));
    if (!m_optionFile) {
        error = QStringLiteral("Nelze předat heslo programu pro výpis databáze: %1").arg(pipeError);
        return -1;
    }
    RunOptions options;
    options.stdoutPipe = true;
    options.detach = true;
    options.dieWithUs = true;       // a killed run leaves no dump client behind
    options.processEvents = true;
    options.timeout = m_timeout;
    options.killOnTerminate = true; // a stopped run stops its dump too
    // Its connection is all in its arguments and option file: an inherited MYSQL_PWD,
    // storage keys or DUMPERO_DATAFILE_KEY are no business of it.
    options.minimalEnv = true;
    options.passFd = m_optionFile.get();
    QString startError;
    m_child = ChildProcess::Start(m_program, DumpArguments(connection), folder, options, startError);
    if (!m_child) {
        error = QStringLiteral("Program pro výpis databáze nelze spustit: %1").arg(startError);
        return -1;
    }
    // The counter starts at 0, so AbortFd() is not readable until LookAfter() writes to it. The
    // client already runs here; on failure m_child still owns it.
    m_abort.reset(::eventfd(0, EFD_CLOEXEC));
    if (!m_abort) {
        error = QStringLiteral("Nelze připravit zálohu: %1").arg(ErrnoText(errno));
        return -1;
    }
    m_running.start();
    m_lookedAfter.start();
    return m_child->StdoutFd();
}

bool DumpClient::LookAfter()
{
    if (m_lookedAfter.elapsed() < kLookAfterMs)
        return false;
    m_lookedAfter.restart();
    m_child->Poll();
    // The empty m_failure makes this happen once. The cast matters: 30 days are 2592000000 ms,
    // more than a 32-bit int holds.
    if (m_failure.isEmpty() && (m_child->TimedOut() || m_running.elapsed() >= qint64(m_timeout.count()) * 1000)) {
        m_child->Kill();
        RunResult run;
        m_child->Wait(run);
        // Set by hand because m_running may reach the limit before the child's own clock does, and
        // the outcome would then blame the kill signal.
        run.timedOut = true;
        m_failure = DumpOutcome(run, {}, m_timeout);
        const uint64_t one = 1;
        // Written after m_failure is set, so a reader woken by AbortFd() finds the reason. Nothing
        // in this class reads the counter back, so the descriptor stays readable.
        [[maybe_unused]] const ssize_t written = ::write(m_abort.get(), &one, sizeof one);
    }
    return true;
}

bool DumpClient::Accept(const StreamEnd& end, QString& why)
{
    // Kept before the verdict, so End() describes a refused dump too.
    m_end = end;
    RunResult run;
    m_child->Wait(run);
    why = m_failure = DumpOutcome(run, end.tail, m_timeout);
    return m_failure.isEmpty();
}

void DumpClient::Kill()
{
    // Null until Start() has launched the client, so a caller may use this on any failure path.
    if (m_child)
        m_child->Kill();
}
