// ZipLayout: end records, central directory and local headers checked against each other.
//
// Record layouts (APPNOTE 4.3), all numbers little-endian:
//   end of central directory, 22 bytes + comment:
//     0 signature 06054b50 | 4 this disk | 6 disk of the directory | 8 entries on this disk
//     10 entries | 12 directory size | 16 directory offset | 20 comment length
//   Zip64 end locator, 20 bytes, just before the end record:
//     0 signature 07064b50 | 4 disk of the Zip64 end record | 8 its offset | 16 disks
//   Zip64 end record, 56 bytes + extensible data:
//     0 signature 06064b50 | 4 size of the rest | 12 version made by | 14 version needed
//     16 this disk | 20 disk of the directory | 24 entries on this disk | 32 entries
//     40 directory size | 48 directory offset
//   central entry, 46 bytes + name + extra + comment:
//     0 signature 02014b50 | 4 version made by | 6 version needed | 8 flags | 10 method
//     12 time | 14 date | 16 CRC | 20 compressed size | 24 size | 28 name length
//     30 extra length | 32 comment length | 34 first disk | 36 internal attributes
//     38 external attributes | 42 local header offset
//   local header, 30 bytes + name + extra, then the data:
//     0 signature 04034b50 | 4 version needed | 6 flags | 8 method | 10 time | 12 date
//     14 CRC | 18 compressed size | 22 size | 26 name length | 28 extra length
//   data descriptor (flag bit 3): [signature 08074b50] CRC, compressed size, size
//     (8-byte sizes when the local header has a Zip64 field)
//   Zip64 extra field 0001: the 8-byte size, compressed size and offset (and the 4-byte
//     disk) of those 32-bit fields that hold their maximum, in that order; in a local
//     header it may hold both sizes whatever the plain fields hold.
#include "archive/ZipLayout.h"

#include <QIODevice>
#include <QList>

#include <algorithm>
#include <optional>

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kDescriptorSignature = 0x08074b50;

constexpr qint64 kEndSize = 22;
constexpr qint64 kZip64LocatorSize = 20;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;

constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint32 kMax32 = 0xffffffffu;
constexpr quint16 kMax16 = 0xffffu;

constexpr quint16 kFlagEncrypted = 1u << 0;
constexpr quint16 kFlagDescriptor = 1u << 3;
constexpr quint16 kMethodStored = 0;
constexpr quint16 kMethodDeflated = 8;
// WinZip AES: method 99 and an extra field 9901, 7 bytes: version (1 or 2) | "AE" |
// strength (1, 2, 3: AES-128, 192, 256) | the actual method. The data starts with a salt
// of 8, 12 or 16 bytes and a 2-byte password verifier and ends in a 10-byte code.
constexpr quint16 kMethodAes = 99;
constexpr quint16 kAesExtraId = 0x9901;
constexpr qint64 kAesExtraSize = 7;
constexpr qint64 kAesOverhead = 2 + 10; // verifier and authentication code, beside the salt
constexpr qint64 kEncryptionHeaderSize = 12;

// Raised inside the check, caught at its entry.
struct Fault {
    QString why;
};
[[noreturn]] void Raise(const QString& why)
{
    throw Fault{why};
}

quint16 U16(const QByteArray& b, qint64 at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}
quint32 U32(const QByteArray& b, qint64 at)
{
    return quint32(U16(b, at)) | quint32(U16(b, at + 2)) << 16;
}
quint64 U64(const QByteArray& b, qint64 at)
{
    return quint64(U32(b, at)) | quint64(U32(b, at + 4)) << 32;
}

QByteArray ReadAt(QIODevice& file, qint64 offset, qint64 size, const char* what)
{
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset)
        Raise(QStringLiteral("%1 leží za koncem souboru").arg(QString::fromUtf8(what)));
    if (!file.seek(offset))
        Raise(QStringLiteral("nelze číst %1").arg(QString::fromUtf8(what)));
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        Raise(QStringLiteral("nelze číst %1").arg(QString::fromUtf8(what)));
    return bytes;
}

