// The terminate request: an atomic flag plus an eventfd that poll() can watch.
#include "platform/TerminateRequest.h"

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Records a request to end in two forms, a flag for quick checks and an eventfd that wakes a
// poll(), both shared by the whole process.
std::atomic<bool> g_requested{false};

int EventFd() noexcept
{
    // Non-blocking, so that the read in the reset returns at once when no request was made.
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}
} // namespace

void RequestTerminate() noexcept
{
    // The flag goes first, so a waiter woken by the descriptor already finds it set.
    g_requested.store(true);
    const int fd = EventFd();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    }
}

bool TerminateRequested() noexcept
{
    return g_requested.load();
}

int TerminateRequestFd() noexcept
{
    return EventFd();
}

void ResetTerminateRequestForTests() noexcept
{
    g_requested.store(false);
    const int fd = EventFd();
    if (fd >= 0) {
        std::uint64_t value = 0;
        [[maybe_unused]] auto n = ::read(fd, &value, sizeof value);
    }
}
