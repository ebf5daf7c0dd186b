// RunStatus: the status line, its level and the last runs.
#include "monitor/RunStatus.h"

#include "archive/ArchiveReader.h"
#include "archive/ArchiveVerifier.h"
#include "archive/BackupEntries.h"
#include "monitor/RunOutcome.h"
#include "platform/Exception.h"
#include "util/FileHelpers.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRunsShown = 5;

// A span given in hours as a reader takes it in: hours from one hour up, minutes below,
// seconds below a minute (--max-age 0.001 is no "0.0 h").
QString Span(double hours)
{
    if (std::round(hours * 600) >= 600)
        return QString::number(hours, 'f', 1) + QStringLiteral(" h");
    if (std::round(hours * 36000) >= 600)
        return QString::number(hours * 60, 'f', 1) + QStringLiteral(" min");
    return QString::number(hours * 3600, 'f', 1) + QStringLiteral(" s");
}

// Hours for the performance data, which has one unit: the digits a span under an hour
// needs to stay above zero.
QString PerfHours(double hours)
{
    return QString::number(hours, 'f', hours < 1 ? 4 : 1);
}

qint64 ModifiedMs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

enum class Standing { Gone, Changed, AsWritten };

// Whether `r`'s archive is still the one its run wrote; `why` says what changed. A
// record from before the time was kept has only its run's end to go by: an archive
// written over after it is no longer the run's.
Standing Look(const RunRecord& r, const ArchiveTrust& trust, QString& why)
{
    const QByteArray name = QFile::encodeName(r.archive);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return Standing::Gone; // pruned (keep) or moved away: no claim either way
        why = ErrnoText(errno);
        return Standing::Changed;
    }
    const qint64 modified = ModifiedMs(st);
    if (S_ISLNK(st.st_mode))
        why = QStringLiteral("je symbolický odkaz");
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("není obyčejný soubor");
    else if (st.st_uid != trust.owner)
        why = QStringLiteral("patří jinému uživateli (uid %1)").arg(st.st_uid);
    else if (r.archiveBytes <= 0 || qint64(st.st_size) != r.archiveBytes)
        why = QStringLiteral("má %1 bajtů, zapsáno bylo %2").arg(qint64(st.st_size)).arg(r.archiveBytes);
    else if (r.archiveTime.isValid() ? modified != r.archiveTime.toMSecsSinceEpoch() : modified >= r.end.toMSecsSinceEpoch() + 1000)
        why = QStringLiteral("byl změněn %1").arg(IsoLocalTime(QDateTime::fromMSecsSinceEpoch(modified)));
    if (why.isEmpty() && trust.readBack) {
        why = trust.readBack(r);
        // What was read must be what was looked at.
        struct stat after {};
        if (why.isEmpty() && (::lstat(name.constData(), &after) != 0 || after.st_ino != st.st_ino || after.st_dev != st.st_dev ||
                              after.st_size != st.st_size || ModifiedMs(after) != modified))
            why = QStringLiteral("se během kontroly změnil");
    }
    return why.isEmpty() ? Standing::AsWritten : Standing::Changed;
}

// The run of the newest good archive in `history` (oldest first), or nullptr; `changed`
// gets what became of the newest archive newer than it that is no longer as written.
const RunRecord* NewestGood(const QList<RunRecord>& history, const ArchiveTrust& trust, QString& changed)
{
    const QString failure = OutcomeWord(kExitBackupFailed);
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        const RunRecord& r = history[i];
        if (r.outcome == failure || r.archive.isEmpty())
            continue;
        QString why;
        const Standing standing = Look(r, trust, why);
        if (standing == Standing::AsWritten)
            return &r;
        if (standing == Standing::Changed && changed.isEmpty())
            changed = QStringLiteral("archiv %1 už není, jak ho běh zapsal: %2").arg(PluginText(r.archive), PluginText(why));
    }
    return nullptr;
}