// The extra fields as (id, data) pairs; they must fill the extra block exactly.
QList<std::pair<quint16, QByteArray>> ExtraFields(const QByteArray& extra, const char* where)
{
    QList<std::pair<quint16, QByteArray>> fields;
    qint64 at = 0;
    while (at < extra.size()) {
        if (extra.size() - at < 4)
            Raise(QStringLiteral("rozšiřující pole %1 jsou poškozená").arg(QString::fromUtf8(where)));
        const quint16 id = U16(extra, at);
        const quint16 size = U16(extra, at + 2);
        // Our writer puts only Zip64 fields there, and the AES field on a sealed entry.
        // Other readers act on many other kinds (Info-ZIP's unzip, for one, checks OS/2
        // attributes), so any other is damage.
        if (id != kZip64ExtraId && id != kAesExtraId)
            Raise(QStringLiteral("rozšiřující pole %1 mají neznámý druh %2").arg(QString::fromUtf8(where), QString::number(id, 16)));
        if (extra.size() - at - 4 < size)
            Raise(QStringLiteral("rozšiřující pole %1 jsou poškozená").arg(QString::fromUtf8(where)));
        for (const auto& field : fields)
            if (field.first == id)
                Raise(QStringLiteral("rozšiřující pole %1 jsou zdvojená").arg(QString::fromUtf8(where)));
        fields.append({id, extra.mid(at + 4, size)});
        at += 4 + size;
    }
    return fields;
}

std::optional<QByteArray> AesField(const QList<std::pair<quint16, QByteArray>>& fields)
{
    for (const auto& [id, data] : fields)
        if (id == kAesExtraId)
            return data;
    return std::nullopt;
}

std::optional<QByteArray> Zip64Field(const QList<std::pair<quint16, QByteArray>>& fields)
{
    for (const auto& [id, data] : fields)
        if (id == kZip64ExtraId)
            return data;
    return std::nullopt;
}

// Replaces the 32-bit values at their maximum by the Zip64 field's 8-byte ones, in
// order; the field must hold exactly those.
void ResolveZip64(const std::optional<QByteArray>& zip64, QList<quint64*> values, const char* where)
{
    qint64 at = 0;
    for (quint64* value : values) {
        if (*value != kMax32)
            continue;
        if (!zip64 || zip64->size() - at < 8)
            Raise(QStringLiteral("chybí pole Zip64 %1").arg(QString::fromUtf8(where)));
        *value = U64(*zip64, at);
        at += 8;
    }
    if (zip64 && at != zip64->size())
        Raise(QStringLiteral("pole Zip64 %1 nesouhlasí s hlavičkou").arg(QString::fromUtf8(where)));
}

struct CentralEntry {
    QByteArray name;
    quint16 versionNeeded, flags, method, time, date;
    quint32 crc;
    quint64 compressed, size, offset;
    QByteArray aes; // the AES extra field, empty for other entries
};

struct Directory {
    quint64 entries, size, offset;
    qint64 end; // where the directory must end: the first end record
};

