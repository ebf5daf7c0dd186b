// CommandLine: the help and version texts and the masked settings listing.
#include "app/CommandLine.h"

#include "app/AppGlobals.h"
#include "app/Application.h"
#include "app/Instance.h"
#include "app/RunStatus.h"
#include "app/SettingsCheck.h"
#include "app/Tdata.h"
#include "platform/Exception.h"
#include "settings/DataFileKey.h"
#include "util/Utils.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef DUMPERO_VERSION
// Answers the information options of the three programs, checks their arguments, and reports on
// settings and run history. StartArguments comes first: it lets HandleInfoOptions deal with --help
// and --version, then leaves the checked arguments in rest and the instance folder in HomeDir.
// HandleSetConfOptions takes that rest and relies on those checks. These three functions return an
// exit code when the program is to end and nullopt when it is to go on. The help texts serve
// twice, since a usage error prints their first paragraph.
#define DUMPERO_VERSION "0"
#endif

namespace {

// One fixed text for every secret, so the listing does not give away how long the real value is.
const char kMask[] = "********";

// Values shown only as set or not: they open every archive or the database.
bool IsSecret(const QString& name)
{
    // Compared without regard to case, so a setting stored as "PS" is masked just as "ps" is. A
    // new secret setting has to be added here, or ShownSettings prints it in full.
    return name.compare(QLatin1String("ps"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("ArchivePasswordPrefix"), Qt::CaseInsensitive) == 0;
}

void Print(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed at once, so the settings listing is out before --show sends its warnings to standard
    // error.
    std::fflush(stdout);
}

QString Environment()
{
    return QStringLiteral("Environment:\n"
                          "  %1  the key that scrambles set.dat; unset or empty: the built-in default.\n"
                          "                        Every program and every run must see the same value.\n"
                          "  DUMPERO_HOME          the instance folder when --home is not given.\n")
        .arg(QLatin1String(kDataFileKeyVariable));
}

QString DumperoHelp(const QString& setDat)
{
    // The usage lines must stay the first paragraph, closed by an empty line, because
    // StartArguments cuts the text there for its error message. Each arg() call fills the lowest
    // marker left, so the calls must keep the order of %1 to %7. The path goes in last, so that a
    // "%1" inside a folder name is not taken for a marker.
    return QStringLiteral(
               "Usage: dumpero [--home DIR] [direct]\n"
               "       dumpero --help | --version\n"
               "\n"
               "Makes a password-protected, time-stamped backup of one MySQL/MariaDB database:\n"
               "the dump client's output, packed into backpth + nazev + \"_YYMMDDHHNNSS.zip\".\n"
               "The dump holds the tables (one consistent snapshot), their triggers, the views,\n"
               "the stored procedures and functions and the events, but for the tables named in\n"
               "the setting ignore (default: newver; empty: none); the summary names them.\n"
               "\n"
               "--home DIR names the instance folder that holds set.dat and the work folder .Te\n"
               "(default: DUMPERO_HOME, else the program's own folder).\n"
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
               "  %6  the archive was written and checked, but old archives (setting keep) could not\n"
               "     all be deleted; a \"varování:\" line on standard error names each one\n"
               "\n"
               "Settings file: %7\n"
               "  Write it with dumpero-setconf, check it with dumpero-setconf --show.\n"
               "\n")
               .arg(kExitSuccess)
               .arg(kExitBackupFailed)
               .arg(kExitSettingsFailed)
               .arg(kExitBusy)
               .arg(kExitStartupFailed)
               .arg(kExitRetentionWarning)
               .arg(setDat) +
           Environment() +
           QStringLiteral("  DUMPERO_NOTIFY_TIMEOUT  seconds the notify command may run (default 60).\n"
                          "  DUMPERO_DUMP_TIMEOUT  seconds a dump may run before it is stopped and the backup\n"
                          "                        fails (default 21600, six hours).\n"
                          "\n"
                          "See also: dumpero-setconf(1), dumpero-extract(1), man dumpero.\n");
}

QString SetConfHelp(const QString& setDat)
{
    // %1 is the only marker in this text; a percent sign directly followed by a digit, if added
    // here, would be taken for another one. The default of 26 hours named here is set in
    // HandleSetConfOptions, and the two must change together.
    return QStringLiteral(
               "Usage: dumpero-setconf [--home DIR] < SETTINGS\n"
               "       dumpero-setconf [--home DIR] --show\n"
               "       dumpero-setconf [--home DIR] --new-prefix\n"
               "       dumpero-setconf [--home DIR] --status [--max-age HOURS]\n"
               "       dumpero-setconf --help | --version\n"
               "\n"
               "Writes settings into %1, reading \"name=value\" lines from standard input\n"
               "(lines starting with # are skipped), so no password stands on a command line:\n"
               "    printf 'host=127.0.0.1\\nuser=backup\\nps=secret\\ndb=shop\\n' | dumpero-setconf\n"
               "Lines may end in LF or CR LF; a name given twice keeps its last value. In a value,\n"
               "\\n stands for a line break and \\\\ for one backslash; any other backslash stays.\n"
               "--show prints the settings in force in the same form, the password and the\n"
               "archive password prefix masked.\n"
               "--status checks the runs recorded in history.jsonl beside set.dat, as a monitoring\n"
               "plugin does: exit 0 OK, 1 WARNING (the last run failed, a good archive is younger\n"
               "than --max-age, default 26 hours), 2 CRITICAL (no good archive that young, or it is\n"
               "gone), 3 UNKNOWN (no run recorded).\n"
               "--new-prefix stores a new ArchivePasswordPrefix of 32 random letters and digits and\n"
               "prints it once on standard output: keep it somewhere off this machine, since no\n"
               "archive made from now on opens without it. Standard input is not read.\n"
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
               "  ignore                     tables left out of the dump, comma-separated (default\n"
               "                             newver; empty: dump every table)\n"
               "  level                      deflate level 1 (fastest) .. 9 (smallest, default)\n"
               "  encryption                 zipcrypto (default: every zip tool opens the archive) or\n"
               "                             aes256 (AES-256: 7-Zip and libzip open it, Info-ZIP unzip not)\n"
               "  metrics                    a file the metrics of the last run are written to after every\n"
               "                             run (node_exporter's textfile format); empty: none\n"
               "  notify                     a command run after a failed run (or exit 5), split as a shell would but\n"
               "                             started without one; DUMPERO_OUTCOME, DUMPERO_EXIT_CODE,\n"
               "                             DUMPERO_MESSAGE, DUMPERO_ARCHIVE, DUMPERO_NAZEV, DUMPERO_HOST\n"
               "                             tell it what happened; stopped after 60 s\n"
               "  notify_always              1: run notify after every run; 0: after failed ones and exit 5 (default)\n"
               "  remote                     an rclone destination folder (s3store:backups/shop) that gets\n"
               "                             a checked copy of every verified archive; empty: none (default)\n"
               "  remote_keep                N > 0: keep only the N newest archives of the series there;\n"
               "                             0: keep all (default)\n"
               "  rclone                     the rclone client (default rclone)\n"
               "  rclone_config              its configuration, mode 0600 (default rclone.conf beside set.dat)\n"
               "\n"
               "--home DIR names the instance folder whose set.dat is meant (created, mode 0700,\n"
               "when missing; default: DUMPERO_HOME, else the program's own folder).\n"
               "\n"
               "Exit codes: 0 written (or shown), 1 failed (the cause is on standard error),\n"
               "4 wrong arguments.\n"
               "\n")
               .arg(setDat) +
           Environment();
}

QString ExtractHelp(const QString& setDat)
{
    // Environment() is appended after the path has been filled in, so its own marker cannot clash
    // with the one here. The exit codes are written out as digits and have to be kept equal to the
    // ExtractExit values in Extract.cpp.
    return QStringLiteral(
               "Usage: dumpero-extract [--home DIR] [--prefix-file FILE] [--remote] [--] ARCHIVE [OUTPUT]\n"
               "       dumpero-extract --help | --version\n"
               "\n"
               "Writes the dump held in a backup archive to OUTPUT (a new file; an existing one\n"
               "is never replaced) or to standard output, so that one command restores:\n"
               "    dumpero-extract shop_261215030000.zip | mariadb shop\n"
               "The archive is checked in full before a byte reaches standard output.\n"
               "With --remote, ARCHIVE is the name of an archive in the folder that setting remote\n"
               "names: it is downloaded by rclone (rclone_config) to a private temporary folder\n"
               "first, so a new machine restores with set.dat, rclone.conf and this program.\n"
               "\n"
               "The password follows from the archive's token and ArchivePasswordPrefix of\n"
               "%1 (--home DIR: that instance's). For archives of another installation give that prefix in the\n"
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
    // Reached only with a value outside the enumeration. The switch has no default label, so a
    // compiler that checks switches can point out an enumerator without a case.
    return QString();
}

QString VersionText(Program program)
{
    // The version is joined to its neighbours as a string literal, so the macro must expand to a
    // quoted string and not to a bare number.
    return ProgramName(program) + QStringLiteral(" " DUMPERO_VERSION "\n");
}

QString HelpText(Program program, const QString& appDir)
{
    // The folder must end in a slash: "/srv/shop/" gives "/srv/shop/set.dat". An empty folder
    // gives just "set.dat", which is enough for StartArguments, since it prints only the usage
    // paragraph.
    const QString setDat = appDir + QStringLiteral("set.dat");
    switch (program) {
    case Program::Dumpero: return DumperoHelp(setDat);
    case Program::SetConf: return SetConfHelp(setDat);
    case Program::Extract: return ExtractHelp(setDat);
    }
    return QString();
}

// Scans from the left and stops at the first match, so "--version --help" prints the version. No
// argument is checked here, which is why --help is answered even beside an unknown option.
std::optional<int> HandleInfoOptions(Program program, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // what follows is names, "-h" among them
            break;
        if (arg == "--help" || arg == "-h") {
            QStringList args;
            // Copies the whole vector and not just the part scanned so far, because --home may
            // stand after --help as well as before it.
            for (int j = 0; j < argc; ++j)
                args << QString::fromLocal8Bit(argv[j]);
            QString home, ignored;
            // Both the result and the error text are dropped: a faulty --home must not keep the
            // user from reading the help.
            TakeInstanceFolder(args, home, ignored);
            // HomeDir is not set yet at this point, so the folder shown comes from the arguments
            // just read, or from the program's own location when they yield none.
            Print(HelpText(program, home.isEmpty() ? GetAppDir() : home));
            return 0;
        }
        if (arg == "--version") {
            Print(VersionText(program));
            return 0;
        }
    }
    return std::nullopt;
}

// Works through a chain of checks in which the first failure fills error and makes the later steps
// skip themselves: the instance folder option, the single arguments, their combinations, the
// folder itself and its owner. On failure it prints the cause with the usage lines and returns
// kExitUsage. On success rest still begins with the program name.
std::optional<int> StartArguments(Program program, int argc, char** argv, QStringList& rest)
{
    if (const std::optional<int> code = HandleInfoOptions(program, argc, argv))
        return code;
    rest.clear();
    for (int i = 0; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);
    QString home, error;
    // The loop below knows no --home and would call it unknown, so it relies on this call having
    // taken the option and its value out of rest.
    if (TakeInstanceFolder(rest, home, error)) {
        int modes = 0; // dumpero-setconf: at most one of --show, --new-prefix, --status
        // Starts at 1 to pass over the program name and ends at the first error. dumpero-extract
        // is left out because it parses its own options and file names in its main().
        for (int i = 1; i < rest.size() && error.isEmpty() && program != Program::Extract; ++i) {
            const QString& arg = rest[i];
            bool known = false;
            if (program == Program::Dumpero) {
                known = arg.compare(QLatin1String("direct"), Qt::CaseInsensitive) == 0;
            } else if (arg == QLatin1String("--max-age")) {
                bool number = false;
                known = i + 1 < rest.size() && rest[i + 1].toDouble(&number) > 0 && number;
                if (!known)
                    error = QStringLiteral("--max-age HOURS: a number of hours greater than 0");
                // Steps over the value, which would otherwise be checked as an argument of its own
                // and refused as unknown.
                ++i;
            } else if (arg == QLatin1String("--show") || arg == QLatin1String("--new-prefix") || arg == QLatin1String("--status")) {
                known = true;
                // Counts occurrences, not different options, so "--show --show" also comes to 2
                // and is refused below.
                ++modes;
            }
            // The test of error keeps the more exact message about --max-age from being replaced
            // by the general one.
            if (!known && error.isEmpty())
                error = QStringLiteral("unknown argument \"%1\"").arg(arg);
        }
        if (error.isEmpty() && modes > 1)
            error = QStringLiteral("--show, --new-prefix and --status do not go together");
        if (error.isEmpty() && rest.contains(QStringLiteral("--max-age")) && !rest.contains(QStringLiteral("--status")))
            error = QStringLiteral("--max-age goes with --status");
        // Only the modes that write settings may create a missing folder: a plain run fed from
        // standard input and --new-prefix. The latter is counted in modes too, so it needs its own
        // test. With --show, --status or another program, a mistyped --home is not to leave a new
        // folder behind.
        const bool creates = program == Program::SetConf && (modes == 0 || rest.contains(QStringLiteral("--new-prefix")));
        if (error.isEmpty() && !home.isEmpty())
            PrepareInstanceFolder(home, creates, error);
        // Root running a backup in a service user's instance folder would leave its lock
        // and history root's, and every later run of that user would fail on them.
        struct stat owner {};
        // The operands run from left to right, so owner is read only after stat() has filled it.
        // When stat() fails, this check is passed over. A folder that belongs to root itself is
        // accepted.
        if (error.isEmpty() && program == Program::Dumpero && !home.isEmpty() && ::geteuid() == 0 &&
            ::stat(QFile::encodeName(home).constData(), &owner) == 0 && owner.st_uid != 0) {
            // An owner without an account entry yields a null pointer; the message then names the
            // bare number, such as 1001.
            const passwd* user = ::getpwuid(owner.st_uid);
            const QString name = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(owner.st_uid);
            error = QStringLiteral("%1 belongs to the user %2: run the backup as that user (runuser -u %2 -- dumpero ...)").arg(home, name);
        }
    }
    if (!error.isEmpty()) {
        // The text before the first empty line is the usage block. It holds no path, so an empty
        // folder will do.
        const QString usage = HelpText(program, QString()).section(QStringLiteral("\n\n"), 0, 0);
        std::fprintf(stderr, "%s: %s\n%s\n", ProgramName(program).toLocal8Bit().constData(), error.toLocal8Bit().constData(),
                     usage.toLocal8Bit().constData());
        return kExitUsage;
    }
    // Set only once everything has passed. An empty value stands for the program's own folder, as
    // the error messages in Extract.cpp read it.
    HomeDir = home;
    return std::nullopt;
}

// A secret is masked before escaping, which leaves the mask as it is since it holds no backslash.
// Backslashes must be doubled before line breaks are replaced; the other way round, the backslash
// of a fresh "\n" would be doubled too, and reading it back would give a backslash and an n in
// place of a line break.
QStringList ShownSettings(const TNastaveniX& nast)
{
    QStringList lines;
    for (int i = 0; i < nast.Count(); ++i) {
        const TNastaveniItem* item = nast.Items(i);
        QString value = item->AsString();
        // An empty secret stays empty, so the listing still tells a password that was never set
        // from one that is hidden.
        if (IsSecret(item->ValueName()) && !value.isEmpty())
            value = QLatin1String(kMask);
        // Written as dumpero-setconf reads it: a line break in a value starts no new line.
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        lines << item->ValueName() + QLatin1Char('=') + value;
    }
    return lines;
}

// Expects arguments that StartArguments has accepted, so at most one mode is present. The result
// is the exit code of --status or --show; for --new-prefix and for a plain run it is nullopt, and
// the caller does the writing.
std::optional<int> HandleSetConfOptions(const QStringList& rest)
{
    if (rest.contains(QStringLiteral("--status"))) {
        const qsizetype at = rest.indexOf(QStringLiteral("--max-age"));
        // StartArguments has made sure that a positive number follows --max-age, so the conversion
        // is not checked again. The default of 26 hours gives a daily backup two hours to spare.
        const double maxAge = at >= 0 ? rest.value(at + 1).toDouble() : 26.0;
        Tdata settings; // only for the instance folder: set.dat is not read
        QString text, unreadable;
        const QList<RunRecord> history = RunHistory(settings.InstanceDir()).Read(&unreadable);
        // A history that cannot be read is reported apart from an empty one, which goes on to
        // JudgeHistory. Otherwise a file problem would look as if no run had been recorded.
        if (!unreadable.isEmpty()) {
            Print(QStringLiteral("DUMPERO UNKNOWN - the run history cannot be read: %1\n").arg(unreadable));
            return int(StatusLevel::Unknown);
        }
        // The level itself becomes the exit code, so the values of StatusLevel must stay the
        // plugin codes listed in the help: 0, 1, 2 and 3. The current time is passed in, not
        // fetched by the judging code.
        const StatusLevel level = JudgeHistory(history, maxAge, QDateTime::currentDateTime(), text);
        Print(text);
        return int(level);
    }
    if (rest.contains(QStringLiteral("--show"))) {
        try {
            Tdata settings;
            const QString setDat = settings.InstanceDir() + QStringLiteral("set.dat");
            // Loading would create a missing file; showing the defaults writes nothing.
            // Only a file that is not there is missing: one behind a folder this user
            // may not enter is loaded, and its error told, not replaced by the defaults.
            struct stat st {};
            // lstat() looks at the name itself, so a symbolic link whose target is gone still
            // counts as present and is loaded. errno is read only after a failed call, while it
            // still belongs to that call.
            const bool missing = ::lstat(QFile::encodeName(setDat).constData(), &st) != 0 && errno == ENOENT;
            if (!missing)
                settings.DataModuleCreate();
            // The leading "#" makes dumpero-setconf skip this line when the listing is given back
            // to it as input.
            QString text = QStringLiteral("# %1%2\n").arg(setDat, missing ? QStringLiteral(" (missing: defaults)") : QString());
            for (const QString& line : ShownSettings(*settings.nast))
                text += line + QLatin1Char('\n');
            // Printed before the values are converted and judged, so the user sees the settings
            // even if one of those steps raises an Exception.
            Print(text);
            const BackupSettings values = settings.Settings();
            QStringList warnings = SettingsWarnings(values);
            // A problem goes in front of the mere warnings, so it is the first line on standard
            // error.
            if (const QString problem = SettingsProblem(values); !problem.isEmpty())
                warnings.prepend(problem);
            // Standard output keeps only the listing, fit for a pipe. The exit code stays 0 even
            // with warnings, because showing the settings did succeed.
            for (const QString& warning : warnings)
                std::fprintf(stderr, "dumpero-setconf: varování: %s\n", warning.toLocal8Bit().constData());
        } catch (const Exception& e) {
            std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }
    return std::nullopt;
}
