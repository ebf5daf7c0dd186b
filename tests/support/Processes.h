// Looking for processes by their command lines.
#pragma once

#include <QByteArray>

#include <functional>

// Gives `take` the command line (its arguments joined by NUL bytes) of every running
// process that can be read.
void ForEachCommandLine(const std::function<void(const QByteArray& line)>& take);

// True when some running process has a command line (its arguments joined by NUL
// bytes) that holds `marker`.
bool ProcessRunningWith(const QByteArray& marker);

// The bytes written so far (standard output and error, files, sockets) by the running
// processes whose command lines hold `marker`, from /proc/PID/io: a copy under way.
qint64 BytesWrittenByProcessesWith(const QByteArray& marker);
