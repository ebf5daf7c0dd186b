/* FaultShim: an LD_PRELOAD library that makes one file-system call of `dumpero` fail.
 *
 *   DUMPERO_FAULT_AT=k        the k-th counted call fails (counting from 1)
 *   DUMPERO_FAULT_REPORT=f    the failed call is appended to file f as "<call> <target>"
 *   DUMPERO_FAULT_MATCH=text  every counted call on a path holding `text` fails
 *   DUMPERO_FAULT_CALL=name   only calls whose name holds `name` ("unlink") are counted
 *   DUMPERO_FAULT_PIDFD=1     pidfd_open() fails with ENOSYS, as on kernels without it
 *   DUMPERO_SLOW_UNLINK_MS=n  every unlink of a "*.zip" file waits n ms first (a slow disk)
 *
 * Counted calls: write, pwrite, writev, fwrite (on regular files and pipes above the
 * standard descriptors, so the report of a failure can still reach standard error),
 * fsync, fdatasync, rename*, link*, unlink*, rmdir and remove. Only a process named
 * "dumpero" is touched (the programs it starts get a minimal environment, without
 * LD_PRELOAD, and never load the library). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long g_at = -2; /* -2: not read yet; -1: off */
static long g_count;
static const char* g_match;
static const char* g_call;

static int Active(void)
{
    if (g_at == -2) {
        const int ours = strcmp(program_invocation_short_name, "dumpero") == 0;
        const char* at = getenv("DUMPERO_FAULT_AT");
        g_at = at && ours ? atol(at) : -1;
        g_match = ours ? getenv("DUMPERO_FAULT_MATCH") : NULL;
        g_call = getenv("DUMPERO_FAULT_CALL");
    }
    return g_at > 0 || g_match;
}

static void Report(const char* call, const char* target)
{
    const char* path = getenv("DUMPERO_FAULT_REPORT");
    if (!path)
        return;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[4200];
    const int n = snprintf(line, sizeof line, "%s %s\n", call, target ? target : "?");
    if (n > 0)
        syscall(SYS_write, fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    syscall(SYS_close, fd);
}

/* True when this call is the one to fail (then errno is set and it is reported). */
static int Hit(const char* call, const char* target, int error)
{
    if (!Active() || (g_call && !strstr(call, g_call)))
        return 0;
    const int matched = g_match && target && strstr(target, g_match);
    if (!matched && (g_at <= 0 || ++g_count != g_at))
        return 0;
    Report(call, target);
    errno = error;
    return 1;
}

static int CountedFd(int fd)
{
    struct stat st;
    return fd > 2 && fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
}

static const char* FdTarget(int fd, char* buffer, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buffer, size - 1);
    buffer[n > 0 ? n : 0] = 0;
    return buffer;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

#define FD_CALL(call, fd, error)                                                  \
    do {                                                                          \
        if (Active() && CountedFd(fd)) {                                          \
            char target[4096];                                                    \
            if (Hit(call, FdTarget(fd, target, sizeof target), error))            \
                return -1;                                                        \
        }                                                                         \
    } while (0)

ssize_t write(int fd, const void* buf, size_t count)
{
    FD_CALL("write", fd, ENOSPC);
    return REAL(write)(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    FD_CALL("write", fd, ENOSPC);
    return REAL(pwrite)(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset)
{
    FD_CALL("write", fd, ENOSPC);
    return REAL(pwrite64)(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    FD_CALL("write", fd, ENOSPC);
    return REAL(writev)(fd, iov, count);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    if (Active() && CountedFd(fileno(stream))) {
        char target[4096];
        if (Hit("write", FdTarget(fileno(stream), target, sizeof target), ENOSPC))
            return 0;
    }
    return REAL(fwrite)(data, size, count, stream);
}

int fsync(int fd)
{
    char target[4096];
    if (Active() && Hit("fsync", FdTarget(fd, target, sizeof target), EIO))
        return -1;
    return REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    char target[4096];
    if (Active() && Hit("fsync", FdTarget(fd, target, sizeof target), EIO))
        return -1;
    return REAL(fdatasync)(fd);
}

int rename(const char* from, const char* to)
{
    if (Hit("rename", from, EIO))
        return -1;
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (Hit("rename", from, EIO))
        return -1;
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (Hit("rename", from, EIO))
        return -1;
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    if (Hit("link", to, EIO))
        return -1;
    return REAL(link)(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (Hit("link", to, EIO))
        return -1;
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}

/* Sleeps before the unlink of an archive when DUMPERO_SLOW_UNLINK_MS asks for it. */
static void SlowUnlink(const char* path)
{
    const char* ms = getenv("DUMPERO_SLOW_UNLINK_MS");
    const size_t length = path ? strlen(path) : 0;
    if (ms && length > 4 && strcmp(path + length - 4, ".zip") == 0 && strcmp(program_invocation_short_name, "dumpero") == 0)
        usleep((useconds_t)atol(ms) * 1000);
}

int unlink(const char* path)
{
    SlowUnlink(path);
    if (Hit("unlink", path, EIO))
        return -1;
    return REAL(unlink)(path);
}

int unlinkat(int dir, const char* path, int flags)
{
    SlowUnlink(path);
    if (Hit("unlink", path, EIO))
        return -1;
    return REAL(unlinkat)(dir, path, flags);
}

int rmdir(const char* path)
{
    if (Hit("unlink", path, EIO))
        return -1;
    return REAL(rmdir)(path);
}

int remove(const char* path)
{
    if (Hit("unlink", path, EIO))
        return -1;
    return REAL(remove)(path);
}

int pidfd_open(pid_t pid, unsigned int flags)
{
    const char* off = getenv("DUMPERO_FAULT_PIDFD");
    if (off && strcmp(off, "1") == 0) {
        errno = ENOSYS;
        return -1;
    }
    return REAL(pidfd_open)(pid, flags);
}
