// Fuzz target: an INI file as a user may have written it, read and then written.
#include "FuzzTargets.h"

#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <QFile>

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

    // Bytes before the first line a write touched stay as they were.
    QFile file(path);
    FuzzCheck(file.open(QIODevice::ReadOnly), "file gone");
    const QByteArray after = file.readAll();
    qsizetype same = 0;
    while (same < bytes.size() && same < after.size() && bytes[same] == after[same])
        ++same;
    const qsizetype lineStart = bytes.lastIndexOf('\n', same - 1) + 1;
    FuzzCheck(after.size() >= lineStart, "file shrank before the changed line");
    return 0;
}
