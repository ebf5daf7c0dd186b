// Runs the outside zip readers; passwords go through stdin or argv of the reader only.
#include "archive/ArchiveReaders.h"

#include <QProcess>

namespace ArchiveReaders {

// Extracts and lists zip entries by running outside programs and capturing their standard output.
// Extract builds the command line for the chosen reader and hands it to Run, which reports success
// only on a normal exit with status 0. Entries lists through Python's zipfile, and the ziptool
// branch of Extract relies on that list to turn an entry name into an index.
const char* Name(Reader reader)
{
    switch (reader) {
    case Reader::InfoZip: return "unzip";
    case Reader::SevenZip: return "7zz";
    case Reader::Python: return "python3 zipfile";
    case Reader::Libzip: return "ziptool";
    }
    return "";
}

namespace {
bool Run(const QString& program, const QStringList& args, QByteArray& out, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    p.write(input);
    // End of input: the Python script reads its password up to here and would otherwise block.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // Filled even when the reader fails, so the return value decides whether it counts.
    out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An empty standard input becomes None, meaning no password.
const char* kPythonExtract = R"(
import sys, zipfile
archive, entry = sys.argv[1], sys.argv[2]
password = sys.stdin.buffer.read()
with zipfile.ZipFile(archive) as z:
    data = z.read(entry, pwd=password or None)
sys.stdout.buffer.write(data)
)";

const char* kPythonList = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(("E" if i.flag_bits & 1 else "P") + i.filename)
)";
} // namespace

bool Extract(Reader reader, const QString& archive, const QString& entry, const QString& password, QByteArray& data)
{
    switch (reader) {
    case Reader::InfoZip: {
        QStringList args{"-p"};
        // -P "" would still ask nothing; without a password unzip must not prompt.
        args << "-P" << password;
        args << archive << entry;
        return Run("unzip", args, data);
    }
    case Reader::SevenZip:
        return Run("7zz", {"x", "-so", "-p" + password, archive, entry}, data);
    case Reader::Python:
        return Run("python3", {"-c", kPythonExtract, archive, entry}, data, password.toUtf8());
    case Reader::Libzip: {
        // ziptool addresses entries by position; with duplicate names the first one is read.
        const qsizetype index = Entries(archive).indexOf(entry);
        if (index < 0)
            return false;
        return Run("ziptool", {archive, "set_password", password, "cat", QString::number(index)}, data);
    }
    }
    return false;
}

QStringList Entries(const QString& archive, QList<bool>* encrypted)
{
    QByteArray out;
    Run("python3", {"-c", kPythonList, archive}, out);
    QStringList names;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        // The first character is the encryption mark: "Eshop.sql" gives "shop.sql" and true.
        names << QString::fromUtf8(line.mid(1));
        if (encrypted)
            encrypted->append(line.startsWith('E'));
    }
    return names;
}

} // namespace ArchiveReaders
