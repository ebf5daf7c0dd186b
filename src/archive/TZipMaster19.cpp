// TZipMaster19: turns FSpecArgs into entries and hands them to ZipWriter.
#include "archive/TZipMaster19.h"

#include "archive/ZipWriter.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
const QStringList kDefaultStoreSuffixes = {
    "gif", "png", "z", "zip", "zoo", "arc", "lzh", "arj", "taz", "tgz", "lha", "rar", "ace",
    "cab", "gz", "gzip", "jar", "jpg", "jpeg", "7zp", "mp3", "wmv", "wma", "dvr-ms", "avi"};
constexpr int kErrAdd = 1;
} // namespace

TZipMaster19::TZipMaster19(QObject* owner) : QObject(owner), m_storeSuffixes(kDefaultStoreSuffixes) {}

int TZipMaster19::Fail(const QString& message)
{
    m_errCode = kErrAdd;
    m_errMessage = message;
    if (OnError)
        OnError(message);
    return m_errCode;
}

int TZipMaster19::Add()
{
    QList<FileSpec> files;
    for (const QString& line : m_fspecArgs) {
        FileSpec file;
        const qsizetype lt = line.indexOf(QLatin1Char('<'));
        file.path = lt < 0 ? line : line.left(lt);
        file.ownPassword = lt >= 0;
        if (lt >= 0)
            file.password = line.mid(lt + 1);
        files << file;
    }
    return Add(files);
}

int TZipMaster19::Add(const QList<FileSpec>& files)
{
    m_errCode = 0;
    m_errMessage.clear();
    if (m_zipFileName.isEmpty())
        return Fail(QStringLiteral("Není zadán název archivu."));
    if (files.isEmpty() && m_stream.fd < 0)
        return Fail(QStringLiteral("Nejsou zadány soubory k přidání."));

    QList<ZipEntry> entries;
    for (const FileSpec& file : files) {
        ZipEntry entry;
        entry.sourcePath = file.path;
        if (file.ownPassword)
            entry.password = file.password.toUtf8();
        else if (m_addOptions.testFlag(AddEncrypt))
            entry.password = m_password.toUtf8();
        entry.encryption = m_encryption;
        const QFileInfo info(entry.sourcePath);
        if (!info.isFile())
            return Fail(QStringLiteral("Soubor %1 neexistuje.").arg(entry.sourcePath));
        entry.entryName = info.fileName();
        const QString name = entry.entryName.toLower();
        entry.compress = m_level > 0;
        for (const QString& suffix : m_storeSuffixes)
            if (name.endsWith(QLatin1Char('.') + suffix))
                entry.compress = false;
        entry.level = m_level;
        entry.coder = m_coder;
        entry.threads = m_threads;
        entries << entry;
    }

    if (m_stream.fd >= 0) {
        ZipEntry entry;
        entry.entryName = m_stream.entryName;
        entry.inputFd = m_stream.fd;
        entry.abortFd = m_stream.abortFd;
        entry.accept = m_stream.accept;
        entry.mtime = m_stream.mtime;
        entry.onBytes = m_stream.progress;
        if (m_addOptions.testFlag(AddEncrypt))
            entry.password = m_password.toUtf8();
        entry.encryption = m_encryption;
        entry.level = m_level;
        entry.coder = m_coder;
        entry.threads = m_threads;
        entries << entry;
    }

    QString error;
    const auto progress = [this](double fraction) {
        if (OnProgress)
            OnProgress(fraction);
        QCoreApplication::processEvents();
    };
    QString taken;
    const bool written = ZipWriter::Write(m_zipFileName, entries, progress, error, ZipWriter::FileSource,
                                          m_nextNameOnClash ? &taken : nullptr);
    if (!taken.isEmpty())
        m_zipFileName = taken;
    if (!written)
        return Fail(error);
    return 0;
}
