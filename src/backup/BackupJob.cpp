// BackupJob: checks, token, the dump streamed into the archive, read-back, retention.
#include "backup/BackupJob.h"

#include "app/OffsiteCopy.h"
#include "app/SettingsCheck.h"
#include "archive/BackupEntries.h"
#include "archive/TZipMaster19.h"
#include "archive/TempArchiveFiles.h"
#include "backup/ArchiveKeeping.h"
#include "backup/DumpClient.h"
#include "backup/RunSummary.h"
#include "backup/TableList.h"
#include "backup/WorkFolder.h"
#include "platform/Exception.h"
#include "platform/TerminateRequest.h"
#include "series/ArchiveName.h"
#include "series/SeriesLock.h"
#include "util/FileHelpers.h"
#include "util/FindProgram.h"
#include "util/RunAndWait.h"
#include "util/TrustedPath.h"
#include "util/Utils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the temporary archive names add to the final one: "." before, ".RRRRRRRR.part"
// after, and libzip's own ".XXXXXX" on top of that.
constexpr int kTemporaryNameRoom = 1 + 9 + 5 + 7;
QString RealPath(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QFileInfo(path).absoluteFilePath() : real;
}

// True when `folder` is `workFolder` or lies anywhere inside it (links resolved).
bool Inside(const QString& folder, const QString& workFolder)
{
    const QString inner = RealPath(folder);
    const QString outer = RealPath(workFolder);
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

// The longest file name `folder`'s file system takes, in bytes.
long NameMax(const QString& folder)
{
    const long max = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return max > 0 ? max : 255;
}

// Creates `path` empty and private (0600) whatever the umask, replacing nothing.
void CreatePrivateFile(const QString& path)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        throw Exception(QStringLiteral("Nelze vytvořit soubor %1: %2").arg(path, ErrnoText(errno)));
    if (::fchmod(fd.get(), 0600) != 0)
        throw Exception(QStringLiteral("Nelze nastavit práva souboru %1.").arg(path));
}

QString ArchiveFolder(const BackupSettings& s)
{
    return QFileInfo(ArchiveName::Sample(s.backpth + s.nazev)).absolutePath();
}

} // namespace

BackupJob::BackupJob(TZipMaster19& zp, const QString& baseDir, const BackupSettings& settings, std::chrono::seconds timeout)
    : m_zp(zp), m_baseDir(baseDir), m_settings(settings), m_timeout(timeout)
{
}

QString BackupJob::CheckBeforeTheDump(const QString& workFolder) const
{
    const QString archiveFolder = ArchiveFolder(m_settings);
    // A backpth without its final "/" is no folder of its own: the archive goes into the
    // folder above, which may not be the one its owner looks at.
    QString where;
    if (!m_settings.backpth.isEmpty() && !m_settings.backpth.endsWith(QLatin1Char('/')))
        where = QStringLiteral(": archiv „%1“ by vznikl v ní, protože backpth „%2“ nekončí „/“")
                    .arg(QFileInfo(ArchiveName::Sample(m_settings.backpth + m_settings.nazev)).absoluteFilePath(),
                         m_settings.backpth);
    if (!QFileInfo::exists(archiveFolder))
        return QStringLiteral("Složka pro zálohy %1 neexistuje%2.").arg(archiveFolder, where);
    if (!QFileInfo(archiveFolder).isDir() || ::access(QFile::encodeName(archiveFolder).constData(), W_OK) != 0)
        return QStringLiteral("Do složky pro zálohy %1 nelze zapisovat%2.").arg(archiveFolder, where);
    if (Inside(archiveFolder, workFolder))
        return QStringLiteral("Složka pro zálohy %1 leží v pracovní složce %2, která se po každé záloze maže; zvolte jinou.")
            .arg(archiveFolder, workFolder);
    const long nameMax = NameMax(archiveFolder);
    const QString longest = QFileInfo(ArchiveName::Longest(m_settings.backpth + m_settings.nazev)).fileName();
    if (QFile::encodeName(longest).size() + kTemporaryNameRoom > nameMax)
        return QStringLiteral("Předpona souboru „%1“ je příliš dlouhá: název archivu i s dočasnou příponou musí mít nejvýše %2 bajtů.")
            .arg(m_settings.nazev, QString::number(nameMax));
    return {};
}

