// The dump client's arguments, option file and the completeness check.
#include "backup/DumpClient.h"
#include "app/Tdata.h"

#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>

#include <unistd.h>

namespace {

TEST(DumpArguments, OrderEmptyValuesAndTheDatabaseAfterTheOptionsEnd)
{
    const DumpSettings full{"db.example.org", "3307", "backup", "secret", "shop", {"newver"}};
    EXPECT_EQ(DumpArguments(full),
              QStringList({"--defaults-file=/dev/fd/3", "--skip-lock-tables", "--single-transaction", "--routines",
                           "--events", "-hdb.example.org", "-ubackup", "-P3307", "-C", "--ignore-table=shop.newver", "--", "shop"}));
    const DumpSettings empty{"", "", "", "", "-shop", {}};
    EXPECT_EQ(DumpArguments(empty, "f"),
              QStringList({"--defaults-file=f", "--skip-lock-tables", "--single-transaction", "--routines", "--events", "--", "-shop"}));
    const DumpSettings two{"", "", "", "", "shop", IgnoredTables(" newver, log%1 ,,newver,")};
    EXPECT_EQ(DumpArguments(two, "f").mid(5),
              QStringList({"--ignore-table=shop.newver", "--ignore-table=shop.log%1", "--", "shop"}));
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
    for (const auto& row : rows)
        EXPECT_EQ(DumpArguments({row.host, "3306", "u", "p", "shop", {}}).contains("-C"), row.compressed) << row.host.toStdString();
}

// The list of tables goes over the dump's connection; a name may hold any character,
// a line break too, and still stays one line of the answer.
TEST(TableList, SameConnectionAndNamesThatCannotSplitALine)
{
    const DumpSettings full{"db.example.org", "3307", "backup", "secret", "-shop", {"newver"}};
    const QStringList args = TableListArguments(full, "f");
    EXPECT_EQ(args.first(), "--defaults-file=f");
    EXPECT_EQ(args.mid(3, 3), QStringList({"-hdb.example.org", "-ubackup", "-P3307"}));
    EXPECT_EQ(args.mid(args.size() - 2), QStringList({"--", "-shop"}));
    for (const QString& arg : args)
        EXPECT_FALSE(arg.contains("secret"));
    const struct {
        const char* name;
        QByteArray output;
        bool parsed;
        QStringList tables;
    } rows[] = {
        {"none", "", true, {}},
        {"plain and odd names", "6E6577766572\n77650A69720969\nC5BD6C75C5A5\n", true, {"newver", "we\nir\ti", "Žluť"}},
        {"no final line break", "6E6577766572", true, {"newver"}},
        {"a name the client did not encode", "newver\n", false, {}},
        {"half a byte", "6E6\n", false, {}},
    };
    for (const auto& row : rows) {
        QStringList tables;
        EXPECT_EQ(ParseTableList(row.output, tables), row.parsed) << row.name;
        if (row.parsed) {
            EXPECT_EQ(tables, row.tables) << row.name;
        }
    }
}

TEST(DumpOptionFile, PasswordIsQuotedAndEscaped)
{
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
    long long seconds;
};

class DumpTimeout : public testing::TestWithParam<TimeoutRow> {};

TEST_P(DumpTimeout, ClampedToOneSecondToThirtyDaysAndOnlyWholeNumbers)
{
    const TimeoutRow& row = GetParam();
    std::chrono::seconds timeout{-7};
    QString error;
    EXPECT_EQ(Tdata::ParseDumpTimeout(row.text, timeout, error), row.accepted);
    if (row.accepted) {
        EXPECT_EQ(timeout.count(), row.seconds);
        EXPECT_TRUE(error.isEmpty());
    } else {
        EXPECT_TRUE(error.contains("DUMPERO_DUMP_TIMEOUT")) << error.toStdString();
        EXPECT_TRUE(error.contains(row.text)) << error.toStdString();
    }
}

constexpr long long kThirtyDays = 30LL * 24 * 3600;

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
        EXPECT_EQ(n, 0);
        EXPECT_EQ(read, text);
    }
}

} // namespace
