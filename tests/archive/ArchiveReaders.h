// Independent readers of our archives: Info-ZIP unzip, 7-Zip, Python's zipfile, and
// libzip's own ziptool (for AES-256 entries, which unzip and zipfile cannot read).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ArchiveReaders {

enum class Reader { InfoZip, SevenZip, Python, Libzip };
inline const Reader kAll[] = {Reader::InfoZip, Reader::SevenZip, Reader::Python};
const char* Name(Reader reader);

// The entry's bytes as `reader` extracts them with `password` (empty: none);
// false when the reader refuses (wrong or missing password, damaged archive).
bool Extract(Reader reader, const QString& archive, const QString& entry, const QString& password, QByteArray& data);

// Entry names in archive order, and whether each is encrypted, per Python's zipfile.
QStringList Entries(const QString& archive, QList<bool>* encrypted = nullptr);

} // namespace ArchiveReaders
