// RemoteName: rclone's remote syntax read as rclone reads it, so that what is refused or
// masked here is exactly what rclone would take as a parameter or a local path.
#include "offsite/RemoteName.h"

#include "platform/IniFile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kMask = QStringLiteral("********");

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

// LocalFoldersOf with the configuration read (null: none); `depth` bounds wrappers of wrappers.
QStringList LocalFoldersIn(const QString& remote, const IniFile* config, int depth)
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
            return LocalFoldersIn(JoinRemote(inner, parts.path), config, depth + 1);
        return {};
    }
    // Both list their upstreams apart by spaces, one with spaces in double quotes.
    const QStringList upstreams = QProcess::splitCommand(config->ReadString(parts.name, QStringLiteral("upstreams"), QString()));
    QStringList folders;
    if (type == QLatin1String("union")) {
        static const QRegularExpression tag(QStringLiteral(":(ro|nc|writeback)$"));
        for (QString upstream : upstreams)
            folders += LocalFoldersIn(JoinRemote(upstream.remove(tag), parts.path), config, depth + 1);
    } else if (type == QLatin1String("combine")) {
        const QString path = parts.path.startsWith(QLatin1Char('/')) ? parts.path.mid(1) : parts.path;
        const QString first = path.section(QLatin1Char('/'), 0, 0);
        for (const QString& upstream : upstreams)
            if (upstream.section(QLatin1Char('='), 0, 0) == first)
                folders += LocalFoldersIn(JoinRemote(upstream.section(QLatin1Char('='), 1), path.section(QLatin1Char('/'), 1)), config,
                                          depth + 1);
    }
    return folders;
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

QString RemoteNameProblem(const QString& setting)
{
    const QString remote = setting.trimmed();
    const RemoteParts parts = SplitRemote(remote);
    // "name:path" (or ":backend:path"); a leading "-" would read as an option of the client.
    if (remote.startsWith(QLatin1Char('-')) || parts.localPath || parts.name.isEmpty() || parts.name == QLatin1String(":"))
        return QStringLiteral("Nastavení remote musí být cíl programu rclone ve tvaru „úložiště:složka“ (například s3store:zalohy/shop), ne „%1“.")
            .arg(ShownRemote(setting));
    // Keys given here would stand on rclone's command line and in every line that names the remote.
    if (!parts.parameters.isEmpty())
        return QStringLiteral("Nastavení remote „%1“ obsahuje parametry připojení: jejich klíče by stály na příkazovém řádku programu "
                              "rclone a v každém hlášení. Zapište je do rclone.conf jako pojmenované úložiště a do remote dejte jen jeho "
                              "jméno a složku (například s3store:zalohy/shop).")
            .arg(ShownRemote(setting));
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
            .arg(setting);
    return QString();
}

QStringList LocalFoldersOf(const QString& remote, const QString& configFile)
{
    struct stat st {};
    const bool configReadable = ::stat(QFile::encodeName(configFile).constData(), &st) == 0 && S_ISREG(st.st_mode);
    const std::optional<IniFile> config = configReadable ? std::optional<IniFile>(std::in_place, configFile) : std::nullopt;
    return LocalFoldersIn(remote, config ? &*config : nullptr, 0);
}
