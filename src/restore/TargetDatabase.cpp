// TargetDatabase: information_schema's counts, CREATE DATABASE and its replacement.
#include "restore/TargetDatabase.h"

#include "restore/DumpSplitter.h"
#include "restore/ServerConnection.h"

#include <QStringList>

// Looks up what a target database holds, words it in Czech for messages, and creates or replaces
// the database. InspectDatabase comes first: PrepareDatabase relies on its result for whether the
// database exists and, when replacing, for the character set and collation to give the new one.
// Errors from the server leave both functions as exceptions of ServerConnection.
QString Counted(qint64 n, const char* one, const char* few, const char* many)
{
    // 1 takes the first form, 2 to 4 the second, and 0 or 5 and more the third, so 22 reads "22
    // tabulek".
    const char* word = n == 1 ? one : n >= 2 && n <= 4 ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

QString DatabaseContents::Described() const
{
    QStringList parts;
    // Tables are named even when there are none, so the text is never empty: "0 tabulek, 2
    // pohledy".
    parts << Counted(tables, "tabulka", "tabulky", "tabulek");
    if (views > 0)
        parts << Counted(views, "pohled", "pohledy", "pohledů");
    if (routines > 0)
        parts << Counted(routines, "procedura nebo funkce", "procedury nebo funkce", "procedur nebo funkcí");
    if (events > 0)
        parts << Counted(events, "událost", "události", "událostí");
    return parts.join(QStringLiteral(", "));
}

DatabaseContents InspectDatabase(ServerConnection& server, const QByteArray& database)
{
    DatabaseContents c;
    const QByteArray name = server.Literal(database);
    const auto schema = server.Rows("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                                    "WHERE SCHEMA_NAME = " + name);
    // Without a schema row the result keeps its defaults: exists false, zero counts and no
    // character set.
    if (schema.isEmpty())
        return c;
    c.exists = true;
    c.charset = schema[0][0];
    c.collation = schema[0][1];
    // Five scalar subqueries make exactly one row, read below by position, so their order must
    // match. TABLES lists views as well, hence the filter that keeps them from being counted
    // twice.
    const auto counts = server.Rows(
        "SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + name + " AND TABLE_TYPE <> 'VIEW'), "
        "(SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " + name + "), "
        "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " + name + "), "
        "(SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + name + "), "
        "(SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + name + ")");
    c.tables = counts[0][0].toLongLong();
    c.views = counts[0][1].toLongLong();
    c.triggers = counts[0][2].toLongLong();
    c.routines = counts[0][3].toLongLong();
    c.events = counts[0][4].toLongLong();
    return c;
}

void PrepareDatabase(ServerConnection& server, const QByteArray& database, const DatabaseContents& found, bool replace)
{
    const QByteArray name = QuotedName(database);
    if (found.exists && !replace)
        return;
    QByteArray create = "CREATE DATABASE " + name;
    if (found.exists) {
        server.RunOrRaise("DROP DATABASE " + name);
        // These values were read before the DROP; afterwards the server no longer knows them. A
        // database that did not exist gets the server's defaults instead.
        create += " CHARACTER SET " + found.charset + " COLLATE " + found.collation;
    }
    server.RunOrRaise(create);
}
