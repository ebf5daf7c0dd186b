// RunAndWait: fork and execve with an argument vector, then a blocking wait.
//
// Start: everything the child needs (path, argv, environment, descriptors) is made
// before fork(), so the child only calls async-signal-safe functions: it resets the
// signal dispositions, sets its core size limit to 0 (what we hand a program, such as a
// password through its option file, never lands in a core of it), optionally starts a
// session and asks the kernel to kill it when our thread dies (checking that we did not
// die before that took hold), places its descriptors and calls execve(). An exec
// failure comes back through a close-on-exec pipe. posix_spawn cannot do this: it runs
// no code of ours in the child.
//
// Wait: it never spins. It sleeps in poll() (or in the Qt event loop, which polls the
// same descriptors) on the child's pidfd, the pipe carrying its standard error and the
// terminate-request eventfd. Standard error is read while the child runs, so a chatty
// child never blocks on a full pipe. Where pidfd_open is refused (old kernels, strict
// container profiles) the same wait wakes every kFallbackTick to ask waitid(WNOHANG)
// instead, and still drains standard error and honours the time limit and the stop.
// Every waitpid() result is checked: a parent that ignores SIGCHLD makes the kernel
// reap the child itself, and that is reported, never taken for an exit with 0. An ended
// child is reaped only at the end of the wait (the fallback asks with WNOWAIT): until
// then its pid, and so its process group's id, cannot pass to another process, and a
// kill of the group can never reach a stranger.
#include "util/RunAndWait.h"

#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
// glibc 2.36 declares it without C linkage for C++; the call goes through the symbol so
// that a test (or a preloaded shim) can stand in for a kernel that refuses it.
extern "C" int pidfd_open(pid_t pid, unsigned int flags) noexcept;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Standard error beyond this is dropped from the front: the last lines are what explain
// why a program stopped, however much it warned before.
constexpr qsizetype kMaxStdErr = 256 * 1024;
// How often the wait without a pidfd asks whether the child has ended.
constexpr milliseconds kFallbackTick{50};
// Descriptors handed to the child are first moved at or above this number, so that
// placing one on 0..3 can never overwrite another that is still to be placed.
constexpr int kHighFd = 10;

bool KeptInMinimalEnvironment(const QByteArray& entry)
{
    static const char* const kKept[] = {"PATH=", "HOME=", "USER=", "LOGNAME=", "TMPDIR=", "TZ=", "LANG=", "LANGUAGE=", "LC_"};
    return std::any_of(std::begin(kKept), std::end(kKept), [&](const char* name) { return entry.startsWith(name); });
}

std::vector<QByteArray> BuildEnvironment(const QStringList& extra, bool minimal)
{
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e)
        if (!minimal || KeptInMinimalEnvironment(QByteArray(*e)))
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

// The full path execve() needs: a name with a slash as it is, a bare name along PATH.
QString ResolveProgram(const QString& program)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    return QStandardPaths::findExecutable(program);
}

// Keeps the last kMaxStdErr bytes of `text`; trims in large steps, so that a flood costs
// a copy now and then, not one per read.
void KeepTail(QByteArray& text, bool exact)
{
    if (text.size() > (exact ? kMaxStdErr : 2 * kMaxStdErr))
        text.remove(0, text.size() - kMaxStdErr);
}

using StdErrHook = std::function<void(QByteArrayView)>;

// Reads what is available on a non-blocking pipe, telling `told` each piece; false once
// it reports end of file.
bool DrainPipe(int fd, QByteArray& into, const StdErrHook& told = {})
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (told)
                told(QByteArrayView(buffer, n));
            into.append(buffer, n);
            KeepTail(into, false);
            continue;
        }
        KeepTail(into, true);
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Reads a child's standard error on a thread of its own, as fast as the child writes
// it, for a caller that looks after the child only now and then (between blocks of its
// standard output): a child never waits on a full pipe, however chatty.
class ErrDrain {
public:
    explicit ErrDrain(int fd) : m_fd(fd), m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        m_thread = std::thread([this] { Loop(); });
    }
    ~ErrDrain() { Finish(); }
    ErrDrain(const ErrDrain&) = delete;
    ErrDrain& operator=(const ErrDrain&) = delete;

    // Takes what is there now and stops reading: a descendant that keeps the pipe open
    // cannot hold the caller.
    void Finish()
    {
        if (!m_thread.joinable())
            return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop.get(), &one, sizeof one);
        m_thread.join();
    }
    QByteArray Text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    void Loop()
    {
        bool open = true;
        while (open) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            const bool stop = fds[1].revents != 0;
            if (fds[0].revents != 0 || stop) {
                std::lock_guard lock(m_mutex);
                open = DrainPipe(m_fd, m_text);
            }
            if (stop)
                break;
        }
    }

    int m_fd;
    UniqueFd m_stop;
    mutable std::mutex m_mutex;
    QByteArray m_text;
    std::thread m_thread;
};

