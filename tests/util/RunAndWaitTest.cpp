// RunAndWait against real child processes.
#include "util/RunAndWait.h"

#include "platform/TerminateRequest.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <thread>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Stands in for a kernel or a container profile that refuses pidfd_open.
bool g_refusePidfd = false;
} // namespace

// Takes the place of the C library's pidfd_open for everything linked into these tests.
extern "C" int pidfd_open(pid_t pid, unsigned int flags) noexcept
{
    // The switch is looked at on each call, so a test can change it between two runs of a program.
    // ENOSYS is the error a kernel gives for a system call it does not know.
    if (g_refusePidfd) {
        errno = ENOSYS;
        return -1;
    }
    // The raw system call is needed here: calling pidfd_open by name would come straight back into
    // this function and recurse without end.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags));
}

namespace {

class RunAndWaitTest : public TempDirTest {
protected:
    // The request belongs to the process, not to the fixture. Left standing, it would make
    // RunAndWait in a later test start its child and return without waiting.
    void TearDown() override { ResetTerminateRequestForTests(); }

    QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed
        // open the caller gets an empty array, so its own comparison usually fails as well.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
};

// Counts the CPU time of this process over all its threads. A sleeping child adds nothing, while a
// wait that spins shows up whichever thread does the spinning.
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST_F(RunAndWaitTest, ProgramsThatCannotStartGiveFalse)
{
    // Created with ordinary file permissions, so it exists and has a valid script line but no
    // execute bit: permission is the one thing that stops it from starting.
    QFile plain(Path("not-executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();

    // Each row fails for one reason. The folder row names a program that does exist, so its
    // failure can come from the folder alone.
    struct Row {
        const char* name;
        QString program;
        QString directory;
    } rows[] = {
        {"unknown name", QStringLiteral("no-such-program-dumpero"), {}},
        {"missing path", Path("missing/tool"), {}},
        {"not executable", Path("not-executable"), {}},
        {"bad folder", QStringLiteral("true"), Path("no-such-folder")},
        {"empty name", QString(), {}},
    };
    for (const Row& row : rows) {
        // A fresh result for each row, so a message left by the previous row cannot satisfy the
        // check on startError.
        RunResult result;
        EXPECT_FALSE(RunAndWait(row.program, {}, row.directory, {}, &result)) << row.name;
        EXPECT_FALSE(result.startError.isEmpty()) << row.name;
    }
}

TEST_F(RunAndWaitTest, CapturesExitStatusStandardErrorAndOutput)
{
    RunOptions options;
    options.stdoutFile = Path("out.txt");
    RunResult result;
    // The script ends with 3 and the call still gives true: the return value tells whether the
    // program started, and how it ended is in the result.
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo oops >&2; exit 3")},
                           {}, options, &result));
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_TRUE(result.waited);
    EXPECT_EQ(result.stdErr, QByteArray("oops\n"));
    EXPECT_EQ(ReadFile(options.stdoutFile), QByteArray("out\n"));
    EXPECT_EQ(FileMode(options.stdoutFile), 0600u);
}

TEST_F(RunAndWaitTest, OutputFileIsTruncatedAndArgumentsStayLiteral)
{
    RunOptions options;
    options.stdoutFile = Path("out.txt");
    QFile old(options.stdoutFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the text printed below, so if the file were overwritten in place without
    // truncation, a tail of x characters would remain and the comparison would fail.
    old.write(QByteArray(1000, 'x'));
    old.close();

    // The text mixes quotes, redirections, substitutions and separators. Both %1 marks become the
    // path of "pwned", so a shell that interpreted either form of substitution would leave that
    // file behind as evidence.
    const QString hostile = QStringLiteral("a\"b'c & d | e < f > g ^ h % i $(touch %1) `touch %1` ;-x")
                                .arg(Path("pwned"));
    // The fixed "%s" is the format and the text is its argument, so printf prints the percent sign
    // in it as it stands.
    ASSERT_TRUE(RunAndWait(QStringLiteral("printf"), {QStringLiteral("%s"), hostile}, {}, options));
    EXPECT_EQ(QString::fromLocal8Bit(ReadFile(options.stdoutFile)), hostile);
    EXPECT_FALSE(QFile::exists(Path("pwned")));
}

TEST_F(RunAndWaitTest, WorkingFolderAndEnvironment)
{
    RunOptions options;
    options.stdoutFile = Path("pwd.txt");
    ASSERT_TRUE(RunAndWait(QStringLiteral("pwd"), {}, {}, options));
    EXPECT_EQ(ReadFile(options.stdoutFile).trimmed(), QDir::currentPath().toLocal8Bit());

    ASSERT_TRUE(RunAndWait(QStringLiteral("pwd"), {}, Path(), options));
    // The pwd program prints the folder with symbolic links resolved, and the temporary folder may
    // be reached through one, so the expected path is made canonical too.
    EXPECT_EQ(ReadFile(options.stdoutFile).trimmed(), QFileInfo(Path()).canonicalFilePath().toLocal8Bit());

    // One new variable and one that is normally set already: the list adds to the child's
    // environment, and its entries win over inherited ones.
    options.extraEnv = {QStringLiteral("DUMPERO_PROBE=value with spaces"), QStringLiteral("HOME=/elsewhere")};
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s|%s' \"$DUMPERO_PROBE\" \"$HOME\"")},
                           {}, options));
    EXPECT_EQ(ReadFile(options.stdoutFile), QByteArray("value with spaces|/elsewhere"));
}

