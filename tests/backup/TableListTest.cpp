// The setting `ignore`, the server's list of tables and which names match a table.
#include "backup/TableList.h"

#include "support/TestPrinters.h"

#include <gtest/gtest.h>

namespace {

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

// A name matches a table whatever the case of its ASCII letters, as the dump client
// compares them; other letters must be the same. Each table is left out once.
TEST(TableList, IgnoredNamesMatchAsTheDumpClientMatchesThem)
{
    const struct {
        const char* name;
        QStringList ignored;
        QStringList leftOut;
        QStringList unmatched;
    } rows[] = {
        {"exact", {"newver", "log"}, {"newver", "log"}, {}},
        {"ascii case", {"NewVer", "LOG"}, {"newver", "log"}, {}},
        {"other letters keep their case", {"ŽLUŤ", "žluť"}, {"žluť"}, {"ŽLUŤ"}},
        {"no such table", {"missing", "log"}, {"log"}, {"missing"}},
        {"two names, one table", {"log", "Log"}, {"log"}, {}},
    };
    const QStringList tables{"newver", "log", "žluť"};
    for (const auto& row : rows) {
        QStringList leftOut{"stale"}, unmatched{"stale"};
        MatchIgnoredTables(row.ignored, tables, leftOut, unmatched);
        EXPECT_EQ(leftOut, row.leftOut) << row.name;
        EXPECT_EQ(unmatched, row.unmatched) << row.name;
    }
}

TEST(TableList, IgnoreSettingSplitsAtCommas)
{
    EXPECT_EQ(IgnoredTables(" newver, log%1 ,,newver,"), QStringList({"newver", "log%1"}));
    EXPECT_EQ(IgnoredTables(""), QStringList());
    EXPECT_EQ(IgnoredTables(" , "), QStringList());
}

} // namespace
