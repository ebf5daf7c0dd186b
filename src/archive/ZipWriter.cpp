// ZipWriter over libzip: temporary name, entries, progress, fsync, no-replace rename.
#include "archive/ZipWriter.h"

#include "archive/DeflateSource.h"
#include "archive/TempArchiveFiles.h"
#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <list>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

QString LibzipError(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

// Makes the finished file private and durable; 0 or the errno of the failure.
int SyncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

void SyncFolderQuietly(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes a temporary archive, trying once more before giving up: a leftover stays
// until the next write of its name prefix removes it.
bool RemoveTemporary(const QString& path)
{
    return !QFile::exists(path) || QFile::remove(path) || QFile::remove(path);
}

struct ProgressState {
    const ZipWriter::Progress* progress;
    double last = 0;
    std::chrono::steady_clock::time_point lastTick{};

    void Report(double fraction)
    {
        last = fraction;
        if (progress && *progress)
            (*progress)(fraction);
    }
    // Inside an entry: the same fraction again, at most every 50 ms.
    void Tick()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTick < std::chrono::milliseconds(50))
            return;
        lastTick = now;
        Report(last);
    }
};

void OnProgress(zip_t*, double fraction, void* state)
{
    static_cast<ProgressState*>(state)->Report(fraction);
}

QString FileError(const QString& path)
{
    return QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
}

// A program asked to end stops writing: the unfinished archive is discarded.
int OnCancel(zip_t*, void*)
{
    return TerminateRequested() ? 1 : 0;
}

} // namespace

zip_source* ZipWriter::FileSource(zip* archive, const ZipEntry& entry, QString& error)
{
    if (!entry.compress && !entry.Streamed()) {
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(entry.sourcePath).constData(), 0, -1);
        if (!source)
            error = QStringLiteral("%1: %2").arg(entry.sourcePath, LibzipError(archive));
        return source;
    }

    const ParallelDeflate::Options options{.level = entry.level, .threads = entry.threads, .coder = entry.coder};
    DeflateSource::Config config;
    config.accept = entry.accept;
    if (entry.tick || entry.onBytes)
        config.progress = [tick = entry.tick, onBytes = entry.onBytes](uint64_t in, uint64_t out) {
            if (onBytes)
                onBytes(in, out);
            if (tick)
                tick();
        };
    if (entry.Streamed()) {
        config.mtime = (entry.mtime.isValid() ? entry.mtime : QDateTime::currentDateTime()).toSecsSinceEpoch();
        if (entry.inputFd >= 0)
            config.makeEngine = [fd = entry.inputFd, abortFd = entry.abortFd, options] {
                return std::make_unique<ParallelDeflate>(fd, options, abortFd);
            };
        else
            config.makeEngine = [reader = entry.reader, options] { return std::make_unique<ParallelDeflate>(reader, options); };
    } else {
        // The file is opened now, so a missing or unreadable one fails before any writing.
        const int fd = ::open(QFile::encodeName(entry.sourcePath).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = FileError(entry.sourcePath);
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = FileError(entry.sourcePath);
            ::close(fd);
            return nullptr;
        }
        config.mtime = entry.mtime.isValid() ? entry.mtime.toSecsSinceEpoch() : st.st_mtime;
        // Closed when libzip frees the source, with the last copy of the engine maker.
        const std::shared_ptr<int> file(new int(fd), [](int* p) { ::close(*p); delete p; });
        config.makeEngine = [file, options] { return std::make_unique<ParallelDeflate>(*file, options); };
    }
    zip_source_t* source = DeflateSource::Create(archive, std::move(config), &error);
    if (!source && error.isEmpty())
        error = QStringLiteral("%1: %2").arg(entry.Streamed() ? entry.entryName : entry.sourcePath, LibzipError(archive));
    return source;
}

