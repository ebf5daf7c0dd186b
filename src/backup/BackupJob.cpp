// BackupJob: the run's steps: checks, token, the dump streamed into the archive, read-back,
// the off-site copy, retention.
#include "backup/BackupJob.h"

#include "archive/BackupEntries.h"
#include "archive/TZipMaster19.h"
#include "archive/TempArchiveFiles.h"
#include "backup/ArchiveKeeping.h"
#include "backup/BackupSettings.h"
#include "backup/DumpClient.h"
#include "backup/RunSummary.h"
#include "backup/TableList.h"
#include "backup/WorkFolder.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/OffsiteStores.h"
#include "platform/Exception.h"
#include "platform/TerminateRequest.h"
#include "series/ArchiveName.h"
#include "series/SeriesLock.h"
#include "util/FileHelpers.h"
#include "util/Utils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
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

// What the steps of one Run() share, from the checks to the pruning.
struct BackupJob::RunState {
    RunState(const QString& folder, RunReport& runReport) : workFolder(folder), report(runReport) { timer.start(); }

    const QString workFolder;
    RunReport& report;
    QElapsedTimer timer; // the run's elapsed time, as progress is told
    QString error;       // why the run ends, when a step returns false
    bool reported = false;
    std::optional<ArchiveKeeping> keeping;
    std::unique_ptr<OffsiteStore> store; // where the copy goes; outlives the copy
    std::unique_ptr<OffsiteCopy> offsite;
    DumpSettings connection;
    std::unique_ptr<DumpClient> client;
    QString unlisted; // why `ignore`'s tables could not be listed, told once the dump has worked
    QString token, tokenFile, password;
    QDateTime started; // the archive's time stamp and its dump entry's time
    ArchiveSeries series;
    int dumpFd = -1;
    std::unique_ptr<SeriesLock> seriesLock;
    QString lockError; // why the lock could not be shared: no pruning of this run is safe
    QString written;   // the archive's final name
    bool copies = false;   // the archive is to be copied off-site
    bool keepAll = false;  // the copy failed: every archive stays, here and there
    QStringList catchUp;   // what the catch-up of older archives could not send
};

BackupJob::BackupJob(TZipMaster19& zp, const QString& baseDir, const BackupSettings& settings, std::chrono::seconds timeout)
    : m_zp(zp), m_baseDir(baseDir), m_settings(settings), m_timeout(timeout)
{
}

QString BackupJob::CheckArchiveFolder(const QString& workFolder) const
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
    RunState run(workFolder, report);
    const bool done = CheckBeforeTheDump(run) && StartDump(run) && WriteArchive(run) && CheckArchive(run) &&
                      CopyOffsite(run) && PruneOld(run);
    if (done)
        report.archive = run.written;
    error = run.error;
    reported = run.reported;
    return done;
}

bool BackupJob::CheckBeforeTheDump(RunState& run)
{
    const BackupSettings& s = m_settings;
    if (s.nazev.contains(QLatin1Char('/')) || s.nazev == QLatin1String(".") || s.nazev == QLatin1String(".."))
        throw Exception(QStringLiteral("Předpona souboru „%1“ nesmí obsahovat „/“: archiv musí zůstat ve složce pro zálohy.").arg(s.nazev));
    run.error = SettingsProblem(s); // bad values fail before the dump
    if (!run.error.isEmpty())
        return false;
    run.keeping.emplace(s.verify, s.keep, s.keepDaily, s.keepWeekly, s.keepMonthly, s.keepYearly);
    m_zp.SetAddCompLevel(s.level.trimmed().toInt());
    m_zp.SetAddEncryption(s.encryption.trimmed() == QLatin1String("aes256") ? ZipEncryption::Aes256 : ZipEncryption::Traditional);

    PrepareWorkFolder(run.workFolder);
    run.error = CheckArchiveFolder(run.workFolder);
    if (!run.error.isEmpty())
        return false;
    const OffsiteSettings offsiteSettings = OffsiteSettingsOf(s);
    run.store = MakeOffsiteStore(offsiteSettings, m_baseDir, run.workFolder);
    run.offsite = std::make_unique<OffsiteCopy>(offsiteSettings, *run.store);
    run.offsite->SetHistory(m_history);
    run.offsite->OnReport = OnReport;
    if (OnCopyProgress)
        run.offsite->OnProgress = [this, &run](const CopyProgress& progress) { OnCopyProgress(progress, run.timer.elapsed()); };
    run.error = run.offsite->CheckBeforeTheDump();
    if (!run.error.isEmpty())
        return false;
    const QString program = DumpClient::Find(s.dump, m_baseDir, run.error);
    if (program.isEmpty())
        return false;
    run.client = std::make_unique<DumpClient>(program, m_timeout);
    return LeaveOutTables(run);
}

