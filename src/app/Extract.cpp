// dumpero-extract: writes the dump of a backup archive to a new file or to standard
// output, so that `dumpero-extract a.zip | mariadb shop` restores in one command.
//
// The password is the archive password prefix (set.dat beside the program, or the
// first line of --prefix-file FILE, or DUMPERO_ARCHIVE_PREFIX) followed by the first six
// characters of the archive's token entry. The prefix is never read from the command
// line: every process listing would show it. Standard output gets nothing until the
// whole entry has been read and matched its CRC once, so a damaged archive never feeds
// half a dump into a restore; a file OUTPUT is written under a temporary name and
// linked to its name only when complete.
#include "app/AppGlobals.h"
#include "app/CommandLine.h"
#include "app/OffsiteCopy.h"
#include "app/Tdata.h"
#include "archive/ArchiveReader.h"
#include "platform/Exception.h"
#include "util/FileHelpers.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <optional>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum ExtractExit { kOk = 0, kFailed = 1, kSettings = 2, kWrongPrefix = 3, kUsage = 4 };

const QString kTokenEntry = QStringLiteral("__1p.txt");

struct Failure {
    int code;
    QString message;
};

[[noreturn]] void Fail(int code, const QString& message)
{
    throw Failure{code, message};
}

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void WriteAll(int fd, const char* data, qint64 size, const QString& what)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(kFailed, QStringLiteral("Výpis nelze zapsat do %1: %2").arg(what, SystemError()));
        data += n;
        size -= n;
    }
}

