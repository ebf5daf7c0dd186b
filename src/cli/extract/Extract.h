// Extract: the dump of one checked archive, written to a new file or standard output.
#pragma once

#include "cli/extract/ArchivePolicy.h"
#include "cli/extract/ExtractOptions.h"

#include <QByteArray>
#include <QString>

class RestoreRun;

// Restores the dump of the archive at `archivePath` (with --remote, the download in a
// private folder; every message names options.archive) into options.output, or onto
// standard output when that is empty. Standard output gets nothing until the whole entry
// has been read and matched its CRC once; a file gets its name only when it is complete
// and its dump has passed every check (OutputFile). Either way the dump reaches its
// reader behind the sandbox line (SandboxFirst). Returns kOk; raises Failure otherwise
// (kWrongPrefix when `prefix` does not open the archive). With `restore`, the dump goes
// into its database instead (--restore): the checking read plans the load.
int Extract(const QString& archivePath, const ExtractOptions& options, const QByteArray& prefix, const ArchivePolicy& policy,
            RestoreRun* restore = nullptr);
