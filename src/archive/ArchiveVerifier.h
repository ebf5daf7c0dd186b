// ArchiveVerifier: checks a backup archive from disk before it counts as a backup.
#pragma once

#include "archive/DeflateBlocks.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a backup archive must hold: exactly two entries, the token entry (stored) with
// the token, and the dump entry, which opens with the password, inflates to the dump's
// size and CRC and ends with the dump client's closing line.
struct ArchiveExpectation {
    QString tokenEntry;          // "__1p.txt"
    QByteArray token;
    QString dumpEntry;           // nazev + ".sql"
    QByteArray password;
    std::optional<qint64> dumpSize;
    std::optional<quint32> dumpCrc;
    QByteArray lastLineStart;    // "-- Dump completed"; empty: not checked
    DeflateBlocks dumpBlocks;    // how the writer cut the dump's deflate stream; empty: unknown
};

// The most a token entry may hold: a token is ten characters, and a reader must never
// inflate a forged "token" into all of memory.
inline constexpr qint64 kMaxTokenEntrySize = 1024;

// Reads `archive` back from disk and checks it against `expected`. Empty when it holds
// what it must, otherwise the reason, as a sentence. Never raises.
QString VerifyArchive(const QString& archive, const ArchiveExpectation& expected);

// Reads an archive that an earlier run wrote back from disk as a run checks its own: the
// token from its token entry, the password from `passwordPrefix` and that token, the dump
// entry `dumpEntry` whole (its own CRC) and ending with the dump client's closing line.
// Empty when it holds what it must, otherwise the reason. Never raises.
QString CheckEarlierArchive(const QString& archive, const QString& dumpEntry, const QByteArray& passwordPrefix);

// Moves an archive that failed its check out of the way: `archive` + ".bad" (".bad2",
// ".bad3" ... when that exists; nothing is ever replaced), so that no one takes it for
// a good backup while it stays at hand. Returns the new name, or empty with `error` set.
QString SetAsideBadArchive(const QString& archive, QString& error);