Directory ReadEndRecords(QIODevice& file)
{
    const qint64 fileSize = file.size();
    if (fileSize < kEndSize)
        Raise(QStringLiteral("soubor je příliš krátký"));
    // The end record is the last one whose comment reaches exactly to the end of the file.
    const qint64 tail = std::min<qint64>(fileSize, kEndSize + kMax16);
    const QByteArray last = ReadAt(file, fileSize - tail, tail, "konec archivu");
    qint64 at = -1;
    for (qint64 i = tail - kEndSize; i >= 0; --i)
        if (U32(last, i) == kEndSignature && i + kEndSize + U16(last, i + 20) == tail) {
            at = i;
            break;
        }
    if (at < 0)
        Raise(QStringLiteral("chybí koncový záznam (nebo za ním leží cizí data)"));
    const qint64 endOffset = fileSize - tail + at;
    const QByteArray end = last.mid(at, kEndSize);
    if (U16(end, 4) != 0 || U16(end, 6) != 0)
        Raise(QStringLiteral("archiv má být jediný svazek"));
    if (U16(end, 8) != U16(end, 10))
        Raise(QStringLiteral("počty položek koncového záznamu nesouhlasí"));
    Directory dir{U16(end, 10), U32(end, 12), U32(end, 16), endOffset};

    const bool hasLocator = endOffset >= kZip64LocatorSize &&
                            U32(ReadAt(file, endOffset - kZip64LocatorSize, 4, "záznam Zip64"), 0) == kZip64LocatorSignature;
    const bool needsZip64 = dir.entries == kMax16 || dir.size == kMax32 || dir.offset == kMax32;
    if (!hasLocator) {
        if (needsZip64)
            Raise(QStringLiteral("chybí koncový záznam Zip64"));
        return dir;
    }
    const QByteArray locator = ReadAt(file, endOffset - kZip64LocatorSize, kZip64LocatorSize, "záznam Zip64");
    const quint64 zip64At = U64(locator, 8);
    if (U32(locator, 4) != 0 || U32(locator, 16) != 1)
        Raise(QStringLiteral("archiv má být jediný svazek"));
    // The Zip64 end record, with no extensible data, just before its locator.
    if (zip64At + kZip64EndSize != quint64(endOffset - kZip64LocatorSize))
        Raise(QStringLiteral("koncový záznam Zip64 neleží na svém místě"));
    const QByteArray zip64 = ReadAt(file, qint64(zip64At), kZip64EndSize, "koncový záznam Zip64");
    if (U32(zip64, 0) != kZip64EndSignature || U64(zip64, 4) != quint64(kZip64EndSize - 12))
        Raise(QStringLiteral("koncový záznam Zip64 je poškozený"));
    if (U32(zip64, 16) != 0 || U32(zip64, 20) != 0 || U64(zip64, 24) != U64(zip64, 32))
        Raise(QStringLiteral("koncový záznam Zip64 je poškozený"));
    const Directory dir64{U64(zip64, 32), U64(zip64, 40), U64(zip64, 48), qint64(zip64At)};
    // A plain field holds its value or, when it does not fit, its maximum.
    if ((dir.entries != kMax16 && dir.entries != dir64.entries) || (dir.size != kMax32 && dir.size != dir64.size) ||
        (dir.offset != kMax32 && dir.offset != dir64.offset))
        Raise(QStringLiteral("koncové záznamy si odporují"));
    return dir64;
}

