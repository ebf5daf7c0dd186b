// TZipMaster19: turns FSpecArgs into entries and hands them to ZipWriter.
#include "archive/TZipMaster19.h"

#include "archive/ZipWriter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {
const QStringList kDefaultStoreSuffixes = {
    "gif", "png", "z", "zip", "zoo", "arc", "lzh", "arj", "taz", "tgz", "lha", "rar", "ace",
    "cab", "gz", "gzip", "jar", "jpg", "jpeg", "7zp", "mp3", "wmv", "wma", "dvr-ms", "avi"};
constexpr int kErrAdd = 1;

// libdeflate's level for each AddCompLevel 1 to 9 (zlib's levels are the component's own).
// Measured on two 160 MiB generated dumps (bench/gen_dump.py --size-mb 160: --seed 1, and
// --seed 2 --row-per-line), the archive step alone on 2 cores; sizes against libdeflate's
// level 9 (what every archive was deflated at before the level could be chosen) and
// against zip -9, CPU against level 9 (user + system seconds of the whole process):
//   libdeflate   size / its 9      size / zip -9     CPU / its 9
//        9        1              0.9659   0.9651      1
//        8        1.0010 1.0011                       0.80  0.80
//        7        1.0209 1.0210                       0.45  0.43
//        6        1.0346 1.0346  0.9993   0.9985      0.36  0.35
//        5        1.0555 1.0559  1.0195   1.0191      0.32  0.30
//        4        1.1163                              0.26
//        3        1.1377                              0.25
//        2        1.1663                              0.24
//        1        1.1924                              0.22
// 9 stays libdeflate's 9: the next cheaper level, 8, is 0.10 to 0.11 % larger (0.0995 %
// on a whole backup of the first dump loaded into MariaDB and dumped back), at the edge
// of the 0.1 % the default may give away rather than safely within it. 6 is libdeflate's
// 6, the cheapest level whose archive is no larger than zip -9's (5 is 2 % larger). The
// others follow libdeflate's own steps, each trading size for CPU (bench/README.md has
// the whole backups).
constexpr int kLibdeflateLevels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
} // namespace

int TZipMaster19::CoderLevel(ParallelDeflate::Coder coder, int level)
{
    const int clamped = std::clamp(level, 0, 9);
    return coder == ParallelDeflate::Coder::Libdeflate ? kLibdeflateLevels[clamped] : clamped;
}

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
        entry.level = CoderLevel(m_coder, m_level);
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
        entry.level = CoderLevel(m_coder, m_level);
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
    const bool written = ZipWriter::Write(m_zipFileName, entries, progress, error, ZipWriter::FileSource, m_nextNameOnClash,
                                          &taken);
    if (!taken.isEmpty())
        m_zipFileName = taken;
    if (!written)
        return Fail(error);
    return 0;
}
