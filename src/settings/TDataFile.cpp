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
// Damaged files: a file is a whole number of records, back to back, ending exactly at
// the end of a record (an empty file is valid). A search that meets anything else on
// its way (a bad marker, a negative DataSize, a block running past the end, stray
// bytes too short for a header) raises "Invalid file format.". A write examines the
// whole file first, so a damaged file is never written to.
// A missing file is created empty by a writer (ReadWrite) and read as an empty one by a
// reader (ReadOnly), which creates nothing.
// Anything but a regular file in its place (a pipe, a folder, a device behind a link)
// is refused when it is opened, and so is a file that another user could have written
// (TrustedPath): it holds the database password and names the programs a run starts.
// The file is opened, and later replaced, in its folder as that check found it.
//
// Durability: the object holds the file's bytes in memory under its lock. A change
// builds the new bytes (the old record cut out, the new one appended, exactly as an
// in-place edit would leave them), writes them to a private temporary file beside the
// old one, fsyncs it, renames it over the old one and fsyncs the folder. The
// temporary file is locked before the rename, so the lock never lapses; a process
// that waited on the old file's lock sees that its file was replaced and locks anew.
#include "settings/TDataFile.h"

#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "util/TrustedPath.h"
#include "util/Utils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTestIdent = QStringLiteral("$test");
constexpr int kTypedReadBuffer = 1024;
constexpr int kMarkerOffset = 0;
constexpr int kSectionOffset = 4;
constexpr int kIdentOffset = 40;
constexpr int kDataSizeOffset = 76;
// A waiter finds the file replaced at most once per writer that went before it.
constexpr int kMaxReopen = 10000;
const char kTempInfix[] = ".tmp-";
constexpr int kTempSuffixSize = 6; // random letters after kTempInfix