TEST_F(RunAndWaitTest, DetachedChildReadsEndOfFileAndHasItsOwnSession)
{
    RunOptions options;
    options.stdoutFile = Path("out.txt");
    options.detach = true;
    // At end of file the shell's read returns 1, so "read=1" shows that standard input was empty
    // and did not wait on a terminal. The ps call then prints the shell's session id without a
    // heading.
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read x; echo \"read=$?\"; ps -o sid= -p $$")},
                           {}, options));
    const QList<QByteArray> lines = ReadFile(options.stdoutFile).split('\n');
    // ASSERT stops the test here when output is missing, since reading lines[1] from a shorter
    // list would be out of range.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray("read=1"));
    EXPECT_NE(lines[1].trimmed().toLongLong(), static_cast<qlonglong>(getsid(0)));
}

TEST_F(RunAndWaitTest, WaitingBlocksInsteadOfSpinning)
{
    for (const bool withEvents : {false, true}) {
        RunOptions options;
        options.processEvents = withEvents;
        RunResult result;
        const double before = ProcessCpuSeconds();
        ASSERT_TRUE(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("1")}, {}, options, &result));
        const double used = ProcessCpuSeconds() - before;
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        // A busy loop would burn about one CPU second here.
        EXPECT_LT(used, 0.15) << "withEvents=" << withEvents;
    }
}

TEST_F(RunAndWaitTest, EventModeKeepsTimersRunning)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A tick every 20 ms over half a second makes about 25. Asking for more than 2 leaves room for
    // a loaded machine, yet still fails if the events wait until the child ends.
    timer.start(20);
    RunOptions options;
    options.processEvents = true;
    ASSERT_TRUE(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("0.5")}, {}, options));
    EXPECT_GT(ticks, 2);
}

TEST_F(RunAndWaitTest, TimeoutKillsTheChild)
{
    for (const bool withEvents : {false, true}) {
        RunOptions options;
        options.timeout = std::chrono::milliseconds(200);
        options.processEvents = withEvents;
        options.detach = true;
        RunResult result;
        // Still true, because the child did start. It is killed after 200 ms of its 30 seconds, so
        // there is a signal to report and no regular exit.
        ASSERT_TRUE(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, options, &result));
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, SIGKILL);
    }
}

TEST_F(RunAndWaitTest, TerminateRequestedBeforeTheCallStartsButDoesNotWait)
{
    RequestTerminate();
    const QString marker = Path("started");
    RunOptions options;
    options.stdoutFile = Path("out.txt"); // the child outlives the test: keep it off our stdout
    RunResult result;
    // With sh -c the argument after the script becomes $0 and the next one $1. The second "sh"
    // fills $0, and the marker path reaches the script without needing to be quoted inside it.
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("touch \"$1\"; sleep 30"), QStringLiteral("sh"), marker},
                           {}, options, &result));
    EXPECT_FALSE(result.waited);
    EXPECT_FALSE(result.exited);
    // The child was really started: its first act shows up shortly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000));
}

TEST_F(RunAndWaitTest, TerminateRequestDuringTheWaitEndsIt)
{
    for (const bool kill : {false, true}) {
        // The request made in the first pass still stands. Without this reset, the second pass
        // would not wait at all and would never test a request that arrives in the middle.
        ResetTerminateRequestForTests();
        // The timer is only queued here. It fires from the event loop that RunAndWait runs in this
        // mode, about 100 ms into the wait.
        QTimer::singleShot(100, [] { RequestTerminate(); });
        RunOptions options;
        options.processEvents = true;
        options.stdoutFile = Path("out.txt");
        options.killOnTerminate = kill;
        options.detach = true;
        RunResult result;
        ASSERT_TRUE(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, options, &result));
        EXPECT_FALSE(result.waited);
        EXPECT_EQ(result.killed, kill);
        // Without killOnTerminate the child is left running, so no signal is reported and the
        // field stays 0.
        EXPECT_EQ(result.signal, kill ? SIGKILL : 0);
    }
}

