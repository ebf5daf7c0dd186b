// ArchiveReader over libzip: read-only open with consistency checks, streamed entries.
#include "archive/ArchiveReader.h"

#include "archive/AesAuthentication.h"
#include "archive/BlockInflater.h"

#include "archive/ZipLayout.h"
#include "platform/Exception.h"

#include <QFile>

#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

namespace {

// 64 KiB, the size of the output buffer in the two loops that fill one here: the libzip read in
// Read and the zlib path of ReadDeflated. A sink gets at most this much at a time from them.
constexpr qint64 kChunk = 1 << 16;

// The text belongs to the zip_error_t, so it is copied into a QString before zip_error_fini frees
// it.
QString CodeText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// A DOS date and time as they read: year from 1980 | month | day, hour | minute | second / 2.
QDateTime DosDateTime(quint16 date, quint16 time)
{
    // 0x586F splits into 44, 3 and 15, so 2024-03-15; the time 0x6DAF splits into 13, 45 and 15,
    // so 13:45:30, as seconds are stored halved.
    const QDate day(1980 + (date >> 9), (date >> 5) & 0x0f, date & 0x1f);
    const QTime clock(time >> 11, (time >> 5) & 0x3f, (time & 0x1f) * 2);
    // A zero date has month 0 and day 0, and a seconds field of 30 or 31 would read as 60 or 62;
    // both give a null QDateTime instead of a made-up time.
    if (!day.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(day, clock, Qt::UTC);
}

// Closes an entry on every way out of a read.
struct EntryHandle {
    // Null means there is nothing to close. Code that closes the entry early must set this back to
    // null, as Read does, or the destructor would close it a second time.
    zip_file_t* file = nullptr;
    ~EntryHandle()
    {
        if (file)
            zip_fclose(file);
    }
};

// Ends an inflate state on every way out of a read.
struct Inflater {
    // Zeroed, so zlib sees null allocators and uses its own. It must stay declared before `ready`,
    // whose initialiser already hands it to zlib.
    z_stream z{};
    bool ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; // raw deflate, as in a zip entry
    ~Inflater()
    {
        if (ready)
            inflateEnd(&z);
    }
};

// Traditional PKWARE decryption, its key update driven by zlib's CRC table.
class TraditionalDecrypter {
public:
    // The encrypted bytes that stand before the entry's data. They have to go through Decrypt
    // although their plain text is dropped, because the keys move on with each of them.
    static constexpr int kHeaderSize = 12;

    explicit TraditionalDecrypter(const QByteArray& password) : m_table(get_crc_table())
    {
        for (const char c : password)
            Update(m_keys, static_cast<uint8_t>(c));
    }
    // Decrypts in place and keeps the keys for the next call, so an entry's chunks must come in
    // file order, without gaps, starting with the header. One object serves one pass over one
    // entry.
    void Decrypt(uint8_t* data, qint64 size)
    {
        // The keys live in locals: stores through `data` could alias members.
        Keys keys = m_keys;
        for (qint64 i = 0; i < size; ++i) {
            // Only the low 16 bits count, so the product stays below 2^32. With k2 at its starting
            // value 0x34567890, t is 0x7892, the product ends in 0xABD6 and the key byte is 0xAB.
            const uint32_t t = (keys.k2 | 2) & 0xffff;
            const uint8_t plain = data[i] ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
            // The keys advance with the plain byte, not the stored one, so a wrong password or a
            // changed byte spoils what follows too.
            Update(keys, plain);
            data[i] = plain;
        }
        m_keys = keys;
    }

private:
    struct Keys {
        uint32_t k0 = 305419896u;
        uint32_t k1 = 591751049u;
        uint32_t k2 = 878082192u;
    };
    // The order matters: k1 takes the new k0, and k2 the new k1. The unsigned arithmetic is meant
    // to wrap at 32 bits. It changes just the keys passed in, so it serves both the password
    // set-up and the local copy in Decrypt.
    void Update(Keys& keys, uint8_t c) const
    {
        keys.k0 = m_table[(keys.k0 ^ c) & 0xff] ^ (keys.k0 >> 8);
        keys.k1 = (keys.k1 + (keys.k0 & 0xff)) * 134775813u + 1;
        keys.k2 = m_table[(keys.k2 ^ (keys.k1 >> 24)) & 0xff] ^ (keys.k2 >> 8);
    }
    const z_crc_t* m_table;
    Keys m_keys;
};

// Reads an entry's raw bytes and decrypts them (when `decrypt`) on a thread of its own,
// a few chunks ahead of the caller, who inflates them: decryption is a serial chain of
// table look-ups that takes about as long as the inflating, so the two halves overlap.
class DecryptingFeed {
public:
    // The thread starts reading at once. `file` must stay open until this object is gone, and the
    // caller must leave its archive alone meanwhile, since libzip does not guard one archive
    // against use from two threads.
    DecryptingFeed(zip_file_t* file, const QByteArray& password, bool decrypt)
        : m_file(file), m_decrypter(password), m_decrypt(decrypt), m_thread([this] { Run(); })
    {
    }
    // May run in mid-entry, when a sink stops the read or an exception passes. The worker can then
    // be waiting for room in a full queue, so it is told to stop and woken before the join, which
    // would otherwise never return.
    ~DecryptingFeed()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    DecryptingFeed(const DecryptingFeed&) = delete;
    DecryptingFeed& operator=(const DecryptingFeed&) = delete;

    // The next decrypted chunk; false at the end of the entry, with `error` set when
    // reading it failed.
    bool Next(QByteArray& chunk, QString& error)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_ended; });
        // Chunks still queued are handed out even after the worker has ended, so a read error
        // surfaces after the good data that preceded it. At a normal end `error` becomes empty.
        if (m_ready.empty()) {
            error = m_error;
            return false;
        }
        chunk = std::move(m_ready.front());
        m_ready.pop_front();
        // Wakes the worker, which may be waiting for the slot just freed.
        m_changed.notify_all();
        return true;
    }