[[noreturn]] void InvalidFormat()
{
    throw Exception(QStringLiteral("Invalid file format."), QStringLiteral("EInvalidOperation"));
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

qint32 DataSize(const TDataFile::Header& header)
{
    return GetInt32(header.data() + kDataSizeOffset);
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
        throw Exception(QStringLiteral("Název „%1“ je delší než %2 bajtů.").arg(name, QString::number(TDataFile::kNameSize)),
                        QStringLiteral("EInvalidOperation"));
    return bytes;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A pass holds its lock for milliseconds, so another process's pass is waited for, but
// not for ever: a writer that hangs (stopped in a debugger, say) must not freeze every
// later run. After the limit the pass fails with a clear message and changes nothing.
constexpr int kLockWaitMs = 10000;
constexpr int kLockPollMs = 20;

void LockOrWait(int fd, int operation, const QString& fileName)
{
    for (int waited = 0;; waited += kLockPollMs) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            RaiseFileError(QStringLiteral("Nelze zamknout soubor"), fileName, errno);
        if (waited >= kLockWaitMs)
            throw Exception(QStringLiteral("Soubor je používán jiným programem: %1").arg(fileName),
                            QStringLiteral("EFOpenError"));
        ::usleep(kLockPollMs * 1000);
    }
}

// The locks that objects of this process hold. Two objects of one process would wait
// for each other for ever; a conflicting second object is refused at once instead.
class ProcessLocks {
public:
    using FileId = std::pair<dev_t, ino_t>;

    static void Acquire(const struct stat& file, bool exclusive, const QString& fileName)
    {
        const std::lock_guard guard(s_mutex);
        Holders& h = s_held[{file.st_dev, file.st_ino}];
        if (h.exclusive || (exclusive && h.shared > 0))
            throw Exception(QStringLiteral("Soubor %1 je v tomto programu již otevřen%2.")
                                .arg(fileName, h.exclusive ? QStringLiteral(" pro zápis") : QString()),
                            QStringLiteral("EInvalidOperation"));
        if (exclusive)
            h.exclusive = true;
        else
            ++h.shared;
    }

    static void Release(const struct stat& file, bool exclusive)
    {
        const std::lock_guard guard(s_mutex);
        const auto it = s_held.find({file.st_dev, file.st_ino});
        if (it == s_held.end())
            return;
        if (exclusive)
            it->second.exclusive = false;
        else if (it->second.shared > 0)
            --it->second.shared;
        if (!it->second.exclusive && it->second.shared == 0)
            s_held.erase(it);
    }

private:
    struct Holders {
        int shared = 0;
        bool exclusive = false;
    };
    static inline std::mutex s_mutex;
    static inline std::map<FileId, Holders> s_held;
};

QByteArray ReadAll(int fd, const QString& fileName)
{
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseFileError(QStringLiteral("Nelze číst soubor"), fileName, errno);
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// Temporary files of writers killed before their rename: under the exclusive lock no
// other writer can be between its temporary file and its rename.
void RemoveStaleTemporaries(int folderFd, const QByteArray& name)
{
    const QByteArray prefix = name + kTempInfix;
    UniqueFd listing(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
    if (!dir)
        return;
    listing.release(); // closedir() closes it
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray found(entry->d_name);
        if (found.size() == prefix.size() + kTempSuffixSize && found.startsWith(prefix) && entry->d_type != DT_DIR)
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

TDataFile::TDataFile(const QString& fileName, Access access) : TDataFile(fileName, DataFileKey(), access) {}

TDataFile::TDataFile(const QString& fileName, const QString& key, Access access)
    : m_fileName(fileName), m_key(key.toUtf8()), m_access(access)
{
    OpenLocked();
    if (!m_fd)
        return; // a reader's missing file: nothing held, nothing locked
    try {
        m_image = ReadAll(m_fd.get(), m_fileName);
    } catch (...) {
        ProcessLocks::Release(m_identity, m_access == Access::ReadWrite);
        throw;
    }
}

TDataFile::~TDataFile()
{
    ProcessLocks::Release(m_identity, m_access == Access::ReadWrite);
}

void TDataFile::OpenLocked()
{
    const bool writable = m_access == Access::ReadWrite;
    // O_NONBLOCK: a pipe put in the file's place must not stall an unattended run.
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK;
    for (int attempt = 0; attempt < kMaxReopen; ++attempt) {
        // It holds passwords and the programs a run starts: a file someone else could
        // have written is never believed. A symbolic link is followed, so a save
        // replaces the link's target and keeps the link; every later step works in
        // the target's folder as the walk found it.
        TrustedPath where;
        if (!where.Walk(m_fileName, TrustedPath::Kind::File)) {
            if (where.Errno() != 0)
                RaiseFileError(QStringLiteral("Nelze otevřít soubor"), m_fileName, where.Errno());
            throw Exception(QStringLiteral("%1 (nesmí ho měnit nikdo jiný než %2).").arg(where.Problem(), TrustedPath::TrustedOwners()),
                            QStringLiteral("EFileError"));
        }
        m_path = where.RealPath();
        UniqueFd fd = where.Open(flags);
        if (!fd && errno == ENOENT) {
            if (where.ThroughLink())
                throw Exception(QStringLiteral("Nelze otevřít soubor %1: odkaz vede na soubor, který neexistuje.").arg(m_fileName),
                                QStringLiteral("EFileError"));
            // A read changes nothing on disk: a missing file reads as an empty one.
            if (!writable)
                return;
            // It may hold a database password: only its owner may read it.
            fd = where.Open(flags | O_CREAT | O_EXCL, 0600);
        }
        // Another name came in its place since the walk (a new file, a link): walk again.
        if (!fd && (errno == EEXIST || errno == ELOOP || errno == ENOENT))
            continue;
        if (!fd)
            RaiseFileError(QStringLiteral("Nelze otevřít soubor"), m_fileName, errno);
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) != 0)
            RaiseFileError(QStringLiteral("Nelze číst soubor"), m_fileName, errno);
        if (!S_ISREG(held.st_mode))
            throw Exception(QStringLiteral("Soubor %1 není obyčejný soubor.").arg(m_fileName), QStringLiteral("EInvalidOperation"));
        if (!TrustedPath::TrustedStatus(held))
            continue; // replaced since the walk: the next walk says by whom
        ProcessLocks::Acquire(held, writable, m_fileName);
        try {
            LockOrWait(fd.get(), writable ? LOCK_EX : LOCK_SH, m_fileName);
        } catch (...) {
            ProcessLocks::Release(held, writable);
            throw;
        }
        // A writer may have replaced the file while this one waited for its lock.
        if (::fstatat(where.FolderFd(), where.Name().constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
            m_fd = std::move(fd);
            m_identity = held;
            m_name = where.Name();
            m_folder = where.TakeFolder();
            return;
        }
        ProcessLocks::Release(held, writable);
    }
    RaiseFileError(QStringLiteral("Nelze zamknout soubor"), m_fileName, EBUSY);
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

// Goes through the records from the start. Returns the offset of the matching record,
// or -1; with `toEnd`, every record up to the end of the file is examined first.
qint64 TDataFile::Walk(const QString& section, const QString& ident, Header& header, bool toEnd)
{
    const qint64 size = m_image.size();
    const bool anyIdent = ident == kTestIdent;
    qint64 found = -1;
    Header foundHeader{};
    qint64 pos = 0;
    while (pos < size) {
        if (size - pos < kHeaderSize)
            InvalidFormat(); // stray bytes, or a header cut in two
        std::memcpy(header.data(), m_image.constData() + pos, kHeaderSize);
        DecodeBlock(header.data(), kHeaderSize);
        if (GetInt32(header.data() + kMarkerOffset) != kMarker)
            InvalidFormat();
        const qint32 dataSize = DataSize(header);
        if (dataSize < 0 || dataSize > size - pos - kHeaderSize)
            InvalidFormat(); // a block the file does not hold
        if (found < 0 && SameName(GetName(header.data() + kSectionOffset), section) &&
            (anyIdent || SameName(GetName(header.data() + kIdentOffset), ident))) {
            found = pos;
            foundHeader = header;
            if (!toEnd)
                break;
        }
        pos += qint64(kHeaderSize) + dataSize;
    }
    if (found >= 0)
        header = foundHeader;
    return found;
}

bool TDataFile::FindValue(const QString& section, const QString& ident, Header& header)
{
    const qint64 at = Walk(section, ident, header, false);
    if (at < 0)
        return false;
    m_pos = at + kHeaderSize;
    return true;
}

QByteArray TDataFile::ReadBlock(const Header& header, qint64 maxBytes)
{
    const qint64 count = std::min<qint64>(DataSize(header), maxBytes);
    QByteArray block = m_image.mid(static_cast<qsizetype>(m_pos), static_cast<qsizetype>(count));
    DecodeBlock(reinterpret_cast<unsigned char*>(block.data()), block.size());
    return block;
}

int TDataFile::ReadData(const QString& section, const QString& ident, void* destination, int capacity)
{
    Header header;
    if (!FindValue(section, ident, header))
        return -1;
    const QByteArray block = ReadBlock(header, std::max(capacity, 0));
    if (!block.isEmpty())
        std::memcpy(destination, block.constData(), static_cast<size_t>(block.size()));
    return static_cast<int>(block.size());
}

int TDataFile::ReadStream(const QString& section, const QString& ident, QBuffer& destination)
{
    Header header;
    if (!FindValue(section, ident, header))
        return -1;
    const qint32 dataSize = DataSize(header);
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
    const QByteArray block = ReadBlock(header, DataSize(header));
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

void TDataFile::RequireWritable() const
{
    if (m_access != Access::ReadWrite)
        throw Exception(QStringLiteral("Soubor %1 je otevřen jen pro čtení.").arg(m_fileName),
                        QStringLiteral("EInvalidOperation"));
}

int TDataFile::WriteData(const QString& section, const QString& ident, int count, const void* source)
{
    RequireWritable();
    const QByteArray sectionBytes = NameBytes(section);
    const QByteArray identBytes = NameBytes(ident);
    if (count < 0)
        count = 0;

    Header header;
    QByteArray image = m_image;
    const qint64 old = Walk(section, ident, header, true);
    if (old >= 0)
        image.remove(static_cast<qsizetype>(old), static_cast<qsizetype>(kHeaderSize + DataSize(header)));

    header.fill(0);
    PutInt32(header.data() + kMarkerOffset, kMarker);
    std::memcpy(header.data() + kSectionOffset, sectionBytes.constData(), static_cast<size_t>(sectionBytes.size()));
    std::memcpy(header.data() + kIdentOffset, identBytes.constData(), static_cast<size_t>(identBytes.size()));
    PutInt32(header.data() + kDataSizeOffset, count);
    EncodeBlock(header.data(), kHeaderSize);

    QByteArray block(static_cast<const char*>(source), count);
    EncodeBlock(reinterpret_cast<unsigned char*>(block.data()), count);

    image.append(reinterpret_cast<const char*>(header.data()), kHeaderSize);
    image.append(block);
    Replace(std::move(image));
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
    RequireWritable();
    Header header;
    const qint64 at = Walk(section, ident, header, true);
    if (at < 0)
        return;
    QByteArray image = m_image;
    image.remove(static_cast<qsizetype>(at), static_cast<qsizetype>(kHeaderSize + DataSize(header)));
    Replace(std::move(image));
}

void TDataFile::BeginUpdate()
{
    RequireWritable();
    if (m_updating)
        return;
    m_updating = true;
    m_pending = false;
    m_committed = m_image;
}

void TDataFile::Commit()
{
    if (!m_updating)
        return;
    if (m_pending)
        Persist(); // on failure the update stays open; Discard or destruction drops it
    m_updating = false;
    m_pending = false;
    m_committed.clear();
}

void TDataFile::Discard()
{
    if (!m_updating)
        return;
    m_image = m_committed;
    m_updating = false;
    m_pending = false;
    m_committed.clear();
}

void TDataFile::Replace(QByteArray image)
{
    if (m_updating) {
        m_image = std::move(image);
        m_pending = true;
        return;
    }
    const QByteArray old = m_image;
    m_image = std::move(image);
    try {
        Persist();
    } catch (...) {
        m_image = old;
        throw;
    }
}

void TDataFile::Persist()
{
    RemoveStaleTemporaries(m_folder.get(), m_name);
    // As mkostemp() does it, but in the folder held open rather than the one a path names now.
    UniqueFd temp;
    QByteArray tempName;
    for (int attempt = 0; attempt < 100 && !temp; ++attempt) {
        tempName = m_name + kTempInfix + RandomString(kTempSuffixSize).toLatin1();
        temp.reset(::openat(m_folder.get(), tempName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!temp && errno != EEXIST)
            break;
    }
    if (!temp)
        RaiseFileError(QStringLiteral("Nelze vytvořit dočasný soubor vedle"), m_fileName, errno);
    const QString shownTemp = QFileInfo(m_path).dir().filePath(QFile::decodeName(tempName));
    try {
        // Nobody else knows the new file yet: this lock is free, and it passes to the
        // file's name with the rename.
        if (::flock(temp.get(), LOCK_EX | LOCK_NB) != 0)
            RaiseFileError(QStringLiteral("Nelze zamknout soubor"), shownTemp, errno);
        WriteFully(temp.get(), 0, m_image.constData(), m_image.size(), m_fileName);
        SyncFully(temp.get(), m_fileName);
        RenameFileAt(m_folder.get(), tempName, m_name, m_path);
    } catch (...) {
        ::unlinkat(m_folder.get(), tempName.constData(), 0);
        throw;
    }
    struct stat replaced {};
    ::fstat(temp.get(), &replaced);
    ProcessLocks::Acquire(replaced, true, m_fileName); // a new file: nobody here holds it
    ProcessLocks::Release(m_identity, true);
    m_identity = replaced;
    m_fd = std::move(temp); // drops the old file and its lock
    const UniqueFd folder(::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        RaiseFileError(QStringLiteral("Nelze otevřít složku"), QFileInfo(m_path).absolutePath(), errno);
    SyncFully(folder.get(), QFileInfo(m_path).absolutePath());
}