bool BackupJob::LeaveOutTables(RunState& run)
{
    const BackupSettings& s = m_settings;
    run.connection = DumpSettings{s.host, s.port, s.user, s.password, s.database, IgnoredTables(s.ignore)};
    // The dump client leaves out what `ignore` names without a word, also a name that is
    // no table: the summary must name only what was really left out.
    QStringList& leftOut = run.report.ignored;
    leftOut = s.database.isEmpty() ? QStringList() : run.connection.ignoredTables;
    if (leftOut.isEmpty())
        return true;
    QStringList tables, unmatched;
    const QString listError = ListTables(run.client->Program(), run.connection, m_timeout, m_baseDir, tables);
    if (TerminateRequested()) {
        run.error = QStringLiteral("Záloha byla přerušena.");
        return false;
    }
    if (!listError.isEmpty()) {
        // Told once the dump has worked: a server that refused the list refuses the dump too.
        run.report.ignoredUnchecked = true;
        run.unlisted = QStringLiteral("Nelze zjistit, které tabulky z nastavení ignore v databázi %1 existují: %2").arg(s.database, listError);
        return true;
    }
    MatchIgnoredTables(run.connection.ignoredTables, tables, leftOut, unmatched);
    // The default names a table that most databases do not have: only a name
    // someone chose is worth a line every night.
    if (run.connection.ignoredTables == IgnoredTables(BackupSettings{}.ignore))
        unmatched.clear();
    if (!unmatched.isEmpty() && OnNotice)
        OnNotice(QStringLiteral("Nastavení ignore jmenuje tabulky, které v databázi %1 nejsou: %2.")
                     .arg(s.database, unmatched.join(QStringLiteral(", "))));
    return true;
}

bool BackupJob::StartDump(RunState& run)
{
    const BackupSettings& s = m_settings;
    run.token = RandomString(kTokenLength, kTokenAlphabet);
    run.tokenFile = run.workFolder + kTokenEntry;
    CreatePrivateFile(run.tokenFile);
    SaveTextToFile(run.tokenFile, run.token);

    // The archive's time stamp, then the dump that flows into it.
    run.started = QDateTime::currentDateTime();
    // Temporary archives that killed runs of this name prefix left behind go first.
    run.series = SeriesOf(s.backpth + s.nazev);
    const QString prefix = run.series.prefix;
    RemoveStaleTempArchives(ArchiveFolder(s), [&prefix](const QString& name) { return IsArchiveOf(name, prefix); });
    run.dumpFd = run.client->Start(run.connection, m_baseDir, run.error);
    if (run.dumpFd < 0)
        return false;

    // From before the archive has its name until it has passed its check, another run's
    // pruning waits, so it never takes this archive before this run has checked it.
    run.seriesLock = std::make_unique<SeriesLock>(run.series);
    if (!run.seriesLock->Share(run.lockError) && TerminateRequested()) {
        run.error = QStringLiteral("Záloha byla přerušena.");
        return false;
    }
    return true;
}

bool BackupJob::WriteArchive(RunState& run)
{
    const BackupSettings& s = m_settings;
    m_zp.SetZipFileName(ArchiveName::Make(s.backpth + s.nazev, run.started));
    m_zp.SetAddOptions(TZipMaster19::AddEncrypt);
    run.password = s.archivePasswordPrefix + run.token.left(kPasswordTokenChars);
    m_zp.SetPassword(run.password);
    DumpClient& client = *run.client;
    // Looked after from inside the archive write: the time limit kept, progress told.
    const auto lookAfter = [this, &run](uint64_t dumped, uint64_t compressed) {
        if (run.client->LookAfter() && OnProgress)
            OnProgress(qint64(dumped), qint64(compressed), run.timer.elapsed(), false);
    };
    const auto accept = [&client](const StreamEnd& end, QString& why) { return client.Accept(end, why); };
    m_zp.SetStreamArg({DumpEntryName(s.nazev), run.dumpFd, accept, run.started, lookAfter, client.AbortFd()});
    // A failed dump is reported as such below, not as a failed archive write.
    const auto componentReport = std::exchange(m_zp.OnError, nullptr);
    // The token entry goes over as it is, so a "<" in its path is just a character.
    const int added = m_zp.Add({{run.tokenFile, true, QString()}});
    m_zp.OnError = componentReport;
    m_zp.ClearStreamArg();
    if (OnProgress)
        OnProgress(qint64(client.End().size), 0, run.timer.elapsed(), true);
    if (added != 0)
        return WriteFailed(run, componentReport);
    return NoteWritten(run);
}