private:
    static constexpr qint64 kFeedChunk = 256 * 1024;
    // Bounds the memory: four chunks queued, one in the worker's hands and one with the caller
    // make 6 × 256 KiB, or 1.5 MiB, however large the entry is.
    static constexpr size_t kAhead = 4;

    void Run()
    {
        for (;;) {
            // A new buffer each round, since the last one was moved into the queue.
            QByteArray chunk(kFeedChunk, Qt::Uninitialized);
            const zip_int64_t n = zip_fread(m_file, chunk.data(), static_cast<zip_uint64_t>(chunk.size()));
            if (n <= 0) {
                std::lock_guard lock(m_mutex);
                if (n < 0)
                    m_error = QString::fromLocal8Bit(zip_file_strerror(m_file));
                m_ended = true;
                m_changed.notify_all();
                return;
            }
            chunk.truncate(n);
            // Reading and decrypting happen without the lock, so the caller can take finished
            // chunks in the meantime; the lock is held just to queue the result.
            if (m_decrypt)
                m_decrypter.Decrypt(reinterpret_cast<uint8_t*>(chunk.data()), n);
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_ready.size() < kAhead || m_stop; });
            // Checked before queueing: once the destructor has asked for a stop nobody will take
            // the chunk, and it is dropped.
            if (m_stop)
                return;
            m_ready.push_back(std::move(chunk));
            m_changed.notify_all();
        }
    }

    zip_file_t* m_file;
    TraditionalDecrypter m_decrypter;
    bool m_decrypt;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_ready;
    bool m_ended = false;
    bool m_stop = false;
    QString m_error;
    std::thread m_thread; // last: it starts once everything above is ready
};

} // namespace

