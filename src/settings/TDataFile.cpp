// TDataFile: records of an 80-byte header and a data block, each block XOR-scrambled.
//
// Record layout (little-endian), the header before scrambling:
//   offset  0, 4 bytes   Marker    signed 32-bit, always 274 (12 01 00 00)
//   offset  4, 36 bytes  Section   UTF-8, zero-terminated unless exactly 36 bytes
//   offset 40, 36 bytes  Ident     same rules as Section
//   offset 76, 4 bytes   DataSize  signed 32-bit, length of the data block
//   offset 80, DataSize  data      text + zero byte, int32, double, bool byte, or raw
//
// Scrambling: header and data block are scrambled separately. In a block, byte 0
// stays as it is and byte k (k >= 1) is XORed with key byte (k - 1) mod L, so the
// key stream starts with a zero byte. Scrambling and unscrambling are one operation.
//
// Hostile files: a negative DataSize, or a wanted record whose block runs past the end
// of the file, is "Invalid file format." like a bad marker. A record skipped on the way
// whose block runs past the end leaves no header behind it: the search ends, not found.
// Blocks are never read beyond the file, so memory stays bounded by the file's size.
#include "settings/TDataFile.h"

#include "platform/Exception.h"
#include "settings/DataFileKey.h"

#include <QFile>
#include <QBuffer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTestIdent = QStringLiteral("$test");
constexpr int kTypedReadBuffer = 1024;

[[noreturn]] void InvalidFormat()
{
    throw Exception(QStringLiteral("Invalid file format."), QStringLiteral("EInvalidOperation"));
}

[[noreturn]] void FileError(const QString& fileName, int error)
{
    throw Exception(QStringLiteral("Chyba souboru %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(error))),
                    QStringLiteral("EFileError"));
}

qint32 GetInt32(const unsigned char* p)
{
    return static_cast<qint32>(static_cast<quint32>(p[0]) | static_cast<quint32>(p[1]) << 8 |
                               static_cast<quint32>(p[2]) << 16 | static_cast<quint32>(p[3]) << 24);
}

void PutInt32(unsigned char* p, qint32 value)
{
    const auto v = static_cast<quint32>(value);
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

QString GetName(const unsigned char* field)
{
    const void* zero = std::memchr(field, 0, TDataFile::kNameSize);
    const int length = zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - field) : TDataFile::kNameSize;
    return QString::fromUtf8(reinterpret_cast<const char*>(field), length);
}

QByteArray NameBytes(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > TDataFile::kNameSize)
        throw Exception(QStringLiteral("Název „%1“ je delší než %2 bajtů.").arg(name).arg(TDataFile::kNameSize),
                        QStringLiteral("EInvalidOperation"));
    return bytes;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TDataFile::TDataFile(const QString& fileName) : TDataFile(fileName, DataFileKey()) {}

TDataFile::TDataFile(const QString& fileName, const QString& key) : m_fileName(fileName), m_key(key.toUtf8())
{
    const QByteArray path = QFile::encodeName(fileName);
    m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0 && errno == ENOENT) {
        // It may hold a database password: only its owner may read it.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno == EEXIST)
            m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    }
    if (m_fd < 0)
        FileError(fileName, errno);
}

TDataFile::~TDataFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TDataFile::DecodeBlock(unsigned char* buffer, qint64 count)
{
    const qint64 keyLength = m_key.size();
    if (keyLength == 0)
        return;
    for (qint64 k = 1; k < count; ++k)
        buffer[k] ^= static_cast<unsigned char>(m_key[static_cast<qsizetype>((k - 1) % keyLength)]);
}

void TDataFile::EncodeBlock(unsigned char* buffer, qint64 count)
{
    DecodeBlock(buffer, count);
}

qint64 TDataFile::Position() const
{
    return m_pos;
}

qint64 TDataFile::Size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        FileError(m_fileName, errno);
    return st.st_size;
}