// The level and the status line (without its performance data) of a history whose last
// run is `last` and whose newest good archive is `good`'s.
StatusLevel Judge(const RunRecord& last, const RunRecord* good, const QString& changed, double maxAgeHours, const QDateTime& now,
                  QString& line)
{
    const double age = good ? double(good->end.secsTo(now)) / 3600.0 : -1;
    // A run is "checked" only when it read its archive back (verify=1).
    const bool unchecked = good && good->verify != QLatin1String("passed");
    const QString goodName = good ? PluginText(good->archive) + (unchecked ? QStringLiteral(" (nezkontrolovaná)") : QString()) : QString();
    // The metrics file that could not be replaced may be serving something else.
    const QString metrics = !last.metricsError.isEmpty() && last.metricsError != last.cause
                                ? QStringLiteral("; ") + PluginText(last.metricsError)
                                : QString();
    if (!good || age > maxAgeHours) {
        line = QStringLiteral("DUMPERO CRITICAL - žádná dobrá záloha mladší než %1").arg(Span(maxAgeHours));
        if (good)
            line += QStringLiteral(" (nejnovější: %1, stará %2)").arg(goodName, Span(age));
        if (!changed.isEmpty())
            line += QStringLiteral("; ") + changed;
        line += metrics;
        return StatusLevel::Critical;
    }
    if (last.outcome == OutcomeWord(kExitBackupFailed)) {
        line = QStringLiteral("DUMPERO WARNING - poslední běh selhal (%1): %2; nejnovější dobrá záloha %3, stará %4")
                   .arg(IsoLocalTime(last.end), PluginText(last.cause), goodName, Span(age)) + metrics;
        return StatusLevel::Warning;
    }
    if (last.outcome == OutcomeWord(kExitWarning)) {
        // Exit 5: the archive stands, but the copy off the machine, the pruning or the
        // metrics file did not happen; night after night that must not read as all well.
        line = QStringLiteral("DUMPERO WARNING - poslední běh skončil varováním (%1): %2; nejnovější dobrá záloha %3, stará %4")
                   .arg(IsoLocalTime(last.end), PluginText(last.cause), goodName, Span(age)) + metrics;
        return StatusLevel::Warning;
    }
    if (!changed.isEmpty()) {
        line = QStringLiteral("DUMPERO WARNING - %1; nejnovější dobrá záloha %2, stará %3").arg(changed, goodName, Span(age));
        return StatusLevel::Warning;
    }
    if (unchecked) {
        // verify=0: nothing has read the archive back, nor copied it off the machine.
        line = QStringLiteral("DUMPERO WARNING - archivy se nekontrolují (verify=0); nejnovější záloha %1, stará %2")
                   .arg(PluginText(good->archive), Span(age));
        return StatusLevel::Warning;
    }
    line = QStringLiteral("DUMPERO OK - nejnovější dobrá záloha %1, stará %2").arg(goodName, Span(age));
    return StatusLevel::Ok;
}

} // namespace

QString PluginText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            out += QLatin1Char(' ');
        else if (c == QLatin1Char('|'))
            out += QLatin1Char('/');
        else if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
                 category == QChar::Separator_Paragraph)
            out += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString ReadArchiveBack(const RunRecord& run, const QByteArray& prefix, const QString& nazev)
{
    QByteArray token;
    try {
        ArchiveReader reader(run.archive);
        const int index = reader.IndexOf(kTokenEntry);
        // An encrypted or missing token entry is the check's to name.
        if (index >= 0 && !reader.Entries()[index].encrypted)
            token = reader.ReadSmall(index, kMaxTokenEntrySize);
    } catch (const Exception& e) {
        return e.Message();
    }
    return VerifyArchive(run.archive, {kTokenEntry, token, DumpEntryName(nazev), prefix + token.left(kPasswordTokenChars),
                                       run.dumpBytes > 0 ? std::optional<qint64>(run.dumpBytes) : std::nullopt, std::nullopt,
                                       QByteArrayLiteral("-- Dump completed"), {}});
}

StatusLevel JudgeHistory(const QList<RunRecord>& history, double maxAgeHours, const QDateTime& now, QString& text)
{
    return JudgeHistory(history, maxAgeHours, now, ArchiveTrust{::geteuid()}, text);
}

StatusLevel JudgeHistory(const QList<RunRecord>& history, double maxAgeHours, const QDateTime& now, const ArchiveTrust& trust,
                         QString& text)
{
    if (history.isEmpty()) {
        text = QStringLiteral("DUMPERO UNKNOWN - žádný běh zálohy není zapsán\n");
        return StatusLevel::Unknown;
    }
    QString changed;
    const RunRecord* good = NewestGood(history, trust, changed);
    QString line;
    const StatusLevel level = Judge(history.last(), good, changed, maxAgeHours, now, line);
    const double age = good ? double(good->end.secsTo(now)) / 3600.0 : -1;
    line += QStringLiteral(" | age_hours=%1;;%2").arg(good ? PerfHours(age) : QStringLiteral("U"), PerfHours(maxAgeHours));
    text = line + QLatin1Char('\n');
    for (qsizetype i = std::max<qsizetype>(0, history.size() - kRunsShown); i < history.size(); ++i) {
        const RunRecord& r = history[i];
        text += IsoLocalTime(r.end) + QLatin1Char(' ') + PluginText(r.outcome) + QStringLiteral(" exit ") + QString::number(r.exitCode) +
                QLatin1Char(' ') + PluginText(r.archive.isEmpty() ? r.cause : r.archive) + QLatin1Char('\n');
    }
    return level;
}
