// ArchiveChecks: whether an archive is one a backup run wrote, before a byte of its dump
// reaches a restore.
//
// The archive may come from storage that others can write, and `| mariadb` runs what the
// dump says, its client commands too (`\! cmd` runs a shell command). So only what a
// backup run writes is restored: a dump entry that is encrypted (the one thing a forger
// without the password cannot make), with the cipher set.dat asks for (a ZipCrypto entry
// where encryption=aes256 is a downgrade, --allow-zipcrypto lets an older one through),
// whose time agrees with the time stamp of the archive's name (an older archive under a
// newer name is a rollback, --any-name lets it through).
#pragma once

#include "cli/extract/ArchivePolicy.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class ArchiveReader;

// The dump entry of an archive that passed the checks, and what opens and dates it.
struct CheckedDump {
    int index = -1;      // the dump entry's index in the reader
    QByteArray password; // `prefix` and the first characters of the token
    QDateTime nameTime;  // the time stamp of the archive's name; invalid: none, or --any-name
};

// Checks the entries of `reader` (the archive at `archivePath`, which every message
// calls `shownName`) and reads its token. Raises Failure (kFailed) for an archive a run
// would not have written.
CheckedDump CheckArchive(ArchiveReader& reader, const QString& archivePath, const QString& shownName, const QByteArray& prefix,
                         const ArchivePolicy& policy, const Allowances& allowed);

// A dump whose closing line ("-- Dump completed on ...", in `tail`, its last bytes) is
// older than the name's stamp was finished before its run began: an older archive under
// a newer name, with its entry's time set to match (that time lies outside the
// encryption; the closing line lies inside it). Raises Failure (kFailed) then.
void CheckCompletedAfterName(const QString& shownName, const QDateTime& nameTime, const QByteArray& tail);
