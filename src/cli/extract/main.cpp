// dumpero-extract: writes the dump of a backup archive to a new file or to standard
// output, so that `dumpero-extract a.zip | mariadb shop` restores in one command.
//
// The password is the archive password prefix (set.dat beside the program, or the
// first line of --prefix-file FILE, or DUMPERO_ARCHIVE_PREFIX) followed by the first six
// characters of the archive's token entry. The prefix is never read from the command
// line: every process listing would show it. Standard output gets nothing until the
// whole entry has been read and matched its CRC once, so a damaged archive never feeds
// half a dump into a restore. A file OUTPUT gets its name only when it is complete
// (OutputFile below): a stop, a failure or a full disk leaves no partial plaintext.
//
// The archive may come from storage that others can write, and `| mariadb` runs what the
// dump says, its client commands too (`\! cmd` runs a shell command). So only what a
// backup run writes is restored: a dump entry that is encrypted (the one thing a forger
// without the password cannot make), with the cipher set.dat asks for (a ZipCrypto entry
// where encryption=aes256 is a downgrade, --allow-zipcrypto lets an older one through),
// whose time agrees with the time stamp of the archive's name (an older archive under a
// newer name is a rollback, --any-name lets it through). And whatever the dump holds,
// the client reads the sandbox line first (SandboxFirst below).
#include "app/AppGlobals.h"
#include "archive/BackupEntries.h"
#include "cli/CommandLine.h"
#include "app/OffsiteCopy.h"
#include "app/Tdata.h"
#include "cli/InstanceSettings.h"
#include "cli/extract/Restore.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveVerifier.h"
#include "platform/CoreDumps.h"
#include "platform/Exception.h"
#include "platform/TerminateRequest.h"
#include "series/ArchiveName.h"
#include "util/FileHelpers.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum ExtractExit { kOk = 0, kFailed = 1, kSettings = 2, kWrongPrefix = 3, kUsage = 4 };

// A backup run's token: RandomString(kTokenLength, kTokenAlphabet).

// The first line that mariadb-dump writes, byte for byte: from it on, a MariaDB client
// that knows sandbox mode (10.5.25, 10.6.18, 10.11.8, 11.0.6, 11.1.5, 11.2.4, 11.4.2 and
// later) refuses the shell and file commands (\!, system, source, tee, pager ...) for the
// rest of its session. "/*M!" hides it from MySQL's client, for which it is a comment.
const QByteArray kSandboxLine = QByteArrayLiteral("/*M!999999\\- enable the sandbox mode */ \n");
// A dump that starts with this has the line already (its end may differ in spaces).
const QByteArray kSandboxCommand = QByteArrayLiteral("/*M!999999\\- enable the sandbox mode */");

// How far the time in a dump entry may be from the time stamp of the archive's name.
// The run takes both from one reading of the clock: the name to the second, the entry in
// DOS time, which has 2-second steps (libzip rounds down, other writers round to the
// nearest step). Rollbacks are a run's interval apart, never this close.
constexpr qint64 kNameTimeTolerance = 2;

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
        if (n < 0 && errno == EPIPE && fd == STDOUT_FILENO) {
            // The reader went away (`| head`): the end a pipe normally has, without a
            // word, as the default SIGPIPE would make it; a file never gets here.
            std::signal(SIGPIPE, SIG_DFL);
            ::raise(SIGPIPE);
        }
        if (n <= 0)
            Fail(kFailed, QStringLiteral("Výpis nelze zapsat do %1: %2").arg(what, SystemError()));
        data += n;
        size -= n;
    }
}

// Passes a dump on to `write` with kSandboxLine in front, unless the dump opens with the
// sandbox command itself: the client then refuses shell commands before it reads a line
// of the archive's. Holds back at most the command's length, until it can tell.
class SandboxFirst {
public:
    explicit SandboxFirst(std::function<void(const char*, qint64)> write) : m_write(std::move(write)) {}

