// A child process whose standard output is a pipe, and the backup's success rule on it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// A child started through /bin/sh with its standard output on a pipe, as the backup
// job starts the dump client.
class Child {
public:
    explicit Child(const QString& script)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const QByteArray command = script.toUtf8();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::execl("/bin/sh", "sh", "-c", command.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    int Output() const { return m_out; }
    // The wait status; the child is reaped once.
    int Wait()
    {
        if (m_pid > 0) {
            while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
};

// The backup's success rule: exit status 0 and the closing line at the very end.
inline bool DumpSucceeded(Child& child, const QByteArray& tail, QString& error)
{
    const int status = child.Wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = QStringLiteral("dump failed");
        return false;
    }
    const qsizetype at = tail.lastIndexOf("-- Dump completed");
    if (at < 0 || (at > 0 && tail[at - 1] != '\n') || tail.indexOf('\n', at) != tail.size() - 1) {
        error = QStringLiteral("dump incomplete");
        return false;
    }
    return true;
}
