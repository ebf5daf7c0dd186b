// Streamed entries: a child's output deflated into the archive as it arrives, kept only
// when the child succeeded and its output ended with the completion line.
#include "archive/ZipWriter.h"

#include "archive/ArchiveReaders.h"
#include "archive/ChildProcess.h"
#include "platform/TerminateRequest.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/wait.h>

using namespace ArchiveReaders;

namespace {

// Holds the dump text and runs the writer on a child's output. Archives go to a folder of their
// own, so what Leftovers() lists there came from the writer.
class StreamedEntryTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(Path("backup"));
        QByteArray data = "-- MariaDB dump\nINSERT INTO t VALUES ('Žluťoučký kůň');\n";
        // The products stay below 2^31, and the remainder scatters the numbers without a random
        // source: 1 gives 7919 and 13 gives 2944. A row has at least 40 bytes, so the text exceeds
        // 2.4 MB and the scripts that cut it with head stop inside it.
        for (int i = 0; i < 60000; ++i)
            data += "INSERT INTO t VALUES (" + QByteArray::number(i * 7919 % 100003) + ",'row'),(" + QByteArray::number(i) + ",'x');\n";
        m_body = data;
        QFile f(Path("body.sql"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(m_body);
    }
    void TearDown() override { ResetTerminateRequestForTests(); }

    // Hidden files are listed too, so a temporary file with a leading dot would not go unnoticed.
    QStringList Leftovers() const { return QDir(Path("backup")).entryList(QDir::Files | QDir::Hidden); }

    // Writes the token entry and the streamed dump entry from `script`'s output.
    bool Backup(const QString& archive, const QString& script, QString& error,
                ParallelDeflate::Coder coder = ParallelDeflate::Coder::Zlib, const ZipWriter::Progress& progress = {})
    {
        QFile token(Path("__1p.txt"));
        if (!token.open(QIODevice::WriteOnly))
            return false;
        token.write("Ab3xYz9QwE");
        // Closed before the writer opens it by path, so the buffered token is on disk by then.
        token.close();
        // Must outlive the call to Write: the dump entry reads the child's descriptor and its
        // accept callback holds the child by reference.
        Child child(script);
        // No password is set here, so this entry stays readable without one while the dump is
        // encrypted.
        ZipEntry tokenEntry;
        tokenEntry.sourcePath = Path("__1p.txt");
        tokenEntry.entryName = "__1p.txt";
        ZipEntry dump;
        dump.entryName = "shop.sql";
        dump.password = "q3x7kAb3xYz";
        dump.inputFd = child.Output();
        // A pipe has no file time to take over, so the entry is given one. The seconds are even
        // because an odd value would not survive the format's two-second steps.
        dump.mtime = QDateTime(QDate(2026, 12, 15), QTime(8, 47, 10));
        dump.coder = coder;
        // The verdict needs the end of the stream, since it rests on the last bytes of the output
        // as well as on how the child ended. The reason for a refusal goes into why and from there
        // into the writer's error.
        dump.accept = [&child](const StreamEnd& end, QString& why) { return DumpSucceeded(child, end.tail, why); };
        return ZipWriter::Write(archive, {tokenEntry, dump}, progress, error);
    }

    QByteArray m_body;
};

struct ChildCase {
    const char* name;
    const char* script; // run in the test's folder; body.sql is the dump's text
    bool kept;
    const char* error;  // the reason in the writer's error text
};
void PrintTo(const ChildCase& row, std::ostream* os) { *os << row.name; }


// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StreamedChild : public StreamedEntryTest, public ::testing::WithParamInterface<ChildCase> {};

TEST_P(StreamedChild, OnlyASucceededDumpBecomesAnArchive)
{
    const ChildCase& c = GetParam();
    const QString archive = Path("backup/shop_261215084700.zip");
    QString error;
    // Both places are filled in one call, so a percent sign in the folder's path is not taken for
    // a placeholder.
    const QString script = QStringLiteral("cd '%1' && %2").arg(Path(), QString::fromUtf8(c.script));
    EXPECT_EQ(Backup(archive, script, error), c.kept) << error.toStdString();
    if (!c.kept) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
        EXPECT_EQ(Leftovers(), QStringList()); // no archive, no .part
        return;
    }
    EXPECT_EQ(Leftovers(), QStringList{"shop_261215084700.zip"});
    EXPECT_EQ(FileMode(archive), 0600u);
    // Must match the script's printf byte for byte, including the two spaces before the hour.
    const QByteArray expected = m_body + "-- Dump completed on 2026-12-15  8:47:10\n";
    for (const Reader reader : kAll) {
        QByteArray dump, wrong;
        EXPECT_TRUE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3xYz"), dump)) << Name(reader);
        EXPECT_TRUE(dump == expected) << Name(reader) << " " << dump.size() << " bytes";
        // A reader may report success and still give rubbish for a wrong password, so the test
        // fails only when the true dump comes out. The password tried differs from the right one
        // in its last letter.
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3xYy"), wrong) && wrong == expected) << Name(reader);
        EXPECT_FALSE(Extract(reader, archive, "shop.sql", QString(), wrong) && wrong == expected) << Name(reader);
    }
    // The entry carries the time given for it (DOS time: two-second steps).
    QByteArray out;
    QProcess python;
    python.start("python3", {"-c", "import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo('shop.sql').date_time)", archive});
    // Also false when python3 cannot be started, so a missing interpreter fails the test here and
    // not in the comparison below.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("(2026, 12, 15, 8, 47, 10)"));
}

