// TDataFile: a file of named, scrambled values, addressed by section and ident.
#pragma once

#include "util/FileHelpers.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <sys/stat.h>

class QBuffer;

// A store of values in one binary file, record after record, with no index. The
// object locks the file for its whole life (shared for reading, exclusive for
// writing), so the bytes it holds are the file's bytes; every change replaces the
// file whole and atomically, so a crash or a full disk leaves the old file or the new
// one, never a mixture.
//
//     TDataFile file(AppDir + "set.dat");
//     file.WriteString("setup", "host", "localhost");
//     QString host = file.ReadString("setup", "host", QString());
//
// A damaged file raises Exception "Invalid file format." (class EInvalidOperation) and
// is never written to.
class TDataFile {
public:
    static constexpr int kHeaderSize = 80;
    static constexpr int kNameSize = 36;
    static constexpr qint32 kMarker = 274;
    using Header = std::array<unsigned char, kHeaderSize>;

    enum class Access {
        ReadWrite, // opened read-write under an exclusive lock
        ReadOnly,  // opened read-only under a shared lock; writes raise
    };

    // Opens the file and locks it; a missing file is created empty (mode 0600) for
    // ReadWrite, and for ReadOnly read as an empty one and not created. Waits
    // while another process holds a conflicting lock, and raises at once when another
    // object of this process does. Raises Exception when the file can be neither
    // opened nor created, and when another user could have changed it (TrustedPath:
    // it, a folder above it or a link on the way is another user's, or others may write).
    explicit TDataFile(const QString& fileName, const QString& key, Access access = Access::ReadWrite);
    explicit TDataFile(const QString& fileName, Access access = Access::ReadWrite);
    virtual ~TDataFile();
    TDataFile(const TDataFile&) = delete;
    TDataFile& operator=(const TDataFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    // True when found; `header` then holds the unscrambled header and the record's
    // data block is the current position.
    bool FindValue(const QString& section, const QString& ident, Header& header);

    // Reads at most `capacity` bytes of the data block; the count read, -1 when not found.
    int ReadData(const QString& section, const QString& ident, void* destination, int capacity);
    // Replaces `destination`'s contents with the data block; DataSize, -1 when not found.
    int ReadStream(const QString& section, const QString& ident, QBuffer& destination);
    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue);
    qint32 ReadInteger(const QString& section, const QString& ident, qint32 defaultValue);
    double ReadFloat(const QString& section, const QString& ident, double defaultValue);
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue);

    // Section and ident must fit in 36 bytes (UTF-8); longer ones are refused.
    int WriteData(const QString& section, const QString& ident, int count, const void* source);
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, qint32 value);
    void WriteFloat(const QString& section, const QString& ident, double value);
    void WriteBool(const QString& section, const QString& ident, bool value);

    void DeleteValue(const QString& section, const QString& ident);

    // Between BeginUpdate and Commit, writes and deletes change only the bytes held
    // here; Commit then replaces the file once, so a pass of several writes lands
    // whole or not at all. Discard (or destruction without Commit) drops them.
    void BeginUpdate();
    void Commit();
    void Discard();

protected:
    virtual void EncodeBlock(unsigned char* buffer, qint64 count);
    virtual void DecodeBlock(unsigned char* buffer, qint64 count);

private:
    void OpenLocked();
    qint64 Walk(const QString& section, const QString& ident, Header& header, bool toEnd);
    QByteArray ReadBlock(const Header& header, qint64 maxBytes);
    void RequireWritable() const;
    void Replace(QByteArray image);
    void Persist();

    QString m_fileName;
    QString m_path; // where the bytes live: the file name, or the target of a symbolic link
    UniqueFd m_folder;  // m_path's folder as the open found it (O_PATH): the temporary file and the rename go there
    QByteArray m_name;  // m_path's name in it
    QByteArray m_key;
    Access m_access;
    UniqueFd m_fd;       // the locked file
    struct stat m_identity {}; // its device and inode
    QByteArray m_image;  // its bytes, plus the changes of an update not yet committed
    qint64 m_pos = 0;
    bool m_updating = false;
    bool m_pending = false;
    QByteArray m_committed; // the file's bytes while an update is pending
};
