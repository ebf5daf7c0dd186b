// OffsiteCopy: rclone started for each step, its listings read as JSON, every copy
// checked by size and hash against the local file.
#include "offsite/OffsiteCopy.h"

#include "archive/ArchiveVerifier.h"
#include "archive/BackupEntries.h"
#include "platform/IniFile.h"
#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"
#include "util/FindProgram.h"
#include "util/Numbers.h"
#include "util/RunAndWait.h"
#include "util/TrustedPath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr std::chrono::seconds kDefaultRemoteTimeout{6 * 3600};
constexpr std::chrono::seconds kLongestRemoteTimeout{30 * 24 * 3600};
// What every start of the client may take besides its transfer: connecting, listing,
// deleting, an answer after the last byte. rclone's own limits do not bound a stall:
// --timeout ends an idle connection, and then its retries (and the S3 client's) start
// over, for many minutes in all.
constexpr qint64 kCallAllowanceMs = 60 * 1000;
const QString kListingFile = QStringLiteral("rclone-listing.json");
const QString kMask = QStringLiteral("********");
// rclone's exit codes for a path that is not there.
constexpr int kRcloneDirectoryNotFound = 3;
constexpr int kRcloneFileNotFound = 4;

// A remote split as rclone's own parser splits it: "name:path", ":backend:path", and
// both with connection-string parameters, "name,key=value,key2='v,:v':path". rclone reads
// the whole text as a local path when it has no ':' or a '/' before the first ':' or ','.
struct RemoteParts {
    bool localPath = false;
    QString name;                // with the leading ':' of a backend named on the fly
    QStringList parameters;      // their keys, each with "=" when it has a value
    bool unterminated = false;   // parameters that no ':' ends
    QString path;                // after the ':'
};

RemoteParts SplitRemote(const QString& remote)
{
    RemoteParts parts;
    const qsizetype n = remote.size();
    qsizetype i = remote.startsWith(QLatin1Char(':')) ? 1 : 0;
    for (; i < n && remote[i] != QLatin1Char(':') && remote[i] != QLatin1Char(','); ++i) {
        if (remote[i] == QLatin1Char('/') || remote[i] == QLatin1Char('\\'))
            break;
    }
    if (i >= n || remote[i] == QLatin1Char('/') || remote[i] == QLatin1Char('\\')) {
        parts.localPath = true;
        parts.path = remote;
        return parts;
    }
    parts.name = remote.left(i);
    while (remote[i] == QLatin1Char(',')) {
        qsizetype j = ++i;
        while (j < n && remote[j] != QLatin1Char('=') && remote[j] != QLatin1Char(',') && remote[j] != QLatin1Char(':'))
            ++j;
        QString key = remote.mid(i, j - i);
        if (j < n && remote[j] == QLatin1Char('=')) {
            key += QLatin1Char('=');
            ++j;
            if (j < n && (remote[j] == QLatin1Char('"') || remote[j] == QLatin1Char('\''))) {
                const QChar quote = remote[j++];
                for (;; ++j) {
                    if (j >= n)
                        break;
                    if (remote[j] == quote) {
                        if (j + 1 < n && remote[j + 1] == quote) { // a doubled quote stands for itself
                            ++j;
                            continue;
                        }
                        ++j;
                        break;
                    }
                }
            } else {
                while (j < n && remote[j] != QLatin1Char(',') && remote[j] != QLatin1Char(':'))
                    ++j;
            }
        }
        parts.parameters << key;
        if (j >= n || (remote[j] != QLatin1Char(',') && remote[j] != QLatin1Char(':'))) {
            parts.unterminated = true;
            return parts;
        }
        i = j;
    }
    parts.path = remote.mid(i + 1);
    return parts;
}

// "a/b" in "a"'s folder: rclone's alias joins the two paths.
QString JoinRemote(const QString& remote, const QString& path)
{
    if (path.isEmpty() || remote.endsWith(QLatin1Char(':')))
        return remote + path;
    return remote + QLatin1Char('/') + path;
}

// The local folders `remote` may write into, when rclone would reach them through its
// local backend: ":local:path", or a name that `config` defines with "type = local", or
// as an alias (or another wrapper that keeps the archives' names) of such a remote, or a
// union (any of its upstreams takes new files) or a combine (the upstream its first
// folder names) of such remotes. Empty when it is anything else, or when that cannot be
// told (a configuration that is not there or is encrypted).
QStringList LocalFoldersOf(const QString& remote, const IniFile* config, int depth = 0)
{
    const RemoteParts parts = SplitRemote(remote);
    if (parts.localPath)
        return {parts.path};
    if (!parts.parameters.isEmpty())
        return {};
    if (parts.name == QLatin1String(":local"))
        return {parts.path};
    if (parts.name.startsWith(QLatin1Char(':')) || !config || depth > 8)
        return {};
    const QString type = config->ReadString(parts.name, QStringLiteral("type"), QString()).trimmed();
    if (type == QLatin1String("local"))
        return {parts.path};
    if (type == QLatin1String("alias") || type == QLatin1String("hasher") || type == QLatin1String("chunker")) {
        const QString inner = config->ReadString(parts.name, QStringLiteral("remote"), QString()).trimmed();
        if (!inner.isEmpty())
            return LocalFoldersOf(JoinRemote(inner, parts.path), config, depth + 1);
        return {};
    }
    // Both list their upstreams apart by spaces, one with spaces in double quotes.
    const QStringList upstreams = QProcess::splitCommand(config->ReadString(parts.name, QStringLiteral("upstreams"), QString()));
    QStringList folders;
    if (type == QLatin1String("union")) {
        static const QRegularExpression tag(QStringLiteral(":(ro|nc|writeback)$"));
        for (QString upstream : upstreams)
            folders += LocalFoldersOf(JoinRemote(upstream.remove(tag), parts.path), config, depth + 1);
    } else if (type == QLatin1String("combine")) {
        const QString path = parts.path.startsWith(QLatin1Char('/')) ? parts.path.mid(1) : parts.path;
        const QString first = path.section(QLatin1Char('/'), 0, 0);
        for (const QString& upstream : upstreams)
            if (upstream.section(QLatin1Char('='), 0, 0) == first)
                folders += LocalFoldersOf(JoinRemote(upstream.section(QLatin1Char('='), 1), path.section(QLatin1Char('/'), 1)), config,
                                          depth + 1);
    }
    return folders;
}

