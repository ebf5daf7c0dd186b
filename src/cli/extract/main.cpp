// dumpero-extract: writes the dump of a backup archive to a new file or to standard
// output, so that `dumpero-extract a.zip | mariadb shop` restores in one command.
//
// The password is the archive password prefix (set.dat beside the program, or the
// first line of --prefix-file FILE, or DUMPERO_ARCHIVE_PREFIX) followed by the first six
// characters of the archive's token entry. The prefix is never read from the command
// line: every process listing would show it. Standard output gets nothing until the
// whole entry has been read and matched its CRC once, so a damaged archive never feeds
// half a dump into a restore. A file OUTPUT gets its name only when it is complete
// (OutputFile): a stop, a failure or a full disk leaves no partial plaintext.
//
// Only what a backup run writes is restored (ArchiveChecks), and whatever the dump
// holds, the client reads the sandbox line first (SandboxFirst).
#include "cli/ProgramArgs.h"
#include "cli/extract/ArchivePolicy.h"
#include "cli/extract/Extract.h"
#include "cli/extract/ExtractOptions.h"
#include "cli/extract/Failure.h"
#include "cli/extract/RemoteFetch.h"
#include "cli/extract/Restore.h"
#include "cli/extract/StopSignals.h"
#include "platform/CoreDumps.h"
#include "util/ProgramFolders.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char** argv)
{
    RefuseCoreDumps(); // before anything holds a secret
    QCoreApplication app(argc, argv);
    AppDir = GetAppDir();
    QStringList args;
    if (const std::optional<int> code = StartArguments(Program::Extract, argc, argv, args)) // --help, --version, --home
        return *code;
    InstallStopSignals();
    try {
        const ExtractOptions options = ParseExtractOptions(args);
        // set.dat's cipher holds for every archive restored here, whoever's prefix opens it.
        const ArchivePolicy policy = PolicyFromSettings();
        const QByteArray prefix = ChosenPrefix(options, policy);
        std::optional<RestoreRun> restore; // the server and the database, asked before the archive is read
        if (!options.restore.database.isEmpty())
            restore.emplace(options.restore);
        std::optional<QTemporaryDir> downloads; // gone, with the download, whatever happens
        const QString archive = options.fromRemote ? FetchFromRemote(options.archive, downloads) : options.archive;
        return Extract(archive, options, prefix, policy, restore ? &*restore : nullptr);
    } catch (const Failure& f) {
        std::fprintf(stderr, "dumpero-extract: %s\n", f.message.toLocal8Bit().constData());
        if (f.code == kUsage)
            std::fprintf(stderr, "%s\n", HelpText(Program::Extract, QString()).section(QStringLiteral("\n\n"), 0, 0).toLocal8Bit().constData());
        EndByNotedStop(); // the download folder is gone by now
        return f.code;
    } catch (const std::exception& e) { // out of memory, say: unwound, so no temporary file stays
        std::fprintf(stderr, "dumpero-extract: %s\n", e.what());
        EndByNotedStop();
        return kFailed;
    }
}
