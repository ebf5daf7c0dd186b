// The dump client's arguments, option file and the completeness check.
#include "app/DumpCommand.h"

#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QFile>

namespace {

// The defaults file has to come first, because the client accepts that option nowhere else, and
// "--" has to stand right before the database, so that a name such as "-shop" is not read as
// options. Without a second argument the option file is descriptor 3.
TEST(DumpArguments, OrderEmptyValuesAndTheDatabaseAfterTheOptionsEnd)
{
    const DumpSettings full{"db.example.org", "3307", "backup", "secret", "shop"};
    EXPECT_EQ(DumpArguments(full),
              QStringList({"--defaults-file=/dev/fd/3", "--skip-lock-tables", "--single-transaction", "--routines",
                           "--events", "-hdb.example.org", "-ubackup", "-P3307", "-C", "--ignore-table=shop.newver", "--", "shop"}));
    // Empty host, user and port leave out -h, -u and -P altogether; a bare -h would take the next
    // argument as its value.
    const DumpSettings empty{"", "", "", "", "-shop"};
    EXPECT_EQ(DumpArguments(empty, "f"),
              QStringList({"--defaults-file=f", "--skip-lock-tables", "--single-transaction", "--routines", "--events", "-C",
                           "--ignore-table=-shop.newver", "--", "-shop"}));
    for (const QString& arg : DumpArguments(full, "f"))
        EXPECT_FALSE(arg.contains("secret"));
}

// The password goes inside double quotes, where "#" and spaces stay literal. Quotes and
// backslashes get a backslash, control characters become \n, \t and \r, and UTF-8 letters pass
// unchanged.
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
        EXPECT_EQ(DumpOptionFile({"h", "1", "u", row.password, "d"}), "[client]\n" + row.line + "\n")
            << row.password.toStdString();
}

class DumpLooksCompleteTest : public TempDirTest {};

TEST_F(DumpLooksCompleteTest, OnlyADumpEndingInItsClosingLine)
{
    // Finding the marker text is not enough: it must begin the last line. So a marker followed by
    // another INSERT fails, and so does one inside a quoted value, while a missing final newline
    // is accepted.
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
        {"big dump", QByteArray(100000, 'x') + "\n-- Dump completed on x\n", true},
    };
    for (const auto& row : rows) {
        QFile f(Path("d.sql"));
        // Truncate matters because the rows share one file; the remains of a longer row would
        // otherwise follow a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.content);
        f.close();
        EXPECT_EQ(DumpLooksComplete(Path("d.sql")), row.complete) << row.name;
    }
    // A file that cannot be opened counts as incomplete.
    EXPECT_FALSE(DumpLooksComplete(Path("missing.sql")));
}

} // namespace