// `path` made absolute (from the current folder, as rclone and backpth take it), with
// links resolved as far as it exists; the missing rest follows as written.
QString ResolvedPath(const QString& path)
{
    const QString absolute = QDir::cleanPath(path.isEmpty() ? QDir::currentPath() : QFileInfo(path).absoluteFilePath());
    QString probe = absolute;
    QString rest;
    for (;;) {
        const QString real = QFileInfo(probe).canonicalFilePath();
        if (!real.isEmpty())
            return rest.isEmpty() ? real : QDir::cleanPath(real + QLatin1Char('/') + rest);
        const qsizetype slash = probe.lastIndexOf(QLatin1Char('/'));
        if (probe == QLatin1String("/") || slash < 0)
            return absolute;
        rest = rest.isEmpty() ? probe.mid(slash + 1) : probe.mid(slash + 1) + QLatin1Char('/') + rest;
        probe = slash == 0 ? QStringLiteral("/") : probe.left(slash);
    }
}

// True when `inner` is `outer` or lies inside it (both resolved).
bool WithinFolder(const QString& inner, const QString& outer)
{
    return inner == outer || outer == QLatin1String("/") || inner.startsWith(outer + QLatin1Char('/'));
}

// rclone logs one JSON object a line (its statistics too); a few messages stay plain
// (the closing "2024/01/02 03:04:05 Failed to copyto: ..." of a failed command), and a
// plain one goes on over the lines that follow it without a time stamp of their own (an
// S3 error's "caused by: ..."). A JSON line is told to `entry`, a plain message, its
// lines joined by '\n', to `plain`.
const QRegularExpression kLogStamp(QStringLiteral("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "));

void ForEachLogLine(const QByteArray& text, const std::function<void(const QJsonObject& entry)>& entry,
                    const std::function<void(const QByteArray& plain)>& plain)
{
    QByteArray message;
    const auto flush = [&] {
        if (!message.isEmpty())
            plain(message);
        message.clear();
    };
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = trimmed.startsWith('{') ? QJsonDocument::fromJson(trimmed, &error) : QJsonDocument();
        if (doc.isObject()) {
            flush();
            entry(doc.object());
        } else if (message.isEmpty() || kLogStamp.match(QString::fromLocal8Bit(trimmed)).hasMatch()) {
            flush();
            message = trimmed;
        } else {
            message += '\n' + trimmed;
        }
    }
    flush();
}

// What rclone said on standard error, as one line of text for a person: its messages
// without the statistics, "object: message" where it names one, each message's lines
// run together and the messages parted by "; ". A run's warning is one line of its log,
// and a message of several would read as lines of the run's own.
QString LogText(const QByteArray& log)
{
    QStringList messages;
    const auto add = [&](const QString& message) {
        if (const QString line = message.simplified(); !line.isEmpty())
            messages << line;
    };
    ForEachLogLine(
        log,
        [&](const QJsonObject& entry) {
            if (entry.contains(QStringLiteral("stats")))
                return;
            QString line = entry.value(QStringLiteral("msg")).toString();
            if (const QString object = entry.value(QStringLiteral("object")).toString(); !object.isEmpty())
                line = object + QStringLiteral(": ") + line;
            add(line);
        },
        // Its time stamp says no more than the run's own line.
        [&](const QByteArray& plain) { add(QString::fromLocal8Bit(plain).remove(kLogStamp)); });
    QString s = messages.join(QStringLiteral("; "));
    if (s.size() > 2000)
        s = QStringLiteral("…") + s.right(2000);
    return s;
}

// The local file's digests as rclone names them ("md5", "sha1"), and its size as read.
bool LocalHashes(const QString& path, qint64& size, QMap<QString, QString>& hashes, QString& why)
{
    size = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("Archiv %1 nelze přečíst: %2").arg(path, file.errorString());
        return false;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0) {
            why = QStringLiteral("Archiv %1 nelze přečíst: %2").arg(path, file.errorString());
            return false;
        }
        if (got == 0)
            break;
        size += got;
        md5.addData(QByteArrayView(block.constData(), got));
        sha1.addData(QByteArrayView(block.constData(), got));
    }
    hashes[QStringLiteral("md5")] = QString::fromLatin1(md5.result().toHex());
    hashes[QStringLiteral("sha1")] = QString::fromLatin1(sha1.result().toHex());
    return true;
}

// The time of the last change of `path` in nanoseconds since the epoch, 0 when unknown.
qint64 ChangedNs(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
}

// True when `hashes` (a file's, as LocalHashes gives them) are `md5` and `sha1`; false
// when they differ or either is unknown.
bool SameDigests(const QMap<QString, QString>& hashes, const QString& md5, const QString& sha1)
{
    return !md5.isEmpty() && !sha1.isEmpty() && hashes.value(QStringLiteral("md5")) == md5.toLower() &&
           hashes.value(QStringLiteral("sha1")) == sha1.toLower();
}

