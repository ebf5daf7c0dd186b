// RunAndWait: posix_spawn with an argument vector, then a blocking wait on a pidfd.
//
// The wait never spins: it sleeps in poll() (or in the Qt event loop, which polls the
// same descriptors) on three things at once: the child's pidfd, the pipe carrying its
// standard error, and the terminate-request eventfd. Standard error is read while the
// child runs so a chatty child can never block on a full pipe.
#include "util/RunAndWait.h"

#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Standard error beyond this is dropped (the head is what explains a failure).
constexpr qsizetype kMaxStdErr = 256 * 1024;

std::vector<QByteArray> BuildEnvironment(const QStringList& extra)
{
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    for (const QString& entry : extra) {
        const QByteArray bytes = entry.toLocal8Bit();
        const qsizetype eq = bytes.indexOf('=');
        const QByteArray name = eq < 0 ? bytes : bytes.left(eq + 1);
        std::erase_if(env, [&](const QByteArray& have) { return have.startsWith(name); });
        env.push_back(bytes);
    }
    return env;
}

std::vector<char*> Pointers(std::vector<QByteArray>& items)
{
    std::vector<char*> ptrs;
    ptrs.reserve(items.size() + 1);
    for (QByteArray& item : items)
        ptrs.push_back(item.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// Reads what is available on a non-blocking pipe; false once it reports end of file.
bool DrainPipe(int fd, QByteArray& into)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const qsizetype room = kMaxStdErr - into.size();
            if (room > 0)
                into.append(buffer, std::min<qsizetype>(room, n));
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void RecordStatus(int status, RunResult& r)
{
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
}

int PidFdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

enum class WaitEnd { Exited, Terminate, Timeout };

// Blocks in poll() until the child ends, a terminate request arrives, or time runs out.
WaitEnd WaitBlocking(int pidFd, int errFd, std::chrono::milliseconds timeout, QByteArray& err)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    bool errOpen = true;
    for (;;) {
        int wait = -1;
        if (timeout.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return WaitEnd::Timeout;
            wait = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        pollfd fds[3] = {{pidFd, POLLIN, 0}, {TerminateRequestFd(), POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
        const int n = ::poll(fds, 3, wait);
        if (n < 0 && errno != EINTR)
            return WaitEnd::Exited; // cannot wait: treat as ended, the caller reaps
        if (fds[2].revents)
            errOpen = DrainPipe(errFd, err);
        if (fds[0].revents)
            return WaitEnd::Exited;
        if (TerminateRequested())
            return WaitEnd::Terminate;
    }
}

// The same wait, inside a nested Qt event loop so that windows keep painting.
WaitEnd WaitWithEvents(int pidFd, int errFd, std::chrono::milliseconds timeout, QByteArray& err)
{
    QEventLoop loop;
    WaitEnd end = WaitEnd::Exited;
    QSocketNotifier exited(pidFd, QSocketNotifier::Read);
    QSocketNotifier terminate(TerminateRequestFd(), QSocketNotifier::Read);
    QSocketNotifier stdErr(errFd, QSocketNotifier::Read);
    QObject::connect(&exited, &QSocketNotifier::activated, &loop, [&] { end = WaitEnd::Exited; loop.quit(); });
    QObject::connect(&terminate, &QSocketNotifier::activated, &loop, [&] {
        if (TerminateRequested()) {
            end = WaitEnd::Terminate;
            loop.quit();
        }
    });
    QObject::connect(&stdErr, &QSocketNotifier::activated, &loop, [&] {
        if (!DrainPipe(errFd, err))
            stdErr.setEnabled(false);
    });
    QTimer timer;
    timer.setSingleShot(true);
    if (timeout.count() > 0) {
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] { end = WaitEnd::Timeout; loop.quit(); });
        timer.start(timeout);
    }
    loop.exec();
    if (end == WaitEnd::Exited) {
        // The loop may have been ended from outside (the application quitting): only a
        // readable pidfd means the program has ended.
        pollfd fd{pidFd, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0)
            return TerminateRequested() ? WaitEnd::Terminate : WaitBlocking(pidFd, errFd, timeout, err);
    }
    return end;
}

} // namespace

bool RunAndWait(const QString& program, const QStringList& arguments, const QString& directory,
                const RunOptions& options, RunResult* result)
{
    RunResult local;
    RunResult& r = result ? *result : local;
    r = RunResult{};

    if (program.isEmpty()) {
        r.startError = QStringLiteral("Není zadán program.");
        return false;
    }

    UniqueFd outFd;
    if (!options.stdoutFile.isEmpty()) {
        outFd.reset(::open(QFile::encodeName(options.stdoutFile).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (outFd.get() < 0) {
            r.startError = QStringLiteral("Nelze vytvořit soubor %1: %2")
                               .arg(options.stdoutFile, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        r.startError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    UniqueFd errRead(errPipe[0]);
    UniqueFd errWrite(errPipe[1]);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.detach)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd.get() >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    const QByteArray dir = QFile::encodeName(directory);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.detach)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    std::vector<QByteArray> argStore;
    argStore.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv = Pointers(argStore);
    std::vector<QByteArray> envStore = BuildEnvironment(options.extraEnv);
    std::vector<char*> envp = Pointers(envStore);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    errWrite.reset();
    outFd.reset();
    if (rc != 0) {
        r.startError = QStringLiteral("Nelze spustit %1: %2")
                           .arg(program, QString::fromLocal8Bit(std::strerror(rc)));
        return false;
    }

    // Collects the program's end: its status and what is left of its standard error.
    auto reap = [&] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        RecordStatus(status, r);
        DrainPipe(errRead.get(), r.stdErr);
    };
    auto stopProgram = [&] {
        r.killed = true;
        ::kill(options.detach ? -pid : pid, SIGKILL);
        reap();
    };

    WaitEnd end = WaitEnd::Terminate;
    if (!TerminateRequested()) {
        end = WaitEnd::Exited;
        UniqueFd pidFd(PidFdOpen(pid));
        if (pidFd.get() >= 0) {
            const bool withEvents = options.processEvents && QCoreApplication::instance();
            end = withEvents ? WaitWithEvents(pidFd.get(), errRead.get(), options.timeout, r.stdErr)
                             : WaitBlocking(pidFd.get(), errRead.get(), options.timeout, r.stdErr);
        }
    }
    switch (end) {
    case WaitEnd::Terminate:
        if (options.killOnTerminate)
            stopProgram();
        r.waited = false;
        return true;
    case WaitEnd::Timeout:
        r.timedOut = true;
        stopProgram();
        break;
    case WaitEnd::Exited:
        reap();
        break;
    }
    r.waited = true;
    return true;
}