QByteArray PrefixFromFile(const QString& path)
{
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        Fail(kUsage, QStringLiteral("Soubor s předponou hesla %1 nelze číst.").arg(path));
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray PrefixFromSettings()
{
    try {
        Tdata settings;
        // A missing set.dat means the defaults: loading would create it, and this
        // program only reads (it may well run where it cannot write).
        const QFileInfo setDat(settings.BaseDir() + QStringLiteral("set.dat"));
        if (setDat.exists() || setDat.isSymLink())
            settings.DataModuleCreate();
        return settings.nast->ItemByName(QStringLiteral("ArchivePasswordPrefix"))->AsString().toUtf8();
    } catch (const Exception& e) {
        Fail(kSettings, QStringLiteral("Nastavení z %1set.dat nelze načíst: %2").arg(HomeDir.isEmpty() ? AppDir : HomeDir, e.Message()));
    }
}

// Downloads the archive `name` from the installation's `remote` into `folder`; returns
// its local path. The archive stays encrypted there, and the folder is private (0700).
QString FetchFromRemote(const QString& name, const QString& folder)
{
    BackupSettings values;
    try {
        Tdata settings;
        const QFileInfo setDat(settings.InstanceDir() + QStringLiteral("set.dat"));
        if (setDat.exists() || setDat.isSymLink())
            settings.DataModuleCreate();
        values = settings.Settings();
    } catch (const Exception& e) {
        Fail(kSettings, QStringLiteral("Nastavení z %1set.dat nelze načíst: %2").arg(HomeDir.isEmpty() ? AppDir : HomeDir, e.Message()));
    }
    if (values.remote.trimmed().isEmpty())
        Fail(kSettings, QStringLiteral("Nastavení remote je prázdné: není odkud archiv stáhnout (dumpero-setconf remote=...)."));
    if (const QString problem = OffsiteSettingsProblem(values); !problem.isEmpty())
        Fail(kSettings, problem);
    OffsiteCopy remote(values, AppDir, QString());
    if (const QString problem = remote.CheckBeforeTheDump(); !problem.isEmpty())
        Fail(kSettings, problem);
    const QString local = folder + QLatin1Char('/') + name;
    QString why;
    if (!remote.Fetch(name, local, why))
        Fail(kFailed, why);
    return local;
}

int Extract(const QString& archivePath, const QString& output, const QByteArray& prefix)
{
    ArchiveReader reader(archivePath);
    const int tokenIndex = reader.IndexOf(kTokenEntry);
    if (tokenIndex < 0)
        Fail(kFailed, QStringLiteral("Archiv %1 neobsahuje položku %2 s tokenem: není to záloha programu dumpero.").arg(archivePath, kTokenEntry));
    QList<int> dumps;
    for (int i = 0; i < reader.Entries().size(); ++i)
        if (i != tokenIndex)
            dumps << i;
    if (dumps.isEmpty())
        Fail(kFailed, QStringLiteral("Archiv %1 neobsahuje výpis databáze.").arg(archivePath));
    if (dumps.size() > 1)
        Fail(kFailed, QStringLiteral("Archiv %1 obsahuje víc položek, než má záloha: nevím, která je výpis.").arg(archivePath));
    const int dumpIndex = dumps.first();
    const QByteArray token = reader.ReadAll(tokenIndex);
    if (token.size() < 6)
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je poškozená: token je příliš krátký.").arg(kTokenEntry, archivePath));
    const QByteArray password = prefix + token.left(6);

    if (output.isEmpty()) {
        // First a full read that writes nothing: only an intact entry reaches a restore.
        reader.Read(dumpIndex, password, [](const char*, qint64) { return true; });
        reader.Read(dumpIndex, password, [](const char* data, qint64 size) {
            WriteAll(STDOUT_FILENO, data, size, QStringLiteral("standardního výstupu"));
            return true;
        });
        return kOk;
    }

    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink())
        Fail(kFailed, QStringLiteral("Soubor %1 již existuje; výpis ho nepřepíše.").arg(output));
    const QFileInfo target(output);
    const QString temporary = QStringLiteral("%1/.%2.%3.part")
                                  .arg(target.absolutePath(), target.fileName())
                                  .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray tmp = QFile::encodeName(temporary);
    UniqueFd fd(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)); // plaintext: private
    if (!fd)
        Fail(kFailed, QStringLiteral("Soubor %1 nelze vytvořit: %2").arg(output, SystemError()));
    try {
        reader.Read(dumpIndex, password, [&](const char* data, qint64 size) {
            WriteAll(fd.get(), data, size, output);
            return true;
        });
        if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
            Fail(kFailed, QStringLiteral("Výpis nelze uložit do %1: %2").arg(output, SystemError()));
        if (::link(tmp.constData(), QFile::encodeName(output).constData()) != 0)
            Fail(kFailed, QStringLiteral("Výpis nelze pojmenovat %1: %2").arg(output, SystemError()));
        ::unlink(tmp.constData());
    } catch (...) {
        ::unlink(tmp.constData());
        throw;
    }
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    AppDir = GetAppDir();
    QStringList args;
    if (const std::optional<int> code = StartArguments(Program::Extract, argc, argv, args)) // --help, --version, --home
        return *code;
    std::signal(SIGPIPE, SIG_IGN); // a reader that goes away is an error to report, not a silent death

    try {
        QStringList positional;
        QString prefixFile;
        bool prefixFileGiven = false;
        bool fromRemote = false;
        bool optionsEnded = false; // after "--", an archive named "-x.zip" is a name
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString& arg = args[i];
            if (optionsEnded) {
                positional << arg;
            } else if (arg == QLatin1String("--")) {
                optionsEnded = true;
            } else if (arg == QLatin1String("--prefix-file")) {
                if (++i >= args.size())
                    Fail(kUsage, QStringLiteral("--prefix-file chce jméno souboru (\"-\": standardní vstup)."));
                prefixFile = args[i];
                prefixFileGiven = true;
            } else if (arg == QLatin1String("--remote")) {
                fromRemote = true;
            } else if (arg == QLatin1String("--prefix")) {
                Fail(kUsage, QStringLiteral("Předpona hesla se na příkazovém řádku nezadává (každý výpis procesů by ji ukázal): "
                                            "použijte --prefix-file SOUBOR nebo DUMPERO_ARCHIVE_PREFIX."));
            } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
                Fail(kUsage, QStringLiteral("Neznámá volba %1 (viz dumpero-extract --help).").arg(arg));
            } else {
                positional << arg;
            }
        }
        if (positional.isEmpty() || positional.size() > 2)
            Fail(kUsage, QStringLiteral("Použití: dumpero-extract [--prefix-file SOUBOR] ARCHIV [VÝSTUP] (viz --help)."));
        const QString output = positional.size() == 2 && positional[1] != QLatin1String("-") ? positional[1] : QString();
        const QByteArray prefix = prefixFileGiven                                       ? PrefixFromFile(prefixFile)
                                  : qEnvironmentVariableIsSet("DUMPERO_ARCHIVE_PREFIX") ? qgetenv("DUMPERO_ARCHIVE_PREFIX")
                                                                                        : PrefixFromSettings();
        std::optional<QTemporaryDir> downloads; // gone, with the download, whatever happens
        QString archive = positional[0];
        if (fromRemote) {
            downloads.emplace();
            if (!downloads->isValid())
                Fail(kFailed, QStringLiteral("Nelze vytvořit dočasnou složku pro stažený archiv: %1").arg(downloads->errorString()));
            archive = FetchFromRemote(positional[0], downloads->path());
        }
        try {
            return Extract(archive, output, prefix);
        } catch (const Exception& e) {
            if (ArchiveReader::FailureOf(e) == ArchiveReader::Failure::WrongPassword)
                Fail(kWrongPrefix, e.Message() + QStringLiteral(" Archiv je nejspíš z jiné instalace: její předponu hesla dejte v --prefix-file."));
            Fail(kFailed, e.Message());
        }
    } catch (const Failure& f) {
        std::fprintf(stderr, "dumpero-extract: %s\n", f.message.toLocal8Bit().constData());
        if (f.code == kUsage)
            std::fprintf(stderr, "%s\n", HelpText(Program::Extract, QString()).section(QStringLiteral("\n\n"), 0, 0).toLocal8Bit().constData());
        return f.code;
    }
}
