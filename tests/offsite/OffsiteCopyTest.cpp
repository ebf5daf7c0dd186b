// The copy policy over a store in memory: the catch-up, the hash comparison, the
// clean-up after a failed check and the retention there, without any server.
#include "offsite/MemoryStore.h"
#include "offsite/OffsiteCopy.h"

#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

namespace {

QString Md5(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()); }
QString Sha1(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()); }

// Names of the series "shop", oldest first; kNew is the archive of the run under test.
const QString kOld1 = QStringLiteral("shop_250101030000.zip");
const QString kOld2 = QStringLiteral("shop_250102030000.zip");
const QString kOld3 = QStringLiteral("shop_250103030000.zip");
const QString kOld4 = QStringLiteral("shop_250104030000.zip");
const QString kNew = QStringLiteral("shop_250110030000.zip");
const QString kNewer = QStringLiteral("shop_250111030000.zip");
const QString kFailed = QStringLiteral("Archiv je zapsán a zkontrolován zde, ale kopie mimo počítač se nezdařila (%1 na mem:zalohy): ");

class OffsiteCopyTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        qunsetenv("DUMPERO_REMOTE_TIMEOUT"); // the step's own limit: 6 hours
    }

    OffsiteSettings Settings(const QString& remoteKeep = QStringLiteral("0")) const
    {
        OffsiteSettings s;
        s.remote = QStringLiteral("mem:zalohy");
        s.remoteKeep = remoteKeep;
        s.backpth = Path() + QLatin1Char('/');
        s.nazev = QStringLiteral("shop");
        s.archivePasswordPrefix = QStringLiteral("q3x7k");
        return s;
    }
    ArchiveSeries Series() const { return SeriesOf(Path() + QStringLiteral("/shop")); }
    QString Here(const QString& name) const { return Series().folder + name; }

    // An archive here, its bytes told by its name unless given.
    QByteArray Write(const QString& name, QByteArray bytes = {})
    {
        if (bytes.isEmpty())
            bytes = "the archive " + name.toUtf8() + QByteArray(200, 'x');
        QFile f(Here(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return bytes;
    }
    QByteArray Bytes(const QString& name) const
    {
        QFile f(Here(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The record of the run that wrote `name` here and checked it, as it stands now.
    RunRecord Checked(const QString& name) const
    {
        RunRecord r;
        const QByteArray bytes = Bytes(name);
        r.archive = Here(name);
        r.archiveBytes = bytes.size();
        r.verify = QStringLiteral("passed");
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(r.archive).constData(), &st), 0);
        r.sent.archiveMtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
        r.sent.archiveMd5 = Md5(bytes);
        r.sent.archiveSha1 = Sha1(bytes);
        r.sent.listed = true;
        return r;
    }
    // A run that copied `bytes` as `name` (its archive here may be gone by now).
    static RunRecord Copied(const QString& name, const QByteArray& bytes)
    {
        RunRecord r;
        r.verify = QStringLiteral("passed");
        r.offsite = QStringLiteral("copied");
        r.sent.listed = true;
        r.sent.copied << OffsiteCopyRecord{name, bytes.size(), Md5(bytes), Sha1(bytes)};
        return r;
    }

    // One run's off-site step over `store`: Copy(), and Prune() after a good one.
    struct Step {
        QString failed;
        QStringList warnings;
        QStringList reports;
        OffsiteRecord sent;
    };
    Step Run(MemoryStore& store, const QList<RunRecord>& history, const QString& remoteKeep = QStringLiteral("0"))
    {
        OffsiteCopy offsite(Settings(remoteKeep), store);
        offsite.SetHistory(history);
        Step step;
        offsite.OnReport = [&](const QString& line) { step.reports << line; };
        EXPECT_EQ(offsite.CheckBeforeTheDump(), QString());
        step.failed = offsite.Copy(Series(), Here(kNew), step.warnings);
        if (step.failed.isEmpty())
            step.warnings += offsite.Prune(Series(), Here(kNew));
        step.sent = offsite.Sent();
        return step;
    }
    static QStringList Names(const QList<OffsiteCopyRecord>& copies)
    {
        QStringList names;
        for (const OffsiteCopyRecord& copy : copies)
            names << copy.name;
        return names;
    }
    static QStringList Uploads(const MemoryStore& store) { return store.asked.filter(QStringLiteral("upload ")); }
};

// The catch-up: after the new archive, every older one of the series missing there goes,
// oldest first, when the history says it passed its check and is unchanged since; one
// that is there as sent before, one that fails its check now, one remote_keep would
// delete at once, and one newer than the run's own are not sent.
struct CatchUpRow {
    const char* name;
    const char* remoteKeep;
    QStringList uploads;
};
void PrintTo(const CatchUpRow& row, std::ostream* os) { *os << row.name; }

class OffsiteCatchUpTest : public OffsiteCopyTest, public ::testing::WithParamInterface<CatchUpRow> {};

TEST_P(OffsiteCatchUpTest, SendsWhatEarlierRunsMissedOldestFirst)
{
    MemoryStore store;
    Write(kOld1);
    const QByteArray copied = Write(kOld2);
    store.files[kOld2] = copied;
    Write(kOld3);
    Write(kOld4, "no archive at all, so it fails its check"); // and no run checked it
    Write(kNew);
    Write(kNewer); // a later run's, still checking its own
    const Step step = Run(store, {Checked(kOld1), Copied(kOld2, copied), Checked(kOld3), Checked(kNew), Checked(kNewer)},
                          QString::fromLatin1(GetParam().remoteKeep));

    EXPECT_EQ(step.failed, QString());
    EXPECT_EQ(Uploads(store), GetParam().uploads);
    for (const QString& sent : QStringList{kOld1, kOld2, kOld3, kNew}) {
        if (store.files.contains(sent)) {
            EXPECT_EQ(store.files[sent], Bytes(sent)) << sent.toStdString();
        }
    }
    EXPECT_FALSE(store.files.contains(kOld4) || store.files.contains(kNewer));
    QStringList sentNames;
    for (const QString& upload : GetParam().uploads)
        sentNames << upload.mid(7);
    EXPECT_EQ(Names(step.sent.copied), sentNames);
    ASSERT_EQ(step.warnings.size(), 1) << step.warnings.join('\n').toStdString();
    EXPECT_TRUE(step.warnings[0].startsWith("Starší archiv " + Here(kOld4) + " nebyl zkopírován na mem:zalohy: neprošel kontrolou: "))
        << step.warnings[0].toStdString();
    EXPECT_TRUE(step.reports.contains("Zkopírováno na mem:zalohy/" + kNew)) << step.reports.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, OffsiteCatchUpTest,
                         ::testing::Values(CatchUpRow{"KeepAll", "0", {"upload " + kNew, "upload " + kOld1, "upload " + kOld3}},
                                           // Of the six archives here the two oldest would go at once.
                                           CatchUpRow{"RemoteKeepFour", "4", {"upload " + kNew, "upload " + kOld3}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each copy is checked by a digest the store gives (MD5 before SHA-1), and an older
// archive whose name is taken there counts as sent only when the store's digest says it
// is the same bytes. A store that gives none cannot check the copy: it goes again.
struct HashRow {
    const char* name;
    int features;
    const char* kind; // the digest asked for, empty: none
};
void PrintTo(const HashRow& row, std::ostream* os) { *os << row.name; }

class OffsiteHashTest : public OffsiteCopyTest, public ::testing::WithParamInterface<HashRow> {};

TEST_P(OffsiteHashTest, ACopyCountsOnlyWhenItsDigestThereIsTheArchives)
{
    const HashRow& row = GetParam();
    MemoryStore store(row.features);
    store.files[kOld1] = Write(kOld1);                       // the same bytes, sent by a run that did not note it
    const QByteArray other = Write(kOld2);
    store.files[kOld2] = QByteArray(other.size(), 'o');      // the same size, other bytes: another installation's
    Write(kNew);
    const Step step = Run(store, {Checked(kOld1), Checked(kOld2), Checked(kNew)});

    EXPECT_TRUE(store.asked.contains("listone " + kNew + " " + (row.kind[0] ? row.kind : "-"))) << store.asked.join('\n').toStdString();
    if (!row.kind[0]) {
        EXPECT_EQ(step.failed, kFailed.arg(kNew) + "úložiště neudá otisk (MD5 ani SHA-1) kopie mem:zalohy/" + kNew +
                                   ", takže ji nelze zkontrolovat. Staré zálohy se nemažou.");
        EXPECT_FALSE(store.files.contains(kNew)) << "a copy that cannot be checked must not pass for one later";
        EXPECT_TRUE(step.sent.copied.isEmpty() && step.sent.broken.isEmpty());
        return;
    }
    EXPECT_EQ(step.failed, QString());
    EXPECT_EQ(store.files[kNew], Bytes(kNew));
    EXPECT_EQ(Names(step.sent.copied), (QStringList{kNew, kOld1}));
    EXPECT_EQ(step.sent.copied[0].md5, Md5(Bytes(kNew)));
    EXPECT_EQ(step.sent.copied[0].sha1, Sha1(Bytes(kNew)));
    EXPECT_EQ(Uploads(store), QStringList{"upload " + kNew});
    EXPECT_EQ(store.files[kOld2], QByteArray(other.size(), 'o'));
    ASSERT_EQ(step.warnings.size(), 1) << step.warnings.join('\n').toStdString();
    EXPECT_EQ(step.warnings[0], QString("Archiv %1 (%2 bajtů) se liší od souboru mem:zalohy/%3 téhož jména (%2 bajtů) na úložišti; "
                                        "ponechány jsou oba, nic se nepřepisuje.")
                                    .arg(Here(kOld2))
                                    .arg(other.size())
                                    .arg(kOld2));
}

INSTANTIATE_TEST_SUITE_P(Features, OffsiteHashTest,
                         ::testing::Values(HashRow{"Both", OffsiteStore::kHashMd5 | OffsiteStore::kHashSha1, "md5"},
                                           HashRow{"Md5Only", OffsiteStore::kHashMd5, "md5"},
                                           HashRow{"Sha1Only", OffsiteStore::kHashSha1, "sha1"},
                                           HashRow{"None", 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the new archive's copy fails: the run says why, nothing else is tried, and what
// stands there stays unless it is this upload's own broken piece, which is noted as
// broken for the next run to replace (or deleted, when the store cannot check it).
using Call = MemoryStore::Call;
using How = MemoryStore::How;

enum class There { Nothing, AsItWas, Half };
enum class Others { None, Shorter, SameSize }; // what another installation writes under the name meanwhile
struct FailedRow {
    const char* name;
    int features;
    Call call; // the call made to fail, with `how`
    How how;
    bool callFails;
    QByteArray standing;    // there before the run
    Others others;
    const char* why;        // the end of the failure's text, before "Staré zálohy se nemažou."
    There there;            // what stands under the name afterwards
    bool broken;            // noted as a broken upload
};
void PrintTo(const FailedRow& row, std::ostream* os) { *os << row.name; }

class OffsiteFailedCopyTest : public OffsiteCopyTest, public ::testing::WithParamInterface<FailedRow> {};

TEST_P(OffsiteFailedCopyTest, KeepsWhatIsNotItsOwnAndNotesWhatItBroke)
{
    const FailedRow& row = GetParam();
    MemoryStore store(row.features);
    if (!row.standing.isNull())
        store.files[kNew] = row.standing;
    if (row.callFails)
        store.FailNext(row.call, row.call == Call::List ? QString() : kNew, row.how);
    Write(kOld1);
    const QByteArray bytes = Write(kNew);
    QByteArray others;
    if (row.others != Others::None)
        others = store.writtenByOthers[kNew] = row.others == Others::Shorter ? QByteArray("short") : QByteArray(bytes.size(), 'o');
    const Step step = Run(store, {Checked(kOld1), Checked(kNew)}, QStringLiteral("1"));

    QString why = QString::fromUtf8(row.why);
    if (why.contains("%1"))
        why = why.arg(bytes.size());
    EXPECT_EQ(step.failed, kFailed.arg(kNew) + why + ". Staré zálohy se nemažou.");
    EXPECT_TRUE(step.warnings.isEmpty()) << step.warnings.join('\n').toStdString();
    EXPECT_EQ(Uploads(store).size(), row.standing.isNull() && !(row.call == Call::List && row.callFails) ? 1 : 0);
    EXPECT_FALSE(store.files.contains(kOld1)) << "no catch-up after a failed copy";
    switch (row.there) {
    case There::Nothing:
        EXPECT_FALSE(store.files.contains(kNew));
        break;
    case There::AsItWas:
        EXPECT_EQ(store.files.value(kNew), !row.standing.isNull() ? row.standing : row.others != Others::None ? others : bytes);
        break;
    case There::Half:
        EXPECT_EQ(store.files.value(kNew), bytes.left(bytes.size() / 2));
        break;
    }
    EXPECT_EQ(step.sent.broken, row.broken ? QStringList{kNew} : QStringList{});
    EXPECT_TRUE(step.sent.copied.isEmpty());
    EXPECT_EQ(step.sent.archiveMd5, Md5(bytes)); // the archive as it passed its check, for a later catch-up
    EXPECT_EQ(step.sent.archiveSha1, Sha1(bytes));
}

constexpr int kBoth = OffsiteStore::kHashMd5 | OffsiteStore::kHashSha1;
INSTANTIATE_TEST_SUITE_P(
    Rows, OffsiteFailedCopyTest,
    ::testing::Values(
        FailedRow{"ListingFails", kBoth, Call::List, How::Fail, true, {}, Others::None, "the store failed", There::Nothing, false},
        FailedRow{"NameTakenThere", kBoth, Call::List, How::Fail, false, "someone's", Others::None,
                  "na úložišti už je soubor mem:zalohy/shop_250110030000.zip, který tento běh nezapsal; nic se nepřepisuje",
                  There::AsItWas, false},
        FailedRow{"UploadRefused", kBoth, Call::Upload, How::Fail, true, {}, Others::None, "the store failed", There::Nothing, false},
        FailedRow{"UploadBroken", kBoth, Call::Upload, How::Broken, true, {}, Others::None, "the store failed", There::Half, true},
        FailedRow{"CheckCannotBeListed", kBoth, Call::ListOne, How::Fail, true, {}, Others::None, "the store failed", There::AsItWas, true},
        FailedRow{"OtherSizeThere", kBoth, Call::List, How::Fail, false, {}, Others::Shorter,
                  "kopie mem:zalohy/shop_250110030000.zip má 5 bajtů místo %1; není to, co tento běh odeslal, proto zůstává",
                  There::AsItWas, false},
        FailedRow{"OtherBytesThere", kBoth, Call::List, How::Fail, false, {}, Others::SameSize,
                  "kopie mem:zalohy/shop_250110030000.zip se liší od archivu (otisk MD5); není to, co tento běh odeslal, proto zůstává",
                  There::AsItWas, false},
        FailedRow{"UncheckableAndNotDeleted", 0, Call::Delete, How::Fail, true, {}, Others::None,
                  "úložiště neudá otisk (MD5 ani SHA-1) kopie mem:zalohy/shop_250110030000.zip, takže ji nelze zkontrolovat",
                  There::AsItWas, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A broken upload of this installation is replaced by the next run's catch-up; what
// stands under the name of an older archive and is not ours stays (OffsiteHashTest).
TEST_F(OffsiteCopyTest, ABrokenUploadIsReplacedByTheNextRun)
{
    MemoryStore store;
    const QByteArray first = Write(kOld1);
    store.FailNext(Call::Upload, kOld1, How::Broken);
    QList<RunRecord> history;
    {
        OffsiteCopy offsite(Settings(), store);
        ASSERT_EQ(offsite.CheckBeforeTheDump(), QString());
        QStringList warnings;
        EXPECT_FALSE(offsite.Copy(Series(), Here(kOld1), warnings).isEmpty());
        RunRecord run = Checked(kOld1);
        run.offsite = QStringLiteral("failed");
        const qint64 mtime = run.sent.archiveMtimeNs;
        run.sent = offsite.Sent();
        EXPECT_EQ(run.sent.archiveMtimeNs, mtime);
        history << run;
    }
    ASSERT_EQ(store.files.value(kOld1), first.left(first.size() / 2));

    Write(kNew);
    const Step next = Run(store, history + QList<RunRecord>{Checked(kNew)});
    EXPECT_EQ(next.failed, QString());
    EXPECT_TRUE(next.warnings.isEmpty()) << next.warnings.join('\n').toStdString();
    EXPECT_EQ(store.files.value(kOld1), first);
    EXPECT_EQ(Names(next.sent.copied), (QStringList{kNew, kOld1}));
}

// Retention there by remote_keep: only what this installation sent, as it sent it, counts
// and goes; the newest stay. Another installation's archives of the series, one of ours
// replaced there by other bytes of its size, and one there of another size stay, with a
// warning each kind; a look-alike is no archive at all.
TEST_F(OffsiteCopyTest, RemoteKeepDeletesOnlyWhatThisInstallationSent)
{
    MemoryStore store;
    const QString foreign1 = QStringLiteral("shop_250101040000.zip"), foreign2 = QStringLiteral("shop_250103040000.zip");
    const QString replaced = QStringLiteral("shop_250105030000.zip"), resized = QStringLiteral("shop_250106030000.zip");
    const QString kept = QStringLiteral("shop_250107030000.zip"), lookAlike = QStringLiteral("shop_old.zip");
    QList<RunRecord> history;
    for (const QString& name : {kOld1, kOld2, replaced, resized, kept}) {
        const QByteArray sent = "as sent " + name.toUtf8();
        history << Copied(name, sent);
        store.files[name] = sent;
    }
    store.files[replaced] = QByteArray(store.files[replaced].size(), 'r');
    store.files[resized] += "and more";
    for (const QString& name : {foreign1, foreign2, lookAlike})
        store.files[name] = "someone else's";
    Write(kNew);
    const Step step = Run(store, history + QList<RunRecord>{Checked(kNew)}, QStringLiteral("2"));

    EXPECT_EQ(step.failed, QString());
    EXPECT_EQ(store.files.keys(), (QStringList{foreign1, foreign2, replaced, resized, kept, kNew, lookAlike}));
    EXPECT_EQ(store.asked.filter(QStringLiteral("delete ")), (QStringList{"delete " + kOld1, "delete " + kOld2}));
    EXPECT_EQ(step.reports,
              (QStringList{"Zkopírováno na mem:zalohy/" + kNew, "Smazáno na mem:zalohy/" + kOld1, "Smazáno na mem:zalohy/" + kOld2}));
    EXPECT_EQ(step.warnings,
              (QStringList{QString("Na mem:zalohy jsou archivy řady shop, které tato instalace neodeslala (nebo se od odeslaných liší): "
                                   "%1, %2, %3. Nemažou se ani se nepočítají do remote_keep; dvě instalace nesmějí sdílet vzdálenou "
                                   "složku a předponu souboru (nazev).")
                               .arg(foreign1, foreign2, resized),
                           QString("Starou zálohu %1 na mem:zalohy nelze smazat: není to, co tato instalace odeslala (liší se velikostí "
                                   "nebo otiskem), proto zůstává.")
                               .arg(replaced)}));
}

// The calendar rules there: what no rule keeps of what this installation sent goes, a
// preview beforehand names the same and deletes nothing, and another's archive stays.
struct RemoteCalendarRow {
    const char* name;
    const char *keep, *daily, *weekly, *monthly;
    QStringList sent;
    QStringList deleted;
};
void PrintTo(const RemoteCalendarRow& row, std::ostream* os) { *os << row.name; }

class RemoteCalendarTest : public OffsiteCopyTest, public ::testing::WithParamInterface<RemoteCalendarRow> {};

TEST_P(RemoteCalendarTest, DeletesWhatNoRuleKeepsOfWhatWasSent)
{
    const RemoteCalendarRow& row = GetParam();
    OffsiteSettings settings = Settings(QString::fromLatin1(row.keep));
    settings.remoteKeepDaily = QString::fromLatin1(row.daily);
    settings.remoteKeepWeekly = QString::fromLatin1(row.weekly);
    settings.remoteKeepMonthly = QString::fromLatin1(row.monthly);
    MemoryStore store;
    QList<RunRecord> history;
    for (const QString& name : row.sent) {
        const QByteArray sent = "as sent " + name.toUtf8();
        history << Copied(name, sent);
        store.files[name] = sent;
    }
    const QString foreign = QStringLiteral("shop_241101040000.zip");
    store.files[foreign] = "someone else's";
    Write(kNew);
    history << Checked(kNew);

    OffsiteCopy preview(settings, store);
    preview.SetHistory(history);
    ASSERT_EQ(preview.CheckBeforeTheDump(), QString());
    QStringList going;
    QString why;
    ASSERT_TRUE(preview.PrunePreview(Series(), Here(kNew), going, why)) << why.toStdString();
    EXPECT_EQ(going, row.deleted);
    EXPECT_TRUE(store.asked.filter(QStringLiteral("delete ")).isEmpty()) << store.asked.join('\n').toStdString();

    OffsiteCopy offsite(settings, store);
    offsite.SetHistory(history);
    ASSERT_EQ(offsite.CheckBeforeTheDump(), QString());
    QStringList warnings;
    ASSERT_EQ(offsite.Copy(Series(), Here(kNew), warnings), QString());
    warnings += offsite.Prune(Series(), Here(kNew));
    QStringList deletes;
    for (const QString& name : row.deleted)
        deletes << "delete " + name;
    EXPECT_EQ(store.asked.filter(QStringLiteral("delete ")), deletes);
    QStringList remaining = row.sent + QStringList{foreign, kNew};
    for (const QString& name : row.deleted)
        remaining.removeAll(name);
    remaining.sort();
    EXPECT_EQ(store.files.keys(), remaining);
    EXPECT_TRUE(store.files.contains(foreign));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RemoteCalendarTest,
    ::testing::Values(
        RemoteCalendarRow{"NoRuleDeletesNothing", "0", "0", "0", "0", {kOld1, kOld2, kOld3}, {}},
        RemoteCalendarRow{"DailyKeepsTheLastOfEachDay", "0", "3", "0", "0",
                          {kOld1, kOld2, "shop_250102150000.zip", kOld3}, {kOld1, kOld2}},
        RemoteCalendarRow{"MonthlyAcrossTheNewYear", "", "", "", "2",
                          {"shop_241130030000.zip", "shop_241215030000.zip", "shop_241231030000.zip", kOld4},
                          {"shop_241130030000.zip", "shop_241215030000.zip", kOld4}},
        // 4 and 6 January 2025 are a Saturday and a Monday: two ISO weeks.
        RemoteCalendarRow{"KeepCombinesWithWeekly", "2", "0", "2", "0",
                          {kOld1, kOld2, kOld3, kOld4, "shop_250106030000.zip"}, {kOld1, kOld2, kOld3}}),
    [](const ::testing::TestParamInfo<RemoteCalendarRow>& info) { return std::string(info.param.name); });

// A store that stops answering ends the step: the catch-up sends nothing more, one
// warning names all it left, and the remote retention is left out, without asking the
// store anything more.
TEST_F(OffsiteCopyTest, AStoreThatStopsAnsweringIsAskedNothingMore)
{
    MemoryStore store;
    for (const QString& name : {kOld1, kOld2, kOld3})
        Write(name);
    Write(kNew);
    store.FailNext(Call::Upload, kOld2, How::Stall);
    const Step step = Run(store, {Checked(kOld1), Checked(kOld2), Checked(kOld3), Checked(kNew)}, QStringLiteral("4"));
    EXPECT_EQ(step.failed, QString());
    EXPECT_EQ(store.asked.last(), "upload " + kOld2) << store.asked.join('\n').toStdString();
    EXPECT_EQ(store.StepLimit(), std::chrono::hours(6)); // DUMPERO_REMOTE_TIMEOUT unset
    EXPECT_EQ(step.warnings,
              QStringList{"Kopírování mimo počítač na mem:zalohy bylo ukončeno (kopie staršího archivu " + Here(kOld2) +
                          "): the store stopped answering. Tento běh na úložiště už nic neposílá ani na něm nic nemaže: neodeslané "
                          "starší archivy (2): " + kOld2 + ", " + kOld3 +
                          "; mazání starých záloh na úložišti podle remote_keep vynecháno. Další běh to dožene."});
    EXPECT_EQ(step.sent.broken, QStringList{kOld2});
}

// The same in the retention: the first deletion's question goes unanswered.
TEST_F(OffsiteCopyTest, AStallInTheRemoteRetentionEndsItWithOneWarning)
{
    MemoryStore store;
    QList<RunRecord> history;
    for (const QString& name : {kOld1, kOld2, kOld3}) {
        history << Copied(name, "as sent " + name.toUtf8());
        store.files[name] = "as sent " + name.toUtf8();
    }
    Write(kNew);
    store.FailNext(Call::ListOne, kOld1, How::Stall);
    const Step step = Run(store, history + QList<RunRecord>{Checked(kNew)}, QStringLiteral("1"));
    EXPECT_EQ(step.failed, QString());
    EXPECT_EQ(store.asked.last(), "listone " + kOld1 + " md5") << store.asked.join('\n').toStdString();
    EXPECT_EQ(step.warnings,
              QStringList{"Kopírování mimo počítač na mem:zalohy bylo ukončeno (mazání staré zálohy mem:zalohy/" + kOld1 +
                          "): the store stopped answering. Tento běh na úložiště už nic neposílá ani na něm nic nemaže: nesmazané "
                          "staré zálohy na úložišti (3): " + kOld1 + ", " + kOld2 + ", " + kOld3 + ". Další běh to dožene."});
    EXPECT_EQ(store.files.size(), 4);
}

// A stop request during the catch-up ends it there: what the stop cut short is a
// warning, nothing after it is tried, and the copy says it was stopped.
TEST_F(OffsiteCopyTest, AStopEndsTheCatchUpWhereItCame)
{
    MemoryStore store;
    for (const QString& name : {kOld1, kOld2, kNew})
        Write(name);
    store.FailNext(Call::Upload, kOld1, How::Stop);
    OffsiteCopy offsite(Settings(), store);
    offsite.SetHistory({Checked(kOld1), Checked(kOld2), Checked(kNew)});
    ASSERT_EQ(offsite.CheckBeforeTheDump(), QString());
    QStringList warnings;
    EXPECT_EQ(offsite.Copy(Series(), Here(kNew), warnings), QString());
    EXPECT_TRUE(offsite.Stopped());
    EXPECT_EQ(warnings, QStringList{"Starší archiv " + Here(kOld1) + " nebyl zkopírován na mem:zalohy: the store failed"});
    EXPECT_EQ(Uploads(store), (QStringList{"upload " + kNew, "upload " + kOld1}));
}

// A download takes the name of an archive in the folder, never a path or "." / "..";
// the store is not even asked for those.
TEST_F(OffsiteCopyTest, AFetchTakesOnlyAFileNameOfTheFolder)
{
    MemoryStore store;
    store.files[kOld1] = "the copy";
    OffsiteCopy offsite(Settings(), store);
    ASSERT_EQ(offsite.CheckBeforeTheDump(), QString());
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("older/") + kOld1}) {
        QString why;
        EXPECT_FALSE(offsite.Fetch(name, Path("fetched"), why)) << name.toStdString();
        EXPECT_EQ(why, "„" + name + "“ není jméno archivu ve složce mem:zalohy.");
    }
    EXPECT_TRUE(store.asked.isEmpty()) << store.asked.join('\n').toStdString();
    QString why;
    ASSERT_TRUE(offsite.Fetch(kOld1, Path("fetched"), why)) << why.toStdString();
    QFile fetched(Path("fetched"));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), "the copy");
}

} // namespace
