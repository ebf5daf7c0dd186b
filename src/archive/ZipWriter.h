// ZipWriter: writes one new zip archive, entry by entry, under a temporary name.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

struct zip;
struct zip_source;

// How one entry's data reaches the archive. The writer asks a factory for each entry's
// source, so a different compressor (a parallel deflate, say) can be put in its place
// without touching the writer or its callers: libzip also takes data that is already
// deflated, from a source whose stat reports the deflate method, CRC, sizes and mtime,
// and still encrypts it.
struct ZipEntry {
    QString sourcePath;  // the file to add
    QString entryName;   // its bare name in the archive
    bool compress = true;
    int level = 9;
    QByteArray password; // empty: not encrypted
};

// Design of an archive write:
//   1. zip_open(temporary name beside the archive, ZIP_CREATE | ZIP_EXCL); libzip itself
//      writes to its own temporary file and renames it on zip_close. A lock held for
//      the whole write tells these files from the leftovers of a killed write
//      (TempArchiveFiles.h).
//   2. Entries in the given order: a file source (carries the file's mtime; setting the
//      mtime on an encrypted entry afterwards would break its password check), deflate
//      at the given level or stored, traditional PKWARE encryption when a password is
//      given (libzip draws the 12-byte encryption header from the system's random
//      source). Zip64 records are written by libzip when an entry needs them.
//   3. zip_close writes everything, reporting progress; the result is made 0600 (its
//      first entry may be what opens the rest), fsynced and then linked to the final
//      name, which fails instead of replacing an existing file; or, when the caller
//      asks for it, takes the next free name "<name>_2.zip", "_3" ...
//   4. Any failure discards the archive and removes the temporary file.
class ZipWriter {
public:
    using Progress = std::function<void(double fraction)>;
    using SourceFactory = std::function<zip_source*(zip* archive, const ZipEntry& entry, QString& error)>;

    // The default: libzip reads the file and deflates it itself.
    static zip_source* FileSource(zip* archive, const ZipEntry& entry, QString& error);

    // Writes `entries` into a new archive `fileName`. False with `error` set on failure;
    // `fileName` is then untouched (and an existing file is never replaced).
    // With `takenName`, a name already taken is no failure: the archive gets the next
    // free NameAfterClash() and its name is stored there.
    static bool Write(const QString& fileName, const QList<ZipEntry>& entries, const Progress& progress,
                      QString& error, const SourceFactory& sources = FileSource, QString* takenName = nullptr);

    // "<name>_<n>.zip" for "<name>.zip" (any other name gets "_<n>" appended).
    static QString NameAfterClash(const QString& fileName, int n);
};
