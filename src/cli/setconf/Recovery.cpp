// Recovery: what --export-recovery gathers and seals, and how --import-recovery puts it
// back.
//
// The sealed contents are one JSON object:
//     instance     the instance folder it was taken from
//     settings     every setting of set.dat, name: value (the passwords too)
//     rclone       {path, data}: rclone.conf as it stood, base64 (absent: none)
//     files        [{value, path, data}]: each file rclone.conf names (RcloneFileOptions),
//                  by the option's value as written, the path it was read from, and
//                  its bytes in base64
// An import writes the files first and set.dat last, each through a temporary name and
// a rename; it checks every target before it writes the first, and removes what it
// created when a later write fails.
#include "cli/setconf/Recovery.h"

#include "app/AppGlobals.h"
#include "cli/Instance.h"
#include "cli/setconf/RecoveryFile.h"
#include "backup/BackupSettings.h"
#include "cli/InstanceSettings.h"
#include "platform/Exception.h"
#include "util/FileHelpers.h"
#include "util/TrustedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>

#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kExport = QStringLiteral("--export-recovery");
const QString kImport = QStringLiteral("--import-recovery");
const QString kPassphraseFile = QStringLiteral("--passphrase-file");
const QString kOverwrite = QStringLiteral("--overwrite");

// A passphrase shorter than this would guard every archive's password with a few guesses.
constexpr qsizetype kShortestPassphrase = 12;
// Key files are small: a value naming /dev/zero or a disk image is not one.
constexpr qint64 kLargestKeyFile = 1024 * 1024;

