// CommandLine: the help and version texts and the masked settings listing.
#include "app/CommandLine.h"

#include "app/AppGlobals.h"
#include "app/Application.h"
#include "app/Tdata.h"
#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "util/Utils.h"

#include <QFileInfo>

#include <cstdio>

#ifndef DUMPERO_VERSION
#define DUMPERO_VERSION "0"
#endif

namespace {

const char kMask[] = "********";

// Values shown only as set or not: they open every archive or the database.
bool IsSecret(const QString& name)
{
    return name.compare(QLatin1String("ps"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("ArchivePasswordPrefix"), Qt::CaseInsensitive) == 0;
}

void Print(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString Environment()
{
    return QStringLiteral("Environment:\n"
                          "  %1  the key that scrambles set.dat; unset or empty: the built-in default.\n"
                          "                        Every program and every run must see the same value.\n")
        .arg(QLatin1String(kDataFileKeyVariable));
}

QString DumperoHelp(const QString& setDat)
{
    return QStringLiteral(
               "Usage: dumpero [direct]\n"
               "       dumpero --help | --version\n"
               "\n"
               "Makes a password-protected, time-stamped backup of one MySQL/MariaDB database:\n"
               "the dump client's output, packed into backpth + nazev + \"_YYMMDDHHNNSS.zip\".\n"
               "\n"
               "Run modes:\n"
               "  dumpero          the window: \"Vytvořit zálohu\" runs one backup. Hold Ctrl while\n"
               "                   it starts to open the settings window as well. Needs a display.\n"
               "  dumpero direct   one unattended backup, then exit (cron, a systemd timer). Needs no\n"
               "                   display; no dialog waits. Failures go to standard error; each old\n"
               "                   archive deleted (setting keep) and a summary line go to standard output;\n"
               "                   on a terminal, standard error shows the progress on one line.\n"
               "\n"
               "Exit codes of unattended runs (the window always ends with 0):\n"
               "  %1  the archive was written and, with verify=1, read back and checked\n"
               "  %2  the backup failed; the cause is on standard error (an archive that fails its\n"
               "     check is renamed to .zip.bad)\n"
               "  %3  set.dat cannot be read (damaged, or written with another key); it is left untouched\n"
               "  %4  another backup is running\n"
               "  %5  start-up failed: a helper file could not be written, or no display for the window\n"
               "\n"
               "Settings file: %6\n"
               "  Write it with dumpero-setconf, check it with dumpero-setconf --show.\n"
               "\n")
               .arg(kExitSuccess)
               .arg(kExitBackupFailed)
               .arg(kExitSettingsFailed)
               .arg(kExitBusy)
               .arg(kExitStartupFailed)
               .arg(setDat) +
           Environment() +
           QStringLiteral("  DUMPERO_DUMP_TIMEOUT  seconds a dump may run before it is stopped and the backup\n"
                          "                        fails (default 21600, six hours).\n"
                          "\n"
                          "See also: dumpero-setconf(1), dumpero-extract(1), man dumpero.\n");
}

QString SetConfHelp(const QString& setDat)
{
    return QStringLiteral(
               "Usage: dumpero-setconf < SETTINGS\n"
               "       dumpero-setconf --show\n"
               "       dumpero-setconf --help | --version\n"
               "\n"
               "Writes settings into %1, reading \"name=value\" lines from standard input\n"
               "(lines starting with # are skipped), so no password stands on a command line:\n"
               "    printf 'host=127.0.0.1\\nuser=backup\\nps=secret\\ndb=shop\\n' | dumpero-setconf\n"
               "Lines may end in LF or CR LF; a name given twice keeps its last value. In a value,\n"
               "\\n stands for a line break and \\\\ for one backslash; any other backslash stays.\n"
               "--show prints the settings in force in the same form, the password and the\n"
               "archive password prefix masked.\n"
               "\n"
               "Settings (section \"setup\"):\n"
               "  host, port, user, ps, db   server, port, user, password, database\n"
               "  dump                       the dump client (default mysqldump)\n"
               "  backpth                    put in front of the archive name: a folder ending in /\n"
               "  nazev                      file prefix of the dump and of the archive\n"
               "  ArchivePasswordPrefix      first part of every archive password\n"
               "  verify                     1: read every new archive back and check it (default);\n"
               "                             0: don't\n"
               "  keep                       N > 0: after a checked run keep only the N newest archives\n"
               "                             of backpth + nazev; 0: keep all (default)\n"
               "\n"
               "Exit codes: 0 written (or shown), 1 failed (the cause is on standard error).\n"
               "\n")
               .arg(setDat) +
           Environment();
}

QString ExtractHelp(const QString& setDat)
{
    return QStringLiteral(
               "Usage: dumpero-extract [--prefix-file FILE] [--] ARCHIVE [OUTPUT]\n"
               "       dumpero-extract --help | --version\n"
               "\n"
               "Writes the dump held in a backup archive to OUTPUT (a new file; an existing one\n"
               "is never replaced) or to standard output, so that one command restores:\n"
               "    dumpero-extract shop_261215030000.zip | mariadb shop\n"
               "The archive is checked in full before a byte reaches standard output.\n"
               "\n"
               "The password follows from the archive's token and ArchivePasswordPrefix of\n"
               "%1. For archives of another installation give that prefix in the\n"
               "first line of FILE (\"-\": standard input) or in DUMPERO_ARCHIVE_PREFIX; it is\n"
               "never taken from the command line, where every process listing shows it.\n"
               "\n"
               "Exit codes:\n"
               "  0  the dump was written\n"
               "  1  the archive is damaged or lacks its entries, or OUTPUT cannot be written\n"
               "  2  set.dat cannot be read\n"
               "  3  wrong password prefix\n"
               "  4  wrong arguments\n"
               "\n")
               .arg(setDat) +
           Environment() +
           QStringLiteral("  DUMPERO_ARCHIVE_PREFIX  the archive password prefix, in place of set.dat's.\n");
}

} // namespace

QString ProgramName(Program program)
{
    switch (program) {
    case Program::Dumpero: return QStringLiteral("dumpero");
    case Program::SetConf: return QStringLiteral("dumpero-setconf");
    case Program::Extract: return QStringLiteral("dumpero-extract");
    }
    return QString();
}

QString VersionText(Program program)
{
    return ProgramName(program) + QStringLiteral(" " DUMPERO_VERSION "\n");
}

QString HelpText(Program program, const QString& appDir)
{
    const QString setDat = appDir + QStringLiteral("set.dat");
    switch (program) {
    case Program::Dumpero: return DumperoHelp(setDat);
    case Program::SetConf: return SetConfHelp(setDat);
    case Program::Extract: return ExtractHelp(setDat);
    }
    return QString();
}

std::optional<int> HandleInfoOptions(Program program, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // what follows is names, "-h" among them
            break;
        if (arg == "--help" || arg == "-h") {
            Print(HelpText(program, GetAppDir()));
            return 0;
        }
        if (arg == "--version") {
            Print(VersionText(program));
            return 0;
        }
    }
    return std::nullopt;
}

QStringList ShownSettings(const TNastaveniX& nast)
{
    QStringList lines;
    for (int i = 0; i < nast.Count(); ++i) {
        const TNastaveniItem* item = nast.Items(i);
        QString value = item->AsString();
        if (IsSecret(item->ValueName()) && !value.isEmpty())
            value = QLatin1String(kMask);
        // Written as dumpero-setconf reads it: a line break in a value starts no new line.
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        lines << item->ValueName() + QLatin1Char('=') + value;
    }
    return lines;
}

std::optional<int> HandleSetConfOptions(int argc, char** argv)
{
    if (const std::optional<int> code = HandleInfoOptions(Program::SetConf, argc, argv))
        return code;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) != "--show")
            continue;
        try {
            Tdata settings;
            const QString setDat = settings.BaseDir() + QStringLiteral("set.dat");
            const QFileInfo setDatInfo(setDat);
            // Loading would create a missing file; showing the defaults writes nothing.
            const bool missing = !setDatInfo.exists() && !setDatInfo.isSymLink();
            if (!missing)
                settings.DataModuleCreate();
            QString text = QStringLiteral("# %1%2\n").arg(setDat, missing ? QStringLiteral(" (missing: defaults)") : QString());
            for (const QString& line : ShownSettings(*settings.nast))
                text += line + QLatin1Char('\n');
            Print(text);
        } catch (const Exception& e) {
            std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }
    return std::nullopt;
}