// The started child: knows whether it has ended, and collects how.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid), m_pidFd(::pidfd_open(pid, 0)) {}

    pid_t Pid() const { return m_pid; }
    // -1 where pidfd_open was refused: then Ended() must be asked now and then.
    int PidFd() const { return m_pidFd.get(); }

    // True once the child has ended; never blocks, and never reaps it.
    bool Ended()
    {
        if (m_reaped)
            return true;
        if (m_pidFd.get() >= 0) {
            pollfd fd{m_pidFd.get(), POLLIN, 0};
            return ::poll(&fd, 1, 0) > 0;
        }
        siginfo_t info{};
        if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == m_pid;
        if (errno != EINTR) { // reaped by the kernel (SIGCHLD ignored): Reap() says so
            m_reaped = true;
            m_waitErrno = errno;
        }
        return m_reaped;
    }

    // Kills what is left of its process group (the child leads one when detached),
    // while the child itself is alive or a zombie not yet reaped, so the group's id is
    // still its own.
    void KillGroup()
    {
        siginfo_t info{};
        if (!m_reaped && ::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            ::kill(-m_pid, SIGKILL);
    }

    // Waits for the end (blocking) and records it in `r`.
    void Reap(RunResult& r)
    {
        while (!m_reaped) {
            const pid_t got = ::waitpid(m_pid, &m_status, 0);
            if (got == m_pid || (got < 0 && errno != EINTR)) {
                m_reaped = true;
                m_waitErrno = got < 0 ? errno : 0;
            }
        }
        if (m_waitErrno != 0) {
            r.waitError = QStringLiteral("Nelze zjistit, jak program skončil: %1").arg(ErrnoText(m_waitErrno));
        } else if (WIFEXITED(m_status)) {
            r.exited = true;
            r.exitCode = WEXITSTATUS(m_status);
        } else if (WIFSIGNALED(m_status)) {
            r.signal = WTERMSIG(m_status);
        }
    }

private:
    pid_t m_pid;
    UniqueFd m_pidFd;
    bool m_reaped = false;
    int m_status = 0;
    int m_waitErrno = 0;
};

enum class WaitEnd { Exited, Terminate, Timeout };

