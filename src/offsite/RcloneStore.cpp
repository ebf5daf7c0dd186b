// RcloneStore: rclone started for each call, its listings read as JSON, its log lines
// read for a person's message and for the upload's statistics.
#include "offsite/RcloneStore.h"

#include "offsite/RemoteName.h"
#include "platform/TerminateRequest.h"
#include "series/ArchiveName.h"
#include "util/FileHelpers.h"
#include "util/FindProgram.h"
#include "util/RunAndWait.h"
#include "util/TrustedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace {

// What every start of the client may take besides its transfer: connecting, listing,
// deleting, an answer after the last byte. rclone's own limits do not bound a stall:
// --timeout ends an idle connection, and then its retries (and the S3 client's) start
// over, for many minutes in all.
constexpr qint64 kCallAllowanceMs = 60 * 1000;
const QString kListingFile = QStringLiteral("rclone-listing.json");
// rclone's exit codes for a path that is not there.
constexpr int kRcloneDirectoryNotFound = 3;
constexpr int kRcloneFileNotFound = 4;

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

// The upload's statistics, read from rclone's standard error as the pieces come and told
// to `tell` as that archive's progress; once it is over, a last word says so.
class StatsReader {
public:
    StatsReader(const QString& upload, const std::function<void(const CopyProgress&)>& tell) : m_upload(upload), m_tell(tell) {}

    void Take(QByteArrayView piece)
    {
        m_partial += piece;
        const qsizetype end = m_partial.lastIndexOf('\n');
        if (end < 0)
            return;
        const QByteArray lines = m_partial.left(end + 1);
        m_partial.remove(0, end + 1);
        ForEachLogLine(
            lines,
            [&](const QJsonObject& entry) {
                const QJsonObject stats = entry.value(QStringLiteral("stats")).toObject();
                if (stats.isEmpty())
                    return;
                m_told = true;
                m_tell({m_upload, qint64(stats.value(QStringLiteral("bytes")).toDouble()),
                        qint64(stats.value(QStringLiteral("totalBytes")).toDouble()),
                        qint64(stats.value(QStringLiteral("speed")).toDouble()), false});
            },
            [](const QByteArray&) {});
    }
    void Finish()
    {
        if (m_told)
            m_tell({m_upload, 0, 0, 0, true});
    }

private:
    QString m_upload;
    const std::function<void(const CopyProgress&)>& m_tell;
    QByteArray m_partial; // a line not yet ended
    bool m_told = false;
};

// The client's standard output, from the file it went to (which goes).
bool ReadOutput(const QString& path, QByteArray& out, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("výstup programu rclone nelze přečíst: %1").arg(file.errorString());
        return false;
    }
    out = file.readAll();
    file.close();
    file.remove();
    return true;
}

} // namespace

