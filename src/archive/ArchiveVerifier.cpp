// ArchiveVerifier: the read-back check of a backup archive and the ".bad" rename.
#include "archive/ArchiveVerifier.h"

#include "archive/ArchiveReader.h"
#include "archive/BackupEntries.h"
#include "util/FileHelpers.h"
#include "platform/Exception.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// True when the text that ends with `tail` has a last line beginning with `start`
// (a final line end is allowed).
bool LastLineStartsWith(QByteArray tail, const QByteArray& start)
{
    // Only one line end is dropped: a text ending in two has an empty last line, which fails any
    // non-empty `start`.
    if (tail.endsWith('\n'))
        tail.chop(1);
    // Without a line end lastIndexOf gives -1, so lineStart becomes 0 and the whole tail counts as
    // the last line.
    const qsizetype lineStart = tail.lastIndexOf('\n') + 1;
    return tail.mid(lineStart).startsWith(start);
}

} // namespace

// Runs the cheap checks of names, order and token first and streams the whole dump only once they
// pass. The first mismatch returns its text, and an Exception from the reader becomes a returned
// text too.
QString VerifyArchive(const QString& archive, const ArchiveExpectation& expected)
{
    try {
        ArchiveReader reader(archive);
        const auto& entries = reader.Entries();
        const int tokenIndex = reader.IndexOf(expected.tokenEntry);
        const int dumpIndex = reader.IndexOf(expected.dumpEntry);
        // A missing entry has index -1 and fails here as well, so both indexes are valid for
        // entries[] below.
        if (entries.size() != 2 || tokenIndex != 0 || dumpIndex != 1) {
            QStringList names;
            for (const auto& entry : entries)
                names << entry.name;
            return QStringLiteral("Archiv %1 má obsahovat právě položky %2 a %3, obsahuje: %4.")
                .arg(archive, expected.tokenEntry, expected.dumpEntry, names.join(QStringLiteral(", ")));
        }
        if (entries[tokenIndex].encrypted)
            return QStringLiteral("Položka %1 archivu %2 nemá být zašifrovaná.").arg(expected.tokenEntry, archive);
        // The size limit makes an oversized token entry raise instead of filling memory; that ends
        // in the catch below.
        if (reader.ReadSmall(tokenIndex, kMaxTokenEntrySize) != expected.token)
            return QStringLiteral("Položka %1 archivu %2 neobsahuje zapsaný token.").arg(expected.tokenEntry, archive);
        if (!entries[dumpIndex].encrypted)
            return QStringLiteral("Položka %1 archivu %2 není zašifrovaná.").arg(expected.dumpEntry, archive);

        qint64 size = 0;
        QByteArray tail;
        constexpr qsizetype kTail = 4096;
        // The read checks the data against the entry's recorded CRC, so that CRC is
        // the data's own once the read is through.
        reader.Read(dumpIndex, expected.password, [&](const char* data, qint64 n) {
            size += n;
            // Keeps at most the last kTail bytes of this chunk: with n = 10000 it copies 4096
            // bytes from offset 5904, with n = 100 all 100 from offset 0.
            tail.append(data + std::max<qint64>(0, n - kTail), std::min<qint64>(n, kTail));
            // Chunks may be shorter than the closing line, so the tail is carried over between
            // them: 4096 bytes held plus 100 new ones drop the oldest 100.
            if (tail.size() > kTail)
                tail.remove(0, tail.size() - kTail);
            return true;
        }, &expected.dumpBlocks);
        // An unset size or CRC means the caller doesn't know it, and that comparison is skipped.
        if (expected.dumpSize && size != *expected.dumpSize)
            return QStringLiteral("Položka %1 archivu %2 má %3 bajtů, výpis jich měl %4.")
                .arg(expected.dumpEntry, archive, QString::number(size), QString::number(*expected.dumpSize));
        const quint32 crc = entries[dumpIndex].crc;
        if (expected.dumpCrc && crc != *expected.dumpCrc)
            return QStringLiteral("Položka %1 archivu %2 se liší od výpisu (CRC %3 místo %4).")
                .arg(expected.dumpEntry, archive, QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')),
                     QStringLiteral("%1").arg(*expected.dumpCrc, 8, 16, QLatin1Char('0')));
        if (!expected.lastLineStart.isEmpty() && !LastLineStartsWith(tail, expected.lastLineStart))
            return QStringLiteral("Položka %1 archivu %2 nekončí závěrečným řádkem výpisu „%3“.")
                .arg(expected.dumpEntry, archive, QString::fromUtf8(expected.lastLineStart));
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

QString SetAsideBadArchive(const QString& archive, QString& error)
{
    const QByteArray from = QFile::encodeName(archive);
    for (int n = 1; n < 1000; ++n) {
        // The names tried run .bad, .bad2, .bad3 up to .bad999.
        const QString target = archive + (n == 1 ? QStringLiteral(".bad") : QStringLiteral(".bad%1").arg(n));
        // Never replaces a file; also where the file system has no hard links.
        const int failure = LinkNoReplace(archive, target);
        if (failure == 0) {
            ::unlink(from.constData()); // after a rename it is gone already
            return target;
        }
        // Only a taken name leads to the next number; any other errno ends the search with `error`
        // set.
        if (failure != EEXIST) {
            error = QStringLiteral("Archiv %1 nelze přejmenovat na %2: %3").arg(archive, target, ErrnoText(failure));
            return QString();
        }
    }
    error = QStringLiteral("Archiv %1 nelze odložit: příliš mnoho souborů .bad.").arg(archive);
    return QString();
}

QString CheckEarlierArchive(const QString& archive, const QString& dumpEntry, const QByteArray& passwordPrefix)
{
    QByteArray token;
    try {
        ArchiveReader reader(archive);
        const int index = reader.IndexOf(kTokenEntry);
        if (index < 0)
            return QStringLiteral("Archiv %1 nemá položku %2.").arg(archive, kTokenEntry);
        token = reader.ReadSmall(index, kMaxTokenEntrySize);
    } catch (const Exception& e) {
        return e.Message();
    }
    // The password is the prefix plus the token's first 6 characters: prefix "P" and token
    // "abcdefghij" give "Pabcdef". The token was just read from this same archive, so what tests
    // it is whether that password opens the dump. The dump's original size and CRC are unknown
    // here, which leaves the entry's recorded CRC and the closing line as the checks of its
    // content.
    return VerifyArchive(archive, {kTokenEntry, token, dumpEntry, passwordPrefix + token.left(kPasswordTokenChars), std::nullopt,
                                   std::nullopt, QByteArrayLiteral("-- Dump completed"), {}});
}