TEST_F(RunAndWaitTest, AnOutsideQuitOfTheEventLoopDoesNotEndTheWait)
{
    // This quits whatever loop is running at 50 ms, while the child lives until about 300 ms. The
    // wait has to go on after its loop was stopped from outside, or the exit code would be
    // missing.
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    RunOptions options;
    options.processEvents = true;
    RunResult result;
    ASSERT_TRUE(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("0.3")}, {}, options, &result));
    EXPECT_TRUE(result.waited);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
}

// The wait with a pidfd and the fallback without one, each blocking and with events.
struct WaitMode {
    // Becomes the last part of the test's name, so it must be unique among the values and hold
    // only letters, digits and underscores.
    const char* name;
    bool refusePidfd;
    bool events;
};

class RunAndWaitModes : public RunAndWaitTest, public testing::WithParamInterface<WaitMode> {
protected:
    void SetUp() override
    {
        RunAndWaitTest::SetUp();
        g_refusePidfd = GetParam().refusePidfd;
    }
    void TearDown() override
    {
        // The switch and the SIGCHLD setting below are both shared by the whole process. They are
        // put back here and not in the tests, because a failed ASSERT leaves the test body early
        // but TearDown still runs.
        g_refusePidfd = false;
        ::signal(SIGCHLD, SIG_DFL);
        RunAndWaitTest::TearDown();
    }
    RunOptions Options() const
    {
        RunOptions options;
        options.processEvents = GetParam().events;
        return options;
    }
};

TEST_P(RunAndWaitModes, AChattyChildIsDrainedAndItsStatusKept)
{
    RunResult result;
    // Three million bytes are far more than a pipe holds, so the shell would block in its write
    // and never reach exit 3 unless the wait kept reading standard error.
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero >&2; echo last words >&2; exit 3")},
                           {}, Options(), &result));
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 3);
    // The child writes 3,000,000 zero bytes and then 11 bytes of text, 3,000,011 in all. 262,144
    // of them are kept and 2,737,867 dropped.
    EXPECT_EQ(result.stdErr.size(), 256 * 1024); // the tail is kept, the rest read and dropped
    EXPECT_TRUE(result.stdErr.endsWith("last words\n"));
}

TEST_P(RunAndWaitModes, TheTimeLimitStopsItWithoutSpinning)
{
    RunOptions options = Options();
    options.timeout = std::chrono::milliseconds(300);
    options.detach = true;
    RunResult result;
    const double before = ProcessCpuSeconds();
    ASSERT_TRUE(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, options, &result));
    EXPECT_LT(ProcessCpuSeconds() - before, 0.15);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.signal, SIGKILL);
}

TEST_P(RunAndWaitModes, AStopRequestEndsIt)
{
    RunOptions options = Options();
    options.killOnTerminate = true;
    options.detach = true;
    // The request comes from another thread, as a signal handler's would, so that it
    // reaches the blocking wait as well as the one that runs the event loop.
    std::thread requester([] {
        ::usleep(100000);
        RequestTerminate();
    });
    RunResult result;
    const bool started = RunAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, options, &result);
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // is still joinable ends the whole process.
    requester.join();
    ASSERT_TRUE(started);
    EXPECT_FALSE(result.waited);
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.signal, SIGKILL);
}

TEST_P(RunAndWaitModes, AnIgnoredSigchldIsReportedNotTakenForSuccess)
{
    // The kernel then reaps the child itself and waitpid() finds nothing to report.
    ::signal(SIGCHLD, SIG_IGN);
    RunResult result;
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, {}, Options(), &result));
    EXPECT_FALSE(result.exited);
    // The real status, 3, is lost in this case. The code must still not be 0, or a caller that
    // looks at nothing else would take the run for a success.
    EXPECT_NE(result.exitCode, 0);
    EXPECT_FALSE(result.waitError.isEmpty());
}

