// The small utilities: folders, switches, random tokens, embedded resources.
#include "util/Utils.h"

#include "platform/Exception.h"
#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

TEST(WithTrailingBackslash, AddsTheSeparatorOnlyWhereMissing)
{
    // An empty path must stay empty: a separator added to it would turn "no folder" into the root.
    // A path that already ends in one, the root included, comes back unchanged.
    const struct {
        QString in, out;
    } rows[] = {
        {QStringLiteral("/srv/backup"), QStringLiteral("/srv/backup/")},
        {QStringLiteral("/srv/backup/"), QStringLiteral("/srv/backup/")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QString(), QString()},
        {QStringLiteral("relative"), QStringLiteral("relative/")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WithTrailingBackslash(row.in), row.out) << row.in.toStdString();
}

TEST(GetAppDir, IsTheRunningExecutablesFolderNotTheCurrentOne)
{
    const QString previous = QDir::currentPath();
    // Moving to the root first makes the two folders differ, so a result built from the current
    // folder would fail the comparison.
    QDir::setCurrent(QDir::rootPath());
    const QString dir = GetAppDir();
    // The current folder belongs to the whole process, so it is put back before the check, or
    // later tests would resolve relative paths from the root.
    QDir::setCurrent(previous);
    EXPECT_EQ(dir, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST(HasCmdSwitch, WholeArgumentLetterCaseAside)
{
    // The switch is compared as a bare word: a leading slash or dash is not stripped, and a longer
    // word such as "directx" does not match by its beginning.
    const struct {
        QStringList args;
        bool expected;
    } rows[] = {
        {{"/opt/dumpero/dumpero", "direct"}, true},
        {{"/opt/dumpero/dumpero", "DIRECT"}, true},
        {{"/opt/dumpero/dumpero", "DiReCt"}, true},
        {{"/opt/dumpero/dumpero", "/direct"}, false},
        {{"/opt/dumpero/dumpero", "-direct"}, false},
        {{"/opt/dumpero/dumpero", "--direct"}, false},
        {{"/opt/dumpero/dumpero", "directx"}, false},
        {{"/opt/dumpero/dumpero"}, false},
        {{"direct"}, true}, // argument 0 takes part like any other
    };
    for (const auto& row : rows)
        EXPECT_EQ(HasCmdSwitch(QStringLiteral("direct"), row.args), row.expected) << row.args.join(' ').toStdString();
    EXPECT_FALSE(HasCmdSwitch(QStringLiteral("no-such-switch-in-test-args")));
}

TEST(RandomString, LengthAlphabetAndEdgeCases)
{
    // With one letter to draw from, the result is fully determined and can be compared exactly.
    EXPECT_EQ(RandomString(10, QStringLiteral("x")), QStringLiteral("xxxxxxxxxx"));
    EXPECT_EQ(RandomString(0), QString());
    // A negative length counts as zero and gives an empty string.
    EXPECT_EQ(RandomString(-3), QString());

    const QString letters = QString::fromLatin1(kDefaultRandomAlphabet);
    ASSERT_EQ(letters.size(), 52);
    // An empty alphabet falls back to the default one, here 52 letters.
    const QString token = RandomString(10, QString());
    ASSERT_EQ(token.size(), 10);
    for (const QChar c : token)
        EXPECT_TRUE(letters.contains(c)) << QString(c).toStdString();
}

TEST(RandomString, EveryCharacterCanBeDrawnAboutEquallyOften)
{
    const QString alphabet = QStringLiteral("ab\"\\<>%&");
    const int draws = 80000;
    QHash<QChar, int> counts;
    for (const QChar c : RandomString(draws, alphabet))
        ++counts[c];
    // A character that was never drawn has no entry in the hash, so the loop below would miss it;
    // the size check catches that.
    ASSERT_EQ(counts.size(), alphabet.size());
    // 80000 draws over 8 characters give 10000 each, and the tolerance is 1000. The standard
    // deviation is about 94, so chance alone practically never fails this.
    const double expected = double(draws) / alphabet.size();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        EXPECT_NEAR(it.value(), expected, expected * 0.1) << QString(it.key()).toStdString();
}

TEST(IfThen, PicksByCondition)
{
    EXPECT_EQ(IfThenInt(true, 1, 2), 1);
    EXPECT_EQ(IfThenInt(false, 1, 2), 2);
    EXPECT_EQ(IfThenText(true, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(IfThenText(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(IntToText(-42), QStringLiteral("-42"));
    EXPECT_EQ(IntToText(0), QStringLiteral("0"));
}

class ExtractResourceTest : public TempDirTest {};

TEST_F(ExtractResourceTest, WritesTheResourceByteForByteMatchingNameInAnyCase)
{
    QFile source(QStringLiteral(DUMPERO_SOURCE_DIR "/tests/util/res/TESTRES.bin"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray expected = source.readAll();

    const QString target = Path("helper.bin");
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // The target already holds 4096 bytes of filler, so a write that fails to truncate a longer
    // file would leave a tail and break the comparison.
    existing.write(QByteArray(4096, 'z'));
    existing.close();

    ExtractResourceToFile(QStringLiteral("testres.BIN"), target);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), expected);
}

TEST_F(ExtractResourceTest, MissingResourceOrUnwritableFileRaises)
{
    EXPECT_THROW(ExtractResourceToFile(QStringLiteral("no-such-resource"), Path("x")), Exception);
    // A failed lookup must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(Path("x")));
    // This resource exists, so the exception comes from the target: its parent folder is not
    // created on demand.
    EXPECT_THROW(ExtractResourceToFile(QStringLiteral("TESTRES.bin"), Path("missing-folder/x")), Exception);
}

} // namespace
