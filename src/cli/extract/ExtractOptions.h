// ExtractOptions: the command line of dumpero-extract, once StartArguments has taken
// --help, --version and --home.
#pragma once

#include "cli/extract/ArchivePolicy.h"
#include "cli/extract/Restore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct ExtractOptions {
    QString archive;                    // ARCHIV as given: a path, or with --remote a name there
    QString output;                     // VÝSTUP; empty (or "-"): standard output
    std::optional<QString> prefixFile;  // --prefix-file SOUBOR ("-": standard input)
    bool fromRemote = false;            // --remote
    Allowances allowed;                 // --allow-zipcrypto, --any-name
    RestoreRequest restore;             // --restore DB and its options
};

// The options of `args` (argument 0 first). After "--" every argument is a name, so an
// archive called "-x.zip" can be given. Raises Failure (kUsage) for an unknown option,
// an option without its value, the prefix on the command line, and anything but one
// archive and at most one output.
ExtractOptions ParseExtractOptions(const QStringList& args);

// The archive password prefix: the first line of --prefix-file, else
// DUMPERO_ARCHIVE_PREFIX, else the one set.dat holds (`policy`).
QByteArray ChosenPrefix(const ExtractOptions& options, const ArchivePolicy& policy);