TEST_P(RunAndWaitModes, APassedDescriptorIsReadAsDevFd3)
{
    int ends[2];
    // Close-on-exec keeps both ends from slipping into the child under their own numbers. A stray
    // write end there would keep the reader from ever meeting end of file.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], "secret\n", 7), 7);
    ::close(ends[1]); // as the backup job does: the reader then meets end of file
    RunOptions options = Options();
    options.passFd = ends[0];
    options.stdoutFile = Path("out.txt");
    RunResult result;
    // If the pipe never ended, cat would hang. The timeout turns that into rc=124 after five
    // seconds, so the test fails with a readable result and does not get stuck.
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("timeout 5 cat /dev/fd/3; echo rc=$?")},
                           {}, options, &result));
    ::close(ends[0]);
    EXPECT_EQ(ReadFile(options.stdoutFile), QByteArray("secret\nrc=0\n"));
}

// Standard error is told as it comes, while the program still runs: the first line
// is known before the program has written the second.
TEST_P(RunAndWaitModes, StandardErrorIsToldAsItComes)
{
    const QString marker = Path("second");
    RunOptions options = Options();
    QByteArray told;
    // Starts as true so that the test also fails when the callback is never called.
    bool secondWhenFirstTold = true;
    options.onStdErr = [&](QByteArrayView piece) {
        // Checked for the first piece alone. The script creates the marker 0.3 seconds after its
        // first line, so a piece delivered on time finds no such file.
        if (told.isEmpty())
            secondWhenFirstTold = QFileInfo::exists(marker);
        told += piece;
    };
    RunResult result;
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("echo first >&2; sleep 0.3; : > \"$1\"; echo second >&2"),
                            QStringLiteral("sh"), marker},
                           {}, options, &result));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(told, "first\nsecond\n");
    // The callback and the result agree byte for byte here because the output is far below the 256
    // KiB that the result keeps.
    EXPECT_EQ(result.stdErr, told);
    EXPECT_FALSE(secondWhenFirstTold);
}

// A program that outlasts a stop has only its grace after it, not its whole time limit.
TEST_P(RunAndWaitModes, AStopLeavesAProgramThatOutlastsItOnlyItsGrace)
{
    RunOptions options = Options();
    options.outlastStop = true;
    options.stopGrace = std::chrono::milliseconds(300);
    options.timeout = std::chrono::seconds(60);
    options.detach = true;
    std::thread requester([] {
        ::usleep(100000);
        RequestTerminate();
    });
    RunResult result;
    const auto started = std::chrono::steady_clock::now();
    // The stop comes at about 100 ms and the grace adds 300 ms, so the child is killed near 400 ms
    // and not at 60 seconds. The end of the grace is reported as a timeout.
    const bool ran = RunAndWait(QStringLiteral("sleep"), {QStringLiteral("60")}, {}, options, &result);
    requester.join();
    ASSERT_TRUE(ran);
    EXPECT_LT(std::chrono::steady_clock::now() - started, options.timeout) << "it waited for the whole limit";
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.signal, SIGKILL);
}

// What a detached program put in the background of its group goes when it ends.
TEST_P(RunAndWaitModes, WhatItLeftInItsGroupGoesWithIt)
{
    // Process id 1234 with the pidfd refused gives "32.12341", a valid number of seconds that
    // marks this run's sleep among other processes.
    const QByteArray length = "32." + QByteArray::number(::getpid()) + QByteArray::number(int(GetParam().refusePidfd));
    RunOptions options = Options();
    options.detach = true;
    options.endGroup = true;
    RunResult result;
    // The shell leaves at once with 4 while its sleep stays in the same process group. Ending the
    // group afterwards must not change the status already reported for the shell.
    ASSERT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), "sleep " + QString::fromLatin1(length) + " & exit 4"}, {},
                           options, &result));
    EXPECT_EQ(result.exitCode, 4);
    // The explicit size of 6 keeps the zero byte after "sleep", which a plain string conversion
    // would drop. Linux separates a process's arguments with zero bytes, so the text matches the
    // program name followed by its length.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ProcessRunningWith(QByteArray("sleep\0", 6) + length); }, 5000))
        << "its background sleep outlived it";
}