// Opens the archive twice: through libzip, which is kept for the reads, and as a plain file for
// ZipLayoutFault, which also yields the DOS times. The entries are listed in libzip's order, so a
// position in m_entries is the index libzip is asked for.
ArchiveReader::ArchiveReader(const QString& path, const QString& shownAs)
    : m_path(path), m_shown(shownAs.isEmpty() ? path : shownAs)
{
    int code = 0;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_archive) {
        // A file that cannot be opened or read counts as not found; whatever else libzip objects
        // to, such as a file that is no zip, counts as damage.
        const Failure kind = code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ ? Failure::NotFound : Failure::Damaged;
        Raise(kind, QStringLiteral("Archiv %1 nelze otevřít: %2").arg(m_shown, CodeText(code)));
    }
    QFile file(path);
    QList<ZipLayoutEntry> layout;
    const QString layoutFault = file.open(QIODevice::ReadOnly) ? ZipLayoutFault(file, &layout) : file.errorString();
    if (!layoutFault.isEmpty()) {
        zip_discard(m_archive); // the destructor does not run for a constructor that raises
        m_archive = nullptr;
        Raise(Failure::Damaged, QStringLiteral("Archiv %1 je poškozený: %2").arg(m_shown, layoutFault));
    }
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            // Copied first, because the text belongs to the archive that the next line discards.
            const QString why = QString::fromLocal8Bit(zip_strerror(m_archive));
            zip_discard(m_archive); // the destructor does not run for a constructor that raises
            m_archive = nullptr;
            Raise(Failure::Damaged, QStringLiteral("Archiv %1 je poškozený: %2").arg(m_shown, why));
        }
        Entry entry;
        entry.name = QString::fromUtf8(st.name);
        entry.size = static_cast<qint64>(st.size);
        entry.crc = st.crc;
        // A field of zip_stat_t means something just when its bit in `valid` is set, hence the
        // test before each method is compared.
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        entry.deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
        entry.traditionalEncryption = entry.encrypted && st.encryption_method == ZIP_EM_TRAD_PKWARE;
        // An encryption method not listed here leaves `encrypted` set with 0 bits, so Read skips
        // the authentication check and leaves the entry to libzip.
        entry.aesBits = !entry.encrypted                            ? 0
                        : st.encryption_method == ZIP_EM_AES_128 ? 128
                        : st.encryption_method == ZIP_EM_AES_192 ? 192
                        : st.encryption_method == ZIP_EM_AES_256 ? 256
                                                                 : 0;
        // libzip gives the time through this machine's zone; the fields themselves do not shift.
        if (i < layout.size())
            entry.modified = DosDateTime(layout[i].dosDate, layout[i].dosTime);
        m_entries << entry;
    }
}

ArchiveReader::~ArchiveReader()
{
    if (m_archive)
        zip_discard(m_archive); // read-only: nothing to write back
}

namespace {
// The failure kinds travel as the exception's class name.
const char* const kFailureNames[] = {"Exception", "EArchiveNotFound", "EArchiveMissingEntry",
                                     "EArchiveWrongPassword", "EArchiveDamaged", "EArchiveInterrupted"};
} // namespace

// Never returns, and callers rely on that: they go on to use a handle or an index without another
// test. The kind is the position in kFailureNames, so the enum and the names must keep the same
// order.
void ArchiveReader::Raise(Failure kind, const QString& message)
{
    throw Exception(message, QString::fromLatin1(kFailureNames[static_cast<int>(kind)]));
}

// The inverse of Raise. It starts at 1, so a plain "Exception", like any class name not in the
// table, gives None.
ArchiveReader::Failure ArchiveReader::FailureOf(const Exception& error)
{
    for (int i = 1; i < int(std::size(kFailureNames)); ++i)
        if (error.ClassName() == QLatin1String(kFailureNames[i]))
            return static_cast<Failure>(i);
    return Failure::None;
}

// Compares names exactly, case included, and gives the first of several equal ones. The -1 for an
// unknown name may go straight to Read, which raises MissingEntry for it.
int ArchiveReader::IndexOf(const QString& name) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == name)
            return i;
    return -1;
}