void Report(const QString& line)
{
    std::printf("dumpero-setconf: %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void Warn(const QString& line)
{
    std::fprintf(stderr, "dumpero-setconf: varování: %s\n", line.toLocal8Bit().constData());
}

QString OptionValue(const QStringList& rest, const QString& option)
{
    const qsizetype at = rest.indexOf(option);
    return at >= 0 ? rest.value(at + 1) : QString();
}

// The passphrase's bytes, wiped when they go.
class Secret {
public:
    Secret() = default;
    explicit Secret(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    Secret(Secret&& other) noexcept : m_bytes(std::move(other.m_bytes)) {}
    Secret& operator=(Secret&& other) noexcept
    {
        Wipe();
        m_bytes = std::move(other.m_bytes);
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { Wipe(); }
    const QByteArray& Bytes() const { return m_bytes; }

private:
    void Wipe()
    {
        if (!m_bytes.isEmpty() && m_bytes.isDetached()) // a shared copy's holder wipes it
            OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
        m_bytes.clear();
    }
    QByteArray m_bytes;
};

// While echo is off: the terminal as it was, given back also when a signal ends the program.
int g_terminal = -1;
struct termios g_terminalWas {};
const int kTerminalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreTerminalAndDie(int signal)
{
    if (g_terminal >= 0) {
        ::tcsetattr(g_terminal, TCSAFLUSH, &g_terminalWas);
        const char newline = '\n';
        (void)!::write(g_terminal, &newline, 1);
    }
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// One line typed on the controlling terminal with its echo off, after `prompt`.
Secret TypedLine(int fd, const QString& prompt)
{
    struct termios quiet = g_terminalWas;
    quiet.c_lflag &= tcflag_t(~ECHO);
    quiet.c_lflag |= ECHONL;
    g_terminal = fd;
    struct sigaction handler {}, old[std::size(kTerminalSignals)];
    handler.sa_handler = RestoreTerminalAndDie;
    for (size_t i = 0; i < std::size(kTerminalSignals); ++i)
        ::sigaction(kTerminalSignals[i], &handler, &old[i]);
    // Echo goes off before the prompt shows: the flush drops what was typed before it,
    // and an answer typed once the prompt is seen must not be among that.
    const bool off = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    const QByteArray shown = prompt.toLocal8Bit();
    (void)WriteAll(fd, shown);
    QByteArray line;
    int error = 0;
    if (off) {
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0 || c == '\n' || line.size() > 4096)
                break;
            line += c;
        }
    } else {
        error = errno;
    }
    if (off)
        ::tcsetattr(fd, TCSAFLUSH, &g_terminalWas);
    g_terminal = -1;
    for (size_t i = 0; i < std::size(kTerminalSignals); ++i)
        ::sigaction(kTerminalSignals[i], &old[i], nullptr);
    Secret typed(line);
    OPENSSL_cleanse(line.data(), size_t(line.size()));
    if (!off || error != 0)
        throw Exception(QStringLiteral("Heslo souboru obnovy nelze přečíst z terminálu: %1").arg(ErrnoText(error)));
    return typed;
}

QByteArray WithoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

void CheckStrength(const Secret& passphrase)
{
    if (QString::fromLocal8Bit(passphrase.Bytes()).size() < kShortestPassphrase)
        throw Exception(QStringLiteral("Heslo souboru obnovy musí mít aspoň %1 znaků: chrání předponu hesla všech archivů.")
                            .arg(kShortestPassphrase));
}

// The passphrase: the first line of --passphrase-file ("-": standard input), else typed
// on the terminal without echo, twice when it seals a new file. Never an argument: every
// process listing would show it.
Secret Passphrase(const QStringList& rest, bool sealing)
{
    Secret passphrase;
    if (rest.contains(kPassphraseFile)) {
        const QString path = OptionValue(rest, kPassphraseFile);
        QFile file(path);
        const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
        if (!opened)
            throw Exception(QStringLiteral("Soubor s heslem %1 nelze číst: %2").arg(path, file.errorString()));
        passphrase = Secret(WithoutLineEnd(file.readLine(4096)));
    } else {
        const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!terminal || ::tcgetattr(terminal.get(), &g_terminalWas) != 0)
            throw Exception(QStringLiteral("Heslo souboru obnovy se zadává na terminálu, a žádný tu není: dejte ho na první řádek "
                                           "souboru v --passphrase-file SOUBOR (\"-\": standardní vstup)."));
        passphrase = TypedLine(terminal.get(), QStringLiteral("Heslo souboru obnovy: "));
        if (sealing && !passphrase.Bytes().isEmpty()) {
            CheckStrength(passphrase); // before it is typed again
            const Secret again = TypedLine(terminal.get(), QStringLiteral("Totéž heslo znovu: "));
            if (again.Bytes() != passphrase.Bytes())
                throw Exception(QStringLiteral("Zadaná hesla se liší; nic nebylo zapsáno."));
        }
    }
    if (passphrase.Bytes().isEmpty())
        throw Exception(QStringLiteral("Heslo souboru obnovy je prázdné."));
    if (sealing)
        CheckStrength(passphrase);
    return passphrase;
}

// One option of rclone.conf that names a file, where it stands.
struct FileOption {
    QString section;
    QString option;
    QString value;
    qsizetype line = 0; // in the text split at "\n"
};

// The file-naming options of an rclone.conf, read as rclone reads its INI file: "[name]"
// starts a remote, "key = value" lines, "#" and ";" start comments.
QList<FileOption> FileOptions(const QStringList& lines)
{
    QList<FileOption> found;
    QString section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString option = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (RcloneFileOptions().contains(option) && !value.isEmpty())
            found.append({section, option, value, i});
    }
    return found;
}

QString Where(const FileOption& o)
{
    return QStringLiteral("%1 v [%2]").arg(o.option, o.section);
}

// The file a value names for rclone run by this user: an absolute path, or one under
// "~/"; empty for anything else (a relative path, a variable), which depends on where
// and how rclone is started.
QString ResolvedPath(const QString& value)
{
    if (value.startsWith(QLatin1String("~/")))
        return QDir::homePath() + value.mid(1);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// The bytes of the rclone configuration at `path`, read as a run would trust it
// (TrustedPath: the commands rclone runs for a token are in it), or raises.
QByteArray ReadRcloneConfig(const QString& path, bool& exists)
{
    TrustedPath where;
    exists = false;
    if (!where.Walk(path, TrustedPath::Kind::File)) {
        if (where.Errno() == ENOENT) // a folder on the way is missing: so is the file
            return QByteArray();
        if (where.Errno() != 0)
            RaiseFileError(QStringLiteral("Nelze otevřít soubor"), path, where.Errno());
        throw Exception(QStringLiteral("Konfiguraci programu rclone nelze uschovat: %1 (nesmí ji měnit nikdo jiný než %2).")
                            .arg(where.Problem(), TrustedPath::TrustedOwners()));
    }
    exists = where.Exists();
    if (!exists)
        return QByteArray();
    const UniqueFd fd = where.Open(O_RDONLY | O_NONBLOCK);
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        RaiseFileError(QStringLiteral("Nelze číst soubor"), path, errno);
    if (!S_ISREG(st.st_mode))
        throw Exception(QStringLiteral("Konfigurace programu rclone %1 není obyčejný soubor.").arg(path));
    return ReadWholeFile(fd.get());
}

// Gives the temporary `from` the name `to` in `folderFd`; an existing `to` is replaced
// only when `replace`. Returns 0 or the errno (EEXIST: `to` is there).
int NameAt(int folderFd, const QByteArray& from, const QByteArray& to, bool replace)
{
    if (replace)
        return ::renameat(folderFd, from.constData(), folderFd, to.constData()) == 0 ? 0 : errno;
    const int error = LinkNoReplaceAt(folderFd, from, to);
    if (error == 0)
        ::unlinkat(folderFd, from.constData(), 0); // still there after a link; gone after a rename
    return error;
}

// Writes `bytes` as `name` in the folder `folderFd` (`shown` is its path), mode 0600,
// through a private temporary name beside it: the name appears only once the whole
// file is on disk. Never over an existing file unless `replace`.
void WritePrivateFileAt(int folderFd, const QByteArray& name, const QByteArray& bytes, bool replace, const QString& shown)
{
    const QByteArray part = '.' + name + '.' + QByteArray::number(QRandomGenerator::system()->generate(), 16) + ".part";
    UniqueFd fd(::openat(folderFd, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        RaiseFileError(QStringLiteral("Nelze vytvořit soubor"), shown, errno);
    try {
        if (::fchmod(fd.get(), 0600) != 0) // whatever the umask left
            RaiseFileError(QStringLiteral("Nelze nastavit práva souboru"), shown, errno);
        WriteFully(fd.get(), 0, bytes.constData(), bytes.size(), shown);
        SyncFully(fd.get(), shown);
        if (::close(fd.release()) != 0)
            RaiseFileError(QStringLiteral("Nelze zapsat soubor"), shown, errno);
        const int error = NameAt(folderFd, part, name, replace);
        if (error == EEXIST)
            throw Exception(QStringLiteral("Soubor %1 již existuje; nic nebylo přepsáno.").arg(shown));
        if (error != 0)
            RaiseFileError(QStringLiteral("Nelze pojmenovat soubor"), shown, error);
    } catch (...) {
        ::unlinkat(folderFd, part.constData(), 0);
        throw;
    }
    const UniqueFd folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        RaiseFileError(QStringLiteral("Nelze otevřít složku souboru"), shown, errno);
    SyncFully(folder.get(), shown);
}

// The settings of set.dat, by name, for the recovery file; `lines` gets what is told.
QJsonObject SettingsContents(const InstanceSettings& settings, const QString& setDat, QStringList& lines)
{
    QJsonObject values;
    for (int i = 0; i < settings.nast->Count(); ++i)
        values.insert(settings.nast->Items(i)->ValueName(), settings.nast->Items(i)->AsString());
    lines << QStringLiteral("nastavení: %1 (%2 hodnot, i heslo k databázi a předpona hesla archivů)")
                 .arg(setDat)
                 .arg(values.size());
    return QJsonObject{{QStringLiteral("instance"), settings.InstanceDir()}, {QStringLiteral("settings"), values}};
}

// The bytes of the key file at `path`; empty with `why` set when it is not one the
// recovery file can carry.
QByteArray KeyFileBytes(const QString& path, QString& why)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.exists())
        why = QStringLiteral("neexistuje");
    else if (!info.isFile())
        why = QStringLiteral("není obyčejný soubor");
    else if (info.size() > kLargestKeyFile)
        why = QStringLiteral("je větší než 1 MiB");
    else if (!file.open(QIODevice::ReadOnly))
        why = file.errorString();
    return why.isEmpty() ? file.readAll() : QByteArray();
}

// The files the options of rclone.conf (`config`, at `configPath`) name, each once.
QJsonArray KeyFiles(const QByteArray& config, const QString& configPath, QStringList& lines)
{
    QJsonArray files;
    QSet<QString> taken;
    for (const FileOption& o : FileOptions(QString::fromUtf8(config).split(QLatin1Char('\n')))) {
        if (taken.contains(o.value))
            continue;
        const QString path = ResolvedPath(o.value);
        if (path.isEmpty()) {
            Warn(QStringLiteral("%1 v %2 není absolutní cesta (%3): soubor obnovy ten soubor neobsahuje.").arg(Where(o), configPath, o.value));
            continue;
        }
        QString why;
        const QByteArray bytes = KeyFileBytes(path, why);
        if (!why.isEmpty()) {
            Warn(QStringLiteral("%1 (%2) nelze přečíst: %3; soubor obnovy ho neobsahuje.").arg(Where(o), path, why));
            continue;
        }
        taken.insert(o.value);
        files.append(QJsonObject{{QStringLiteral("value"), o.value},
                                 {QStringLiteral("path"), path},
                                 {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
        lines << QStringLiteral("%1: %2").arg(Where(o), path);
    }
    return files;
}

// rclone.conf and the key files it names, into `contents`.
void AddRcloneFiles(QJsonObject& contents, const BackupSettings& backup, QStringList& lines)
{
    bool exists = false;
    const QByteArray config = ReadRcloneConfig(backup.rcloneConfig, exists);
    if (!exists && !backup.remote.isEmpty())
        Warn(QStringLiteral("konfigurace programu rclone %1 neexistuje: soubor obnovy ji neobsahuje, a kopie na %2 tak bez ní "
                            "obnovit nepůjde.")
                 .arg(backup.rcloneConfig, backup.remote));
    if (!exists)
        return;
    contents.insert(QStringLiteral("rclone"), QJsonObject{{QStringLiteral("path"), backup.rcloneConfig},
                                                          {QStringLiteral("data"), QString::fromLatin1(config.toBase64())}});
    lines << QStringLiteral("konfigurace programu rclone: %1").arg(backup.rcloneConfig);
    contents.insert(QStringLiteral("files"), KeyFiles(config, backup.rcloneConfig, lines));
}

// Seals `contents` with the passphrase and writes the new file `target`.
void WriteSealed(const QString& target, const QJsonObject& contents, const QStringList& rest)
{
    const Secret passphrase = Passphrase(rest, true);
    QByteArray plain = QJsonDocument(contents).toJson(QJsonDocument::Compact);
    const QByteArray sealed = SealRecovery(plain, passphrase.Bytes());
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));

    const QFileInfo where(target);
    const UniqueFd folder(::open(QFile::encodeName(where.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        RaiseFileError(QStringLiteral("Nelze otevřít složku"), where.absolutePath(), errno);
    WritePrivateFileAt(folder.get(), QFile::encodeName(where.fileName()), sealed, false, target);
}

int Export(const QStringList& rest)
{
    const QString target = QDir::current().absoluteFilePath(OptionValue(rest, kExport));
    InstanceSettings settings;
    const QString setDat = settings.InstanceDir() + QStringLiteral("set.dat");
    struct stat st {};
    if (::lstat(QFile::encodeName(setDat).constData(), &st) != 0 && errno == ENOENT)
        throw Exception(QStringLiteral("%1 neexistuje: tato instance nemá co uschovat (jiná složka: --home SLOŽKA).").arg(setDat));
    if (::lstat(QFile::encodeName(target).constData(), &st) == 0 || errno != ENOENT)
        throw Exception(QStringLiteral("Soubor %1 již existuje; soubor obnovy se zapisuje jen jako nový.").arg(target));
    settings.Load(); // raises when set.dat is damaged, and writes nothing

    QStringList lines;
    QJsonObject contents = SettingsContents(settings, setDat, lines);
    AddRcloneFiles(contents, settings.Settings(), lines);
    WriteSealed(target, contents, rest);
    for (const QString& line : lines)
        Report(line);
    Report(QStringLiteral("soubor obnovy %1 je zapsán (práva 0600). Uschovejte ho mimo tento počítač a heslo k němu jinde než "
                          "on; obnova na novém počítači: dumpero-setconf --import-recovery SOUBOR.")
               .arg(target));
    return 0;
}

// A file an import writes beside set.dat.
struct Placement {
    QString from;   // the path it had
    QString to;     // the path it gets
    QByteArray bytes;
};

[[noreturn]] void Damaged()
{
    throw Exception(QStringLiteral("Soubor obnovy je poškozený: jeho obsah nemá očekávanou podobu."));
}

QByteArray Base64Field(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString())
        Damaged();
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        Damaged();
    return *decoded;
}

// The contents of the recovery file --import-recovery names, opened with the passphrase
// and checked for their form.
QJsonObject OpenContents(const QStringList& rest)
{
    const QString source = OptionValue(rest, kImport);
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Soubor obnovy %1 nelze číst: %2").arg(source, file.errorString()));
    const QByteArray sealed = file.read(kLargestRecoveryFile + 1);
    file.close();
    QByteArray plain;
    {
        const Secret passphrase = Passphrase(rest, false);
        plain = OpenRecovery(sealed, passphrase.Bytes());
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(plain, &parseError);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    if (!document.isObject())
        Damaged();
    const QJsonObject contents = document.object();
    if (!contents.value(QLatin1String("settings")).isObject())
        Damaged();
    const QJsonObject values = contents.value(QLatin1String("settings")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!it.value().isString())
            Damaged();
    return contents;
}

// What an import writes, worked out before anything is.
struct ImportPlan {
    QString instance; // the instance folder, ending in "/"
    // Names the instance keeps for itself; a key file called so gets another name.
    QSet<QString> used{QStringLiteral("set.dat"), QStringLiteral("history.jsonl"), QStringLiteral(".Te"), QStringLiteral(".Te.lock")};
    QList<Placement> placements;
    QStringList notes, warnings; // told once everything is written
    QString rcloneConfigSetting;
    bool rcloneConfigChanged = false;
};

// Each key file of the recovery file, under its own name beside set.dat (another when
// that is taken); returns the new path by the option's value.
QMap<QString, QString> PlaceKeyFiles(const QJsonArray& files, ImportPlan& plan)
{
    QMap<QString, QString> newPathOf;
    for (const QJsonValue& entry : files) {
        const QJsonObject f = entry.toObject();
        const QString value = f.value(QLatin1String("value")).toString();
        const QString from = f.value(QLatin1String("path")).toString();
        const QString base = QFileInfo(from).fileName();
        if (value.isEmpty() || base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
            Damaged();
        QString fileName = base;
        for (int n = 2; plan.used.contains(fileName); ++n)
            fileName = QStringLiteral("%1_%2").arg(base).arg(n);
        plan.used.insert(fileName);
        plan.placements.append({from, plan.instance + fileName, Base64Field(f, "data")});
        newPathOf.insert(value, plan.instance + fileName);
    }
    return newPathOf;
}

// `config` with each option that named a key file naming the copy beside set.dat;
// `configPath` is where the configuration goes.
QByteArray RewriteKeyPaths(const QByteArray& config, const QMap<QString, QString>& newPathOf, const QString& configPath, ImportPlan& plan)
{
    QStringList lines = QString::fromUtf8(config).split(QLatin1Char('\n'));
    bool rewritten = false;
    for (const FileOption& o : FileOptions(lines)) {
        const auto it = newPathOf.constFind(o.value);
        if (it == newPathOf.constEnd()) {
            plan.warnings << (QStringLiteral("%1 ukazuje na %2, který soubor obnovy neobsahuje: zkontrolujte ho v %3.")
                                  .arg(Where(o), o.value, configPath));
            continue;
        }
        if (*it == o.value)
            continue;
        const bool cr = lines[o.line].endsWith(QLatin1Char('\r'));
        const QString indent = lines[o.line].left(lines[o.line].indexOf(o.option));
        lines[o.line] = indent + o.option + QStringLiteral(" = ") + *it + (cr ? QStringLiteral("\r") : QString());
        plan.notes << QStringLiteral("%1 v %2 je nyní %3 (bylo %4).").arg(Where(o), configPath, *it, o.value);
        rewritten = true;
    }
    return rewritten ? lines.join(QLatin1Char('\n')).toUtf8() : config;
}

// rclone.conf beside set.dat under its own name, and rclone_config says so; the key
// files beside it.
void PlanRclone(const QJsonObject& contents, const QJsonObject& values, ImportPlan& plan)
{
    const QJsonObject rclone = contents.value(QLatin1String("rclone")).toObject();
    const QByteArray config = Base64Field(rclone, "data");
    const QString oldPath = rclone.value(QLatin1String("path")).toString();
    QString name = QFileInfo(oldPath).fileName();
    if (name.isEmpty() || plan.used.contains(name))
        name = QStringLiteral("rclone.conf");
    plan.used.insert(name);
    const QString oldSetting = values.value(SettingName(SettingKey::RcloneConfig)).toString();
    plan.rcloneConfigSetting = name == QLatin1String("rclone.conf") ? QString() : name;
    plan.rcloneConfigChanged = oldSetting.trimmed() != plan.rcloneConfigSetting &&
                               !(oldSetting.trimmed() == QLatin1String("rclone.conf") && plan.rcloneConfigSetting.isEmpty());
    if (plan.rcloneConfigChanged)
        plan.notes << QStringLiteral("rclone_config je nyní „%1“ (bylo „%2“): konfigurace programu rclone leží vedle set.dat.")
                          .arg(plan.rcloneConfigSetting, oldSetting);
    const QMap<QString, QString> newPathOf = PlaceKeyFiles(contents.value(QLatin1String("files")).toArray(), plan);
    plan.placements.append({oldPath, plan.instance + name, RewriteKeyPaths(config, newPathOf, plan.instance + name, plan)});
}

// Every target judged before the first is written: refused, nothing is. Returns whether
// set.dat is there.
bool CheckTargets(const ImportPlan& plan, const QString& setDat, bool overwrite)
{
    struct stat st {};
    QStringList present;
    for (const Placement& p : plan.placements)
        if (::lstat(QFile::encodeName(p.to).constData(), &st) == 0 || errno != ENOENT)
            present << p.to;
    const bool setDatThere = ::lstat(QFile::encodeName(setDat).constData(), &st) == 0 || errno != ENOENT;
    if (setDatThere)
        present << setDat;
    if (!present.isEmpty() && !overwrite)
        throw Exception(QStringLiteral("Již existuje: %1. Soubor obnovy nic nezapsal; nahradit je smí jen %2.")
                            .arg(present.join(QStringLiteral(", ")), kOverwrite));
    return setDatThere;
}

// Writes the files of `plan`; `created` gets those that were not there.
void WritePlacements(const ImportPlan& plan, bool overwrite, QStringList& created)
{
    for (const Placement& p : plan.placements) {
        TrustedPath where;
        if (!where.Walk(p.to, TrustedPath::Kind::File)) {
            if (where.Errno() != 0)
                RaiseFileError(QStringLiteral("Nelze zapsat soubor"), p.to, where.Errno());
            throw Exception(QStringLiteral("%1 nelze zapsat: %2 (nesmí ho měnit nikdo jiný než %3).")
                                .arg(p.to, where.Problem(), TrustedPath::TrustedOwners()));
        }
        const bool existed = where.Exists();
        WritePrivateFileAt(where.FolderFd(), where.Name(), p.bytes, overwrite, p.to);
        if (!existed)
            created << p.to;
    }
}

// The recovery file's settings into set.dat (over the one there, when `setDatThere`).
void StoreSettings(InstanceSettings& settings, const QJsonObject& values, bool setDatThere, ImportPlan& plan)
{
    if (setDatThere)
        settings.Load(); // a damaged one is reported and left alone
    QStringList unknown;
    for (auto it = values.begin(); it != values.end(); ++it) {
        TNastaveniItem* item = nullptr;
        try {
            item = settings.nast->ItemByName(it.key());
        } catch (const Exception&) {
            unknown << it.key();
            continue;
        }
        const bool isRcloneConfig = it.key().compare(SettingName(SettingKey::RcloneConfig), Qt::CaseInsensitive) == 0;
        item->SetValue(Variant(isRcloneConfig && plan.rcloneConfigChanged ? plan.rcloneConfigSetting : it.value().toString()));
        item->MarkModified();
    }
    settings.nast->SaveConf();
    for (const QString& name : unknown)
        plan.warnings << (QStringLiteral("nastavení „%1“ ze souboru obnovy tento program nezná; nebylo zapsáno.").arg(name));
}

// What the import wrote and changed, and what a run would say of the settings.
void ReportImport(const ImportPlan& plan, const QJsonObject& contents, const QString& setDat, const InstanceSettings& settings)
{
    for (const Placement& p : plan.placements)
        Report(QStringLiteral("zapsáno %1 (práva 0600; dříve %2)").arg(p.to, p.from));
    Report(QStringLiteral("zapsáno %1 (%2 nastavení instance %3)")
               .arg(setDat)
               .arg(contents.value(QLatin1String("settings")).toObject().size())
               .arg(contents.value(QLatin1String("instance")).toString()));
    for (const QString& note : plan.notes)
        Report(note);
    QStringList warnings = plan.warnings;
    const BackupSettings backup = settings.Settings();
    if (const QString problem = SettingsProblem(backup); !problem.isEmpty())
        warnings << problem;
    warnings += SettingsWarnings(backup);
    for (const QString& warning : warnings)
        Warn(warning);
}

int Import(const QStringList& rest)
{
    const bool overwrite = rest.contains(kOverwrite);
    const QJsonObject contents = OpenContents(rest);
    const QJsonObject values = contents.value(QLatin1String("settings")).toObject();

    // The folder is made only now: a wrong passphrase leaves nothing behind, not even it.
    ImportPlan plan;
    plan.instance = HomeDir.isEmpty() ? AppDir : HomeDir;
    const bool folderWasThere = QFileInfo(plan.instance).isDir();
    QString error;
    if (!PrepareInstanceFolder(plan.instance, true, error))
        throw Exception(error);

    InstanceSettings settings;
    if (contents.contains(QLatin1String("rclone")))
        PlanRclone(contents, values, plan);
    const QString setDat = plan.instance + QStringLiteral("set.dat");
    const bool setDatThere = CheckTargets(plan, setDat, overwrite);
    QStringList created;
    try {
        WritePlacements(plan, overwrite, created);
        StoreSettings(settings, values, setDatThere, plan);
    } catch (...) {
        for (const QString& path : created)
            ::unlink(QFile::encodeName(path).constData());
        if (!folderWasThere)
            ::rmdir(QFile::encodeName(plan.instance).constData()); // only when it is empty again
        throw;
    }
    ReportImport(plan, contents, setDat, settings);
    return 0;
}

} // namespace

const QStringList& RcloneFileOptions()
{
    static const QStringList options{QStringLiteral("key_file"), QStringLiteral("pubkey_file"), QStringLiteral("known_hosts_file"),
                                     QStringLiteral("service_account_file")};
    return options;
}

std::optional<int> HandleRecoveryOptions(const QStringList& rest)
{
    const bool exporting = rest.contains(kExport);
    if (!exporting && !rest.contains(kImport))
        return std::nullopt;
    try {
        return exporting ? Export(rest) : Import(rest);
    } catch (const Exception& e) {
        std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
}
