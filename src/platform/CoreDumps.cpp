// RefuseCoreDumps: prctl, setrlimit and a SIGQUIT handler that passes the stop on.
#include "platform/CoreDumps.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// Raising SIGTERM from here runs whatever the program made of SIGTERM (its clean stop,
// or the default end) as if that had come; a SIGTERM blocked at this moment waits, as a
// real one would.
void QuitAsTerminate(int)
{
    ::raise(SIGTERM);
}

} // namespace

void RefuseCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    struct sigaction old {};
    if (::sigaction(SIGQUIT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return; // nohup and the like: a SIGQUIT ignored by the parent stays ignored
    struct sigaction quit {};
    quit.sa_handler = QuitAsTerminate;
    sigemptyset(&quit.sa_mask);
    ::sigaction(SIGQUIT, &quit, nullptr);
}
