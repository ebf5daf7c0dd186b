// ArchiveChecks: the entries, the cipher, the time and the token of an archive.
#include "cli/extract/ArchiveChecks.h"

#include "app/Tdata.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveVerifier.h"
#include "archive/BackupEntries.h"
#include "cli/extract/Failure.h"
#include "series/ArchiveName.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>

namespace {

// How far the time in a dump entry may be from the time stamp of the archive's name.
// The run takes both from one reading of the clock: the name to the second, the entry in
// DOS time, which has 2-second steps (libzip rounds down, other writers round to the
// nearest step). Rollbacks are a run's interval apart, never this close.
constexpr qint64 kNameTimeTolerance = 2;

QString ShownTime(const QDateTime& wallClock)
{
    return wallClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The time of the closing line "-- Dump completed on 2026-12-15  3:00:09" (the dump
// client's local clock, as the name's stamp is), or invalid when `tail` has none.
QDateTime CompletedAt(const QByteArray& tail)
{
    static const QRegularExpression line(QStringLiteral("-- Dump completed on (\\d{4}-\\d\\d-\\d\\d) +(\\d{1,2}):(\\d\\d):(\\d\\d)\\s*$"));
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(tail.right(128)));
    if (!m.hasMatch())
        return QDateTime();
    return QDateTime(QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd")),
                     QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()), Qt::UTC);
}

// The index of the one dump entry beside the token entry (at `tokenIndex`).
int DumpIndex(const ArchiveReader& reader, int tokenIndex, const QString& shownName)
{
    if (tokenIndex < 0)
        Fail(kFailed, QStringLiteral("Archiv %1 neobsahuje položku %2 s tokenem: není to záloha programu dumpero.").arg(shownName, kTokenEntry));
    QList<int> dumps;
    for (int i = 0; i < reader.Entries().size(); ++i)
        if (i != tokenIndex)
            dumps << i;
    if (dumps.isEmpty())
        Fail(kFailed, QStringLiteral("Archiv %1 neobsahuje výpis databáze.").arg(shownName));
    if (dumps.size() > 1)
        Fail(kFailed, QStringLiteral("Archiv %1 obsahuje víc položek, než má záloha: nevím, která je výpis.").arg(shownName));
    return dumps.first();
}

void CheckEncryption(const ArchiveReader::Entry& token, const ArchiveReader::Entry& dump, const QString& shownName,
                     const ArchivePolicy& policy, const Allowances& allowed)
{
    // Our token entry is never encrypted: asking for its password would blame the prefix.
    if (token.encrypted)
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je poškozená: je zašifrovaná.").arg(kTokenEntry, shownName));
    // A run always encrypts the dump; anyone can write a plain one.
    if (!dump.encrypted)
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je poškozená: není zašifrovaná, a zálohy ji šifrují vždy.").arg(dump.name, shownName));
    if (policy.aes256 && dump.aesBits != 256 && !allowed.zipCrypto) {
        const QString cipher = dump.aesBits > 0 ? QStringLiteral("AES-%1").arg(dump.aesBits) : QStringLiteral("ZipCrypto");
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je zašifrovaná %3, ale nastavení encryption=aes256 chce AES-256: "
                                     "ZipCrypto lze prolomit a podvržený archiv by prošel. Archiv z doby před aes256 obnoví --allow-zipcrypto.")
                          .arg(dump.name, shownName, cipher));
    }
}

// The name's time stamp, where the name has one (not one renamed to "latest.zip"),
// checked against the dump entry's time.
QDateTime CheckedNameTime(const QString& archivePath, const ArchiveReader::Entry& dump, const QString& shownName, const Allowances& allowed)
{
    const QDateTime nameTime = allowed.anyName ? QDateTime() : ArchiveNameTime(QFileInfo(archivePath).fileName());
    if (nameTime.isValid() && (!dump.modified.isValid() || std::abs(dump.modified.secsTo(nameTime)) > kNameTimeTolerance))
        Fail(kFailed, QStringLiteral("Výpis %1 v archivu %2 je z %3, jméno archivu říká %4: nejspíš je to starší (nebo jiná) záloha "
                                     "pod novějším jménem. Obnovit ho přesto dovolí --any-name.")
                          .arg(dump.name, shownName, dump.modified.isValid() ? ShownTime(dump.modified) : QStringLiteral("neplatného času"),
                               ShownTime(nameTime)));
    return nameTime;
}

// The archive's password: `prefix` and the first characters of its token.
QByteArray Password(ArchiveReader& reader, int tokenIndex, const QString& shownName, const QByteArray& prefix)
{
    const QByteArray token = reader.ReadSmall(tokenIndex, kMaxTokenEntrySize);
    // The token entry's CRC has held (ReadSmall). A token changed along with its CRC still
    // shows in its form, kTokenLength characters of kTokenAlphabet as every run writes it;
    // let through, it would only come back as a wrong prefix.
    bool tokenShaped = token.size() == kTokenLength;
    for (const char c : token)
        tokenShaped = tokenShaped && kTokenAlphabet.contains(QLatin1Char(c));
    if (!tokenShaped)
        Fail(kFailed, QStringLiteral("Položka %1 archivu %2 je poškozená: token nemá podobu, jakou mu dává záloha (%3 znaků z její abecedy).")
                          .arg(kTokenEntry, shownName, QString::number(kTokenLength)));
    return prefix + token.left(kPasswordTokenChars);
}

} // namespace

CheckedDump CheckArchive(ArchiveReader& reader, const QString& archivePath, const QString& shownName, const QByteArray& prefix,
                         const ArchivePolicy& policy, const Allowances& allowed)
{
    const int tokenIndex = reader.IndexOf(kTokenEntry);
    CheckedDump checked;
    checked.index = DumpIndex(reader, tokenIndex, shownName);
    const ArchiveReader::Entry& dump = reader.Entries()[checked.index];
    CheckEncryption(reader.Entries()[tokenIndex], dump, shownName, policy, allowed);
    checked.nameTime = CheckedNameTime(archivePath, dump, shownName, allowed);
    checked.password = Password(reader, tokenIndex, shownName, prefix);
    return checked;
}

void CheckCompletedAfterName(const QString& shownName, const QDateTime& nameTime, const QByteArray& tail)
{
    const QDateTime completed = CompletedAt(tail);
    if (nameTime.isValid() && completed.isValid() && completed.secsTo(nameTime) > kNameTimeTolerance)
        Fail(kFailed, QStringLiteral("Výpis v archivu %1 byl dokončen %2, dřív než podle jména archivu začal (%3): "
                                     "nejspíš je to starší (nebo jiná) záloha pod novějším jménem. Obnovit ho přesto dovolí --any-name.")
                          .arg(shownName, ShownTime(completed), ShownTime(nameTime)));
}