// The rows separate the two conditions: some children fail with an exit code or a signal, others
// exit with 0 but lack the line at the end. The -- after printf keeps a format that begins with
// dashes from being read as an option.
INSTANTIATE_TEST_SUITE_P(
    Children, StreamedChild,
    ::testing::Values(
        ChildCase{"Completed", "cat body.sql; printf -- '-- Dump completed on 2026-12-15  8:47:10\\n'", true, ""},
        ChildCase{"FailsHalfWay", "head -c 1000000 body.sql; echo 'error 2013' >&2; exit 2", false, "dump failed"},
        ChildCase{"ExitsZeroWithoutTheLastLine", "cat body.sql", false, "dump incomplete"},
        ChildCase{"LineNotAtTheEnd", "printf -- '-- Dump completed\\n'; cat body.sql", false, "dump incomplete"},
        ChildCase{"KilledBySignal", "head -c 500000 body.sql; kill -9 $$", false, "dump failed"},
        ChildCase{"EmptyOutput", "true", false, "dump incomplete"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamedEntryTest, LibdeflateStreamRestoresByteForByte)
{
    const QString archive = Path("backup/big.zip");
    QString error;
    // Three copies of the body make more than 7 MB, and the && chain leaves out the completion
    // line if a copy fails.
    const QString script = QStringLiteral("cd '%1' && cat body.sql body.sql body.sql && printf -- '-- Dump completed\\n'").arg(Path());
    ASSERT_TRUE(Backup(archive, script, error, ParallelDeflate::Coder::Libdeflate)) << error.toStdString();
    const QByteArray expected = m_body + m_body + m_body + "-- Dump completed\n";
    for (const Reader reader : kAll) {
        QByteArray dump;
        EXPECT_TRUE(Extract(reader, archive, "shop.sql", QStringLiteral("q3x7kAb3xYz"), dump)) << Name(reader);
        EXPECT_TRUE(dump == expected) << Name(reader);
    }
}

// A terminate request (SIGTERM) while the child is still writing ends the write at
// once and leaves nothing, even though the child never closes its output.
TEST_F(StreamedEntryTest, TerminateRequestDuringTheDumpLeavesNothing)
{
    const QString archive = Path("backup/stopped.zip");
    QString error;
    int reports = 0;
    // The request is made from inside the progress callback, so it lands while Write is running
    // and not before it.
    const auto progress = [&](double) {
        if (++reports == 3)
            RequestTerminate();
    };
    // With exec the sleep takes the shell's place, so one process holds the output open and no
    // second one has to be ended.
    const QString script = QStringLiteral("cd '%1' && head -c 300000 body.sql && exec sleep 600").arg(Path());
    EXPECT_FALSE(Backup(archive, script, error, ParallelDeflate::Coder::Zlib, progress));
    EXPECT_TRUE(error.contains(QStringLiteral("přeruš"))) << error.toStdString();
    EXPECT_EQ(Leftovers(), QStringList());
}

// A source that fails in the middle of an entry discards the whole archive.
TEST_F(StreamedEntryTest, AReaderThatFailsMidEntryLeavesNoArchive)
{
    // Shared because the entry, and the reader with it, is copied into the list given to Write;
    // the copies must count together.
    auto given = std::make_shared<int64_t>(0);
    ZipEntry entry;
    entry.entryName = "shop.sql";
    entry.password = "pw";
    entry.reader = [given](char* data, int64_t max, QString& error) -> int64_t {
        // The count is tested at the start of a call, so more than 3 MiB has been delivered before
        // the failure. The reader does not return 0, so the error is the only way this entry can
        // end.
        if (*given > 3 * 1024 * 1024) {
            error = QStringLiteral("the disk went away");
            return -1;
        }
        std::memset(data, 'a' + static_cast<int>(*given % 26), static_cast<size_t>(max));
        *given += max;
        return max;
    };
    QString error;
    EXPECT_FALSE(ZipWriter::Write(Path("backup/a.zip"), {entry}, {}, error));
    EXPECT_TRUE(error.contains(QStringLiteral("the disk went away"))) << error.toStdString();
    EXPECT_EQ(Leftovers(), QStringList());
}

} // namespace