QList<CentralEntry> ReadDirectory(QIODevice& file, const Directory& dir)
{
    if (dir.offset > quint64(dir.end) || dir.size != quint64(dir.end) - dir.offset)
        Raise(QStringLiteral("centrální adresář nekončí u koncového záznamu"));
    const QByteArray bytes = ReadAt(file, qint64(dir.offset), qint64(dir.size), "centrální adresář");
    QList<CentralEntry> entries;
    qint64 at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kCentralSize || U32(bytes, at) != kCentralSignature)
            Raise(QStringLiteral("položka %1 centrálního adresáře je poškozená").arg(entries.size() + 1));
        const qint64 nameSize = U16(bytes, at + 28), extraSize = U16(bytes, at + 30), commentSize = U16(bytes, at + 32);
        if (bytes.size() - at - kCentralSize < nameSize + extraSize + commentSize)
            Raise(QStringLiteral("položka %1 centrálního adresáře je poškozená").arg(entries.size() + 1));
        CentralEntry e;
        e.versionNeeded = U16(bytes, at + 6);
        e.flags = U16(bytes, at + 8);
        e.method = U16(bytes, at + 10);
        e.time = U16(bytes, at + 12);
        e.date = U16(bytes, at + 14);
        e.crc = U32(bytes, at + 16);
        e.compressed = U32(bytes, at + 20);
        e.size = U32(bytes, at + 24);
        e.offset = U32(bytes, at + 42);
        quint64 disk = U16(bytes, at + 34);
        e.name = bytes.mid(at + kCentralSize, nameSize);
        const auto fields = ExtraFields(bytes.mid(at + kCentralSize + nameSize, extraSize), "v centrálním adresáři");
        const std::optional<QByteArray> zip64 = Zip64Field(fields);
        e.aes = AesField(fields).value_or(QByteArray());
        if (disk == kMax16) {
            // The Zip64 field then ends in a 4-byte disk number.
            if (!zip64 || zip64->size() < 4)
                Raise(QStringLiteral("chybí pole Zip64 v centrálním adresáři"));
            disk = U32(*zip64, zip64->size() - 4);
            ResolveZip64(zip64->left(zip64->size() - 4), {&e.size, &e.compressed, &e.offset}, "v centrálním adresáři");
        } else {
            ResolveZip64(zip64, {&e.size, &e.compressed, &e.offset}, "v centrálním adresáři");
        }
        if (disk != 0)
            Raise(QStringLiteral("archiv má být jediný svazek"));
        entries << e;
        at += kCentralSize + nameSize + extraSize + commentSize;
    }
    if (quint64(entries.size()) != dir.entries)
        Raise(QStringLiteral("centrální adresář má %1 položek, koncový záznam jich uvádí %2").arg(entries.size()).arg(dir.entries));
    return entries;
}