qint64 TDataFile::ReadAt(qint64 offset, void* into, qint64 count) const
{
    qint64 done = 0;
    auto* bytes = static_cast<char*>(into);
    while (done < count) {
        const ssize_t n = ::pread(m_fd, bytes + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FileError(m_fileName, errno);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TDataFile::WriteAt(qint64 offset, const void* from, qint64 count)
{
    qint64 done = 0;
    const auto* bytes = static_cast<const char*>(from);
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            FileError(m_fileName, n < 0 ? errno : ENOSPC);
        done += n;
    }
}

bool TDataFile::FindValue(const QString& section, const QString& ident, Header& header)
{
    const qint64 size = Size();
    const bool anyIdent = ident == kTestIdent;
    qint64 pos = 0;
    while (ReadAt(pos, header.data(), kHeaderSize) == kHeaderSize) {
        DecodeBlock(header.data(), kHeaderSize);
        if (GetInt32(header.data()) != kMarker)
            InvalidFormat();
        const qint32 dataSize = GetInt32(header.data() + 76);
        if (dataSize < 0)
            InvalidFormat();
        if (SameName(GetName(header.data() + 4), section) &&
            (anyIdent || SameName(GetName(header.data() + 40), ident))) {
            if (pos + qint64(kHeaderSize) + dataSize > size)
                InvalidFormat(); // never hand out a block the file does not hold
            m_pos = pos + kHeaderSize;
            return true;
        }
        pos += qint64(kHeaderSize) + dataSize;
    }
    return false;
}

QByteArray TDataFile::ReadBlock(const Header& header, qint64 maxBytes)
{
    const qint64 count = std::min<qint64>(GetInt32(header.data() + 76), maxBytes);
    QByteArray block(static_cast<qsizetype>(count), Qt::Uninitialized);
    const qint64 got = ReadAt(Position(), block.data(), count);
    block.truncate(static_cast<qsizetype>(got));
    DecodeBlock(reinterpret_cast<unsigned char*>(block.data()), got);
    return block;
}

int TDataFile::ReadData(const QString& section, const QString& ident, void* destination, int capacity)
{
    Header header;
    if (!FindValue(section, ident, header))
        return -1;
    const QByteArray block = ReadBlock(header, std::max(capacity, 0));
    std::memcpy(destination, block.constData(), static_cast<size_t>(block.size()));
    return static_cast<int>(block.size());
}

int TDataFile::ReadStream(const QString& section, const QString& ident, QBuffer& destination)
{
    Header header;
    if (!FindValue(section, ident, header))
        return -1;
    const qint32 dataSize = GetInt32(header.data() + 76);
    const QIODevice::OpenMode mode = destination.isOpen() ? destination.openMode() : QIODevice::ReadWrite;
    destination.close();
    destination.setData(ReadBlock(header, dataSize));
    destination.open(mode);
    destination.seek(0);
    return dataSize;
}

QString TDataFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue)
{
    Header header;
    if (!FindValue(section, ident, header))
        return defaultValue;
    const QByteArray block = ReadBlock(header, GetInt32(header.data() + 76));
    const qsizetype zero = block.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? block : block.left(zero));
}

qint32 TDataFile::ReadInteger(const QString& section, const QString& ident, qint32 defaultValue)
{
    unsigned char buffer[kTypedReadBuffer];
    return ReadData(section, ident, buffer, kTypedReadBuffer) < 4 ? defaultValue : GetInt32(buffer);
}

double TDataFile::ReadFloat(const QString& section, const QString& ident, double defaultValue)
{
    unsigned char buffer[kTypedReadBuffer];
    if (ReadData(section, ident, buffer, kTypedReadBuffer) < 8)
        return defaultValue;
    double value;
    std::memcpy(&value, buffer, sizeof value); // little-endian host, as the format
    return value;
}

bool TDataFile::ReadBool(const QString& section, const QString& ident, bool defaultValue)
{
    unsigned char buffer[kTypedReadBuffer];
    return ReadData(section, ident, buffer, kTypedReadBuffer) < 1 ? defaultValue : buffer[0] != 0;
}

int TDataFile::WriteData(const QString& section, const QString& ident, int count, const void* source)
{
    const QByteArray sectionBytes = NameBytes(section);
    const QByteArray identBytes = NameBytes(ident);
    if (count < 0)
        count = 0;
    DeleteValue(section, ident);

    Header header{};
    PutInt32(header.data(), kMarker);
    std::memcpy(header.data() + 4, sectionBytes.constData(), static_cast<size_t>(sectionBytes.size()));
    std::memcpy(header.data() + 40, identBytes.constData(), static_cast<size_t>(identBytes.size()));
    PutInt32(header.data() + 76, count);
    EncodeBlock(header.data(), kHeaderSize);

    QByteArray block(static_cast<const char*>(source), count);
    EncodeBlock(reinterpret_cast<unsigned char*>(block.data()), count);

    const qint64 end = Size();
    QByteArray record = QByteArray(reinterpret_cast<const char*>(header.data()), kHeaderSize) + block;
    WriteAt(end, record.constData(), record.size());
    return count;
}

void TDataFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    QByteArray bytes = value.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    bytes.append('\0');
    WriteData(section, ident, static_cast<int>(bytes.size()), bytes.constData());
}

void TDataFile::WriteInteger(const QString& section, const QString& ident, qint32 value)
{
    unsigned char bytes[4];
    PutInt32(bytes, value);
    WriteData(section, ident, 4, bytes);
}

void TDataFile::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteData(section, ident, 8, &value);
}

void TDataFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    const unsigned char byte = value ? 1 : 0;
    WriteData(section, ident, 1, &byte);
}

void TDataFile::DeleteValue(const QString& section, const QString& ident)
{
    Header header;
    if (!FindValue(section, ident, header))
        return;
    const qint64 start = Position() - kHeaderSize;
    const qint64 end = Position() + GetInt32(header.data() + 76);
    const qint64 size = Size();
    QByteArray tail(static_cast<qsizetype>(size - end), Qt::Uninitialized);
    ReadAt(end, tail.data(), tail.size());
    WriteAt(start, tail.constData(), tail.size());
    if (::ftruncate(m_fd, size - (end - start)) != 0)
        FileError(m_fileName, errno);
}
