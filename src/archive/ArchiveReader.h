// ArchiveReader: reads a finished archive back from disk, entry by entry.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class Exception;
struct DeflateBlocks;
struct zip;

// Opens an archive read-only, with libzip's consistency checks and our own stricter
// check of its layout (ZipLayout.h), and streams the bytes of one entry, decrypted and
// inflated, to a sink. Each entry's CRC and size are checked once its last byte has
// been read, so a read that returns true has seen every byte intact. Deflated entries
// are inflated here, and their deflate stream must end exactly at the last byte of
// their data: libzip stops at the data's end whether or not the stream has ended.
// Traditional decryption (a backup's dump) is done here too: libzip checks the
// password, but its own decryption makes a library call per byte and would make
// reading a backup back several times slower.
// Failures raise Exception with a text that says which of them it was; `FailureOf`
// gives its kind to callers that answer differently (a wrong password, say).
//
//     ArchiveReader reader(path);                 // raises when it is no readable zip
//     const int dump = reader.IndexOf("shop.sql");
//     reader.Read(dump, password, [&](const char* p, qint64 n) { out.write(p, n); return true; });
class ArchiveReader {
public:
    enum class Failure { None, NotFound, MissingEntry, WrongPassword, Damaged, Interrupted };

    struct Entry {
        QString name;
        qint64 size = 0;      // uncompressed
        quint32 crc = 0;      // as the central directory records it
        bool encrypted = false;
        bool deflated = false;
        bool traditionalEncryption = false; // traditional PKWARE encryption
        int aesBits = 0;                    // 128, 192 or 256 for WinZip AES, else 0
        // The recorded time: the writer's wall clock in 2-second steps, which knows no
        // zone (held as UTC, so that no zone of this machine shifts it); invalid when the
        // fields hold no real time.
        QDateTime modified;
    };
    // Gets each chunk in order; returning false stops the read (Failure::Interrupted).
    using Sink = std::function<bool(const char* data, qint64 size)>;

    // `shownAs` names the archive in every message (by default `path`): the name a user
    // gave for a copy read from a temporary place.
    explicit ArchiveReader(const QString& path, const QString& shownAs = QString());
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    const QString& Path() const { return m_path; }
    const QList<Entry>& Entries() const { return m_entries; }
    // The index of the entry called `name`, or -1.
    int IndexOf(const QString& name) const;

    // Streams entry `index` to `sink`; `password` is used only when it is encrypted.
    // `blocks`, where the writer tells how it cut the deflate stream, makes reading a
    // deflated entry much faster; the data must then match that cut exactly.
    void Read(int index, const QByteArray& password, const Sink& sink, const DeflateBlocks* blocks = nullptr);
    // The whole entry in memory.
    QByteArray ReadAll(int index, const QByteArray& password = {});
    // The whole entry in memory, for entries that must be small, such as the token: an
    // entry whose recorded size or data is larger than `limit` bytes is damaged, and no
    // more than about `limit` bytes are ever held.
    QByteArray ReadSmall(int index, qint64 limit, const QByteArray& password = {});

    // The kind of a failure this class raised (None for any other exception).
    static Failure FailureOf(const Exception& error);

private:
    [[noreturn]] static void Raise(Failure kind, const QString& message);
    void ReadDeflated(int index, const QByteArray& password, const Sink& sink, const DeflateBlocks* blocks);

    QString m_path;
    QString m_shown;
    zip* m_archive = nullptr;
    QList<Entry> m_entries;
};