bool ZipWriter::Write(const QString& fileName, const QList<ZipEntry>& entries, const Progress& progress,
                      QString& error, const SourceFactory& sources, const ClashName& clashName, QString* writtenName)
{
    const QFileInfo target(fileName);
    const QString folder = target.absolutePath();
    if (!clashName && (target.exists() || target.isSymLink())) {
        error = QStringLiteral("Archiv %1 již existuje.").arg(fileName);
        return false;
    }
    TempArchiveLock lock;
    if (!lock.Acquire(fileName, error))
        return false;
    const QString temporary = lock.PartPath();

    // The archive is private from its first byte (its token entry gives the password):
    // the temporary name is made 0600 here, and libzip gives its own temporary file,
    // the one it renames over ours, the mode of the file it replaces.
    const int placeholder = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        error = QStringLiteral("Nelze vytvořit archiv %1: %2").arg(fileName, ErrnoText(errno));
        return false;
    }
    ::close(placeholder);
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(temporary).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        QFile::remove(temporary);
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = QStringLiteral("Nelze vytvořit archiv %1: %2").arg(fileName, QString::fromLocal8Bit(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
        return false;
    }
    auto fail = [&](const QString& message) {
        error = message;
        zip_discard(archive);
        RemoveTemporary(temporary);
        return false;
    };

    ProgressState state{&progress};
    std::list<QString> sourceErrors; // one per source, alive until the write ends
    for (ZipEntry entry : entries) {
        entry.tick = [&state] { state.Tick(); };
        QString& sourceError = sourceErrors.emplace_back();
        zip_source_t* source = sources(archive, entry, sourceError);
        if (!source)
            return fail(QStringLiteral("Nelze číst soubor %1").arg(sourceError));
        const zip_int64_t index = zip_file_add(archive, entry.entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return fail(QStringLiteral("Nelze přidat %1: %2").arg(entry.entryName, LibzipError(archive)));
        }
        const zip_int32_t method = entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, entry.compress ? entry.level : 0) < 0)
            return fail(QStringLiteral("Nelze nastavit kompresi %1: %2").arg(entry.entryName, LibzipError(archive)));
        const zip_uint16_t cipher = entry.encryption == ZipEncryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
        if (!entry.password.isEmpty() &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), cipher, entry.password.constData()) < 0)
            return fail(QStringLiteral("Nelze zašifrovat %1: %2").arg(entry.entryName, LibzipError(archive)));
    }

    zip_register_progress_callback_with_state(archive, 0.01, OnProgress, nullptr, &state);
    zip_register_cancel_callback_with_state(archive, OnCancel, nullptr, nullptr);
    if (zip_close(archive) < 0) {
        QString reason = TerminateRequested() ? QStringLiteral("zápis byl přerušen.") : LibzipError(archive);
        for (const QString& sourceError : sourceErrors)
            if (!sourceError.isEmpty()) {
                reason = sourceError;
                break;
            }
        return fail(QStringLiteral("Nelze zapsat archiv %1: %2").arg(fileName, reason));
    }

    if (const int err = SyncFile(temporary)) {
        RemoveTemporary(temporary);
        error = QStringLiteral("Nelze uložit archiv %1 na disk: %2").arg(fileName, ErrnoText(err));
        return false;
    }
    // Never replacing: an archive that appeared meanwhile stays as it was (also on file
    // systems without hard links, see LinkNoReplace).
    QString name = fileName;
    int err = 0;
    for (int n = 2;; ++n) {
        err = LinkNoReplace(temporary, name);
        if (err != EEXIST || !clashName)
            break;
        const QString next = clashName(fileName, n);
        if (next.isEmpty())
            break; // every name was taken: the last one tried is the one reported
        name = next;
    }
    if (err != 0) {
        RemoveTemporary(temporary);
        error = err == EEXIST ? QStringLiteral("Archiv %1 již existuje.").arg(name)
                              : QStringLiteral("Nelze pojmenovat archiv %1: %2").arg(name, ErrnoText(err));
        return false;
    }
    if (writtenName)
        *writtenName = name;
    if (!RemoveTemporary(temporary)) {
        // The archive is complete under its final name; the next write of this name
        // prefix removes the temporary one. Still, say so rather than leave it silently.
        error = QStringLiteral("Archiv %1 je zapsán, ale jeho dočasný soubor %2 nelze odstranit.").arg(name, temporary);
        return false;
    }
    SyncFolderQuietly(folder);
    return true;
}