// Names and entries of an `rclone lsjson` listing; false when it is not one.
bool ParseListing(const QByteArray& json, QList<QJsonObject>& entries)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    for (const QJsonValue& value : doc.array())
        if (value.isObject() && !value.toObject().value(QStringLiteral("IsDir")).toBool())
            entries << value.toObject();
    return true;
}

// The one warning of a step that the storage's silence ended: the start of rclone that
// reached its limit, why, and what this run leaves to the next.
QString StalledWarning(const QString& remote, const QString& where, const QString& why, const QString& leftOut)
{
    return QStringLiteral("Kopírování mimo počítač na %1 bylo ukončeno (%2): %3. Tento běh na úložiště už nic neposílá ani na něm "
                          "nic nemaže: %4. Další běh to dožene.")
        .arg(remote, where, why, leftOut);
}

} // namespace

QString ShownRemote(const QString& remote)
{
    const QString trimmed = remote.trimmed();
    const RemoteParts parts = SplitRemote(trimmed);
    if (parts.localPath || parts.parameters.isEmpty())
        return remote;
    if (parts.unterminated)
        return parts.name + QLatin1Char(',') + kMask;
    // Every value after an "=", also where an unquoted ':' ended the parameters early and
    // rclone took the rest ("endpoint=http://...,secret_access_key=...") for the path.
    static const QRegularExpression value(QStringLiteral("=(\"(?:[^\"]|\"\")*\"|'(?:[^']|'')*'|[^,:]*)"));
    return parts.name + trimmed.mid(parts.name.size()).replace(value, QLatin1Char('=') + kMask);
}

QString OffsiteSettingsProblem(const OffsiteSettings& s)
{
    const QString remote = s.remote.trimmed();
    int keep = 0;
    if (!ParseKeepCount(s.remoteKeep, keep))
        return QStringLiteral("Nastavení remote_keep musí být počet archivů ponechaných na vzdáleném úložišti (0: všechny), ne „%1“.")
            .arg(s.remoteKeep);
    static const QRegularExpression rate(QStringLiteral("^[0-9]{1,7}$"));
    if (const QString minRate = s.remoteMinRate.trimmed(); !minRate.isEmpty() && (!rate.match(minRate).hasMatch() || minRate.toLongLong() == 0))
        return QStringLiteral("Nastavení remote_min_rate musí být nejmenší rychlost kopie mimo počítač v KiB/s, celé číslo větší než 0 "
                              "(prázdné: %1), ne „%2“.")
            .arg(kDefaultMinRateKiB)
            .arg(s.remoteMinRate);
    if (remote.isEmpty())
        return QString();
    const RemoteParts parts = SplitRemote(remote);
    // "name:path" (or ":backend:path"); a leading "-" would read as an option of the client.
    if (remote.startsWith(QLatin1Char('-')) || parts.localPath || parts.name.isEmpty() || parts.name == QLatin1String(":"))
        return QStringLiteral("Nastavení remote musí být cíl programu rclone ve tvaru „úložiště:složka“ (například s3store:zalohy/shop), ne „%1“.")
            .arg(ShownRemote(s.remote));
    // Keys given here would stand on rclone's command line and in every line that names the remote.
    if (!parts.parameters.isEmpty())
        return QStringLiteral("Nastavení remote „%1“ obsahuje parametry připojení: jejich klíče by stály na příkazovém řádku programu "
                              "rclone a v každém hlášení. Zapište je do rclone.conf jako pojmenované úložiště a do remote dejte jen jeho "
                              "jméno a složku (například s3store:zalohy/shop).")
            .arg(ShownRemote(s.remote));
    // A leading "/" is an absolute path on SFTP and one trailing "/" ends the folder; any
    // other empty, "." or ".." segment S3 keeps in the object's name.
    QStringList segments = parts.path.split(QLatin1Char('/'));
    if (segments.size() > 1 && segments.first().isEmpty())
        segments.removeFirst();
    if (segments.size() > 1 && segments.last().isEmpty())
        segments.removeLast();
    if (!parts.path.isEmpty() && std::any_of(segments.cbegin(), segments.cend(), [](const QString& segment) {
            return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
        }))
        return QStringLiteral("Nastavení remote „%1“ má v cestě „//“, „.“ nebo „..“: úložiště jako S3 je berou jako součást jména, "
                              "takže kopie by nebyla tam, kde ji běh hledá. Zapište cestu bez nich (například s3store:zalohy/shop).")
            .arg(s.remote);
    if (s.rclone.trimmed().isEmpty())
        return QStringLiteral("Nastavení rclone je prázdné: zadejte program rclone (název nebo cestu).");
    // A local folder must not be the backup folder, lie inside it or hold it.
    struct stat st {};
    const bool configReadable = ::stat(QFile::encodeName(s.rcloneConfig).constData(), &st) == 0 && S_ISREG(st.st_mode);
    const std::optional<IniFile> config = configReadable ? std::optional<IniFile>(std::in_place, s.rcloneConfig) : std::nullopt;
    for (const QString& local : LocalFoldersOf(remote, config ? &*config : nullptr)) {
        const QString folder = ResolvedPath(local);
        const QString backups = ResolvedPath(SeriesOf(s.backpth + s.nazev).folder);
        if (WithinFolder(folder, backups) || WithinFolder(backups, folder))
            return QStringLiteral("Nastavení remote „%1“ je místní složka %2, která je složkou pro zálohy %3, leží v ní nebo ji "
                                  "obsahuje: každý běh by kopíroval archivy samy na sebe a remote_keep by mazal archivy, které keep "
                                  "ponechává. Zvolte složku na jiném disku nebo úložiště mimo tento počítač.")
                .arg(s.remote, folder, backups);
    }
    return QString();
}

