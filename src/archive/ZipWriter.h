// ZipWriter: writes one new zip archive, entry by entry, under a temporary name.
#pragma once

#include "archive/ParallelDeflate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

struct zip;
struct zip_source;

// How one entry's data reaches the archive. The writer asks a factory for each entry's
// source, so a different compressor (a parallel deflate, say) can be put in its place
// without touching the writer or its callers: libzip also takes data that is already
// deflated, from a source whose stat reports the deflate method, CRC, sizes and mtime,
// and still encrypts it.
//
// A streamed entry takes its bytes from a descriptor (a pipe from a child process, say)
// or from a reader callback instead of a file. The bytes are deflated as they arrive
// and go straight into the archive's temporary file: nothing of them is kept elsewhere.
// Once the input has ended, `accept` is asked (with the input's last bytes, to check
// how it ended); when it says no, the whole archive is discarded and no trace of it is
// left. The entry's time is fixed when the write begins (see DeflateSource.h: the
// encryption header depends on it before the first byte arrives). For a dump, the
// descriptor is the read end of the client's standard output, and `accept` waits for
// the client's exit status and checks its closing line in `tail`.
// How an entry with a password is sealed: the traditional PKWARE cipher, which every zip
// tool reads (and which is weak), or WinZip AES-256 with its password verifier and
// authentication code, which 7-Zip, WinZip and libzip read (Info-ZIP unzip 6.0 does not).
enum class ZipEncryption { Traditional, Aes256 };

struct ZipEntry {
    QString sourcePath;  // the file to add (not used by a streamed entry)
    QString entryName;   // its bare name in the archive
    bool compress = true;
    int level = 9;
    QByteArray password; // empty: not encrypted
    ZipEncryption encryption = ZipEncryption::Traditional;

    // Streamed entries: set one of the two (a streamed entry is always deflated).
    int inputFd = -1;                 // read until end of file; not closed here
    int abortFd = -1;                 // once readable, the input fails at once (ParallelDeflate)
    ParallelDeflate::Reader reader;   // or this callback
    StreamAccept accept;
    // Told the input bytes taken and the deflated bytes written so far, as they grow.
    std::function<void(uint64_t inputBytes, uint64_t outputBytes)> onBytes;
    QDateTime mtime;                  // invalid: the file's time, or now for a stream
    ParallelDeflate::Coder coder = ParallelDeflate::Coder::Libdeflate; // smaller and faster (bench/README.md)
    int threads = 0;                  // deflate workers; 0: one per core
    // Set by ZipWriter::Write for the source: keeps progress reports coming while an
    // entry's data flows (libzip reports none inside an entry of unknown size).
    std::function<void()> tick;

    bool Streamed() const { return inputFd >= 0 || static_cast<bool>(reader); }
};

// Design of an archive write:
//   1. A new, empty temporary name beside the archive, created 0600 (O_EXCL), then
//      zip_open(it, ZIP_CREATE | ZIP_TRUNCATE); libzip itself writes to its own
//      temporary file, made with the mode of ours, and renames it on zip_close. A lock
//      held for the whole write tells these files from the leftovers of a killed write
//      (TempArchiveFiles.h).
//   2. Entries in the given order. A deflated entry's source is a DeflateSource: the
//      parallel engine deflates at the given level on every core and libzip copies its
//      output unchanged; a stored entry is a plain file source. Each source carries the
//      entry's mtime (setting the mtime on an encrypted entry afterwards would break
//      its password check). Traditional PKWARE encryption when a password is given
//      (libzip draws the 12-byte encryption header from the system's random source).
//      Zip64 records are written by libzip when an entry needs them.
//   3. zip_close writes everything, reporting progress; streamed entries are read and
//      deflated only now, and their `accept` decides at their end. The result is made
//      0600 (its first entry may be what opens the rest), fsynced and then linked to the
//      final name, which fails instead of replacing an existing file; or, when the
//      caller gives its rule for other names, takes the first free one of them (the
//      backup's rule gives "<name>_2.zip", "_3" ...).
//   4. Any failure discards the archive and removes the temporary file.
class ZipWriter {
public:
    using Progress = std::function<void(double fraction)>;
    using SourceFactory = std::function<zip_source*(zip* archive, const ZipEntry& entry, QString& error)>;
    // The name to try when `fileName` is taken, for n = 2, 3 ...; empty once there is
    // none left to try. The names are the caller's business, not the writer's.
    using ClashName = std::function<QString(const QString& fileName, int n)>;

    // The default: a DeflateSource over the file, the descriptor or the reader (a plain
    // file source for stored entries). `error` lives until the write ends: a source may
    // also set it while libzip reads it, and the writer then reports that text.
    static zip_source* FileSource(zip* archive, const ZipEntry& entry, QString& error);

    // Writes `entries` into a new archive `fileName`. False with `error` set on failure;
    // `fileName` is then untouched (and an existing file is never replaced).
    // With `clashName`, a name already taken is no failure: the archive gets the first
    // free one that clashName gives. `writtenName`, when given, receives the name the
    // archive got.
    static bool Write(const QString& fileName, const QList<ZipEntry>& entries, const Progress& progress,
                      QString& error, const SourceFactory& sources = FileSource, const ClashName& clashName = {},
                      QString* writtenName = nullptr);
};
