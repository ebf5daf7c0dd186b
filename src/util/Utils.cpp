// Small stateless helpers: the program's folder, switches, random tokens, resources.
#include "util/Utils.h"

#include "platform/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <climits>
#include <unistd.h>

// Finds the program's folder, looks for command-line switches, draws random text and unpacks
// embedded resources, keeping no state between calls. The folder is the path behind
// /proc/self/exe, or Qt's application path when that link can't be read, cut after its last slash;
// a path without a slash gives the current folder. Extraction finds its resource by name first and
// reports a failure only by throwing.
QString GetAppDir()
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    QString exe = n > 0 ? QFile::decodeName(QByteArray(buffer, n)) : QCoreApplication::applicationFilePath();
    const qsizetype slash = exe.lastIndexOf(QLatin1Char('/'));
    return WithTrailingBackslash(slash >= 0 ? exe.left(slash + 1) : QDir::currentPath());
}

QString WithTrailingBackslash(const QString& text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

bool HasCmdSwitch(const QString& word, const QStringList& arguments)
{
    const QString wanted = word.toLower();
    for (const QString& arg : arguments)
        if (arg.toLower() == wanted)
            return true;
    return false;
}

// Before a QCoreApplication exists, the arguments come from /proc/self/cmdline, where a NUL byte
// ends each one. An unreadable file counts as no switch.
bool HasCmdSwitch(const QString& word)
{
    if (QCoreApplication::instance())
        return HasCmdSwitch(word, QCoreApplication::arguments());
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    QStringList args;
    for (const QByteArray& a : cmdline.readAll().split('\0'))
        if (!a.isEmpty())
            args << QString::fromLocal8Bit(a);
    return HasCmdSwitch(word, args);
}

QString RandomString(int length, const QString& alphabet)
{
    const QString chars = alphabet.isEmpty() ? QString::fromLatin1(kDefaultRandomAlphabet) : alphabet;
    QString result;
    if (length < 1)
        return result;
    result.reserve(length);
    QRandomGenerator* rng = QRandomGenerator::system();
    // bounded(n) gives 0 to n-1, so at() stays in range: 0 to 51 for the 52 default letters.
    for (int i = 0; i < length; ++i)
        result.append(chars.at(rng->bounded(static_cast<quint32>(chars.size()))));
    return result;
}

namespace {
QString FindResource(const QString& name)
{
    // Only files directly in the root are seen, as the iterator isn't told to enter subfolders.
    QDirIterator it(QString::fromLatin1(kRawResourceRoot), QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().compare(name, Qt::CaseInsensitive) == 0)
            return path;
    }
    return {};
}
} // namespace

void ExtractResourceToFile(const QString& resourceName, const QString& fileName)
{
    const QString path = FindResource(resourceName);
    QFile resource(path);
    if (path.isEmpty() || !resource.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Zdroj „%1“ v programu není.").arg(resourceName), QStringLiteral("EResNotFound"));
    QSaveFile out(fileName);
    // commit() must come last: it puts the temporary file in the target's place. After an earlier
    // failure the throw destroys `out` uncommitted, and an existing target keeps its content.
    if (!out.open(QIODevice::WriteOnly) || out.write(resource.readAll()) != resource.size() || !out.commit())
        throw Exception(QStringLiteral("Nelze zapsat soubor %1: %2").arg(fileName, out.errorString()),
                        QStringLiteral("EFCreateError"));
}