// Checks one entry's local header (and data descriptor) at its offset; returns where
// its record ends.
quint64 CheckLocal(QIODevice& file, const CentralEntry& e, int number)
{
    const auto fault = [number](const char* what) {
        Raise(QStringLiteral("místní hlavička položky %1 nesouhlasí s centrálním adresářem (%2)").arg(QString::number(number), QString::fromUtf8(what)));
    };
    const bool encrypted = e.flags & kFlagEncrypted;
    quint16 method = e.method;
    qint64 overhead = encrypted ? kEncryptionHeaderSize : 0;
    if (e.method == kMethodAes || !e.aes.isEmpty()) {
        const QByteArray& f = e.aes;
        const int strength = f.size() == kAesExtraSize ? quint8(f[4]) : 0;
        if (e.method != kMethodAes || !encrypted || f.size() != kAesExtraSize || (U16(f, 0) != 1 && U16(f, 0) != 2) ||
            f.mid(2, 2) != "AE" || strength < 1 || strength > 3)
            Raise(QStringLiteral("položka %1 má poškozené údaje šifry AES").arg(number));
        method = U16(f, 5);
        overhead = 4 + 4 * strength + kAesOverhead; // salt of 8, 12 or 16 bytes
    }
    if (method != kMethodStored && method != kMethodDeflated)
        Raise(QStringLiteral("položka %1 má neznámou metodu komprese %2").arg(QString::number(number), QString::number(method)));
    if (encrypted && e.compressed < quint64(overhead))
        Raise(QStringLiteral("šifrovaná položka %1 je kratší než její hlavička").arg(number));
    if (method == kMethodStored && e.compressed != e.size + quint64(overhead))
        Raise(QStringLiteral("uložená položka %1 má různé velikosti").arg(number));

    const QByteArray head = ReadAt(file, qint64(e.offset), kLocalSize, "místní hlavičku");
    if (U32(head, 0) != kLocalSignature)
        Raise(QStringLiteral("položka %1 nemá místní hlavičku").arg(number));
    const qint64 nameSize = U16(head, 26), extraSize = U16(head, 28);
    const QByteArray rest = ReadAt(file, qint64(e.offset) + kLocalSize, nameSize + extraSize, "místní hlavičku");
    if (U16(head, 4) != e.versionNeeded)
        fault("verze");
    if (U16(head, 6) != e.flags)
        fault("příznaky");
    if (U16(head, 8) != e.method)
        fault("metoda");
    if (U16(head, 10) != e.time || U16(head, 12) != e.date)
        fault("čas");
    if (rest.left(nameSize) != e.name)
        fault("jméno");
    const auto localFields = ExtraFields(rest.mid(nameSize), "místní hlavičky");
    if (AesField(localFields).value_or(QByteArray()) != e.aes)
        fault("šifra AES");
    const std::optional<QByteArray> zip64 = Zip64Field(localFields);
    quint32 crc = U32(head, 14);
    quint64 compressed = U32(head, 18), size = U32(head, 22);
    if (zip64 && zip64->size() == 16) {
        // Both sizes, as a writer that did not know them beforehand puts them (libzip):
        // used where the plain fields hold their maximum, and equal to them elsewhere.
        const quint64 size64 = U64(*zip64, 0), compressed64 = U64(*zip64, 8);
        if ((size != kMax32 && size != size64) || (compressed != kMax32 && compressed != compressed64))
            fault("pole Zip64");
        size = size64;
        compressed = compressed64;
    } else {
        ResolveZip64(zip64, {&size, &compressed}, "v místní hlavičce");
    }
    const quint64 dataStart = e.offset + kLocalSize + quint64(nameSize + extraSize);
    if (dataStart > quint64(file.size()) || e.compressed > quint64(file.size()) - dataStart)
        Raise(QStringLiteral("data položky %1 leží za koncem souboru").arg(number));
    quint64 end = dataStart + e.compressed;
    if (e.flags & kFlagDescriptor) {
        // The header may leave the values to the descriptor behind the data.
        if ((crc != 0 && crc != e.crc) || (compressed != 0 && compressed != e.compressed) || (size != 0 && size != e.size))
            fault("CRC nebo velikost");
        const qint64 width = zip64 ? 8 : 4;
        QByteArray descriptor = ReadAt(file, qint64(end), std::min<qint64>(4 + 4 + 2 * width, file.size() - qint64(end)), "popis dat");
        qint64 at = 0;
        if (descriptor.size() >= 4 && U32(descriptor, 0) == kDescriptorSignature && descriptor.size() == 4 + 4 + 2 * width)
            at = 4;
        if (descriptor.size() < at + 4 + 2 * width)
            Raise(QStringLiteral("popis dat položky %1 chybí").arg(number));
        crc = U32(descriptor, at);
        compressed = width == 8 ? U64(descriptor, at + 4) : U32(descriptor, at + 4);
        size = width == 8 ? U64(descriptor, at + 4 + width) : U32(descriptor, at + 4 + width);
        end += quint64(at + 4 + 2 * width);
    }
    if (crc != e.crc || compressed != e.compressed || size != e.size)
        fault("CRC nebo velikost");
    return end;
}

} // namespace

QString ZipLayoutFault(QIODevice& file, QList<ZipLayoutEntry>* layout)
{
    try {
        const Directory dir = ReadEndRecords(file);
        const QList<CentralEntry> entries = ReadDirectory(file, dir);
        // Records back to back from offset 0 to the directory, in any order of entries.
        QList<std::pair<quint64, int>> byOffset;
        for (int i = 0; i < entries.size(); ++i)
            byOffset.append({entries[i].offset, i});
        std::sort(byOffset.begin(), byOffset.end());
        quint64 next = 0;
        for (const auto& [offset, i] : byOffset) {
            if (offset != next)
                Raise(offset < next ? QStringLiteral("položky se překrývají") : QStringLiteral("mezi položkami leží cizí data"));
            next = CheckLocal(file, entries[i], i + 1);
        }
        if (next != dir.offset)
            Raise(QStringLiteral("mezi daty a centrálním adresářem leží cizí data"));
        if (layout)
            for (const CentralEntry& e : entries)
                layout->append({e.date, e.time});
    } catch (const Fault& fault) {
        return fault.why;
    }
    return QString();
}