    void Write(const char* data, qint64 size)
    {
        if (m_decided) {
            m_write(data, size);
            return;
        }
        const qint64 wanted = std::min<qint64>(size, kSandboxCommand.size() - m_head.size());
        m_head.append(data, wanted);
        if (m_head.size() < kSandboxCommand.size())
            return;
        Decide();
        if (size > wanted)
            m_write(data + wanted, size - wanted);
    }
    // The dump has ended (one shorter than the command gets the line too).
    void Finish()
    {
        if (!m_decided)
            Decide();
    }

private:
    void Decide()
    {
        m_decided = true;
        if (m_head != kSandboxCommand)
            m_write(kSandboxLine.constData(), kSandboxLine.size());
        m_write(m_head.constData(), m_head.size());
        m_head.clear();
    }

    std::function<void(const char*, qint64)> m_write;
    QByteArray m_head;
    bool m_decided = false;
};

// The named temporary file of the current OutputFile, for the signal handler: a path
// in a fixed buffer, since a handler may not allocate. Empty when there is none.
char g_partPath[4096];
volatile sig_atomic_t g_partNamed = 0;

// The archive downloaded with --remote and its private folder, for the signal handler.
char g_downloadPath[4096];
char g_downloadDir[4096];
volatile sig_atomic_t g_downloadNamed = 0;
// While rclone downloads, a stop is only noted: rclone is stopped and waited for, the
// private folder goes as the program unwinds, and then the signal ends it (StopNoted).
volatile sig_atomic_t g_downloading = 0;
volatile sig_atomic_t g_stopSignal = 0;

