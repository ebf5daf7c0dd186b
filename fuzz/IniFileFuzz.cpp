// Fuzz target: an INI file as a user may have written it, read and then written.
#include "FuzzTargets.h"

#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <QFile>

#include <algorithm>

namespace {

// The lines of a file, each with its line end; a last line may have none.
QList<QByteArray> Lines(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        lines << bytes.mid(start, next - start);
        start = next;
    }
    return lines;
}

// A line kept byte for byte; an old last line without a line end may have gained one.
bool Kept(const QByteArray& before, const QByteArray& after)
{
    return after == before || (!before.endsWith('\n') && (after == before + "\n" || after == before + "\r\n"));
}

// The length of the longest common subsequence of the lines kept.
qsizetype CommonLines(const QList<QByteArray>& a, const QList<QByteArray>& b)
{
    QList<qsizetype> row(b.size() + 1, 0);
    for (qsizetype i = 0; i < a.size(); ++i) {
        qsizetype diagonal = 0;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const qsizetype up = row[j + 1];
            row[j + 1] = Kept(a[i], b[j]) ? diagonal + 1 : std::max(up, row[j]);
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace

int FuzzIniFile(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = FuzzScratch() + QStringLiteral("site.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            FuzzFail("scratch file not written");
    }
    const QString setup = QStringLiteral("setup");
    IniFile ini(path);
    ini.ReadString(setup, QStringLiteral("host"), QString());
    ini.ReadInteger(setup, QStringLiteral("port"), 0);
    ini.ReadBool(setup, QStringLiteral("flag"), false);
    ini.ReadDate(setup, QStringLiteral("day"), 0);
    ini.ValueExists(QStringLiteral("other"), QStringLiteral("x"));
    try {
        ini.WriteString(setup, QStringLiteral("port"), QStringLiteral("3307"));
        ini.WriteInteger(QStringLiteral("new section"), QStringLiteral("n"), -5);
    } catch (const Exception&) {
        FuzzFail("a write to a writable file failed");
    }
    IniFile again(path);
    FuzzCheck(again.ReadString(setup, QStringLiteral("port"), QString()) == QLatin1String("3307"), "value not read back");
    FuzzCheck(again.ReadInteger(QStringLiteral("new section"), QStringLiteral("n"), 0) == -5, "integer not read back");

    // Every line of the file but the one rewritten comes out byte for byte, line end
    // included, in its order (an old last line may gain a line end).
    QFile file(path);
    FuzzCheck(file.open(QIODevice::ReadOnly), "file gone");
    const QList<QByteArray> before = Lines(bytes);
    const QList<QByteArray> after = Lines(file.readAll());
    if (before.size() > 300)
        return 0; // the comparison below grows with the square of the lines
    const qsizetype missing = before.size() - CommonLines(before, after);
    FuzzCheck(missing <= 1, "a line the writes did not touch was changed");
    return 0;
}
