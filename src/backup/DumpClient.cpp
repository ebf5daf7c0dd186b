// The dump client's argument vector and option file.
#include "backup/DumpClient.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const QString kDumpOptionFile = QStringLiteral("/dev/fd/3");

QStringList IgnoredTables(const QString& setting)
{
    QStringList tables;
    for (const QString& part : setting.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !tables.contains(name))
            tables << name;
    }
    return tables;
}

namespace {

// The server and login both clients are given; the password stays in the option file.
void AddConnectionArguments(const DumpSettings& s, QStringList& args)
{
    if (!s.host.isEmpty())
        args << QStringLiteral("-h") + s.host;
    if (!s.user.isEmpty())
        args << QStringLiteral("-u") + s.user;
    if (!s.port.isEmpty())
        args << QStringLiteral("-P") + s.port;
}

} // namespace

QStringList DumpArguments(const DumpSettings& s, const QString& optionFile)
{
    QStringList args;
    args << QStringLiteral("--defaults-file=") + optionFile;
    args << QStringLiteral("--skip-lock-tables") << QStringLiteral("--single-transaction");
    args << QStringLiteral("--routines") << QStringLiteral("--events");
    AddConnectionArguments(s, args);
    if (!IsLocalHost(s.host))
        args << QStringLiteral("-C");
    if (!s.database.isEmpty())
        for (const QString& table : s.ignoredTables)
            args << QStringLiteral("--ignore-table=") + s.database + QLatin1Char('.') + table;
    args << QStringLiteral("--") << s.database;
    return args;
}

QStringList TableListArguments(const DumpSettings& s, const QString& optionFile)
{
    QStringList args;
    args << QStringLiteral("--defaults-file=") + optionFile << QStringLiteral("--batch") << QStringLiteral("--skip-column-names");
    AddConnectionArguments(s, args);
    args << QStringLiteral("-e")
         << QStringLiteral("SELECT HEX(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
    args << QStringLiteral("--") << s.database;
    return args;
}

bool ParseTableList(const QByteArray& output, QStringList& tables)
{
    static const QByteArray hexDigits("0123456789ABCDEF");
    tables.clear();
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        for (const char c : line)
            if (!hexDigits.contains(c))
                return false;
        if (line.size() % 2 != 0)
            return false;
        tables << QString::fromUtf8(QByteArray::fromHex(line));
    }
    return true;
}

namespace {

// The dump client keeps its --ignore-table names in a table that compares them as
// latin1 text without regard to case; for the names a database holds that is the case
// of their ASCII letters.
bool SameTableName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

} // namespace

void MatchIgnoredTables(const QStringList& ignored, const QStringList& tables, QStringList& leftOut, QStringList& unmatched)
{
    leftOut.clear();
    unmatched.clear();
    for (const QString& name : ignored) {
        bool matched = false;
        for (const QString& table : tables)
            if (SameTableName(name, table)) {
                matched = true;
                if (!leftOut.contains(table))
                    leftOut << table;
            }
        if (!matched)
            unmatched << name;
    }
}

QByteArray DumpOptionFile(const DumpSettings& s)
{
    QByteArray escaped;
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

bool IsLocalHost(const QString& host)
{
    return host.isEmpty() || host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
}

bool DumpLooksComplete(const QByteArray& end)
{
    const qsizetype at = end.lastIndexOf("-- Dump completed");
    if (at < 0 || (at > 0 && end[at - 1] != '\n'))
        return false;
    const qsizetype lineEnd = end.indexOf('\n', at);
    return lineEnd < 0 || lineEnd == end.size() - 1; // it must be the last line
}

int OptionFilePipe(const QByteArray& text, QString& error)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    if (text.size() > 60 * 1024)
        ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(text.size()) + 4096);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(ends[1], text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full pipe (a password too long for it) is refused rather than waited on.
            error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EPIPE));
            ::close(ends[0]);
            ::close(ends[1]);
            return -1;
        }
        done += n;
    }
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, 0); // the client reads it like a file: blocking
    return ends[0];
}