// A stop removes the temporary file (and a downloaded archive), then ends the process as
// the signal would.
void RemovePartAndDie(int signal)
{
    if (g_downloading) {
        g_stopSignal = signal;
        RequestTerminate();
        return;
    }
    if (g_partNamed)
        ::unlink(g_partPath);
    if (g_downloadNamed) {
        ::unlink(g_downloadPath);
        ::rmdir(g_downloadDir);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Ends the process by a stop signal noted during a download, once that has been cleared up.
void EndByNotedStop()
{
    if (const int signal = g_stopSignal) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

// The signals that end the program while it writes: the temporary file goes first.
// (SIGQUIT comes here as SIGTERM: RefuseCoreDumps.)
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Blocks the stop signals for its lifetime: a name is given and the temporary file
// forgotten as one step, so that a handler never removes a complete file. (Where it is
// used, the reader's threads have ended: the main thread is the only one.)
class StopSignalsBlocked {
public:
    StopSignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kStopSignals)
            sigaddset(&set, signal);
        ::sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~StopSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t m_old;
};

// A new file that has no name until Commit(): an unnamed O_TMPFILE in the output's
// folder, linked to its name when complete, so a killed process leaves nothing at all.
// Where the file system has no O_TMPFILE, a private ".name.RRRRRRRR.part" beside it,
// removed on every way out, stop signals included, and named without replacing
// anything (LinkNoReplace: also where there are no hard links).
class OutputFile {
public:
    explicit OutputFile(const QString& output) : m_output(output)
    {
        const QFileInfo target(output);
        const QByteArray folder = QFile::encodeName(target.absolutePath());
        // Linking an unnamed file goes through /proc/self/fd.
        if (::access("/proc/self/fd", X_OK) == 0) {
            m_fd.reset(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); // plaintext: private
            if (m_fd)
                return;
            // Not supported here (or a missing folder, which the named file will report).
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                Fail(kFailed, QStringLiteral("Soubor %1 nelze vytvořit: %2").arg(output, SystemError()));
        }
        m_part = QStringLiteral("%1/.%2.%3.part")
                     .arg(target.absolutePath(), target.fileName(),
                          QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
        const QByteArray part = QFile::encodeName(m_part);
        if (part.size() >= qsizetype(sizeof g_partPath))
            Fail(kFailed, QStringLiteral("Soubor %1 nelze vytvořit: příliš dlouhé jméno.").arg(output));
        {
            StopSignalsBlocked blocked; // created and registered as one step
            m_fd.reset(::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (m_fd) {
                std::memcpy(g_partPath, part.constData(), size_t(part.size()) + 1);
                g_partNamed = 1;
            }
        }
        if (!m_fd)
            Fail(kFailed, QStringLiteral("Soubor %1 nelze vytvořit: %2").arg(output, SystemError()));
    }
    ~OutputFile()
    {
        StopSignalsBlocked blocked;
        if (!m_part.isEmpty())
            ::unlink(QFile::encodeName(m_part).constData());
        g_partNamed = 0;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Fd() const { return m_fd.get(); }

    // Makes the file durable and gives it its name; an existing file is never replaced.
    void Commit()
    {
        if (::fsync(m_fd.get()) != 0)
            Fail(kFailed, QStringLiteral("Výpis nelze uložit do %1: %2").arg(m_output, SystemError()));
        int error = 0;
        if (m_part.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.get());
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(m_output).constData(), AT_SYMLINK_FOLLOW) != 0)
                error = errno;
        } else {
            StopSignalsBlocked blocked;
            error = LinkNoReplace(m_part, m_output);
            if (error == 0) {
                ::unlink(QFile::encodeName(m_part).constData()); // gone already after a rename
                m_part.clear();
                g_partNamed = 0;
            }
        }
        if (error != 0)
            Fail(kFailed, QStringLiteral("Výpis nelze pojmenovat %1: %2").arg(m_output, QString::fromLocal8Bit(std::strerror(error))));
        if (::close(m_fd.release()) != 0)
            Fail(kFailed, QStringLiteral("Výpis nelze uložit do %1: %2").arg(m_output, SystemError()));
    }

private:
    QString m_output;
    QString m_part; // the named temporary file, or empty
    UniqueFd m_fd;
};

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

// What set.dat says of this installation's archives.
struct ArchivePolicy {
    QByteArray prefix;
    bool aes256 = false; // encryption=aes256: a ZipCrypto archive is a downgrade
};

ArchivePolicy PolicyFromSettings()
{
    try {
        InstanceSettings settings;
        // A missing set.dat means the defaults: loading would create it, and this
        // program only reads (it may well run where it cannot write).
        // Only a file that is not there is missing: one behind a folder this user may
        // not enter is loaded, and its error told, not replaced by the default prefix.
        struct stat st {};
        if (::lstat(QFile::encodeName(settings.InstanceDir() + QStringLiteral("set.dat")).constData(), &st) == 0 || errno != ENOENT)
            settings.Load();
        const BackupSettings values = settings.Settings();
        return {values.archivePasswordPrefix.toUtf8(), values.encryption.trimmed() == QLatin1String("aes256")};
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
        InstanceSettings settings;
        const QFileInfo setDat(settings.InstanceDir() + QStringLiteral("set.dat"));
        if (setDat.exists() || setDat.isSymLink())
            settings.Load();
        values = settings.Settings();
    } catch (const Exception& e) {
        Fail(kSettings, QStringLiteral("Nastavení z %1set.dat nelze načíst: %2").arg(HomeDir.isEmpty() ? AppDir : HomeDir, e.Message()));
    }
    if (values.remote.trimmed().isEmpty())
        Fail(kSettings, QStringLiteral("Nastavení remote je prázdné: není odkud archiv stáhnout (dumpero-setconf remote=...)."));
    if (const QString problem = OffsiteSettingsProblem(values); !problem.isEmpty())
        Fail(kSettings, problem);
    OffsiteCopy remote(values, AppDir, folder + QLatin1Char('/')); // its listing goes beside the download, nowhere else
    if (const QString problem = remote.CheckBeforeTheDump(); !problem.isEmpty())
        Fail(kSettings, problem);
    const QString local = folder + QLatin1Char('/') + name;
    QString why;
    if (!remote.Fetch(name, local, why))
        Fail(kFailed, why);
    return local;
}

// What the administrator allows beyond what a backup run writes.
struct Allowances {
    bool zipCrypto = false; // --allow-zipcrypto
    bool anyName = false;   // --any-name
};

QString ShownTime(const QDateTime& wallClock)
{
    return wallClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The time of the closing line "-- Dump completed on 2026-12-15  3:00:09" (the dump
// client's local clock, as the name's stamp is), or invalid when `tail` has none.
QDateTime CompletedAt(const QByteArray& tail)
{
    static const QRegularExpression line(QStringLiteral("-- Dump completed on (\\d{4}-\\d\\d-\\d\\d) +(\\d{1,2}):(\\d\\d):(\\d\\d)\\s*$"));
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(tail.right(128)));
    if (!m.hasMatch())
        return QDateTime();
    return QDateTime(QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd")),
                     QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()), Qt::UTC);
}

// A dump whose closing line is older than the name's stamp was finished before its run
// began: an older archive under a newer name, with its entry's time set to match (that
// time lies outside the encryption; the closing line lies inside it).
void CheckCompletedAfterName(const QString& archivePath, const QDateTime& nameTime, const QByteArray& tail)
{
    const QDateTime completed = CompletedAt(tail);
    if (nameTime.isValid() && completed.isValid() && completed.secsTo(nameTime) > kNameTimeTolerance)
        Fail(kFailed, QStringLiteral("Výpis v archivu %1 byl dokončen %2, dřív než podle jména archivu začal (%3): "
                                     "nejspíš je to starší (nebo jiná) záloha pod novějším jménem. Obnovit ho přesto dovolí --any-name.")
                          .arg(archivePath, ShownTime(completed), ShownTime(nameTime)));
}

// `shownName` is the archive as the user named it, which every message gives: with
// --remote, `archivePath` is the download in a private temporary folder. With `restore`,
// the dump goes into its database instead of standard output.
int Extract(const QString& archivePath, const QString& shownName, const QString& output, const QByteArray& prefix,
            const ArchivePolicy& policy, const Allowances& allowed, RestoreRun* restore = nullptr)
{
    ArchiveReader reader(archivePath, shownName);
    const int tokenIndex = reader.IndexOf(kTokenEntry);
    if (tokenIndex < 0)
        Fail(kFailed, QStringLiteral("Archiv %1 neobsahuje položku %2 s tokenem: není to záloha programu dumpero.").arg(shownName, kTokenEntry));
    QList<int> dumps;
    for (int i = 0; i < reader.Entries().size(); ++i)
        if (i != tokenIndex)
            dumps << i;
    if (dumps.isEmpty())
        Fail(kFailed, QStringLiteral("Archiv %1 neobsahuje výpis databáze.").arg(shownName));
    if (dumps.size() > 1)
        Fail(kFailed, QStringLiteral("Archiv %1 obsahuje víc položek, než má záloha: nevím, která je výpis.").arg(shownName));
    const int dumpIndex = dumps.first();
    const ArchiveReader::Entry& dump = reader.Entries()[dumpIndex];
    // Our token entry is never encrypted: asking for its password would blame the prefix.
    if (reader.Entries()[tokenIndex].encrypted)
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je poškozená: je zašifrovaná.").arg(kTokenEntry, shownName));
    // A run always encrypts the dump; anyone can write a plain one.
    if (!dump.encrypted)
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je poškozená: není zašifrovaná, a zálohy ji šifrují vždy.").arg(dump.name, shownName));
    if (policy.aes256 && dump.aesBits != 256 && !allowed.zipCrypto) {
        const QString cipher = dump.aesBits > 0 ? QStringLiteral("AES-%1").arg(dump.aesBits) : QStringLiteral("ZipCrypto");
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je zašifrovaná %3, ale nastavení encryption=aes256 chce AES-256: "
                                     "ZipCrypto lze prolomit a podvržený archiv by prošel. Archiv z doby před aes256 obnoví --allow-zipcrypto.")
                          .arg(dump.name, shownName, cipher));
    }
    // The name's time stamp, where the name has one (not one renamed to "latest.zip").
    const QDateTime nameTime = allowed.anyName ? QDateTime() : ArchiveNameTime(QFileInfo(archivePath).fileName());
    if (nameTime.isValid() && (!dump.modified.isValid() || std::abs(dump.modified.secsTo(nameTime)) > kNameTimeTolerance))
        Fail(kFailed, QStringLiteral("Výpis %1 v archivu %2 je z %3, jméno archivu říká %4: nejspíš je to starší (nebo jiná) záloha "
                                     "pod novějším jménem. Obnovit ho přesto dovolí --any-name.")
                          .arg(dump.name, shownName, dump.modified.isValid() ? ShownTime(dump.modified) : QStringLiteral("neplatného času"),
                               ShownTime(nameTime)));

    const QByteArray token = reader.ReadSmall(tokenIndex, kMaxTokenEntrySize);
    // The token entry's CRC has held (ReadSmall). A token changed along with its CRC still
    // shows in its form, kTokenLength characters of kTokenAlphabet as every run writes it;
    // let through, it would only come back as a wrong prefix.
    bool tokenShaped = token.size() == kTokenLength;
    for (const char c : token)
        tokenShaped = tokenShaped && kTokenAlphabet.contains(QLatin1Char(c));
    if (!tokenShaped)
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je poškozená: token nemá podobu, jakou mu dává záloha (%3 znaků z její abecedy).")
                          .arg(kTokenEntry, shownName, QString::number(kTokenLength)));
    const QByteArray password = prefix + token.left(kPasswordTokenChars);

    // The last bytes of the dump, for its closing line.
    QByteArray tail;
    static constexpr qsizetype kTail = 256;
    const auto keepTail = [&tail](const char* data, qint64 size) {
        tail.append(data + std::max<qint64>(0, size - kTail), std::min<qint64>(size, kTail));
        if (tail.size() > kTail)
            tail.remove(0, tail.size() - kTail);
    };

    if (output.isEmpty()) {
        // First a full read that writes nothing: only an intact entry reaches a restore.
        if (restore)
            restore->Begin(dump.size);
        reader.Read(dumpIndex, password, [&](const char* data, qint64 size) {
            keepTail(data, size);
            if (restore)
                restore->Survey(data, size);
            return true;
        });
        CheckCompletedAfterName(shownName, nameTime, tail);
        if (restore) {
            reader.Read(dumpIndex, password, [&](const char* data, qint64 size) {
                restore->Load(data, size);
                return true;
            });
            restore->Finish();
            return kOk;
        }
        SandboxFirst out([](const char* data, qint64 size) { WriteAll(STDOUT_FILENO, data, size, QStringLiteral("standardního výstupu")); });
        reader.Read(dumpIndex, password, [&](const char* data, qint64 size) {
            out.Write(data, size);
            return true;
        });
        out.Finish();
        return kOk;
    }

    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink())
        Fail(kFailed, QStringLiteral("Soubor %1 již existuje; výpis ho nepřepíše.").arg(output));
    OutputFile file(output);
    SandboxFirst out([&](const char* data, qint64 size) { WriteAll(file.Fd(), data, size, output); });
    reader.Read(dumpIndex, password, [&](const char* data, qint64 size) {
        keepTail(data, size);
        out.Write(data, size);
        return true;
    });
    out.Finish();
    CheckCompletedAfterName(shownName, nameTime, tail); // a refused dump never gets the name
    file.Commit();
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    RefuseCoreDumps(); // before anything holds a secret
    QCoreApplication app(argc, argv);
    AppDir = GetAppDir();
    QStringList args;
    if (const std::optional<int> code = StartArguments(Program::Extract, argc, argv, args)) // --help, --version, --home
        return *code;
    std::signal(SIGPIPE, SIG_IGN); // a reader that goes away is told apart from a failed write
    std::signal(SIGXFSZ, SIG_IGN); // so is a file-size limit: the write fails with EFBIG
    for (const int signal : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) // nohup stays in force
            std::signal(signal, RemovePartAndDie);
    }

    try {
        QStringList positional;
        QString prefixFile;
        bool prefixFileGiven = false;
        bool fromRemote = false;
        Allowances allowed;
        RestoreRequest restore;
        QString restoreError;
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
            } else if (arg == QLatin1String("--allow-zipcrypto")) {
                allowed.zipCrypto = true;
            } else if (arg == QLatin1String("--any-name")) {
                allowed.anyName = true;
            } else if (TakeRestoreOption(args, i, restore, restoreError)) {
                if (!restoreError.isEmpty())
                    Fail(kUsage, restoreError);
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
            Fail(kUsage, QStringLiteral("Použití: dumpero-extract [--prefix-file SOUBOR] [--allow-zipcrypto] [--any-name] ARCHIV [VÝSTUP] (viz --help)."));
        if (const QString problem = RestoreUsageProblem(restore, positional.size(), prefixFileGiven && prefixFile == QLatin1String("-"));
            !problem.isEmpty())
            Fail(kUsage, problem);
        const QString output = positional.size() == 2 && positional[1] != QLatin1String("-") ? positional[1] : QString();
        // set.dat's cipher holds for every archive restored here, whoever's prefix opens it.
        const ArchivePolicy policy = PolicyFromSettings();
        const QByteArray prefix = prefixFileGiven                                       ? PrefixFromFile(prefixFile)
                                  : qEnvironmentVariableIsSet("DUMPERO_ARCHIVE_PREFIX") ? qgetenv("DUMPERO_ARCHIVE_PREFIX")
                                                                                        : policy.prefix;
        std::optional<RestoreRun> restoreRun; // the server and the database, asked before the archive is read
        if (!restore.database.isEmpty())
            restoreRun.emplace(restore);
        std::optional<QTemporaryDir> downloads; // gone, with the download, whatever happens
        QString archive = positional[0];
        if (fromRemote) {
            g_downloading = 1; // from here a stop waits for the folder to go
            downloads.emplace();
            if (!downloads->isValid())
                Fail(kFailed, QStringLiteral("Nelze vytvořit dočasnou složku pro stažený archiv: %1").arg(downloads->errorString()));
            const QByteArray dir = QFile::encodeName(downloads->path());
            const QByteArray path = dir + '/' + QFile::encodeName(positional[0]);
            if (path.size() >= qsizetype(sizeof g_downloadPath))
                Fail(kFailed, QStringLiteral("Archiv %1 nelze stáhnout: příliš dlouhé jméno.").arg(positional[0]));
            archive = FetchFromRemote(positional[0], downloads->path());
            {
                StopSignalsBlocked blocked; // the handler sees the download or the request, never half
                std::memcpy(g_downloadDir, dir.constData(), size_t(dir.size()) + 1);
                std::memcpy(g_downloadPath, path.constData(), size_t(path.size()) + 1);
                g_downloadNamed = 1;
                g_downloading = 0;
            }
            if (g_stopSignal)
                Fail(kFailed, QStringLiteral("Stahování archivu %1 bylo přerušeno.").arg(positional[0]));
        }
        try {
            return Extract(archive, positional[0], output, prefix, policy, allowed, restoreRun ? &*restoreRun : nullptr);
        } catch (const Exception& e) {
            if (ArchiveReader::FailureOf(e) == ArchiveReader::Failure::WrongPassword)
                Fail(kWrongPrefix, e.Message() + QStringLiteral(" Archiv je nejspíš z jiné instalace: její předponu hesla dejte v --prefix-file."));
            Fail(kFailed, e.Message());
        }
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