// Milliseconds left until `deadline`, for poll() and QTimer (which take an int).
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Blocks in poll() until the child ends, a terminate request arrives (unless
// `outlastStop`: then the request leaves it at most `stopGrace` more, when that is set),
// or time runs out.
WaitEnd WaitBlocking(Child& child, int errFd, bool limited, Clock::time_point deadline, QByteArray& err, const StdErrHook& told,
                     bool outlastStop = false, milliseconds stopGrace = {})
{
    bool errOpen = true;
    bool stopSeen = false;
    for (;;) {
        if (child.Ended())
            return WaitEnd::Exited;
        if (TerminateRequested() && !outlastStop)
            return WaitEnd::Terminate;
        if (TerminateRequested() && !stopSeen) {
            stopSeen = true; // its descriptor stays readable: no longer watched
            if (stopGrace.count() > 0) {
                const Clock::time_point graceEnds = Clock::now() + stopGrace;
                deadline = limited ? std::min(deadline, graceEnds) : graceEnds;
                limited = true;
            }
        }
        int wait = -1;
        if (limited) {
            wait = MillisecondsLeft(deadline);
            if (wait == 0)
                return WaitEnd::Timeout;
        }
        if (child.PidFd() < 0)
            wait = wait < 0 ? int(kFallbackTick.count()) : std::min(wait, int(kFallbackTick.count()));
        pollfd fds[3] = {{child.PidFd(), POLLIN, 0}, {stopSeen ? -1 : TerminateRequestFd(), POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
        if (::poll(fds, 3, wait) < 0 && errno != EINTR)
            ::usleep(1000); // cannot happen with valid descriptors; never spin hot
        if (fds[2].revents)
            errOpen = DrainPipe(errFd, err, told);
    }
}

// The same wait, inside a nested Qt event loop so that windows keep painting.
WaitEnd WaitWithEvents(Child& child, int errFd, bool limited, Clock::time_point deadline, QByteArray& err, const StdErrHook& told)
{
    QEventLoop loop;
    WaitEnd end = WaitEnd::Exited;
    auto checkEnded = [&] {
        if (child.Ended()) {
            end = WaitEnd::Exited;
            loop.quit();
        }
    };
    std::unique_ptr<QSocketNotifier> exited;
    QTimer tick;
    if (child.PidFd() >= 0) {
        exited = std::make_unique<QSocketNotifier>(child.PidFd(), QSocketNotifier::Read);
        QObject::connect(exited.get(), &QSocketNotifier::activated, &loop, checkEnded);
    } else {
        QObject::connect(&tick, &QTimer::timeout, &loop, checkEnded);
        tick.start(kFallbackTick);
    }
    QSocketNotifier terminate(TerminateRequestFd(), QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &loop, [&] {
        if (TerminateRequested()) {
            end = WaitEnd::Terminate;
            loop.quit();
        }
    });
    std::unique_ptr<QSocketNotifier> stdErr;
    if (errFd >= 0) {
        stdErr = std::make_unique<QSocketNotifier>(errFd, QSocketNotifier::Read);
        QObject::connect(stdErr.get(), &QSocketNotifier::activated, &loop, [&] {
            if (!DrainPipe(errFd, err, told))
                stdErr->setEnabled(false);
        });
    }
    // A limit longer than a QTimer can hold is waited for in steps.
    QTimer limit;
    limit.setSingleShot(true);
    if (limited) {
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
            const int left = MillisecondsLeft(deadline);
            if (left > 0) {
                limit.start(left);
                return;
            }
            end = WaitEnd::Timeout;
            loop.quit();
        });
        limit.start(MillisecondsLeft(deadline));
    }
    if (child.Ended() || TerminateRequested())
        return child.Ended() ? WaitEnd::Exited : WaitEnd::Terminate;
    loop.exec();
    // The loop may have been ended from outside (the application quitting): only an
    // ended child ends the wait.
    if (end == WaitEnd::Exited && !child.Ended())
        return TerminateRequested() ? WaitEnd::Terminate : WaitBlocking(child, errFd, limited, deadline, err, told);
    return end;
}

// Makes a close-on-exec copy of `fd` at or above kHighFd (the original stays open).
int HighCopy(int fd)
{
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd);
}

// What the child does between fork() and execve(): async-signal-safe calls only.
struct ChildPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* directory; // null: stay
    int stdinFd, stdoutFd, stderrFd, passFd; // -1: leave as is
    bool newSession;
    bool dieWithUs;
    pid_t parent;
    int reportFd; // gets errno when execve fails
};