bool ParseRemoteTimeout(const QString& text, std::chrono::seconds& timeout, QString& error)
{
    return ParseSecondsLimit("DUMPERO_REMOTE_TIMEOUT", text, kDefaultRemoteTimeout, kLongestRemoteTimeout, timeout, error);
}

OffsiteCopy::OffsiteCopy(const OffsiteSettings& settings, const QString& programFolder, const QString& scratchFolder)
    : m_remote(settings.remote.trimmed()), m_keep(settings.remoteKeep), m_program(settings.rclone.trimmed()),
      m_config(settings.rcloneConfig), m_programFolder(programFolder), m_scratch(scratchFolder),
      m_dumpEntry(DumpEntryName(settings.nazev)), m_passwordPrefix(settings.archivePasswordPrefix.toUtf8())
{
    const QString minRate = settings.remoteMinRate.trimmed();
    m_minRate = (minRate.isEmpty() ? kDefaultMinRateKiB : std::max<qint64>(minRate.toLongLong(), 1)) * 1024;
}

QString OffsiteCopy::CheckBeforeTheDump()
{
    if (!Enabled())
        return QString();
    QString error;
    if (!ParseRemoteTimeout(qEnvironmentVariable("DUMPERO_REMOTE_TIMEOUT"), m_timeout, error))
        return error;
    // Looked up as the dump client is: a path (relative to the program's folder), a
    // program beside ours, or a name along PATH.
    const QString program = FindProgram(m_program, m_programFolder);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return QStringLiteral("Program rclone „%1“ pro kopii mimo počítač nebyl nalezen.").arg(m_program);
    if (const QString problem = UntrustedProgram(program); !problem.isEmpty())
        return QStringLiteral("Program rclone nelze spustit: %1.").arg(problem);
    m_program = program;
    struct stat st {};
    if (::stat(QFile::encodeName(m_config).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QStringLiteral("Konfigurace programu rclone %1 neexistuje: bez ní nelze kopírovat na %2.").arg(m_config, m_remote);
    // It holds the storage's keys: nobody but its owner may read it.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("Konfigurace programu rclone %1 má práva %2: obsahuje klíče k úložišti, smí ji číst jen vlastník (chmod 600).")
            .arg(m_config, QString::number(st.st_mode & 0777, 8));
    // And the commands rclone runs to get a token: whoever could change it would run theirs.
    TrustedPath config;
    if (!config.Walk(m_config, TrustedPath::Kind::File))
        return config.Errno() != 0
                   ? QStringLiteral("Konfiguraci programu rclone %1 nelze prověřit: %2").arg(m_config, ErrnoText(config.Errno()))
                   : QStringLiteral("Konfiguraci programu rclone nelze použít: %1 (obsahuje klíče k úložišti a příkazy, které rclone spouští; "
                                    "nesmí ji měnit nikdo jiný než %2).")
                         .arg(config.Problem(), TrustedPath::TrustedOwners());
    return QString();
}

QString OffsiteCopy::RemotePath(const QString& name) const
{
    if (m_remote.endsWith(QLatin1Char(':')) || m_remote.endsWith(QLatin1Char('/')))
        return m_remote + name;
    return m_remote + QLatin1Char('/') + name;
}

QStringList OffsiteCopy::CommonArguments() const
{
    // Bounded retries: a server that is down fails the step within seconds.
    return {QStringLiteral("--config"), m_config, QStringLiteral("--ask-password=false"),
            QStringLiteral("--retries"), QStringLiteral("2"), QStringLiteral("--low-level-retries"), QStringLiteral("3"),
            QStringLiteral("--contimeout"), QStringLiteral("10s"), QStringLiteral("--timeout"), QStringLiteral("60s"),
            QStringLiteral("--log-level"), QStringLiteral("ERROR"), QStringLiteral("--use-json-log")};
}

bool OffsiteCopy::Rclone(const QStringList& arguments, QByteArray* out, QString& why, const QString& upload, qint64 bytes)
{
    m_exitCode = -1;
    if (m_stalled) {
        why = QStringLiteral("úložiště přestalo odpovídat už dříve v tomto běhu");
        return false;
    }
    const qint64 left = m_deadline.remainingTime();
    if (left == 0) {
        why = QStringLiteral("kopírování nebylo dokončeno v časovém limitu (%1 s)").arg(m_timeout.count());
        return false;
    }
    // This start's own limit: a storage that stalls fails it, however long the step may take.
    const qint64 callLimit = kCallAllowanceMs + std::max<qint64>(bytes, 0) / m_minRate * 1000 +
                             std::max<qint64>(bytes, 0) % m_minRate * 1000 / m_minRate;
    const bool callBinds = left < 0 || callLimit < left;
    RunOptions options;
    options.detach = true;
    options.dieWithUs = true;
    options.killOnTerminate = true;
    options.processEvents = true;
    options.minimalEnv = true;
    options.timeout = std::chrono::milliseconds(callBinds ? callLimit : std::max<qint64>(left, 1));
    if (out)
        options.stdoutFile = m_scratch + kListingFile;
    QStringList all = CommonArguments();
    QByteArray partial; // a line not yet ended
    bool told = false;
    if (OnProgress && !upload.isEmpty()) {
        // Its statistics as JSON on standard error, twice a second; logged at the level
        // that is shown, and kept out of any message by LogText().
        all << QStringLiteral("--stats") << QStringLiteral("500ms") << QStringLiteral("--stats-log-level") << QStringLiteral("ERROR");
        options.onStdErr = [&](QByteArrayView piece) {
            partial += piece;
            const qsizetype end = partial.lastIndexOf('\n');
            if (end < 0)
                return;
            const QByteArray lines = partial.left(end + 1);
            partial.remove(0, end + 1);
            ForEachLogLine(
                lines,
                [&](const QJsonObject& entry) {
                    const QJsonObject stats = entry.value(QStringLiteral("stats")).toObject();
                    if (stats.isEmpty())
                        return;
                    told = true;
                    OnProgress({upload, qint64(stats.value(QStringLiteral("bytes")).toDouble()),
                                qint64(stats.value(QStringLiteral("totalBytes")).toDouble()),
                                qint64(stats.value(QStringLiteral("speed")).toDouble()), false});
                },
                [](const QByteArray&) {});
        };
    }
    all += arguments;
    RunResult run;
    const bool started = RunAndWait(m_program, all, QString(), options, &run);
    if (told)
        OnProgress({upload, 0, 0, 0, true});
    if (!started) {
        why = QStringLiteral("program rclone nelze spustit: %1").arg(run.startError);
        return false;
    }
    if (!run.waited || TerminateRequested()) {
        m_stopped = true;
        why = QStringLiteral("kopírování bylo přerušeno");
        return false;
    }
    if (run.timedOut && callBinds) {
        m_stalled = true;
        const qint64 seconds = (callLimit + 999) / 1000;
        if (bytes > 0)
            why = QStringLiteral("přenos nebyl dokončen v časovém limitu (%1 s: %2 s a %3 bajtů při remote_min_rate=%4 KiB/s), "
                                 "rclone byl zastaven: úložiště přestalo odpovídat nebo přenáší příliš pomalu")
                      .arg(seconds)
                      .arg(kCallAllowanceMs / 1000)
                      .arg(bytes)
                      .arg(m_minRate / 1024);
        else
            why = QStringLiteral("úložiště neodpovědělo v časovém limitu (%1 s) a rclone byl zastaven").arg(seconds);
        return false;
    }
    if (run.timedOut) {
        why = QStringLiteral("kopírování nebylo dokončeno v časovém limitu (%1 s) a bylo zastaveno").arg(m_timeout.count());
        return false;
    }
    m_exitCode = run.exited ? run.exitCode : -1;
    if (!run.exited || run.exitCode != 0) {
        const QString how = run.exited ? QStringLiteral("kód %1").arg(run.exitCode) : QStringLiteral("signál %1").arg(run.signal);
        why = QStringLiteral("rclone skončil chybou (%1): %2").arg(how, LogText(run.stdErr));
        return false;
    }
    if (out) {
        QFile file(options.stdoutFile);
        if (!file.open(QIODevice::ReadOnly)) {
            why = QStringLiteral("výstup programu rclone nelze přečíst: %1").arg(file.errorString());
            return false;
        }
        *out = file.readAll();
        file.close();
        file.remove();
    }
    return true;
}

bool OffsiteCopy::List(QMap<QString, qint64>& files, QString& why)
{
    QByteArray json;
    if (!Rclone({QStringLiteral("lsjson"), QStringLiteral("--files-only"), QStringLiteral("--no-modtime"),
                 QStringLiteral("--no-mimetype"), QStringLiteral("--"), m_remote},
                &json, why))
        return false;
    QList<QJsonObject> entries;
    if (!ParseListing(json, entries)) {
        why = QStringLiteral("výpis složky od programu rclone nelze přečíst");
        return false;
    }
    files.clear();
    for (const QJsonObject& entry : entries)
        files.insert(entry.value(QStringLiteral("Name")).toString(), qint64(entry.value(QStringLiteral("Size")).toDouble(-1)));
    return true;
}

bool OffsiteCopy::ListOne(const QString& name, Listed& listed, QString& why, qint64 bytes)
{
    const QString target = RemotePath(name);
    listed = Listed();
    // MD5 where the storage keeps it (S3 does, for uploads from a file), else SHA-1; a
    // storage asked for a hash it lacks may fail the listing, so one at a time.
    for (const auto& [type, key] : {std::pair{QStringLiteral("MD5"), QStringLiteral("md5")},
                                    std::pair{QStringLiteral("SHA-1"), QStringLiteral("sha1")}}) {
        QByteArray json;
        QString listError;
        if (!Rclone({QStringLiteral("lsjson"), QStringLiteral("--files-only"), QStringLiteral("--no-mimetype"), QStringLiteral("--hash"),
                     QStringLiteral("--hash-type"), type, QStringLiteral("--"), target},
                    &json, listError, QString(), bytes)) { // an SFTP server reads the whole file for it
            if (m_stopped || m_stalled || key == QLatin1String("sha1")) {
                why = listError;
                return false;
            }
            continue;
        }
        QList<QJsonObject> entries;
        ParseListing(json, entries);
        const auto it = std::find_if(entries.cbegin(), entries.cend(),
                                     [&](const QJsonObject& e) { return e.value(QStringLiteral("Name")).toString() == name; });
        listed.found = it != entries.cend();
        if (!listed.found)
            return true;
        listed.size = qint64(it->value(QStringLiteral("Size")).toDouble(-1));
        const QString hash = it->value(QStringLiteral("Hashes")).toObject().value(key).toString().toLower();
        if (!hash.isEmpty()) {
            listed.kind = key;
            listed.hash = hash;
            return true;
        }
    }
    return true;
}

bool OffsiteCopy::CopyOne(const QString& localPath, qint64 size, const QMap<QString, QString>& hashes, QString& why)
{
    const QString name = QFileInfo(localPath).fileName();
    const QString target = RemotePath(name);
    // From the file, not a stream: the object then carries its MD5 on S3 too.
    const bool started = m_deadline.remainingTime() != 0; // past the time limit nothing is sent
    if (!Rclone({QStringLiteral("copyto"), QStringLiteral("--"), QFileInfo(localPath).absoluteFilePath(), target}, nullptr, why, name, size)) {
        if (started)
            m_sent.broken << name; // a piece of it may stand there now
        return false;
    }
    Listed listed;
    if (!ListOne(name, listed, why, size)) {
        m_sent.broken << name;
        return false;
    }
    // What stands there now is taken for this upload only when it is what was sent: an
    // object of another size or hash is someone else's (another installation that writes
    // the same names, say) and stays.
    QString mismatch;
    bool ours = false;
    if (!listed.found) {
        mismatch = QStringLiteral("kopie %1 na úložišti chybí").arg(target);
    } else if (listed.size != size) {
        mismatch = QStringLiteral("kopie %1 má %2 bajtů místo %3; není to, co tento běh odeslal, proto zůstává").arg(target).arg(listed.size).arg(size);
    } else if (listed.kind.isEmpty()) {
        ours = true;
        mismatch = QStringLiteral("úložiště neudá otisk (MD5 ani SHA-1) kopie %1, takže ji nelze zkontrolovat").arg(target);
    } else if (listed.hash != hashes.value(listed.kind)) {
        mismatch = QStringLiteral("kopie %1 se liší od archivu (otisk %2); není to, co tento běh odeslal, proto zůstává").arg(target, listed.kind.toUpper());
    }
    if (!mismatch.isEmpty()) {
        // A copy that failed its check must not pass for one later.
        QString ignored;
        if (ours && !Rclone({QStringLiteral("deletefile"), QStringLiteral("--"), target}, nullptr, ignored))
            m_sent.broken << name;
        why = mismatch;
        return false;
    }
    m_remoteFiles.insert(name, size);
    const OffsiteCopyRecord copy{name, size, hashes.value(QStringLiteral("md5")), hashes.value(QStringLiteral("sha1"))};
    m_sent.copied << copy;
    m_ours.insert(name, copy);
    if (OnReport)
        OnReport(QStringLiteral("Zkopírováno na %1").arg(target));
    return true;
}

void OffsiteCopy::LearnWhatWasSent(const ArchiveSeries& series)
{
    m_ours.clear();
    m_copiedBefore.clear();
    m_brokenBefore.clear();
    // The archives here are this installation's by name (their size must match there).
    for (const QFileInfo& info : QDir(series.folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (IsArchiveOf(info.fileName(), series.prefix))
            m_ours.insert(info.fileName(), {info.fileName(), info.size(), {}, {}});
    // Oldest first: what a later run sent or wrote under a name counts.
    for (const RunRecord& r : m_history) {
        const QString archive = r.archive.isEmpty() ? QString() : QFileInfo(r.archive).fileName();
        if (!archive.isEmpty() && IsArchiveOf(archive, series.prefix))
            m_ours.insert(archive, {archive, r.archiveBytes, r.sent.archiveMd5, r.sent.archiveSha1});
        QList<OffsiteCopyRecord> copied = r.sent.copied;
        QStringList broken = r.sent.broken;
        if (!r.sent.listed && !archive.isEmpty()) {
            // Runs from before the lists: their result was their archive's.
            if (r.offsite == QLatin1String("copied"))
                copied << OffsiteCopyRecord{archive, r.archiveBytes, {}, {}};
            else if (r.offsite == QLatin1String("failed"))
                broken << archive;
        }
        for (const OffsiteCopyRecord& copy : copied) {
            m_copiedBefore.insert(copy.name, copy);
            m_ours.insert(copy.name, copy);
            m_brokenBefore.remove(copy.name);
        }
        for (const QString& name : broken)
            if (!m_copiedBefore.contains(name))
                m_brokenBefore.insert(name);
    }
}

QString OffsiteCopy::CheckBeforeSending(const QString& path, qint64 size, const QMap<QString, QString>& hashes) const
{
    // Checked when it was written, and the very same bytes still: no need to read it back.
    const QString name = QFileInfo(path).fileName();
    const qint64 changed = ChangedNs(path);
    for (const RunRecord& r : m_history)
        if (r.verify == QLatin1String("passed") && r.sent.archiveMtimeNs != 0 && r.sent.archiveMtimeNs == changed &&
            r.archiveBytes == size && QFileInfo(r.archive).fileName() == name && SameDigests(hashes, r.sent.archiveMd5, r.sent.archiveSha1))
            return QString();
    return CheckEarlierArchive(path, m_dumpEntry, m_passwordPrefix);
}

QString OffsiteCopy::Copy(const ArchiveSeries& series, const QString& archive, QStringList& warnings)
{
    m_deadline = QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(m_timeout));
    m_stalled = false;
    m_sent = OffsiteRecord();
    m_sent.listed = true;
    const QString name = QFileInfo(archive).fileName();
    const auto failed = [&](const QString& what, const QString& why) {
        return QStringLiteral("Archiv je zapsán a zkontrolován zde, ale kopie mimo počítač se nezdařila (%1 na %2): %3. "
                              "Staré zálohy se nemažou.")
            .arg(what, m_remote, why);
    };
    QString why;
    // Its digests as it passed its check, so that a later run may send it without reading
    // it back; taken before the storage is asked anything.
    qint64 size = 0;
    QMap<QString, QString> hashes;
    m_sent.archiveMtimeNs = ChangedNs(archive);
    if (!LocalHashes(archive, size, hashes, why))
        return failed(name, why);
    m_sent.archiveMd5 = hashes.value(QStringLiteral("md5"));
    m_sent.archiveSha1 = hashes.value(QStringLiteral("sha1"));
    LearnWhatWasSent(series);
    if (!List(m_remoteFiles, why))
        return failed(name, why);
    if (m_remoteFiles.contains(name))
        return failed(name, QStringLiteral("na úložišti už je soubor %1, který tento běh nezapsal; nic se nepřepisuje").arg(RemotePath(name)));
    if (!CopyOne(archive, size, hashes, why))
        return failed(name, why);

    // Catch-up: older archives of the series that an earlier run could not copy.
    int keep = 0;
    ParseKeepCount(m_keep, keep);
    QStringList local;
    for (const QFileInfo& info : QDir(series.folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (IsArchiveOf(info.fileName(), series.prefix))
            local << info.fileName();
    QStringList everything = local;
    for (auto it = m_remoteFiles.cbegin(); it != m_remoteFiles.cend(); ++it)
        if (!everything.contains(it.key()) && m_ours.contains(it.key()) && m_ours.value(it.key()).bytes == it.value())
            everything << it.key();
    const QStringList goingAnyway = ArchivesToDelete(everything, series.prefix, keep, name);
    // Once the storage stopped answering: where, why, and the archives it did not get.
    QString stalledAt, stalledWhy;
    QStringList notSent;
    for (const QString& older : ArchivesOldestFirst(local, series.prefix)) {
        if (older == name)
            break; // newer ones belong to runs still checking theirs
        const QString path = series.folder + older;
        const qint64 there = m_remoteFiles.value(older, -1);
        const bool copiedBefore = m_copiedBefore.contains(older);
        if (goingAnyway.contains(older) || (copiedBefore && there == m_copiedBefore.value(older).bytes && there == QFileInfo(path).size()))
            continue;
        if (m_stalled) {
            notSent << older;
            continue;
        }
        qint64 olderSize = 0;
        QMap<QString, QString> olderHashes;
        if (!LocalHashes(path, olderSize, olderHashes, why)) {
            warnings << QStringLiteral("Starší archiv %1 nebyl zkopírován na %2: %3").arg(path, m_remote, why);
            continue;
        }
        // Whatever stands there under its name is replaced only when it is a broken upload
        // of this installation; an archive that differs from its copy there keeps both.
        const bool brokenHere = m_brokenBefore.contains(older);
        if (there >= 0 && !brokenHere) {
            if (!copiedBefore && there == olderSize) {
                Listed listed;
                if (!ListOne(older, listed, why, olderSize)) {
                    if (m_stalled) {
                        stalledAt = QStringLiteral("porovnání staršího archivu %1 s jeho kopií").arg(path);
                        stalledWhy = why;
                        notSent << older;
                        continue;
                    }
                    warnings << QStringLiteral("Starší archiv %1 nelze porovnat s jeho kopií %2: %3").arg(path, RemotePath(older), why);
                    if (m_stopped)
                        break;
                    continue;
                }
                if (listed.found && listed.size == olderSize && !listed.kind.isEmpty() && listed.hash == olderHashes.value(listed.kind)) {
                    // Sent by a run that did not note it: the same bytes there.
                    const OffsiteCopyRecord copy{older, olderSize, olderHashes.value(QStringLiteral("md5")),
                                                 olderHashes.value(QStringLiteral("sha1"))};
                    m_sent.copied << copy;
                    m_ours.insert(older, copy);
                    continue;
                }
            }
            warnings << QStringLiteral("Archiv %1 (%2 bajtů) se liší od souboru %3 téhož jména (%4 bajtů) na úložišti; "
                                       "ponechány jsou oba, nic se nepřepisuje.")
                            .arg(path)
                            .arg(olderSize)
                            .arg(RemotePath(older))
                            .arg(there);
            continue;
        }
        // Only an archive that passes its check now (or did and is unchanged) leaves.
        if (const QString bad = CheckBeforeSending(path, olderSize, olderHashes); !bad.isEmpty()) {
            warnings << QStringLiteral("Starší archiv %1 nebyl zkopírován na %2: neprošel kontrolou: %3").arg(path, m_remote, bad);
            continue;
        }
        if (!CopyOne(path, olderSize, olderHashes, why)) {
            if (m_stalled) {
                stalledAt = QStringLiteral("kopie staršího archivu %1").arg(path);
                stalledWhy = why;
                notSent << older;
                continue;
            }
            warnings << QStringLiteral("Starší archiv %1 nebyl zkopírován na %2: %3").arg(path, m_remote, why);
            if (m_stopped)
                break;
        }
    }
    if (m_stalled) {
        QString leftOut = QStringLiteral("neodeslané starší archivy (%1): %2").arg(notSent.size()).arg(notSent.join(QStringLiteral(", ")));
        if (keep > 0)
            leftOut += QStringLiteral("; mazání starých záloh na úložišti podle remote_keep vynecháno");
        warnings << StalledWarning(m_remote, stalledAt, stalledWhy, leftOut);
    }
    return QString();
}

QStringList OffsiteCopy::Prune(const ArchiveSeries& series, const QString& archive)
{
    int keep = 0;
    ParseKeepCount(m_keep, keep);
    QStringList warnings;
    if (keep <= 0 || m_stalled) // the catch-up's warning says it was left out
        return warnings;
    const QString newest = QFileInfo(archive).fileName();
    // Only archives this installation sent, as it sent them, count and go.
    QStringList ours, strangers;
    for (auto it = m_remoteFiles.cbegin(); it != m_remoteFiles.cend(); ++it)
        if (m_ours.contains(it.key()) && m_ours.value(it.key()).bytes == it.value())
            ours << it.key();
    for (const QString& name : ArchivesToDelete(m_remoteFiles.keys(), series.prefix, keep, newest))
        if (!ours.contains(name))
            strangers << name;
    if (!strangers.isEmpty())
        warnings << QStringLiteral("Na %1 jsou archivy řady %2, které tato instalace neodeslala (nebo se od odeslaných liší): %3. "
                                   "Nemažou se ani se nepočítají do remote_keep; dvě instalace nesmějí sdílet vzdálenou složku a "
                                   "předponu souboru (nazev).")
                        .arg(m_remote, series.prefix, strangers.join(QStringLiteral(", ")));
    const QStringList going = ArchivesToDelete(ours, series.prefix, keep, newest);
    const auto stalled = [&](qsizetype at, const QString& why) {
        warnings << StalledWarning(m_remote, QStringLiteral("mazání staré zálohy %1").arg(RemotePath(going[at])), why,
                                   QStringLiteral("nesmazané staré zálohy na úložišti (%1): %2")
                                       .arg(going.size() - at)
                                       .arg(going.mid(at).join(QStringLiteral(", "))));
    };
    // True when nothing more may be deleted: the storage stopped answering, or a stop came.
    const auto cannotGo = [&](qsizetype at, const QString& why) {
        if (m_stalled) {
            stalled(at, why);
            return true;
        }
        warnings << QStringLiteral("Starou zálohu %1 na %2 nelze smazat: %3").arg(going[at], m_remote, why);
        return m_stopped;
    };
    for (qsizetype at = 0; at < going.size(); ++at) {
        const QString& name = going[at];
        QString why;
        const OffsiteCopyRecord sent = m_ours.value(name);
        if (!sent.md5.isEmpty() || !sent.sha1.isEmpty()) {
            Listed listed;
            if (!ListOne(name, listed, why, sent.bytes)) {
                if (cannotGo(at, why))
                    break;
                continue;
            }
            if (!listed.found)
                continue; // gone already
            const QString expected = listed.kind == QLatin1String("md5") ? sent.md5 : sent.sha1;
            if (listed.size != sent.bytes || listed.kind.isEmpty() || expected.isEmpty() || listed.hash != expected.toLower()) {
                warnings << QStringLiteral("Starou zálohu %1 na %2 nelze smazat: není to, co tato instalace odeslala (liší se velikostí "
                                           "nebo otiskem), proto zůstává.")
                                .arg(name, m_remote);
                continue;
            }
        }
        if (!Rclone({QStringLiteral("deletefile"), QStringLiteral("--"), RemotePath(name)}, nullptr, why)) {
            if (cannotGo(at, why))
                break;
            continue;
        }
        if (OnReport)
            OnReport(QStringLiteral("Smazáno na %1").arg(RemotePath(name)));
    }
    return warnings;
}

bool OffsiteCopy::Fetch(const QString& name, const QString& localPath, QString& why)
{
    m_deadline = QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(m_timeout));
    // A name of the folder itself, not a path: "." or ".." would download whole folders,
    // ".." to beside the private one. A leading "-" is fine: the name follows the remote.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        why = QStringLiteral("„%1“ není jméno archivu ve složce %2.").arg(name, m_remote);
        return false;
    }
    // One object of exactly that name, asked before anything moves: copyto of a folder
    // would download the whole of it first.
    const QString source = RemotePath(name);
    QByteArray json;
    if (!Rclone({QStringLiteral("lsjson"), QStringLiteral("--stat"), QStringLiteral("--no-modtime"), QStringLiteral("--no-mimetype"),
                 QStringLiteral("--"), source},
                &json, why)) {
        if (!m_stopped && (m_exitCode == kRcloneDirectoryNotFound || m_exitCode == kRcloneFileNotFound))
            why = QStringLiteral("Archiv %1 na úložišti není.").arg(source);
        else
            why = QStringLiteral("Archiv %1 nelze stáhnout: %2").arg(source, why);
        return false;
    }
    const QJsonObject entry = QJsonDocument::fromJson(json).object();
    // S3 answers "a folder" for a name that is nothing at all: it has no folders, only names.
    if (entry.isEmpty() || entry.value(QStringLiteral("IsDir")).toBool(true) || entry.value(QStringLiteral("Name")).toString() != name) {
        why = QStringLiteral("Archiv %1 na úložišti není: to jméno je tam složka, nebo nic. Nic se nestahuje.").arg(source);
        return false;
    }
    const qint64 size = qint64(entry.value(QStringLiteral("Size")).toDouble(-1));
    // rclone checks the download against the storage's hash.
    if (!Rclone({QStringLiteral("copyto"), QStringLiteral("--"), source, localPath}, nullptr, why, QString(), size)) {
        why = QStringLiteral("Archiv %1 nelze stáhnout: %2").arg(source, why);
        return false;
    }
    if (!QFileInfo(localPath).isFile()) {
        why = QStringLiteral("Archiv %1 na úložišti není.").arg(source);
        return false;
    }
    return true;
}