bool BackupJob::WriteFailed(RunState& run, const std::function<void(const QString& message)>& componentReport)
{
    run.client->Kill(); // a dump still running must not go on writing into a closed pipe
    if (!run.client->Failure().isEmpty() || TerminateRequested()) {
        run.error = run.client->Failure().isEmpty() ? QStringLiteral("Záloha byla přerušena.") : run.client->Failure();
        return false;
    }
    run.error = m_zp.ErrMessage();
    if (componentReport) {
        componentReport(run.error);
        run.reported = true;
    }
    return false;
}

bool BackupJob::NoteWritten(RunState& run)
{
    // A clash in the same second may have moved the archive to a "_N" name. Its size is
    // taken now: by the end of the run another run's pruning may have removed it.
    run.written = m_zp.ZipFileName();
    if (!run.unlisted.isEmpty() && OnNotice)
        OnNotice(run.unlisted);
    RunReport& report = run.report;
    struct stat archiveStat {};
    report.archiveBytes = ::lstat(QFile::encodeName(run.written).constData(), &archiveStat) == 0 ? qint64(archiveStat.st_size) : 0;
    if (report.archiveBytes > 0)
        report.archiveMtimeNs = qint64(archiveStat.st_mtim.tv_sec) * 1'000'000'000 + qint64(archiveStat.st_mtim.tv_nsec);
    report.dumpBytes = qint64(run.client->End().size);
    if (TerminateRequested()) {
        run.error = QStringLiteral("Záloha byla přerušena: archiv %1 je zapsán, ale nebyl zkontrolován.").arg(run.written);
        return false;
    }
    return true;
}

bool BackupJob::CheckArchive(RunState& run)
{
    // Read back from disk before it counts; only then may older archives go.
    if (OnArchiveWritten)
        OnArchiveWritten(run.written);
    const StreamEnd& dump = run.client->End();
    run.error = run.keeping->Check(run.written,
                                   {kTokenEntry, run.token.toUtf8(), DumpEntryName(m_settings.nazev), run.password.toUtf8(),
                                    qint64(dump.size), dump.crc, QByteArrayLiteral("-- Dump completed"), dump.blocks},
                                   *run.seriesLock);
    run.report.verify =
        !run.keeping->Verify() ? QStringLiteral("off") : run.error.isEmpty() ? QStringLiteral("passed") : QStringLiteral("failed");
    if (!run.error.isEmpty())
        return false;
    if (TerminateRequested()) {
        run.error = QStringLiteral("Záloha byla přerušena před mazáním starých záloh; archiv %1 je zapsán a zkontrolován.").arg(run.written);
        return false;
    }
    return true;
}

bool BackupJob::CopyOffsite(RunState& run)
{
    // Only an archive that passed its check leaves the machine (and only then may old
    // archives go there); without the check every run warns that nothing is copied.
    run.copies = run.offsite->Enabled() && run.keeping->Verify();
    if (!run.copies)
        return true;
    // A failed copy keeps every archive, here and there: the backup stands, with a warning.
    // An older archive the catch-up could not send is a warning too, but holds up
    // neither retention: one damaged archive would otherwise keep every other for ever.
    const QString failed = run.offsite->Copy(run.series, run.written, run.catchUp);
    run.report.offsiteSent = run.offsite->Sent();
    run.report.offsite = failed.isEmpty() ? QStringLiteral("copied") : QStringLiteral("failed");
    if (run.offsite->Stopped()) {
        run.error = QStringLiteral("Záloha byla přerušena během kopírování mimo počítač; archiv %1 je zapsán a zkontrolován.").arg(run.written);
        return false;
    }
    if (!failed.isEmpty()) {
        run.report.offsiteFailure = failed;
        run.report.warnings << failed;
        run.keepAll = true;
    }
    return true;
}

bool BackupJob::PruneOld(RunState& run)
{
    if (run.keepAll)
        return true;
    QStringList& warnings = run.report.warnings;
    warnings = run.catchUp + run.keeping->Prune(run.series, run.written, *run.seriesLock, OnReport);
    if (!run.lockError.isEmpty() && run.keeping->Rules().Any())
        warnings.prepend(run.lockError);
    if (run.copies)
        warnings += run.offsite->Prune(run.series, run.written);
    return true;
}
