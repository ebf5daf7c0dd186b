// ArchiveReader over libzip: read-only open with consistency checks, streamed entries.
#include "archive/ArchiveReader.h"

#include "platform/Exception.h"

#include <QFile>

#include <iterator>
#include <zip.h>

namespace {

constexpr qint64 kChunk = 1 << 16;

QString CodeText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Closes an entry on every way out of a read.
struct EntryHandle {
    zip_file_t* file = nullptr;
    ~EntryHandle()
    {
        if (file)
            zip_fclose(file);
    }
};

} // namespace

ArchiveReader::ArchiveReader(const QString& path) : m_path(path)
{
    int code = 0;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_archive) {
        const Failure kind = code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ ? Failure::NotFound : Failure::Damaged;
        Raise(kind, QStringLiteral("Archiv %1 nelze otevřít: %2").arg(path, CodeText(code)));
    }
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            const QString why = QString::fromLocal8Bit(zip_strerror(m_archive));
            zip_discard(m_archive); // the destructor does not run for a constructor that raises
            m_archive = nullptr;
            Raise(Failure::Damaged, QStringLiteral("Archiv %1 je poškozený: %2").arg(path, why));
        }
        Entry entry;
        entry.name = QString::fromUtf8(st.name);
        entry.size = static_cast<qint64>(st.size);
        entry.crc = st.crc;
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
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

void ArchiveReader::Raise(Failure kind, const QString& message)
{
    throw Exception(message, QString::fromLatin1(kFailureNames[static_cast<int>(kind)]));
}

ArchiveReader::Failure ArchiveReader::FailureOf(const Exception& error)
{
    for (int i = 1; i < int(std::size(kFailureNames)); ++i)
        if (error.ClassName() == QLatin1String(kFailureNames[i]))
            return static_cast<Failure>(i);
    return Failure::None;
}

int ArchiveReader::IndexOf(const QString& name) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == name)
            return i;
    return -1;
}

void ArchiveReader::Read(int index, const QByteArray& password, const Sink& sink)
{
    if (index < 0 || index >= m_entries.size())
        Raise(Failure::MissingEntry, QStringLiteral("Archiv %1 tuto položku neobsahuje.").arg(m_path));
    const Entry& entry = m_entries[index];
    EntryHandle handle;
    const QByteArray key = entry.encrypted ? password : QByteArray();
    handle.file = zip_fopen_index_encrypted(m_archive, static_cast<zip_uint64_t>(index), 0, key.isEmpty() ? nullptr : key.constData());
    if (!handle.file) {
        const int code = zip_error_code_zip(zip_get_error(m_archive));
        if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
            Raise(Failure::WrongPassword, QStringLiteral("Položku %1 archivu %2 nelze otevřít: chybné heslo.").arg(entry.name, m_path));
        Raise(Failure::Damaged, QStringLiteral("Položku %1 archivu %2 nelze otevřít: %3").arg(entry.name, m_path, CodeText(code)));
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(handle.file, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(handle.file));
            // With traditional encryption one wrong password in 256 passes the header
            // check and shows only here, as data that does not inflate or match its CRC.
            Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená (nebo heslo nesouhlasí): %3")
                                        .arg(entry.name, m_path, CodeText(code)));
        }
        if (n == 0)
            break;
        total += n;
        if (!sink(buffer.constData(), n))
            Raise(Failure::Interrupted, QStringLiteral("Čtení položky %1 archivu %2 bylo přerušeno.").arg(entry.name, m_path));
    }
    if (total != entry.size)
        Raise(Failure::Damaged, QStringLiteral("Položka %1 archivu %2 je poškozená: má %3 bajtů místo %4.")
                                    .arg(entry.name, m_path).arg(total).arg(entry.size));
}

QByteArray ArchiveReader::ReadAll(int index, const QByteArray& password)
{
    QByteArray all;
    Read(index, password, [&all](const char* data, qint64 size) {
        all.append(data, size);
        return true;
    });
    return all;
}
