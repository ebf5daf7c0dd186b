// Format directives, the quoted-string form and the comma-text parser.
#include "platform/Format.h"

#include "platform/Exception.h"
#include "support/TestPrinters.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(Format, Directives)
{
    // The %f and %g rows expect a decimal comma, so the locale is pinned here and set back after
    // the loop; the default holds for the whole process.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    // An index also moves the place where plain directives go on: in "%1:s %s %0:s" the first
    // takes b, the plain one takes the next argument, c, and the last goes back to a. Precision
    // means different things: "%.2s" cuts xyz to xy, while "%.3d" fills 7 up to 007.
    const struct {
        QString pattern;
        QList<Variant> args;
        QString expected;
    } rows[] = {
        {QStringLiteral("%0:s%4:s%5:s [%1:s, %2:s, %3:s]"),
         {"host", "host", "tv_Text", "stDAT", ", eHost", "(TEditX)"},
         QStringLiteral("host, eHost(TEditX) [host, tv_Text, stDAT]")},
        {QStringLiteral("Bez názvu index %0:d"), {2}, QStringLiteral("Bez názvu index 2")},
        {QStringLiteral("%s-%s"), {"a", "b"}, QStringLiteral("a-b")},
        {QStringLiteral("%1:s %s %0:s"), {"a", "b", "c"}, QStringLiteral("b c a")},
        {QStringLiteral("100%% %d"), {5}, QStringLiteral("100% 5")},
        {QStringLiteral("[%5s|%-5s|%.2s]"), {"ab", "cd", "xyz"}, QStringLiteral("[   ab|cd   |xy]")},
        {QStringLiteral("%.3d %x"), {7, 255}, QStringLiteral("007 FF")},
        {QStringLiteral("%.1f %g"), {2.24, 0.5}, QStringLiteral("2,2 0,5")},
        {QStringLiteral("UPDATE t SET v=%0:s WHERE id=%1:d"), {"'x'", 3}, QStringLiteral("UPDATE t SET v='x' WHERE id=3")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Format(row.pattern, row.args), row.expected) << row.pattern.toStdString();
    QLocale::setDefault(QLocale::c());
}

TEST(Format, BadDirectivesRaise)
{
    // With one text as the only argument, each pattern fails in its own way: no type letter, an
    // index past the list, a number directive for a text, an unknown letter, and a second
    // directive with nothing left to take.
    for (const QString& pattern : {QStringLiteral("%"), QStringLiteral("%3:s"), QStringLiteral("%d"), QStringLiteral("%q"),
                                   QStringLiteral("%s %s")}) {
        EXPECT_THROW(Format(pattern, {"text"}), Exception) << pattern.toStdString();
    }
}

TEST(QuotedString, DoublesInnerQuotes)
{
    EXPECT_EQ(QuotedString(QStringLiteral("host")), QStringLiteral("\"host\""));
    EXPECT_EQ(QuotedString(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    // An empty text still gives a pair of quotes.
    EXPECT_EQ(QuotedString(QString()), QStringLiteral("\"\""));
}

TEST(ParseCommaText, CommasBlanksAndQuotes)
{
    // Blanks separate items as commas do, but blanks around a comma add none: " host , port " has
    // two items. Two commas in a row do enclose an empty item, while an empty text has no items at
    // all. Within quotes blanks are kept and a doubled quote stands for one.
    const struct {
        QString text;
        QStringList items;
    } rows[] = {
        {QStringLiteral("host,port"), {"host", "port"}},
        {QStringLiteral("host port"), {"host", "port"}},
        {QStringLiteral(" host , port "), {"host", "port"}},
        {QStringLiteral("my name"), {"my", "name"}},
        {QStringLiteral("\"my name\",x"), {"my name", "x"}},
        {QStringLiteral("\"a\"\"b\""), {"a\"b"}},
        {QStringLiteral("a,,b"), {"a", "", "b"}},
        {QString(), {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ParseCommaText(row.text), row.items) << row.text.toStdString();
}

} // namespace