// The sink receives data before the size and CRC are settled, so what it got counts only once this
// returns without raising. Deflated entries that are plain or traditionally encrypted go on to
// ReadDeflated; stored and AES ones are read through libzip here, where `blocks` has no effect.
void ArchiveReader::Read(int index, const QByteArray& password, const Sink& sink, const DeflateBlocks* blocks)
{
    if (index < 0 || index >= m_entries.size())
        Raise(Failure::MissingEntry, QStringLiteral("Archiv %1 tuto položku neobsahuje.").arg(m_shown));
    const Entry& entry = m_entries[index];
    if (entry.aesBits > 0) {
        // libzip decrypts but never compares the authentication code: do it first.
        QString why;
        bool wrongPassword = false;
        if (!CheckAesAuthentication(m_archive, index, entry.aesBits, password, why, wrongPassword)) {
            if (wrongPassword)
                Raise(Failure::WrongPassword, QStringLiteral("Položku %1 archivu %2 nelze otevřít: chybné heslo.").arg(entry.name, m_shown));
            Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená: %3").arg(entry.name, m_shown, why));
        }
    }
    EntryHandle handle;
    // A password given for an unencrypted entry is ignored. An empty one goes to libzip as null; a
    // missing password and a wrong one are both reported as WrongPassword.
    const QByteArray key = entry.encrypted ? password : QByteArray();
    handle.file = zip_fopen_index_encrypted(m_archive, static_cast<zip_uint64_t>(index), 0, key.isEmpty() ? nullptr : key.constData());
    if (!handle.file) {
        const int code = zip_error_code_zip(zip_get_error(m_archive));
        if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
            Raise(Failure::WrongPassword, QStringLiteral("Položku %1 archivu %2 nelze otevřít: chybné heslo.").arg(entry.name, m_shown));
        Raise(Failure::Damaged, QStringLiteral("Položku %1 archivu %2 nelze otevřít: %3").arg(entry.name, m_shown, CodeText(code)));
    }
    // AES entries stay with libzip even when deflated, because DecryptingFeed knows just the
    // traditional scheme.
    if (entry.deflated && (!entry.encrypted || entry.traditionalEncryption)) {
        zip_fclose(handle.file); // it has checked the password
        handle.file = nullptr;
        ReadDeflated(index, key, sink, blocks);
        return;
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // Read from start to end, the data is checked by libzip against the stored CRC, so this
        // loop merely counts bytes. ReadDeflated works on raw bytes and has to compare the CRC
        // itself.
        const zip_int64_t n = zip_fread(handle.file, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(handle.file));
            // With traditional encryption one wrong password in 256 passes the header
            // check and shows only here, as data that does not inflate or match its CRC.
            if (entry.encrypted)
                Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená (nebo heslo nesouhlasí): %3")
                                            .arg(entry.name, m_shown, CodeText(code)));
            Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená: %3").arg(entry.name, m_shown, CodeText(code)));
        }
        if (n == 0)
            break;
        total += n;
        if (!sink(buffer.constData(), n))
            Raise(Failure::Interrupted, QStringLiteral("Čtení položky %1 archivu %2 bylo přerušeno.").arg(entry.name, m_shown));
    }
    if (total != entry.size)
        Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená: má %3 bajtů místo %4.")
                                    .arg(entry.name, m_shown, QString::number(total), QString::number(entry.size)));
}

