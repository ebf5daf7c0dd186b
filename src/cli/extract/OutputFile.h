// OutputFile: the file a dump is restored into, which gets its name only when it is
// complete, and the write of the dump's bytes to it or to standard output.
#pragma once

#include "util/FileHelpers.h"

#include <QString>

// A new file that has no name until Commit(): an unnamed O_TMPFILE in the output's
// folder, linked to its name when complete, so a killed process leaves nothing at all.
// Where the file system has no O_TMPFILE, a private ".name.RRRRRRRR.part" beside it,
// removed on every way out, stop signals included (StopSignals), and named without
// replacing anything (LinkNoReplace: also where there are no hard links). Failures
// raise Failure (kFailed).
//
//     OutputFile file(output);
//     WriteDump(file.Fd(), data, size, output);   // as often as needed
//     file.Commit();                               // durable, then named
class OutputFile {
public:
    explicit OutputFile(const QString& output);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Fd() const { return m_fd.get(); }

    // Makes the file durable and gives it its name; an existing file is never replaced.
    void Commit();

private:
    void CreateNamedPart();

    QString m_output;
    QString m_part; // the named temporary file, or empty
    UniqueFd m_fd;
};

// Writes `size` bytes of the dump to `fd`; `what` names the file (or standard output)
// in the message of a failed write. When the reader of standard output went away
// (`| head`), the process ends without a word, as the default SIGPIPE would end it.
void WriteDump(int fd, const char* data, qint64 size, const QString& what);
