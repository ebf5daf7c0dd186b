// Looking for processes by their command lines.
#pragma once

#include <QByteArray>

// True when some running process has a command line (its arguments joined by NUL
// bytes) that holds `marker`.
bool ProcessRunningWith(const QByteArray& marker);

// The bytes written so far (standard output and error, files, sockets) by the running
// processes whose command lines hold `marker`, from /proc/PID/io: a copy under way.
qint64 BytesWrittenByProcessesWith(const QByteArray& marker);