void ArchiveReader::ReadDeflated(int index, const QByteArray& password, const Sink& sink, const DeflateBlocks* blocks)
{
    const Entry& entry = m_entries[index];
    // Ends in Raise on both paths, so the code after a call to it can rely on the tested
    // condition.
    const auto damaged = [&](const QString& why) {
        // With traditional encryption one wrong password in 256 passes the header
        // check and shows only here, as data that does not inflate or match its CRC.
        if (entry.encrypted)
            Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená (nebo heslo nesouhlasí): %3")
                                        .arg(entry.name, m_shown, why));
        Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená: %3").arg(entry.name, m_shown, why));
    };
    // The raw bytes: exactly the recorded compressed size, still encrypted if they are.
    EntryHandle raw;
    // Either flag makes libzip hand over the bytes as stored, without inflating or checking them.
    // All of that is left to the code below.
    raw.file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), entry.encrypted ? ZIP_FL_ENCRYPTED : ZIP_FL_COMPRESSED);
    if (!raw.file)
        Raise(Failure::Damaged, QStringLiteral("Položku %1 archivu %2 nelze otevřít: %3")
                                    .arg(entry.name, m_shown, QString::fromLocal8Bit(zip_strerror(m_archive))));
    // Declared after `raw`, so it is destroyed first: its thread has ended before the entry is
    // closed.
    DecryptingFeed feed(raw.file, password, entry.encrypted);
    // Counts down the header bytes still to skip, so the header may span chunks: after a first
    // chunk of 5 bytes, 7 are left for the next.
    qint64 header = entry.encrypted ? TraditionalDecrypter::kHeaderSize : 0;
    QByteArray in;
    QString readError;
    uint32_t crc = 0;
    qint64 total = 0;
    if (blocks && !blocks->compressed.empty()) {
        BlockInflater inflater(*blocks);
        auto result = BlockInflater::Result::Ok;
        // The result is tested first, so no further chunk is fetched once the inflater has stopped
        // or failed.
        while (result == BlockInflater::Result::Ok && feed.Next(in, readError)) {
            const qint64 skip = std::min<qint64>(header, in.size());
            header -= skip;
            result = inflater.Feed(in.constData() + skip, in.size() - skip, sink);
        }
        if (result == BlockInflater::Result::Stopped)
            Raise(Failure::Interrupted, QStringLiteral("Čtení položky %1 archivu %2 bylo přerušeno.").arg(entry.name, m_shown));
        // Comes before Finish, so that input cut short by a read error is reported with its real
        // cause.
        if (!readError.isEmpty())
            damaged(readError);
        if (result == BlockInflater::Result::Ok)
            result = inflater.Finish();
        if (result != BlockInflater::Result::Ok)
            damaged(inflater.Why());
        crc = inflater.Crc();
        total = inflater.Total();
    } else {
        Inflater inflater;
        if (!inflater.ready)
            damaged(QStringLiteral("nelze připravit zlib"));
        QByteArray out(kChunk, Qt::Uninitialized);
        z_stream& z = inflater.z;
        bool ended = false;
        while (feed.Next(in, readError)) {
            const qint64 n = in.size();
            auto* data = reinterpret_cast<uint8_t*>(in.data());
            const qint64 skip = std::min<qint64>(header, n);
            header -= skip;
            // The stream may have ended exactly at the end of the previous chunk; any data after
            // that is a fault. The test after the inner loop catches leftovers within the same
            // chunk.
            if (ended && n > skip)
                damaged(QStringLiteral("data za koncem komprimovaného proudu"));
            z.next_in = data + skip;
            z.avail_in = static_cast<uInt>(n - skip);
            while (!ended) {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                const int rc = inflate(&z, Z_NO_FLUSH);
                // Z_BUF_ERROR is no damage: zlib could make no progress with what it has, and the
                // next chunk may help.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                    damaged(QString::fromLatin1(z.msg ? z.msg : zError(rc)));
                const qint64 produced = out.size() - z.avail_out;
                if (produced > 0) {
                    crc = libdeflate_crc32(crc, out.constData(), static_cast<size_t>(produced));
                    total += produced;
                    if (!sink(out.constData(), produced))
                        Raise(Failure::Interrupted, QStringLiteral("Čtení položky %1 archivu %2 bylo přerušeno.").arg(entry.name, m_shown));
                }
                ended = rc == Z_STREAM_END;
                // A full output buffer may mean more is pending inside zlib, so the loop goes
                // round again even with no input left. A chunk that inflates to 1 MiB takes at
                // least 16 rounds of 64 KiB.
                if (rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0))
                    break; // wants more input
            }
            if (ended && z.avail_in > 0)
                damaged(QStringLiteral("data za koncem komprimovaného proudu"));
        }
        if (!readError.isEmpty())
            damaged(readError);
        if (!ended)
            damaged(QStringLiteral("komprimovaný proud je neúplný"));
    }
    if (total != entry.size)
        Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená: má %3 bajtů místo %4.")
                                    .arg(entry.name, m_shown, QString::number(total), QString::number(entry.size)));
    // Both inflating paths end here. For an encrypted entry this also catches a wrong password
    // whose garbage happened to inflate to the right length.
    if (crc != entry.crc)
        damaged(QStringLiteral("CRC nesouhlasí"));
}

// Refuses an entry over `limit` twice: by its recorded size before anything is read, and by the
// bytes that really arrive.
QByteArray ArchiveReader::ReadSmall(int index, qint64 limit, const QByteArray& password)
{
    const auto tooLarge = [&](const QString& name) {
        Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená: má víc než %3 bajtů.")
                                    .arg(name, m_shown, QString::number(limit)));
    };
    // An index out of range is passed over here and left to Read, which raises MissingEntry.
    if (index >= 0 && index < m_entries.size() && m_entries[index].size > limit)
        tooLarge(m_entries[index].name);
    QByteArray all;
    Read(index, password, [&](const char* data, qint64 size) {
        // Tested before appending, so `all` never outgrows the limit: with a limit of 100 and 90
        // bytes held, a piece of 10 fits and one of 11 raises. The exception leaves through Read.
        if (size > limit - all.size()) // more than it says: inflating would go on and on
            tooLarge(m_entries[index].name);
        all.append(data, size);
        return true;
    });
    return all;
}

// Sets no limit, so the whole entry must fit in memory; use ReadSmall where the size is not known
// to be modest. A failed check raises, so partial data is never returned.
QByteArray ArchiveReader::ReadAll(int index, const QByteArray& password)
{
    QByteArray all;
    Read(index, password, [&all](const char* data, qint64 size) {
        all.append(data, size);
        return true;
    });
    return all;
}
