// The dump client's arguments, option file and the completeness check; its start, its
// time limit and whether its dump is accepted, with stand-in clients.
#include "backup/DumpClient.h"
#include "backup/TableList.h"

#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(DumpArguments, OrderEmptyValuesAndTheDatabaseAfterTheOptionsEnd)
{
    // The initialisers are positional: host, port, user, password, database, ignored tables.
    // Swapping two of the text fields would still compile.
    const DumpSettings full{"db.example.org", "3307", "backup", "secret", "shop", {"newver"}};
    EXPECT_EQ(DumpArguments(full),
              QStringList({"--defaults-file=/dev/fd/3", "--skip-lock-tables", "--single-transaction", "--routines",
                           "--events", "-hdb.example.org", "-ubackup", "-P3307", "-C", "--ignore-table=shop.newver", "--", "shop"}));
    // Empty host, user and port give no option at all, rather than a bare -h, -u or -P. The
    // database "-shop" would be parsed as options if it did not follow "--".
    const DumpSettings empty{"", "", "", "", "-shop", {}};
    EXPECT_EQ(DumpArguments(empty, "f"),
              QStringList({"--defaults-file=f", "--skip-lock-tables", "--single-transaction", "--routines", "--events", "--", "-shop"}));
    // The list is split at commas, trimmed, and rid of empty and repeated names, so five pieces
    // leave two tables. The name log%1 has to survive as it is, which chained QString::arg calls
    // would not ensure.
    const DumpSettings two{"", "", "", "", "shop", IgnoredTables(" newver, log%1 ,,newver,")};
    // mid(5) skips the five fixed options, from --defaults-file to --events.
    EXPECT_EQ(DumpArguments(two, "f").mid(5),
              QStringList({"--ignore-table=shop.newver", "--ignore-table=shop.log%1", "--", "shop"}));
    // Arguments can be read in the process list, so the password may not occur even as part of
    // one.
    for (const QString& arg : DumpArguments(full, "f"))
        EXPECT_FALSE(arg.contains("secret"));
}

TEST(DumpArguments, CompressedProtocolOnlyForAnotherMachine)
{
    const struct {
        QString host;
        bool compressed;
    } rows[] = {{"", false},          {"localhost", false},    {"127.0.0.1", false}, {"::1", false},
                {"db.example.org", true}, {"10.0.0.7", true}, {"127.0.0.2", true},  {"localhost.example", true}};
    // contains() on a string list compares whole arguments, so a "-C" inside a longer one would
    // not match.
    for (const auto& row : rows)
        EXPECT_EQ(DumpArguments({row.host, "3306", "u", "p", "shop", {}}).contains("-C"), row.compressed) << row.host.toStdString();
}