// Each TEST_P above runs once for every one of these four combinations, so a new parameterised
// test must hold both with and without a pidfd and an event loop.
INSTANTIATE_TEST_SUITE_P(Waits, RunAndWaitModes,
                         testing::Values(WaitMode{"Pidfd", false, false}, WaitMode{"PidfdWithEvents", false, true},
                                         WaitMode{"NoPidfd", true, false}, WaitMode{"NoPidfdWithEvents", true, true}),
                         [](const testing::TestParamInfo<WaitMode>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Reads `fd` to its end.
QByteArray ReadToEnd(int fd)
{
    QByteArray all;
    char buffer[4096];
    // Blocks until the last write end of the pipe is closed. An interrupted read is tried again;
    // any other error returns what has been gathered so far, just as end of file does.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            all.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            return all;
    }
}

TEST_F(RunAndWaitTest, AStartedChildIsReadThroughAPipeAndWaitedForLater)
{
    RunOptions options;
    options.stdoutPipe = true;
    options.detach = true;
    QString why;
    const auto child = ChildProcess::Start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")},
                                           {}, options, why);
    ASSERT_TRUE(child) << why.toStdString();
    // The output is read to its end before Wait() is called. The exit status and the standard
    // error text are then collected in that later step.
    EXPECT_EQ(ReadToEnd(child->StdoutFd()), "out\n");
    RunResult result;
    child->Wait(result);
    EXPECT_TRUE(result.waited);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.stdErr, "err\n");

    EXPECT_FALSE(ChildProcess::Start(QStringLiteral("/no/such/program"), {}, {}, options, why));
    EXPECT_FALSE(why.isEmpty());
}

TEST_F(RunAndWaitTest, AChildFloodingStandardErrorNeverWaitsForItsReader)
{
    // 40 MB of warnings before the output ends, and nobody calls Poll(): the pipe's end
    // only comes if standard error is read on its own.
    RunOptions options;
    options.stdoutPipe = true;
    options.detach = true;
    QString why;
    const auto child = ChildProcess::Start(
        QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c 40000000 /dev/zero >&2; echo the cause >&2; echo out; exit 2")},
        {}, options, why);
    ASSERT_TRUE(child) << why.toStdString();
    // A limit of one minute on the first output. If the child got stuck behind its warnings,
    // reading directly would hang the test, while this makes it fail with a message.
    pollfd fd{child->StdoutFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 60000), 1) << "the child never got past its warnings";
    EXPECT_EQ(ReadToEnd(child->StdoutFd()), "out\n");
    RunResult result;
    child->Wait(result);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.stdErr.size(), 256 * 1024);
    EXPECT_TRUE(result.stdErr.endsWith("the cause\n"));
}

TEST_F(RunAndWaitTest, AGrandchildHoldingStandardErrorDoesNotHoldTheWait)
{
    RunOptions options;
    options.stdoutPipe = true;
    options.detach = true;
    QString why;
    const QString length = QStringLiteral("31.%1").arg(::getpid());
    // setsid moves the sleep into its own session and group, and its other streams are redirected,
    // so standard error is all it still holds. Waiting for end of file there would last as long as
    // the sleep, about 31 seconds.
    const auto child = ChildProcess::Start(
        QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo early >&2; setsid sleep %1 </dev/null >/dev/null & exit 0").arg(length)},
        {}, options, why);
    ASSERT_TRUE(child) << why.toStdString();
    RunResult result;
    child->Wait(result);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdErr, "early\n");
    // The sleep left its parent's process group, so it is ended by name. The process id in its
    // length keeps the pattern to this run, and the status of pkill does not matter.
    [[maybe_unused]] const int killed = std::system(QStringLiteral("pkill -f 'sleep %1'").arg(length).toLatin1().constData());
}

TEST_F(RunAndWaitTest, AChildNotWaitedForGoesWithItsObjectAndPollKeepsTheTimeLimit)
{
    // A sleep of its own length, so no other test's process is taken for it.
    const QString length = QStringLiteral("29.%1").arg(::getpid());
    const auto running = [&] { return ProcessRunningWith(QByteArray("sleep\0", 6) + length.toLatin1()); };
    RunOptions options;
    options.stdoutPipe = true;
    options.detach = true;
    QString why;
    {
        // The shell's own child sleeps: the whole process group goes.
        const auto child = ChildProcess::Start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep %1; true").arg(length)},
                                               {}, options, why);
        ASSERT_TRUE(child) << why.toStdString();
        // The sleep must be seen running first. Otherwise the check after the block could succeed
        // simply because it had not started yet.
        ASSERT_TRUE(QTest::qWaitFor(running, 5000));
        EXPECT_TRUE(child->Poll());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, 5000)) << "the child outlived its object";

    options.timeout = std::chrono::milliseconds(300);
    const auto child = ChildProcess::Start(QStringLiteral("sleep"), {length}, {}, options, why);
    ASSERT_TRUE(child) << why.toStdString();
    // No Wait() is running here, so it is the repeated Poll() calls that notice the 300 ms limit.
    // False means the child is over, and Wait() afterwards still reports the timeout and the kill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !child->Poll(); }, 5000));
    RunResult result;
    child->Wait(result);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.signal, SIGKILL);
}

} // namespace
