// TDataFile: a file of named, scrambled values, addressed by section and ident.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>

class QBuffer;

// A store of values in one binary file, record after record, with no index and no
// cache: every call works on the open file, so the file on disk is always current.
//
//     TDataFile file(AppDir + "set.dat");
//     file.WriteString("setup", "host", "localhost");
//     QString host = file.ReadString("setup", "host", QString());
//
// A bad header raises Exception "Invalid file format." (class EInvalidOperation).
class TDataFile {
public:
    static constexpr int kHeaderSize = 80;
    static constexpr int kNameSize = 36;
    static constexpr qint32 kMarker = 274;
    using Header = std::array<unsigned char, kHeaderSize>;

    // Opens the file for reading and writing, creating it empty (mode 0600) when missing.
    // Raises Exception when it can be neither opened nor created.
    explicit TDataFile(const QString& fileName, const QString& key);
    explicit TDataFile(const QString& fileName);
    virtual ~TDataFile();
    TDataFile(const TDataFile&) = delete;
    TDataFile& operator=(const TDataFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    // True when found; the file then stands at the record's data block and `header`
    // holds the unscrambled header.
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

protected:
    virtual void EncodeBlock(unsigned char* buffer, qint64 count);
    virtual void DecodeBlock(unsigned char* buffer, qint64 count);

private:
    qint64 Position() const;
    qint64 Size() const;
    qint64 ReadAt(qint64 offset, void* into, qint64 count) const;
    void WriteAt(qint64 offset, const void* from, qint64 count);
    QByteArray ReadBlock(const Header& header, qint64 maxBytes);

    QString m_fileName;
    QByteArray m_key;
    int m_fd = -1;
    qint64 m_pos = 0;
};