[[noreturn]] void RunChild(const ChildPlan& plan)
{
    // Dispositions set to "ignore" survive execve(); the program gets the defaults.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &byDefault, nullptr);
    const struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    int error = 0;
    if (plan.newSession && ::setsid() < 0)
        error = errno;
    if (!error && plan.dieWithUs) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            error = errno;
        else if (::getppid() != plan.parent)
            ::_exit(127); // we died before the request took hold
    }
    const int places[][2] = {{plan.stdinFd, STDIN_FILENO}, {plan.stdoutFd, STDOUT_FILENO},
                             {plan.stderrFd, STDERR_FILENO}, {plan.passFd, RunOptions::kPassedFd}};
    for (const auto& place : places)
        if (!error && place[0] >= 0 && ::dup2(place[0], place[1]) < 0)
            error = errno;
    if (!error && plan.directory && ::chdir(plan.directory) != 0)
        error = errno;
    if (!error) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(plan.path, plan.argv, plan.envp);
        error = errno;
    }
    [[maybe_unused]] auto n = ::write(plan.reportFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

struct ChildProcess::State {
    RunOptions options;
    std::unique_ptr<Child> child;
    UniqueFd errRead;
    UniqueFd outRead;
    std::unique_ptr<ErrDrain> errDrain; // reads errRead when the caller reads a pipe

    bool limited = false;
    Clock::time_point deadline = Clock::time_point::max();
    bool errOpen = true;
    bool timedOut = false;
    bool killed = false;
    bool reaped = false;
    bool released = false; // left running on purpose: not killed when this goes
    RunResult ended;       // how it ended, once reaped

    void Reap()
    {
        if (reaped)
            return;
        if (options.detach && options.endGroup)
            child->KillGroup();
        child->Reap(ended);
        if (errDrain) {
            errDrain->Finish();
            ended.stdErr = errDrain->Text();
        } else if (errOpen) {
            DrainPipe(errRead.get(), ended.stdErr, options.onStdErr);
        }
        reaped = true;
    }
    void KillAndReap()
    {
        if (reaped)
            return;
        killed = true;
        ::kill(options.detach ? -child->Pid() : child->Pid(), SIGKILL);
        Reap();
    }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}

ChildProcess::~ChildProcess()
{
    if (!m_state->released)
        m_state->KillAndReap();
}

int ChildProcess::StdoutFd() const
{
    return m_state->outRead.get();
}

bool ChildProcess::Poll()
{
    State& s = *m_state;
    if (s.reaped)
        return false;
    if (s.errOpen && !s.errDrain)
        s.errOpen = DrainPipe(s.errRead.get(), s.ended.stdErr, s.options.onStdErr);
    if (s.limited && Clock::now() >= s.deadline) {
        s.timedOut = true;
        s.KillAndReap();
        return false;
    }
    return !s.child->Ended();
}

bool ChildProcess::TimedOut() const
{
    return m_state->timedOut;
}

void ChildProcess::Kill()
{
    m_state->KillAndReap();
}

void ChildProcess::Wait(RunResult& r)
{
    State& s = *m_state;
    WaitEnd end = WaitEnd::Exited;
    if (!s.reaped) {
        end = WaitEnd::Terminate;
        const int errFd = s.errDrain ? -1 : s.errRead.get();
        if (s.options.outlastStop) {
            end = WaitBlocking(*s.child, errFd, s.limited, s.deadline, s.ended.stdErr, s.options.onStdErr, true, s.options.stopGrace);
        } else if (!TerminateRequested()) {
            const bool withEvents = s.options.processEvents && QCoreApplication::instance();
            end = withEvents ? WaitWithEvents(*s.child, errFd, s.limited, s.deadline, s.ended.stdErr, s.options.onStdErr)
                             : WaitBlocking(*s.child, errFd, s.limited, s.deadline, s.ended.stdErr, s.options.onStdErr);
        }
        switch (end) {
        case WaitEnd::Terminate:
            if (s.options.killOnTerminate)
                s.KillAndReap();
            else
                s.released = true;
            break;
        case WaitEnd::Timeout:
            s.timedOut = true;
            s.KillAndReap();
            break;
        case WaitEnd::Exited:
            s.Reap();
            break;
        }
    }
    r = s.ended;
    r.timedOut = s.timedOut;
    r.killed = s.killed;
    r.waited = end != WaitEnd::Terminate;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const QString& program, const QStringList& arguments,
                                                  const QString& directory, const RunOptions& options,
                                                  QString& startError)
{
    if (program.isEmpty()) {
        startError = QStringLiteral("Není zadán program.");
        return nullptr;
    }
    const QString path = ResolveProgram(program);
    if (path.isEmpty()) {
        startError = QStringLiteral("Nelze spustit %1: %2").arg(program, ErrnoText(ENOENT));
        return nullptr;
    }

    UniqueFd outFd;
    UniqueFd outRead;
    if (options.stdoutPipe) {
        int outPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0) {
            startError = ErrnoText(errno);
            return nullptr;
        }
        outRead.reset(outPipe[0]);
        outFd.reset(outPipe[1]);
        // A dump streams hundreds of megabytes through this pipe: a larger buffer
        // means far fewer wake-ups on both ends. Best effort (a limit may refuse it).
        ::fcntl(outPipe[1], F_SETPIPE_SZ, 1 << 20);
    } else if (!options.stdoutFile.isEmpty()) {
        outFd.reset(::open(QFile::encodeName(options.stdoutFile).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (outFd.get() < 0) {
            startError = QStringLiteral("Nelze vytvořit soubor %1: %2").arg(options.stdoutFile, ErrnoText(errno));
            return nullptr;
        }
    }
    int errPipe[2];
    int reportPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        startError = ErrnoText(errno);
        return nullptr;
    }
    UniqueFd errRead(errPipe[0]);
    UniqueFd errWrite(errPipe[1]);
    if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
        startError = ErrnoText(errno);
        return nullptr;
    }
    UniqueFd reportRead(reportPipe[0]);
    UniqueFd reportWrite(reportPipe[1]);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);
    UniqueFd devNull(options.detach ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
    const UniqueFd stdinHigh(HighCopy(devNull.get()));
    const UniqueFd stdoutHigh(HighCopy(outFd.get()));
    const UniqueFd stderrHigh(HighCopy(errWrite.get()));
    const UniqueFd passHigh(HighCopy(options.passFd));
    if ((options.detach && stdinHigh.get() < 0) || (outFd.get() >= 0 && stdoutHigh.get() < 0) ||
        stderrHigh.get() < 0 || (options.passFd >= 0 && passHigh.get() < 0)) {
        startError = QStringLiteral("Nelze připravit popisovače souborů: %1").arg(ErrnoText(errno));
        return nullptr;
    }

    std::vector<QByteArray> argStore;
    argStore.push_back(QFile::encodeName(path));
    for (const QString& a : arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv = Pointers(argStore);
    std::vector<QByteArray> envStore = BuildEnvironment(options.extraEnv, options.minimalEnv);
    std::vector<char*> envp = Pointers(envStore);
    const QByteArray dir = QFile::encodeName(directory);

    const ChildPlan plan{argStore[0].constData(), argv.data(), envp.data(),
                         directory.isEmpty() ? nullptr : dir.constData(),
                         stdinHigh.get(), stdoutHigh.get(), stderrHigh.get(), passHigh.get(),
                         options.detach, options.dieWithUs, ::getpid(), reportWrite.get()};

    // No signal handler of ours may run in the child before its dispositions are reset.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0)
        RunChild(plan);
    const int forkErrno = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    reportWrite.reset();
    errWrite.reset();
    outFd.reset(); // the reader of the pipe sees its end once the program's copy closes
    if (pid < 0) {
        startError = QStringLiteral("Nelze spustit %1: %2").arg(program, ErrnoText(forkErrno));
        return nullptr;
    }
    int execErrno = 0;
    ssize_t got;
    while ((got = ::read(reportRead.get(), &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
    }
    auto child = std::make_unique<Child>(pid);
    if (got == sizeof execErrno) {
        RunResult ignored;
        child->Reap(ignored);
        startError = QStringLiteral("Nelze spustit %1: %2").arg(program, ErrnoText(execErrno));
        return nullptr;
    }

    auto state = std::make_unique<State>();
    state->options = options;
    state->child = std::move(child);
    state->errRead = std::move(errRead);
    state->outRead = std::move(outRead);
    if (options.stdoutPipe)
        state->errDrain = std::make_unique<ErrDrain>(state->errRead.get());
    state->limited = options.timeout.count() > 0;
    if (state->limited)
        state->deadline = Clock::now() + options.timeout;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

bool RunAndWait(const QString& program, const QStringList& arguments, const QString& directory,
                const RunOptions& options, RunResult* result)
{
    RunResult local;
    RunResult& r = result ? *result : local;
    r = RunResult{};
    RunOptions plain = options;
    plain.stdoutPipe = false;
    const std::unique_ptr<ChildProcess> child = ChildProcess::Start(program, arguments, directory, plain, r.startError);
    if (!child)
        return false;
    child->Wait(r);
    return true;
}