QString RcloneSettingsProblem(const OffsiteSettings& s)
{
    if (const QString problem = RemoteNameProblem(s.remote); !problem.isEmpty())
        return problem;
    if (s.rclone.trimmed().isEmpty())
        return QStringLiteral("Nastavení rclone je prázdné: zadejte program rclone (název nebo cestu).");
    // A local folder must not be the backup folder, lie inside it or hold it.
    for (const QString& local : LocalFoldersOf(s.remote.trimmed(), s.rcloneConfig)) {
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

RcloneStore::RcloneStore(const OffsiteSettings& settings, const QString& programFolder, const QString& scratchFolder)
    : m_remote(settings.remote.trimmed()), m_program(settings.rclone.trimmed()), m_config(settings.rcloneConfig),
      m_programFolder(programFolder), m_scratch(scratchFolder)
{
    const QString minRate = settings.remoteMinRate.trimmed();
    m_minRate = (minRate.isEmpty() ? kDefaultMinRateKiB : std::max<qint64>(minRate.toLongLong(), 1)) * 1024;
}

QString RcloneStore::CheckBeforeTheDump()
{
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

void RcloneStore::StartStep(std::chrono::seconds limit)
{
    m_timeout = limit;
    m_deadline = QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    m_stalled = false;
}

QString RcloneStore::PathOf(const QString& name) const
{
    if (m_remote.endsWith(QLatin1Char(':')) || m_remote.endsWith(QLatin1Char('/')))
        return m_remote + name;
    return m_remote + QLatin1Char('/') + name;
}

QStringList RcloneStore::CommonArguments() const
{
    // Bounded retries: a server that is down fails the step within seconds.
    return {QStringLiteral("--config"), m_config, QStringLiteral("--ask-password=false"),
            QStringLiteral("--retries"), QStringLiteral("2"), QStringLiteral("--low-level-retries"), QStringLiteral("3"),
            QStringLiteral("--contimeout"), QStringLiteral("10s"), QStringLiteral("--timeout"), QStringLiteral("60s"),
            QStringLiteral("--log-level"), QStringLiteral("ERROR"), QStringLiteral("--use-json-log")};
}

qint64 RcloneStore::CallLimitMs(qint64 bytes) const
{
    // A storage that stalls fails the call in this time, however long the step may take.
    return kCallAllowanceMs + std::max<qint64>(bytes, 0) / m_minRate * 1000 + std::max<qint64>(bytes, 0) % m_minRate * 1000 / m_minRate;
}

bool RcloneStore::Rclone(const QStringList& arguments, QByteArray* out, QString& why, const QString& upload, qint64 bytes)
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
    const qint64 callLimit = CallLimitMs(bytes);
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
    StatsReader stats(upload, OnProgress);
    if (OnProgress && !upload.isEmpty()) {
        // Its statistics as JSON on standard error, twice a second; logged at the level
        // that is shown, and kept out of any message by LogText().
        all << QStringLiteral("--stats") << QStringLiteral("500ms") << QStringLiteral("--stats-log-level") << QStringLiteral("ERROR");
        options.onStdErr = [&stats](QByteArrayView piece) { stats.Take(piece); };
    }
    all += arguments;
    RunResult run;
    const bool started = RunAndWait(m_program, all, QString(), options, &run);
    stats.Finish();
    if (!started) {
        why = QStringLiteral("program rclone nelze spustit: %1").arg(run.startError);
        return false;
    }
    if (!Succeeded(run, callBinds, callLimit, bytes, why))
        return false;
    return !out || ReadOutput(options.stdoutFile, *out, why);
}

bool RcloneStore::Succeeded(const RunResult& run, bool callBinds, qint64 callLimit, qint64 bytes, QString& why)
{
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
    return true;
}

bool RcloneStore::List(QMap<QString, qint64>& sizes, QString& why)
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
    sizes.clear();
    for (const QJsonObject& entry : entries)
        sizes.insert(entry.value(QStringLiteral("Name")).toString(), qint64(entry.value(QStringLiteral("Size")).toDouble(-1)));
    return true;
}

bool RcloneStore::ListPath(const QString& target, const QString& hashType, qint64 bytes, QByteArray& json, QString& why)
{
    QStringList arguments{QStringLiteral("lsjson"), QStringLiteral("--files-only"), QStringLiteral("--no-mimetype")};
    if (!hashType.isEmpty())
        arguments << QStringLiteral("--hash") << QStringLiteral("--hash-type") << hashType;
    arguments << QStringLiteral("--") << target;
    return Rclone(arguments, &json, why, QString(), bytes); // an SFTP server reads the whole file for a hash
}

bool RcloneStore::ListOne(const QString& name, int hashes, qint64 bytes, RemoteFile& file, QString& why)
{
    file = RemoteFile();
    QList<std::pair<QString, QString>> kinds; // as rclone's --hash-type names it, and as its listing does
    if (hashes & kHashMd5)
        kinds.append({QStringLiteral("MD5"), QStringLiteral("md5")});
    if (hashes & kHashSha1)
        kinds.append({QStringLiteral("SHA-1"), QStringLiteral("sha1")});
    if (kinds.isEmpty())
        kinds.append({QString(), QString()});
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const auto& [type, key] = kinds[i];
        QByteArray json;
        QString listError;
        if (!ListPath(PathOf(name), type, bytes, json, listError)) {
            if (m_stopped || m_stalled || i + 1 == kinds.size()) {
                why = listError;
                return false;
            }
            continue;
        }
        QList<QJsonObject> entries;
        ParseListing(json, entries);
        const auto it = std::find_if(entries.cbegin(), entries.cend(),
                                     [&](const QJsonObject& e) { return e.value(QStringLiteral("Name")).toString() == name; });
        file.found = it != entries.cend();
        if (!file.found)
            return true;
        file.size = qint64(it->value(QStringLiteral("Size")).toDouble(-1));
        const QString hash = key.isEmpty() ? QString() : it->value(QStringLiteral("Hashes")).toObject().value(key).toString().toLower();
        if (!hash.isEmpty()) {
            file.kind = key;
            file.hash = hash;
            return true;
        }
    }
    return true;
}

bool RcloneStore::Upload(const QString& localPath, const QString& name, qint64 bytes, bool& touched, QString& why)
{
    touched = m_deadline.remainingTime() != 0; // past the time limit nothing is sent
    return Rclone({QStringLiteral("copyto"), QStringLiteral("--"), QFileInfo(localPath).absoluteFilePath(), PathOf(name)}, nullptr, why,
                  name, bytes);
}

bool RcloneStore::Delete(const QString& name, QString& why)
{
    return Rclone({QStringLiteral("deletefile"), QStringLiteral("--"), PathOf(name)}, nullptr, why);
}

bool RcloneStore::Download(const QString& name, const QString& localPath, QString& why)
{
    // One object of exactly that name, asked before anything moves: copyto of a folder
    // would download the whole of it first.
    const QString source = PathOf(name);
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
