// Extract: reads a checked archive's dump and passes it on, behind the sandbox line.
#include "cli/extract/Extract.h"

#include "archive/ArchiveReader.h"
#include "cli/extract/ArchiveChecks.h"
#include "cli/extract/Failure.h"
#include "cli/extract/OutputFile.h"
#include "cli/extract/Restore.h"
#include "cli/extract/SandboxFirst.h"
#include "platform/Exception.h"

#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace {

// The last bytes of the dump, for its closing line.
class DumpTail {
public:
    // Keeps a sliding window over chunks of whatever size. With 256 bytes held, a chunk of 100
    // makes 356 and the oldest 100 go; of a chunk of 1000 only the part from offset 744 is copied,
    // and it pushes out all that was held.
    void Keep(const char* data, qint64 size)
    {
        m_tail.append(data + std::max<qint64>(0, size - kTail), std::min<qint64>(size, kTail));
        if (m_tail.size() > kTail)
            m_tail.remove(0, m_tail.size() - kTail);
    }
    const QByteArray& Bytes() const { return m_tail; }

private:
    // The window has to hold the whole closing line, or CheckCompletedAfterName has no time to
    // compare.
    static constexpr qsizetype kTail = 256;
    QByteArray m_tail;
};

// Reads the entry twice, because bytes sent down a pipe cannot be taken back. The first pass only
// collects the tail, and a failure in it or in the time check leaves standard output empty.
void ToStandardOutput(ArchiveReader& reader, const CheckedDump& dump, const QString& shownName)
{
    // First a full read that writes nothing: only an intact entry reaches a restore.
    DumpTail tail;
    reader.Read(dump.index, dump.password, [&](const char* data, qint64 size) {
        tail.Keep(data, size);
        return true;
    });
    CheckCompletedAfterName(shownName, dump.nameTime, tail.Bytes());
    SandboxFirst out([](const char* data, qint64 size) { WriteDump(STDOUT_FILENO, data, size, QStringLiteral("standardního výstupu")); });
    reader.Read(dump.index, dump.password, [&](const char* data, qint64 size) {
        out.Write(data, size);
        return true;
    });
    out.Finish();
}

// One pass is enough here: the bytes go to a file without its final name, and any failure before
// Commit unwinds through OutputFile, which discards them.
void ToFile(ArchiveReader& reader, const CheckedDump& dump, const QString& shownName, const QString& output)
{
    // exists() follows links and is false for a dangling one, hence the second test. This check
    // only spares a long read; Commit refuses a name taken in the meantime.
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink())
        Fail(kFailed, QStringLiteral("Soubor %1 již existuje; výpis ho nepřepíše.").arg(output));
    OutputFile file(output);
    DumpTail tail;
    SandboxFirst out([&](const char* data, qint64 size) { WriteDump(file.Fd(), data, size, output); });
    reader.Read(dump.index, dump.password, [&](const char* data, qint64 size) {
        tail.Keep(data, size);
        out.Write(data, size);
        return true;
    });
    out.Finish();
    CheckCompletedAfterName(shownName, dump.nameTime, tail.Bytes()); // a refused dump never gets the name
    file.Commit();
}

void ToDatabase(ArchiveReader& reader, const CheckedDump& dump, const QString& shownName, RestoreRun& restore)
{
    // The read that checks the entry also plans the load; nothing is written before it ends.
    DumpTail tail;
    // Comes before the first Survey: it starts the clock and sets the total that the progress line
    // counts against.
    restore.Begin(reader.Entries()[dump.index].size);
    reader.Read(dump.index, dump.password, [&](const char* data, qint64 size) {
        tail.Keep(data, size);
        restore.Survey(data, size);
        return true;
    });
    // Has to stand before the second read, whose first Load call already prepares the target
    // database.
    CheckCompletedAfterName(shownName, dump.nameTime, tail.Bytes());
    reader.Read(dump.index, dump.password, [&](const char* data, qint64 size) {
        restore.Load(data, size);
        return true;
    });
    // Also starts the load itself when no chunk ever came, as with an empty dump.
    restore.Finish();
}

} // namespace

int Extract(const QString& archivePath, const ExtractOptions& options, const QByteArray& prefix, const ArchivePolicy& policy,
            RestoreRun* restore)
{
    // Only Exception is caught and turned into an exit code. A Failure raised by the steps inside
    // is another type and passes through with the code it has.
    try {
        ArchiveReader reader(archivePath, options.archive);
        const CheckedDump dump = CheckArchive(reader, archivePath, options.archive, prefix, policy, options.allowed);
        if (restore)
            ToDatabase(reader, dump, options.archive, *restore);
        else if (options.output.isEmpty())
            ToStandardOutput(reader, dump, options.archive);
        else
            ToFile(reader, dump, options.archive, options.output);
        return kOk;
    } catch (const Exception& e) {
        // A wrong password is told apart by its own exit code, 3, since another prefix may help;
        // other exceptions end with 1.
        if (ArchiveReader::FailureOf(e) == ArchiveReader::Failure::WrongPassword)
            Fail(kWrongPrefix, e.Message() + QStringLiteral(" Archiv je nejspíš z jiné instalace: její předponu hesla dejte v --prefix-file."));
        Fail(kFailed, e.Message());
    }
}
