// StopSignals: the handler of the stop signals and the paths it removes.
#include "cli/extract/StopSignals.h"

#include "platform/TerminateRequest.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// The named temporary file of the current OutputFile, for the signal handler: a path
// in a fixed buffer, since a handler may not allocate. Empty when there is none.
char g_partPath[4096];
volatile sig_atomic_t g_partNamed = 0;

// The archive downloaded with --remote and its private folder, for the signal handler.
char g_downloadPath[4096];
char g_downloadDir[4096];
volatile sig_atomic_t g_downloadNamed = 0;
// While rclone downloads, a stop is only noted: rclone is stopped and waited for, the
// private folder goes as the program unwinds, and then the signal ends it (StopNoted).
volatile sig_atomic_t g_downloading = 0;
volatile sig_atomic_t g_stopSignal = 0;

// The signals that end the program while it writes: the temporary file goes first.
// (SIGQUIT comes here as SIGTERM: RefuseCoreDumps.)
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A stop removes the temporary file (and a downloaded archive), then ends the process as
// the signal would.
void RemovePartAndDie(int signal)
{
    if (g_downloading) {
        g_stopSignal = signal;
        RequestTerminate();
        return;
    }
    if (g_partNamed)
        ::unlink(g_partPath);
    if (g_downloadNamed) {
        ::unlink(g_downloadPath);
        ::rmdir(g_downloadDir);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void CopyPath(char (&buffer)[4096], const QByteArray& path)
{
    std::memcpy(buffer, path.constData(), size_t(path.size()) + 1);
}

} // namespace

void InstallStopSignals()
{
    std::signal(SIGPIPE, SIG_IGN); // a reader that goes away is told apart from a failed write
    std::signal(SIGXFSZ, SIG_IGN); // so is a file-size limit: the write fails with EFBIG
    for (const int signal : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) // nohup stays in force
            std::signal(signal, RemovePartAndDie);
    }
}

bool FitsStopHandler(const QByteArray& path)
{
    return path.size() < qsizetype(sizeof g_partPath);
}

void NotePartFile(const QByteArray& path)
{
    CopyPath(g_partPath, path);
    g_partNamed = 1;
}

void ForgetPartFile()
{
    g_partNamed = 0;
}

void BeginDownload()
{
    g_downloading = 1;
}

void NoteDownload(const QByteArray& folder, const QByteArray& path)
{
    CopyPath(g_downloadDir, folder);
    CopyPath(g_downloadPath, path);
    g_downloadNamed = 1;
    g_downloading = 0;
}

bool StopNoted()
{
    return g_stopSignal != 0;
}

void EndByNotedStop()
{
    if (const int signal = g_stopSignal) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

StopSignalsBlocked::StopSignalsBlocked()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals)
        sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &m_old);
}

StopSignalsBlocked::~StopSignalsBlocked()
{
    ::sigprocmask(SIG_SETMASK, &m_old, nullptr);
}
