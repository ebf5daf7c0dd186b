// Starting a program with an argument vector and waiting for it to end.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

// How the program is started and waited for. Every field has a harmless default.
struct RunOptions {
    // The descriptor number under which the program finds `passFd`.
    static constexpr int kPassedFd = 3;

    // Receives the program's standard output; created (mode 0600) or truncated before
    // the program starts. Empty: the program inherits our standard output.
    QString stdoutFile;
    // Instead, the program writes its standard output into a pipe whose read end
    // ChildProcess::StdoutFd() gives (not used by RunAndWait).
    bool stdoutPipe = false;
    // "NAME=value" entries added to (or replacing in) our environment.
    QStringList extraEnv;
    // Hand the program only PATH, HOME, USER, LOGNAME, TMPDIR, TZ and the locale of ours
    // (then extraEnv), so that nothing else we inherited (credentials, CA bundles,
    // DUMPERO_* variables) changes what it does.
    bool minimalEnv = false;
    // Give up after this long: the program and its process group are killed.
    // Zero waits as long as it takes.
    std::chrono::milliseconds timeout{0};
    // Keep the Qt event loop running while waiting, so windows keep painting.
    bool processEvents = false;
    // Start the program in a session of its own with standard input on /dev/null,
    // so it can never wait on a terminal prompt.
    bool detach = false;
    // The program is killed when we die, however we die (even by SIGKILL), so a
    // killed run leaves nothing behind that goes on writing. Call RunAndWait only
    // from a thread that outlives the program: the kernel ties this to the thread.
    bool dieWithUs = false;
    // When a terminate request ends the wait, kill the program (and its process group
    // when detached) instead of leaving it running.
    bool killOnTerminate = false;
    // A terminate request does not end the wait (the time limit still does, so give
    // one): for a short command that must run even as we stop, such as the
    // notification of a stopped run. The wait then never runs the event loop.
    bool outlastStop = false;
    // With outlastStop: once a terminate request comes, the program has at most this
    // much longer (less when its time limit ends sooner), then it is killed as at its
    // time limit; so a stop during a long wait ends it in the stop's own time. Zero:
    // the time limit alone.
    std::chrono::milliseconds stopGrace{0};
    // With detach: when the program ends, whatever it left running in its process
    // group (a command put in the background) is killed too, so nothing it started
    // outlives the wait. What placed itself in a session of its own is not reached.
    bool endGroup = false;
    // A descriptor the program inherits as kPassedFd (for example the read end of a
    // pipe holding an option file, named to it as /dev/fd/3). -1: none.
    int passFd = -1;
    // Told each piece of standard error as it is read while the program runs and at its
    // end (pieces, not lines: a line may come in two). Not with stdoutPipe, whose reader
    // thread keeps standard error to itself.
    std::function<void(QByteArrayView piece)> onStdErr;
};

// What became of the program. `exitCode` is meaningful when `exited` is true.
struct RunResult {
    bool exited = false;       // ended by itself, exitCode is valid
    int exitCode = -1;
    int signal = 0;            // the signal that ended it, 0 if none
    bool timedOut = false;     // killed because RunOptions::timeout passed
    bool waited = false;       // false when a terminate request cut the wait short
    bool killed = false;       // ended by us: timeout, or terminate with killOnTerminate
    QByteArray stdErr;         // what it wrote on standard error (its last 256 KiB)
    QString startError;        // why it could not be started
    QString waitError;         // why its end could not be learnt (then exited is false)
};

// Starts `program` (a path, or a bare name looked up along PATH) with `arguments`
// in `directory` (empty: our current folder). No shell is involved.
// Returns false when the program could not be started, true otherwise: true says
// nothing about how the program ended; `result` does.
// A terminate request made before or during the wait ends the wait at once.
bool RunAndWait(const QString& program, const QStringList& arguments, const QString& directory,
                const RunOptions& options = {}, RunResult* result = nullptr);

// A started program, for a caller that does other work while it runs (reads its
// standard output through a pipe, say) and waits for it later. With
// RunOptions::stdoutPipe a thread of its own reads standard error as it comes (the
// caller may look after the program only now and then); otherwise Poll() and Wait()
// read it. Only its last 256 KiB are kept: the end says why a program stopped. A program not yet waited for when this
// object goes is killed (its process group too when detached) and reaped, so an early
// return never leaves it running.
//
//     QString why;
//     auto child = ChildProcess::Start(program, args, folder, {.stdoutPipe = true, ...}, why);
//     ... read child->StdoutFd() to its end, calling child->Poll() now and then ...
//     RunResult result;
//     child->Wait(result);
class ChildProcess {
public:
    // Null with `startError` set when the program could not be started. The time
    // limit of `options` runs from here.
    static std::unique_ptr<ChildProcess> Start(const QString& program, const QStringList& arguments,
                                               const QString& directory, const RunOptions& options,
                                               QString& startError);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The read end of the program's standard output with RunOptions::stdoutPipe, else -1.
    int StdoutFd() const;
    // Never blocks: collects standard error and, once the time limit has passed, kills
    // the program. True while the program may still be running.
    bool Poll();
    // True once Poll() or Wait() killed the program at its time limit.
    bool TimedOut() const;
    // Waits for the end as RunAndWait does (time limit, terminate request, event loop
    // as the options say) and fills `result`. Call once.
    void Wait(RunResult& result);
    // Kills the program (and its group when detached) and reaps it.
    void Kill();

    struct State;

private:
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
