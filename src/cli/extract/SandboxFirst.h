// SandboxFirst: the line that puts the MariaDB client into sandbox mode, before any line
// of the restored dump.
#pragma once

#include <QByteArray>

#include <functional>

// Passes a dump on to `write` with the sandbox line in front, unless the dump opens with
// the sandbox command itself: the client then refuses shell commands before it reads a
// line of the archive's. Holds back at most the command's length, until it can tell.
//
//     SandboxFirst out([&](const char* data, qint64 size) { WriteDump(fd, data, size, name); });
//     out.Write(data, size);   // as the dump is read
//     out.Finish();            // at its end
class SandboxFirst {
public:
    explicit SandboxFirst(std::function<void(const char*, qint64)> write) : m_write(std::move(write)) {}

    void Write(const char* data, qint64 size);
    // The dump has ended (one shorter than the command gets the line too).
    void Finish();

private:
    void Decide();

    std::function<void(const char*, qint64)> m_write;
    QByteArray m_head;
    bool m_decided = false;
};
