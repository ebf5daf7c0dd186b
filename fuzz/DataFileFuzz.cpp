// Fuzz target: set.dat as it may come from disk, read and then written.
// Input: byte 0 picks the key (odd: the default key, even: none, so records are plain
// and easy to build); the rest is the file.
#include "FuzzTargets.h"

#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "settings/TDataFile.h"

#include <QBuffer>
#include <QFile>

namespace {

void WriteWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        FuzzFail("scratch file not written");
}

bool IsFormatError(const Exception& e)
{
    return e.Message() == QLatin1String("Invalid file format.");
}

} // namespace

int FuzzDataFile(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString key = (data[0] & 1) ? QString::fromLatin1(kDefaultDataFileKey) : QString();
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const QString path = FuzzScratch() + QStringLiteral("set.dat");
    WriteWhole(path, bytes);
    const QString setup = QStringLiteral("setup");

    bool valid = true;
    try {
        TDataFile file(path, key, TDataFile::Access::ReadOnly);
        file.ReadString(setup, QStringLiteral("host"), QString());
        file.ReadInteger(setup, QStringLiteral("port"), 0);
        file.ReadFloat(setup, QStringLiteral("day"), 0);
        file.ReadBool(setup, QStringLiteral("flag"), false);
        file.ReadString(setup, QStringLiteral("$test"), QString());
        char small[3];
        file.ReadData(QStringLiteral("Data"), QStringLiteral("$test"), small, sizeof small);
        QBuffer stream;
        file.ReadStream(setup, QStringLiteral("ps"), stream);
        // A name that no record has: the search goes through the whole file.
        file.ReadString(QStringLiteral("\u00A7none"), QStringLiteral("none"), QString());
    } catch (const Exception& e) {
        FuzzCheck(IsFormatError(e), "a read failed with something else than a format error");
        valid = false;
    }

    try {
        TDataFile file(path, key);
        file.WriteString(setup, QStringLiteral("host"), QStringLiteral("fuzz"));
        FuzzCheck(valid, "a damaged file was written to");
        file.WriteInteger(setup, QStringLiteral("port"), 3306);
        file.DeleteValue(setup, QStringLiteral("$test"));
    } catch (const Exception& e) {
        FuzzCheck(IsFormatError(e), "a write failed with something else than a format error");
        FuzzCheck(!valid, "a valid file was refused");
    }
    if (valid) {
        // What the writes left is a valid file again.
        try {
            TDataFile again(path, key, TDataFile::Access::ReadOnly);
            again.ReadString(QStringLiteral("\u00A7none"), QStringLiteral("none"), QString());
        } catch (const Exception&) {
            FuzzFail("the writes left a damaged file");
        }
    } else {
        QFile file(path);
        FuzzCheck(file.open(QIODevice::ReadOnly) && file.readAll() == bytes, "a damaged file was changed");
    }
    return 0;
}
