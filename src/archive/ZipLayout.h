// ZipLayout: the strict structural check of an archive that this program wrote.
#pragma once

#include <QList>
#include <QString>

class QIODevice;

// What the check read of an entry that its callers need beside the verdict.
struct ZipLayoutEntry {
    quint16 dosDate; // as recorded: the writer's local date and time, in 2-second steps
    quint16 dosTime;
};

// Reads the end records, the central directory and every local header of the archive
// in `file` (open for reading) and returns why they do not make one sound archive, or
// an empty text. libzip's own consistency check leaves out fields that other readers
// rely on (the general-purpose flags of a local header, say, from which 7-Zip takes the
// encryption), so an archive that libzip reads may still fail in another reader; this
// check closes that gap for the archives we write:
//   - one end record, followed by nothing but its comment; Zip64 end records where the
//     counts or offsets need them, and they agree with the plain one;
//   - a single volume; the central directory ends where the end records begin;
//   - local headers back to back from offset 0, each followed by its data (and data
//     descriptor, when it has one), the last one's data ending where the central
//     directory begins: no byte of the file is outside a record;
//   - each local header agrees with its central entry: version needed, flags, method,
//     time, CRC, sizes and name; extra fields are well formed and only Zip64 fields;
//   - only stored and deflated entries; encrypted entries long enough for their header.
// When the archive is sound and `entries` is given, it gets each entry in the central
// directory's order (libzip's index order).
QString ZipLayoutFault(QIODevice& file, QList<ZipLayoutEntry>* entries = nullptr);
