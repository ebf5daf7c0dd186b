// Failure: how dumpero-extract ends when it cannot restore, and with which exit code.
#pragma once

#include <QString>

// The exit codes of dumpero-extract, as its --help lists them.
enum ExtractExit { kOk = 0, kFailed = 1, kSettings = 2, kWrongPrefix = 3, kUsage = 4 };

// Raised by every step of the restore and caught in main, which prints the message and
// exits with the code. Unwinding on the way removes whatever the step had begun (the
// output's temporary file, a downloaded archive).
struct Failure {
    int code;
    QString message;
};

[[noreturn]] inline void Fail(int code, const QString& message)
{
    throw Failure{code, message};
}
