// The dump client's argument vector and option file.
#include "app/DumpCommand.h"

#include <QFile>

// Prepares what the dump client is started with and judges what it wrote. DumpArguments names the
// option file, whose text comes from DumpOptionFile, so the caller must have written that file
// before the client starts. DumpLooksComplete reads the finished dump.
QStringList DumpArguments(const DumpSettings& s, const QString& optionFile)
{
    QStringList args;
    args << QStringLiteral("--defaults-extra-file=") + optionFile;
    args << QStringLiteral("--skip-lock-tables") << QStringLiteral("--single-transaction");
    if (!s.host.isEmpty())
        args << QStringLiteral("-h") + s.host;
    if (!s.user.isEmpty())
        args << QStringLiteral("-u") + s.user;
    if (!s.port.isEmpty())
        args << QStringLiteral("-P") + s.port;
    args << QStringLiteral("-C");
    if (!s.database.isEmpty())
        args << QStringLiteral("--ignore-table=") + s.database + QStringLiteral(".newver");
    args << QStringLiteral("--") << s.database;
    return args;
}

QByteArray DumpOptionFile(const DumpSettings& s)
{
    QByteArray escaped;
    // Going byte by byte is sound in UTF-8, where bytes of longer characters never equal these
    // ASCII ones.
    for (const char c : s.password.toUtf8()) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped += c;
        }
    }
    return "[client]\npassword=\"" + escaped + "\"\n";
}

bool DumpLooksComplete(const QString& dumpFile)
{
    QFile file(dumpFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 tail = 4096;
    // Only the last 4096 bytes are read, however large the dump.
    if (file.size() > tail)
        file.seek(file.size() - tail);
    const QByteArray end = file.readAll();
    const qsizetype at = end.lastIndexOf("-- Dump completed");
    // The marker counts only at the start of a line, not inside dumped data.
    if (at < 0 || (at > 0 && end[at - 1] != '\n'))
        return false;
    const qsizetype lineEnd = end.indexOf('\n', at);
    return lineEnd < 0 || lineEnd == end.size() - 1; // it must be the last line
}
