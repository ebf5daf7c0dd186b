// The history file: appended one record a line, read and trimmed from its end, whole
// through kills at any moment, and never opened when something else stands at its name.
#include "monitor/RunHistory.h"

#include "support/RunRecords.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class RunHistoryTest : public TempDirTest {};

TEST_F(RunHistoryTest, TheHistoryKeepsTheLastThousandRunsThroughKillsAtAnyMoment)
{
    const RunHistory history(Path() + "/");
    QString error;
    for (int n = 0; n < RunHistory::kKeep + 1; ++n)
        ASSERT_TRUE(history.Append(Record(n), error)) << error.toStdString();
    QList<RunRecord> runs = history.Read();
    ASSERT_EQ(runs.size(), RunHistory::kKeep);
    EXPECT_EQ(runs.first().archive, "/b/shop_1.zip");
    EXPECT_EQ(runs.last().archive, QStringLiteral("/b/shop_%1.zip").arg(RunHistory::kKeep));

    // Root appending to a service user's history leaves it that user's, also when the
    // append rewrites the file.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(history.Path()).constData(), 65534, 65534), 0);
        ASSERT_TRUE(history.Append(Record(RunHistory::kKeep + 1), error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(history.Path()).ownerId(), 65534u);
        ASSERT_EQ(::chown(QFile::encodeName(history.Path()).constData(), 0, 0), 0);
        runs = history.Read();
    }

    // A writer killed at random moments of an append that rewrites the file: the file
    // holds whole records only, and every run recorded before the kill stays.
    QRandomGenerator random(7);
    QString lastSeen = runs.last().archive;
    int next = RunHistory::kKeep + 2;
    for (int round = 0; round < 60; ++round, ++next) {
        const pid_t child = ::fork();
        if (child == 0) {
            QString ignored;
            history.Append(Record(next), ignored);
            ::_exit(0);
        }
        ::usleep(random.bounded(0, 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QFile file(history.Path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            RunRecord parsed;
            EXPECT_TRUE(line.isEmpty() || RunRecord::FromJsonLine(line, parsed)) << "round " << round << ": a torn line";
        }
        runs = history.Read();
        ASSERT_FALSE(runs.isEmpty());
        bool kept = false;
        for (const RunRecord& r : runs)
            kept = kept || r.archive == lastSeen;
        EXPECT_TRUE(kept) << "round " << round << ": " << lastSeen.toStdString() << " was lost";
        lastSeen = runs.last().archive;
    }
    // The next whole append trims what killed ones left over.
    ASSERT_TRUE(history.Append(Record(next), error)) << error.toStdString();
    EXPECT_EQ(history.Read().size(), RunHistory::kKeep);
    EXPECT_EQ(history.Read().last().archive, QStringLiteral("/b/shop_%1.zip").arg(next));
}

// Junk in the history (a line far longer than any record, across the blocks it is read
// in) costs only itself: the records before and after it are read, and trimming keeps
// them.
TEST_F(RunHistoryTest, ALineOfJunkInTheHistoryCostsOnlyItself)
{
    const RunHistory history(Path() + "/");
    QFile file(history.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Record(1).ToJsonLine() + QByteArray(3 * RunHistory::kLongestLine, 'x') + "\n" + Record(2).ToJsonLine());
    file.close();
    QString error;
    ASSERT_TRUE(history.Append(Record(3), error)) << error.toStdString();
    QStringList read;
    for (const RunRecord& r : history.Read(&error))
        read << r.archive;
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(read, QStringList({"/b/shop_1.zip", "/b/shop_2.zip", "/b/shop_3.zip"}));
}

// The tail reader over histories as they may lie on the disk: which records it gives,
// oldest first. Lines of 40 KiB lie across the 64 KiB blocks it reads in.
struct TailRow {
    const char* name;
    std::function<QByteArray()> history; // the file's bytes
    QStringList read;                     // the archives of the records read
};
void PrintTo(const TailRow& row, std::ostream* os) { *os << row.name; }

// Run n with a cause of `size` bytes, so that its line is that long and more.
QByteArray Padded(int n, int size)
{
    RunRecord r = Record(n);
    r.cause = QString(size, QLatin1Char('c'));
    return r.ToJsonLine();
}

QStringList Archives(int from, int to)
{
    QStringList names;
    for (int n = from; n <= to; ++n)
        names << QStringLiteral("/b/shop_%1.zip").arg(n);
    return names;
}

class TheTailReader : public RunHistoryTest, public ::testing::WithParamInterface<TailRow> {};

TEST_P(TheTailReader, GivesEachWholeRecordOfTheKeptPartOnce)
{
    const RunHistory history(Path() + "/");
    QFile file(history.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().history());
    file.close();
    QString error;
    QStringList read;
    for (const RunRecord& r : history.Read(&error))
        read << r.archive;
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(read, GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TheTailReader,
    ::testing::Values(
        TailRow{"Empty", [] { return QByteArray(); }, {}},
        TailRow{"NoFinalLineEnd", [] { return Record(1).ToJsonLine() + Record(2).ToJsonLine().chopped(1); }, Archives(1, 2)},
        TailRow{"ATornLastLine", [] { return Record(1).ToJsonLine() + Record(2).ToJsonLine().left(40); }, Archives(1, 1)},
        TailRow{"EmptyLinesBetween", [] { return "\n" + Record(1).ToJsonLine() + "\n\n" + Record(2).ToJsonLine() + "\n"; },
                Archives(1, 2)},
        TailRow{"LinesAcrossBlocks", [] { return Padded(1, 40 << 10) + Padded(2, 40 << 10) + Padded(3, 40 << 10); }, Archives(1, 3)},
        // 200 lines of 60 KiB: only those that start within the last 8 MiB are kept.
        TailRow{"BeyondTheKeptBytes",
                [] {
                    QByteArray all;
                    for (int n = 1; n <= 200; ++n)
                        all += Padded(n, 60 << 10);
                    return all;
                },
                Archives(200 - int(RunHistory::kKeepBytes / Padded(1, 60 << 10).size()) + 1, 200)},
        TailRow{"BeyondTheKeptLines",
                [] {
                    QByteArray all;
                    for (int n = 1; n <= RunHistory::kKeep + 5; ++n)
                        all += Record(n).ToJsonLine();
                    return all;
                },
                Archives(6, RunHistory::kKeep + 5)}),
    [](const ::testing::TestParamInfo<TailRow>& info) { return std::string(info.param.name); });

// Newest first, for as long as the reader takes more: the status check's and the
// metrics' way to the last good run without reading the rest.
TEST_F(RunHistoryTest, ReadsNewestFirstUntilTheReaderHasEnough)
{
    const RunHistory history(Path() + "/");
    QString error;
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(history.Append(Record(n), error)) << error.toStdString();
    QStringList taken;
    EXPECT_TRUE(history.ReadNewestFirst([&](const RunRecord& r) {
        taken << r.archive;
        return taken.size() < 3;
    }));
    EXPECT_EQ(taken, QStringList({"/b/shop_5.zip", "/b/shop_4.zip", "/b/shop_3.zip"}));
}

// What stands at the history's name instead of a file is never opened: reading names it,
// appending refuses it, and it stays as it was. No history at all is no run yet.
struct StandingRow {
    const char* name;
    std::function<void(const QString& path)> make; // puts it at the name; unset: nothing
    const char* says;                              // in the reader's error; empty: none
};
void PrintTo(const StandingRow& row, std::ostream* os) { *os << row.name; }

class WhatStandsAtTheName : public RunHistoryTest, public ::testing::WithParamInterface<StandingRow> {};

TEST_P(WhatStandsAtTheName, IsNamedAndNeverOpened)
{
    const RunHistory history(Path() + "/");
    if (GetParam().make)
        GetParam().make(history.Path());
    QString error;
    EXPECT_TRUE(history.Read(&error).isEmpty());
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().says))) << error.toStdString();
    if (!*GetParam().says) {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return;
    }
    EXPECT_TRUE(error.startsWith(history.Path() + ": ")) << error.toStdString();
    QString appendError;
    EXPECT_FALSE(history.Append(Record(1), appendError));
    EXPECT_EQ(appendError, "Historii záloh " + history.Path() + " nelze otevřít: " + error.mid(history.Path().size() + 2));
    QString again;
    history.Read(&again);
    EXPECT_EQ(again, error) << "it is still what it was";
    EXPECT_EQ(QFileInfo(history.Path() + ".real").size(), 0) << "nothing was written through the link";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WhatStandsAtTheName,
    ::testing::Values(StandingRow{"Nothing", {}, ""},
                      StandingRow{"AFifo", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
                                  "není obyčejný soubor, ale pojmenovaná roura (FIFO)"},
                      StandingRow{"AFolder", [](const QString& path) { ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0); },
                                  "není obyčejný soubor, ale složka"},
                      StandingRow{"ALinkToAFile",
                                  [](const QString& path) {
                                      QFile target(path + ".real");
                                      ASSERT_TRUE(target.open(QIODevice::WriteOnly));
                                      ASSERT_TRUE(QFile::link(target.fileName(), path));
                                  },
                                  "není obyčejný soubor, ale symbolický odkaz"}),
    [](const ::testing::TestParamInfo<StandingRow>& info) { return std::string(info.param.name); });

} // namespace