bool BackupJob::Run(const QString& workFolder, RunReport& report, QString& error, bool& reported)
{
    QElapsedTimer runTimer;
    runTimer.start();
    const BackupSettings& s = m_settings;
    if (s.nazev.contains(QLatin1Char('/')) || s.nazev == QLatin1String(".") || s.nazev == QLatin1String(".."))
        throw Exception(QStringLiteral("Předpona souboru „%1“ nesmí obsahovat „/“: archiv musí zůstat ve složce pro zálohy.").arg(s.nazev));
    error = SettingsProblem(s); // bad values fail before the dump
    if (!error.isEmpty())
        return false;
    const ArchiveKeeping keeping(s.verify, s.keep);
    m_zp.SetAddCompLevel(s.level.trimmed().toInt());
    m_zp.SetAddEncryption(s.encryption.trimmed() == QLatin1String("aes256") ? ZipEncryption::Aes256 : ZipEncryption::Traditional);

    PrepareWorkFolder(workFolder);
    error = CheckBeforeTheDump(workFolder);
    if (!error.isEmpty())
        return false;
    OffsiteCopy offsite(s, m_baseDir, workFolder);
    offsite.SetHistory(m_history);
    offsite.OnReport = OnReport;
    if (OnCopyProgress)
        offsite.OnProgress = [&](const CopyProgress& progress) { OnCopyProgress(progress, runTimer.elapsed()); };
    error = offsite.CheckBeforeTheDump();
    if (!error.isEmpty())
        return false;
    const QString program = DumpClient::Find(s.dump, m_baseDir, error);
    if (program.isEmpty())
        return false;

    const DumpSettings connection{s.host, s.port, s.user, s.password, s.database, IgnoredTables(s.ignore)};
    // The dump client leaves out what `ignore` names without a word, also a name that is
    // no table: the summary must name only what was really left out.
    report.ignored = s.database.isEmpty() ? QStringList() : connection.ignoredTables;
    QString unlisted; // told once the dump has worked: a server that refused the list refuses the dump too
    if (!report.ignored.isEmpty()) {
        QStringList tables, unmatched;
        const QString listError = ListTables(program, connection, m_timeout, m_baseDir, tables);
        if (TerminateRequested()) {
            error = QStringLiteral("Záloha byla přerušena.");
            return false;
        }
        if (!listError.isEmpty()) {
            report.ignoredUnchecked = true;
            unlisted = QStringLiteral("Nelze zjistit, které tabulky z nastavení ignore v databázi %1 existují: %2").arg(s.database, listError);
        } else {
            MatchIgnoredTables(connection.ignoredTables, tables, report.ignored, unmatched);
            // The default names a table that most databases do not have: only a name
            // someone chose is worth a line every night.
            if (connection.ignoredTables == ::IgnoredTables(BackupSettings{}.ignore))
                unmatched.clear();
            if (!unmatched.isEmpty() && OnNotice)
                OnNotice(QStringLiteral("Nastavení ignore jmenuje tabulky, které v databázi %1 nejsou: %2.")
                             .arg(s.database, unmatched.join(QStringLiteral(", "))));
        }
    }

    const QString token = RandomString(kTokenLength, kTokenAlphabet);
    const QString tokenFile = workFolder + kTokenEntry;
    CreatePrivateFile(tokenFile);
    SaveTextToFile(tokenFile, token);

    // The archive step: its time stamp, then the dump flowing into it.
    const QDateTime started = QDateTime::currentDateTime();
    const QString archive = ArchiveName::Make(s.backpth + s.nazev, started);
    const QString archiveFolder = ArchiveFolder(s);
    // Temporary archives that killed runs of this name prefix left behind go first.
    const ArchiveSeries series = SeriesOf(s.backpth + s.nazev);
    RemoveStaleTempArchives(archiveFolder, [&](const QString& name) { return IsArchiveOf(name, series.prefix); });

    DumpClient client(program, m_timeout);
    const int dumpFd = client.Start(connection, m_baseDir, error);
    if (dumpFd < 0)
        return false;
    // Looked after from inside the archive write: the time limit kept, progress told.
    const auto lookAfter = [&](uint64_t dumped, uint64_t compressed) {
        if (client.LookAfter() && OnProgress)
            OnProgress(qint64(dumped), qint64(compressed), runTimer.elapsed(), false);
    };
    const auto accept = [&](const StreamEnd& end, QString& why) { return client.Accept(end, why); };

    // From before the archive has its name until it has passed its check, another run's
    // pruning waits, so it never takes this archive before this run has checked it.
    SeriesLock seriesLock(series);
    QString lockError;
    if (!seriesLock.Share(lockError) && TerminateRequested()) {
        error = QStringLiteral("Záloha byla přerušena.");
        return false;
    }
    m_zp.SetZipFileName(archive);
    m_zp.SetAddOptions(TZipMaster19::AddEncrypt);
    const QString password = s.archivePasswordPrefix + token.left(kPasswordTokenChars);
    m_zp.SetPassword(password);
    m_zp.SetStreamArg({DumpEntryName(s.nazev), dumpFd, accept, started, lookAfter, client.AbortFd()});
    // A failed dump is reported as such below, not as a failed archive write.
    const auto componentReport = std::exchange(m_zp.OnError, nullptr);
    // The token entry goes over as it is, so a "<" in its path is just a character.
    const int added = m_zp.Add({{tokenFile, true, QString()}});
    m_zp.OnError = componentReport;
    m_zp.ClearStreamArg();
    if (OnProgress)
        OnProgress(qint64(client.End().size), 0, runTimer.elapsed(), true);
    if (added != 0) {
        client.Kill();
        if (!client.Failure().isEmpty() || TerminateRequested()) {
            error = client.Failure().isEmpty() ? QStringLiteral("Záloha byla přerušena.") : client.Failure();
            return false;
        }
        error = m_zp.ErrMessage();
        if (componentReport) {
            componentReport(error);
            reported = true;
        }
        return false;
    }
    // A clash in the same second may have moved the archive to a "_N" name. Its size is
    // taken now: by the end of the run another run's pruning may have removed it.
    const QString written = m_zp.ZipFileName();
    if (!unlisted.isEmpty() && OnNotice)
        OnNotice(unlisted);
    struct stat archiveStat {};
    report.archiveBytes = ::lstat(QFile::encodeName(written).constData(), &archiveStat) == 0 ? qint64(archiveStat.st_size) : 0;
    if (report.archiveBytes > 0)
        report.archiveMtimeNs = qint64(archiveStat.st_mtim.tv_sec) * 1'000'000'000 + qint64(archiveStat.st_mtim.tv_nsec);
    report.dumpBytes = qint64(client.End().size);
    const QString unchecked = QStringLiteral("Záloha byla přerušena: archiv %1 je zapsán, ale nebyl zkontrolován.").arg(written);
    if (TerminateRequested()) {
        error = unchecked;
        return false;
    }

    // Read back from disk before it counts; only then may older archives go.
    if (OnArchiveWritten)
        OnArchiveWritten(written);
    error = keeping.Check(written, {kTokenEntry, token.toUtf8(), DumpEntryName(s.nazev), password.toUtf8(),
                                    qint64(client.End().size), client.End().crc, QByteArrayLiteral("-- Dump completed"),
                                    client.End().blocks},
                          seriesLock);
    report.verify = !keeping.Verify() ? QStringLiteral("off") : error.isEmpty() ? QStringLiteral("passed") : QStringLiteral("failed");
    if (!error.isEmpty())
        return false;
    if (TerminateRequested()) {
        error = QStringLiteral("Záloha byla přerušena před mazáním starých záloh; archiv %1 je zapsán a zkontrolován.").arg(written);
        return false;
    }
    // Only an archive that passed its check leaves the machine (and only then may old
    // archives go there); without the check every run warns that nothing is copied.
    const bool copies = offsite.Enabled() && keeping.Verify();
    QStringList catchUp;
    if (copies) {
        // A failed copy keeps every archive, here and there: the backup stands, with a warning.
        // An older archive the catch-up could not send is a warning too, but holds up
        // neither retention: one damaged archive would otherwise keep every other for ever.
        const QString failed = offsite.Copy(series, written, catchUp);
        report.offsiteSent = offsite.Sent();
        report.offsite = failed.isEmpty() ? QStringLiteral("copied") : QStringLiteral("failed");
        if (offsite.Stopped()) {
            error = QStringLiteral("Záloha byla přerušena během kopírování mimo počítač; archiv %1 je zapsán a zkontrolován.").arg(written);
            return false;
        }
        if (!failed.isEmpty()) {
            report.offsiteFailure = failed;
            report.warnings << failed;
            report.archive = written;
            return true;
        }
    }
    report.warnings = catchUp + keeping.Prune(series, written, seriesLock, OnReport);
    if (!lockError.isEmpty() && keeping.Keep() > 0)
        report.warnings.prepend(lockError);
    if (copies)
        report.warnings += offsite.Prune(series, written);
    report.archive = written;
    return true;
}