TEST(DumpOptionFile, PasswordIsQuotedAndEscaped)
{
    // The quotes keep # and spaces as part of the value. Backslash, double quote, newline, tab and
    // carriage return are escaped, while the apostrophe and non-ASCII letters pass through as
    // UTF-8.
    const struct {
        QString password;
        QByteArray line;
    } rows[] = {
        {"", "password=\"\""},
        {"plain", "password=\"plain\""},
        {"p#a\"s\\s w'x", "password=\"p#a\\\"s\\\\s w'x\""},
        {"two\nlines\tand\r", "password=\"two\\nlines\\tand\\r\""},
        {"žluť", "password=\"žluť\""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DumpOptionFile({"h", "1", "u", row.password, "d", {}}), "[client]\n" + row.line + "\n")
            << row.password.toStdString();
}

TEST(DumpLooksComplete, OnlyADumpEndingInItsClosingLine)
{
    // The closing line must start a line and be the last one, but its newline may be missing,
    // which DumpSucceeded does not allow. The big dump is 4070 + 1 + 23 = 4094 bytes, just within
    // the 4096-byte tail that the run test below hands over.
    const struct {
        const char* name;
        QByteArray content;
        bool complete;
    } rows[] = {
        {"complete", "-- header\nINSERT ...;\n-- Dump completed on 2026-12-15  8:48:12\n", true},
        {"without final newline", "INSERT;\n-- Dump completed on 2026-12-15", true},
        {"header only", "/*M!999999\\- enable the sandbox mode */\n-- MariaDB dump 10.19\n", false},
        {"empty", "", false},
        {"line not at the end", "-- Dump completed on x\nINSERT;\n", false},
        {"inside a value", "INSERT VALUES ('-- Dump completed');\n", false},
        {"tail of a big dump", QByteArray(4070, 'x') + "\n-- Dump completed on x\n", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DumpLooksComplete(row.content), row.complete) << row.name;
}

} // namespace

namespace {

struct TimeoutRow {
    const char* name;
    QString text;
    bool accepted;
    // Compared only for accepted rows; refused ones carry 0 as a filler.
    long long seconds;
};

class DumpTimeout : public testing::TestWithParam<TimeoutRow> {};

TEST_P(DumpTimeout, ClampedToOneSecondToThirtyDaysAndOnlyWholeNumbers)
{
    const TimeoutRow& row = GetParam();
    // No row expects -7, so a parser that accepts the text but leaves the result unset fails the
    // comparison.
    std::chrono::seconds timeout{-7};
    QString error;
    EXPECT_EQ(ParseDumpTimeout(row.text, timeout, error), row.accepted);
    if (row.accepted) {
        EXPECT_EQ(timeout.count(), row.seconds);
        EXPECT_TRUE(error.isEmpty());
    } else {
        EXPECT_TRUE(error.contains("DUMPERO_DUMP_TIMEOUT")) << error.toStdString();
        EXPECT_TRUE(error.contains(row.text)) << error.toStdString();
    }
}

constexpr long long kThirtyDays = 30LL * 24 * 3600;

// Numbers out of range are clamped, even those too long for 64 bits; text that is not a whole
// number is refused. 4294968 s is 4294968000 ms, which would wrap to 704 ms in unsigned 32 bits.
// 2147484 s passes the signed 32-bit limit in milliseconds yet is below thirty days (2592000 s),
// so it must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, DumpTimeout,
    testing::Values(TimeoutRow{"Unset", "", true, 6 * 3600}, TimeoutRow{"Plain", "600", true, 600},
                    TimeoutRow{"Spaces", " 60 ", true, 60}, TimeoutRow{"Zero", "0", true, 1},
                    TimeoutRow{"Negative", "-5", true, 1}, TimeoutRow{"ThirtyTwoBitMilliseconds", "4294968", true, kThirtyDays},
                    TimeoutRow{"SignedThirtyTwoBitMilliseconds", "2147484", true, 2147484},
                    TimeoutRow{"BeyondThirtyDays", "2592001", true, kThirtyDays},
                    TimeoutRow{"SixtyFourBitMaximum", "9223372036854775807", true, kThirtyDays},
                    TimeoutRow{"BeyondSixtyFourBits", "99999999999999999999", true, kThirtyDays},
                    TimeoutRow{"HugeNegative", "-99999999999999999999", true, 1},
                    TimeoutRow{"Word", "abc", false, 0}, TimeoutRow{"WithUnit", "10s", false, 0},
                    TimeoutRow{"Fraction", "1.5", false, 0}, TimeoutRow{"Hex", "0x10", false, 0}),
    [](const testing::TestParamInfo<TimeoutRow>& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(OptionFilePipe, HoldsTheTextWithNoWriterLeft)
{
    // 100000 bytes exceed the usual 64 KiB capacity of a Linux pipe, so a plain blocking write
    // before anyone reads would hang. Size 0 must give an immediate end of file.
    for (const qsizetype size : {qsizetype(0), qsizetype(40), qsizetype(100000)}) {
        const QByteArray text(size, 'p');
        QString error;
        const int fd = OptionFilePipe(text, error);
        ASSERT_GE(fd, 0) << error.toStdString();
        QByteArray read;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) // ends: no write end is open
            read.append(buffer, n);
        ::close(fd);
        // Zero means end of file; a read error would have ended the loop with -1.
        EXPECT_EQ(n, 0);
        EXPECT_EQ(read, text);
    }
}

} // namespace

namespace {

// A stand-in for the dump client: a script that does what each row says, started as the
// real client is, its stream read as the archive write reads it.
struct ClientRow {
    const char* name;
    const char* script; // the body of a /bin/sh script
    int timeoutSeconds;
    bool accepted;
    const char* failure; // how Failure() starts; empty when accepted
    const char* output;  // what the stream holds
    bool cut = false;    // the stream ends at once, before the client's output does
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const ClientRow& row, std::ostream* os) { *os << row.name; }

// Serves both TEST_P and TEST_F; GetParam() may be called only in the former.
class DumpClientRun : public TempDirTest, public ::testing::WithParamInterface<ClientRow> {
protected:
    QString WriteClient(const char* body, int mode = 0700)
    {
        const QString path = Path("standin-dump");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\n") + body + "\n");
        // Closed before the start: the text must be flushed, and Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        // chmod sets the mode exactly, whatever the umask or the mode left by an earlier call that
        // wrote the same path.
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }
};

// Reads the stream until its end, or until the client's abort descriptor says the
// stream must end at once; false then.
bool ReadStream(DumpClient& client, int fd, QByteArray& output)
{
    for (;;) {
        // The 20 ms limit lets LookAfter() run regularly even while the client is silent.
        pollfd ready[2] = {{fd, POLLIN, 0}, {client.AbortFd(), POLLIN, 0}};
        ::poll(ready, 2, 20);
        // Checked before the data, since a descendant holding the pipe open could otherwise put
        // off the end.
        if (ready[1].revents & POLLIN)
            return false;
        // Once the writers are gone and the pipe is empty, poll may report POLLHUP without POLLIN;
        // waiting for POLLIN alone would then loop for ever.
        if (ready[0].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return true;
            output.append(buffer, n);
        }
        client.LookAfter();
    }
}

TEST_P(DumpClientRun, AcceptedOnlyWhenCompleteAndStoppedAtItsTimeLimit)
{
    const ClientRow& row = GetParam();
    // Planted in the parent so that the first row can count it in the client's environment and
    // expect 0.
    qputenv("MYSQL_PWD", "inherited-secret");
    QString error;
    const QString program = DumpClient::Find(WriteClient(row.script), Path(), error);
    ASSERT_FALSE(program.isEmpty()) << error.toStdString();
    DumpClient client(program, std::chrono::seconds(row.timeoutSeconds));
    const int fd = client.Start({"", "", "backup", "p\"w", "shop", {}}, Path(), error);
    ASSERT_GE(fd, 0) << error.toStdString();

    QByteArray output;
    const bool ended = ReadStream(client, fd, output);
    EXPECT_EQ(ended, !row.cut);
    QString why;
    // Accept() is asked only about a stream that ended by itself; after a cut, Failure() must
    // already hold the reason.
    if (ended) {
        StreamEnd end;
        // Accept() gets the last 4096 bytes and the total size, not the whole dump.
        end.tail = output.right(4096);
        end.size = uint64_t(output.size());
        EXPECT_EQ(client.Accept(end, why), row.accepted);
        EXPECT_EQ(why, client.Failure());
        EXPECT_EQ(client.End().size, uint64_t(output.size()));
    }
    if (row.accepted)
        EXPECT_TRUE(client.Failure().isEmpty()) << client.Failure().toStdString();
    else
        EXPECT_TRUE(client.Failure().startsWith(QString::fromUtf8(row.failure))) << client.Failure().toStdString();
    EXPECT_EQ(output, QByteArray(row.output));
    qunsetenv("MYSQL_PWD");
}

// The ExitCode row prints the closing line and is still refused, so a complete text does not
// outweigh a failed exit. In the first row grep finds nothing and returns 1, but the script's
// status is that of the final echo, 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DumpClientRun,
    ::testing::Values(
        // Its password comes in the option file on descriptor 3; nothing of ours in its environment.
        ClientRow{"PasswordInTheOptionFileOnly", "cat /dev/fd/3; env | grep -c inherited-secret; echo '-- Dump completed'", 60,
                  true, "", "[client]\npassword=\"p\\\"w\"\n0\n-- Dump completed\n"},
        ClientRow{"ExitCode", "echo '-- Dump completed'; echo 'Got error: 1045' >&2; exit 2", 60, false,
                  "Výpis databáze se nezdařil (kód 2): Got error: 1045", "-- Dump completed\n"},
        ClientRow{"Signal", "echo 'INSERT'; kill -9 $$", 60, false, "Výpis databáze se nezdařil (signál 9)", "INSERT\n"},
        ClientRow{"NoClosingLine", "echo 'INSERT INTO t VALUES (1);'", 60, false,
                  "Výpis databáze je neúplný: chybí jeho závěrečný řádek.", "INSERT INTO t VALUES (1);\n"},
        // A descendant in a session of its own keeps the pipe open: the stream still ends.
        ClientRow{"TimeLimit", "echo 'INSERT'; setsid sleep 3 & sleep 30", 1, false,
                  "Výpis databáze nebyl dokončen v časovém limitu (1 s) a byl zastaven.", "INSERT\n", true}),
    [](const ::testing::TestParamInfo<ClientRow>& info) { return std::string(info.param.name); });

TEST_F(DumpClientRun, FindRefusesAMissingClientAndOneOthersMayChange)
{
    QString error;
    EXPECT_TRUE(DumpClient::Find("no-such-dump-client", Path(), error).isEmpty());
    EXPECT_EQ(error, QString::fromUtf8("Program pro výpis databáze „no-such-dump-client“ nebyl nalezen."));
    error.clear();
    // Mode 0777 lets other users rewrite the program, which is enough for Find() to refuse it.
    const QString open = WriteClient("exit 0", 0777);
    EXPECT_TRUE(DumpClient::Find(open, Path(), error).isEmpty());
    EXPECT_TRUE(error.startsWith(QString::fromUtf8("Program pro výpis databáze nelze spustit: "))) << error.toStdString();
    // Cleared so that the last check sees only what the successful Find() may write.
    error.clear();
    // Overwrites the same file and takes it back to 0700, so only the mode differs from the
    // refused one.
    const QString mine = WriteClient("exit 0", 0700);
    EXPECT_EQ(DumpClient::Find("standin-dump", Path() + "/", error), mine) << error.toStdString(); // beside the program
    EXPECT_TRUE(error.isEmpty());
}

} // namespace
