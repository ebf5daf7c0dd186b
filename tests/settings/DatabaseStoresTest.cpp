// The global, per-user and name-value database stores on SQLite and on the real MariaDB.
#include "settings/DatabaseStores.h"

#include "platform/Exception.h"
#include "query/QueryReport.h"
#include "query/TADOQueryX.h"
#include "settings/TNastaveniX.h"
#include "DatabaseStoreFixture.h"
#include "support/TestPrinters.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include <tuple>

namespace {

// Saves settings through TNastaveniX into the global, per-user and name-value stores and reads
// them back, running the store cases once per database through a test parameter. The usual path is
// Configure, Add and SaveConf on one object, then LoadConf on a second one that starts with other
// values, so that a load which does nothing is noticed. The fixture collects statements in
// m_statements and messages in m_errorBoxes, which lets a test check how a value was written as
// well as what arrived. The last group needs no database and calls DatabaseStores::Normalise on
// single items.
constexpr char kHostile[] = "x'); DROP TABLE victim; -- \"q\" `b`";

// One row for each kind of control. The column type follows from vcl and not from the value:
// tv_Caption gives 50 characters and tv_Text 250, however short the text is.
struct ValueRow {
    TVCLType vcl;
    const char* column;
    Variant value;
    const char* mariaType; // COLUMN_TYPE in MariaDB's catalogue
    const char* sqliteType;  // the declared type SQLite keeps
};

const QList<ValueRow>& ValueRows()
{
    // Built at the first call and kept for the whole run, so the returned reference stays valid.
    // The kHostile row would end a quoted literal and drop a table if it were pasted into SQL, and
    // -7 shows that the sign survives.
    static const QList<ValueRow> rows{
        {tv_Caption, "c_caption", Variant("Nadpis"), "varchar(50)", "VARCHAR(50)"},
        {tv_Date, "c_date", Variant::FromDate(45000), "date", "DATE"},
        {tv_Checked, "c_checked", Variant(true), "tinyint(3) unsigned", "TINYINT UNSIGNED"},
        {tv_ItemIndex, "c_index", Variant(3), "int(11)", "INTEGER"},
        {tv_SelIntValue, "c_selint", Variant(42), "int(11)", "INTEGER"},
        {tv_Text, "c_text", Variant(kHostile), "varchar(250)", "VARCHAR(250)"},
        {tv_Value, "c_value", Variant(-7), "int(11)", "INTEGER"},
        {tv_SelStringValue, "c_selstr", Variant("volba"), "varchar(250)", "VARCHAR(250)"},
    };
    return rows;
}

// The value as its kind reads it, so a date kept as text and one kept as a date compare.
QString AsKind(const TNastaveniItem& item)
{
    switch (KindOf(item.VCLType())) {
    case ValueKind::Date: return QString::number(item.Value().ToDate());
    case ValueKind::Boolean: return item.AsBoolean() ? "true" : "false";
    case ValueKind::Integer: return QString::number(item.AsInteger());
    case ValueKind::Text: return item.AsString();
    }
    // Reached only by a kind without a case above. Two such items would compare equal as empty
    // texts, so a new kind needs its own case for its check to mean anything.
    return {};
}


// --- the same table of values for every store, on both databases ---------------------------

class DatabaseStoreTest : public DatabaseStoreFixture, public ::testing::WithParamInterface<std::tuple<Backend, TStoreType>> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
    TStoreType Store() const { return std::get<1>(GetParam()); }
};

TEST_P(DatabaseStoreTest, SaveThenLoadKeepsEveryKindOfValue)
{
    TNastaveniX saver;
    Configure(saver);
    for (const ValueRow& row : ValueRows())
        Add(saver, row.column, Store(), row.vcl, row.value);
    saver.SaveConf();
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();

    TNastaveniX loader;
    Configure(loader);
    // Each item starts with a value other than the saved one. The Checked row was saved as true
    // and therefore starts as false.
    for (const ValueRow& row : ValueRows())
        Add(loader, row.column, Store(), row.vcl, row.vcl == tv_Checked ? Variant(false) : Variant("designed"));
    loader.LoadConf();
    for (const ValueRow& row : ValueRows()) {
        SCOPED_TRACE(row.column);
        TNastaveniItem* saved = saver.ItemByName(row.column);
        EXPECT_EQ(AsKind(*loader.ItemByName(row.column)), AsKind(*saved));
        // The name-value store keeps its values in one shared val column, so there is no column
        // per setting whose type could be checked.
        if (Store() != stGVDB) {
            const QString table = Store() == stGlobalDB ? "settings_global" : "settings_user";
            const QString type = ColumnType(table, row.column);
            // MariaDB reports the type in its own normalised form while SQLite returns the
            // declared text, so the same kind of value reads int(11) on one and INTEGER on the
            // other.
            EXPECT_EQ(type, m_backend == Backend::MariaDB ? row.mariaType : row.sqliteType);
        }
    }

    // Values travel bound, never inside the SQL text; nothing else was touched.
    for (const QString& statement : m_statements)
        EXPECT_FALSE(statement.contains("DROP TABLE")) << statement.toStdString();
    // The hostile text names this table; its one row shows that the text was never run as SQL.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM victim").toInt(), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_global").toInt(), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_user").toInt(), 1);
    // The global and per-user stores add columns to an existing row, so their row counts stay at
    // 1. The name-value store adds a row per setting: 8 when it is the store under test, otherwise
    // 0.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_nv").toInt(), Store() == stGVDB ? ValueRows().size() : 0);

    // A second save with nothing changed writes nothing.
    m_statements.clear();
    saver.SaveConf();
    // Reading is still allowed here, an exec is not. For the name-value store the check is
    // stricter than it looks: its lookup begins with SELECT ntv_id, so an unmodified item must not
    // even be looked up.
    for (const QString& statement : m_statements)
        EXPECT_TRUE(statement.startsWith("open SELECT * FROM")) << statement.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stores, DatabaseStoreTest,
                         ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                                            ::testing::Values(stGlobalDB, stUserDB, stGVDB)),
                         [](const auto& info) {
                             // The parts are joined without a separator because a GoogleTest name
                             // may hold only letters, digits and underscores, and it must be
                             // unique among the six combinations.
                             return std::string(std::get<0>(info.param) == Backend::SQLite ? "SQLite" : "MariaDB") +
                                    StoreTypeIdent(std::get<1>(info.param)).toStdString();
                         });

// --- cases by store, on both databases -------------------------------------------------

class DatabaseStoresBackendTest : public DatabaseStoreFixture, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override { Open(GetParam()); }
};

TEST_P(DatabaseStoresBackendTest, AMissingGlobalColumnIsAddedAndTheUpdateSetsEveryRow)
{
    // The second row brings out the difference between the two ways of writing. The UPDATE has no
    // WHERE and sets title in both rows, hence the count of 2 below, while count goes through the
    // open query and is checked in row 1 only.
    Exec("INSERT INTO settings_global VALUES (2, 'h')");
    TNastaveniX nast;
    Configure(nast);
    Add(nast, "title", stGlobalDB, tv_Text, Variant("Sklad"));
    Add(nast, "count", stGlobalDB, tv_Value, Variant(5)); // through the query after the update
    nast.SaveConf();
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
    EXPECT_EQ(ColumnType("settings_global", "title"), GetParam() == Backend::MariaDB ? "varchar(250)" : "VARCHAR(250)");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_global WHERE title = 'Sklad'").toInt(), 2);
    EXPECT_EQ(Scalar("SELECT count FROM settings_global WHERE id = 1").toInt(), 5);
    const QString quote = "`"; // a name on both drivers, never a string
    // The exact text matters: identifiers stand in backticks and the value appears only as a
    // placeholder. The column has to be added before the UPDATE can name it, though contains does
    // not check that order.
    EXPECT_TRUE(m_statements.contains(QStringLiteral("exec ALTER TABLE %1settings_global%1 ADD COLUMN %1title%1 VARCHAR(250)").arg(quote)));
    EXPECT_TRUE(m_statements.contains(QStringLiteral("exec UPDATE %1settings_global%1 SET %1title%1 = ?").arg(quote)));
}

TEST_P(DatabaseStoresBackendTest, AGlobalTableWithoutKeyTakesUpdatesAndRecordWritesInOnePass)
{
    // The query finds its row by the values it read: it must see what the updates wrote.
    Exec("CREATE TABLE single_row (seed VARCHAR(10), title VARCHAR(20), count INTEGER, since DATE, label VARCHAR(50))");
    Exec("INSERT INTO single_row (seed) VALUES ('g')");
    TNastaveniX nast;
    Configure(nast);
    nast.SetGlobalDB("single_row");
    // The kinds are mixed on purpose of the check: title goes out as an UPDATE and count through
    // the open query. If the query still held title as NULL when writing count, its search by old
    // values would find no row, since title is Sklad by then.
    Add(nast, "title", stGlobalDB, tv_Text, Variant("Sklad"));
    Add(nast, "count", stGlobalDB, tv_Value, Variant(5));
    // The value is day 45000 at 18:00. The DATE column takes the day alone, so the .75 is gone
    // when it is read back.
    Add(nast, "since", stGlobalDB, tv_Date, Variant::FromDate(45000.75));
    Add(nast, "label", stGlobalDB, tv_Caption, Variant("Hlavní"));
    nast.SaveConf();
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
    // Still one row: a write that did not find its row must not turn into an insert.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM single_row").toInt(), 1);
    EXPECT_EQ(Scalar("SELECT title FROM single_row").toString(), QStringLiteral("Sklad"));
    EXPECT_EQ(Scalar("SELECT count FROM single_row").toInt(), 5);
    EXPECT_EQ(Scalar("SELECT since FROM single_row").toDate(), QDate(2023, 3, 15)); // whole days
    EXPECT_EQ(Scalar("SELECT label FROM single_row").toString(), QStringLiteral("Hlavní"));
}

TEST_P(DatabaseStoresBackendTest, AUserWithoutARowGetsOne)
{
    TNastaveniX nast;
    // The second argument is the user. The fixture's table holds a row for user 1 only, so the
    // first write for user 2 has to create one.
    Configure(nast, 2);
    // LIMIT is an SQL keyword, so this column works only while the stores quote their names.
    Add(nast, "limit", stUserDB, tv_Value, Variant(12));
    Add(nast, "note", stUserDB, tv_Text, Variant("druhý"));
    nast.SaveConf();
    EXPECT_EQ(Scalar("SELECT `limit` FROM settings_user WHERE uid = 2").toInt(), 12);
    EXPECT_EQ(Scalar("SELECT note FROM settings_user WHERE uid = 2").toString(), QStringLiteral("druhý"));
    EXPECT_EQ(Scalar("SELECT seed FROM settings_user WHERE uid = 1").toString(), QStringLiteral("u1"));
    // The new column exists for user 1 as well, but holds NULL there. A 12 would mean that the
    // write was not confined to one uid.
    EXPECT_TRUE(Scalar("SELECT COUNT(*) FROM settings_user WHERE uid = 1 AND `limit` IS NULL").toInt() == 1);
}

TEST_P(DatabaseStoresBackendTest, ANewUserRowInATableWithoutKeyTakesFurtherWrites)
{
    // The database fills in `flag`; the next write finds the row only by what it holds.
    Exec("CREATE TABLE loose_user (uid INTEGER, flag TINYINT NOT NULL DEFAULT 0, note VARCHAR(20), extra INTEGER)");
    TNastaveniX nast;
    Configure(nast, 3);
    nast.UserDB()->SetUserDB("loose_user");
    // The first setting brings the row into being and the second one has to find it again. By then
    // flag is 0 through its default, so a search that still expects NULL there would miss the row
    // and extra would be lost.
    Add(nast, "note", stUserDB, tv_Text, Variant("a"));
    Add(nast, "extra", stUserDB, tv_Value, Variant(4));
    nast.SaveConf();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM loose_user").toInt(), 1);
    EXPECT_EQ(Scalar("SELECT note FROM loose_user WHERE uid = 3").toString(), QStringLiteral("a"));
    EXPECT_EQ(Scalar("SELECT extra FROM loose_user WHERE uid = 3").toInt(), 4);
}

TEST_P(DatabaseStoresBackendTest, ANameValueCaptionIsInsertedFirstThenWrittenThroughTheQuery)
{
    TNastaveniX nast;
    Configure(nast);
    // An integer is given to a text kind on purpose, so the store has to turn 15 into the text
    // read back below.
    Add(nast, "heading", stGVDB, tv_Caption, Variant(15));
    nast.SaveConf();
    const QString quote = "`"; // a name on both drivers, never a string
    // The list is compared whole and in order: one lookup by storename, then one insert because
    // nothing was found. Both the name and the value travel as parameters.
    EXPECT_EQ(m_statements.filter("settings_nv"), QStringList({QStringLiteral("open SELECT ntv_id, val FROM %1settings_nv%1 WHERE storename = ?").arg(quote),
                                         QStringLiteral("exec INSERT INTO %1settings_nv%1 (storename, val) VALUES (?, ?)").arg(quote)}));
    EXPECT_EQ(Scalar("SELECT val FROM settings_nv WHERE storename = 'heading'").toString(), QStringLiteral("15"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_nv").toInt(), 1);

    nast.ItemByName("heading")->SetValue(Variant(16)); // the row exists now: only the query writes
    m_statements.clear();
    nast.SaveConf();
    // The one statement left is the lookup. The change to 16 is made through the opened query's
    // record and leaves no exec entry, so a second entry here would mean another insert or update.
    EXPECT_EQ(m_statements.filter("settings_nv").size(), 1);
    EXPECT_EQ(Scalar("SELECT val FROM settings_nv WHERE storename = 'heading'").toString(), QStringLiteral("16"));
}

TEST_P(DatabaseStoresBackendTest, NullsMissingColumnsAndMissingRows)
{
    Exec("ALTER TABLE settings_global ADD COLUMN n_text VARCHAR(20)");
    Exec("ALTER TABLE settings_global ADD COLUMN n_checked TINYINT");
    Exec("ALTER TABLE settings_global ADD COLUMN n_one INTEGER");
    // Only n_one gets a value; n_text and n_checked stay NULL in the existing row.
    Exec("UPDATE settings_global SET n_one = 1");
    TNastaveniX nast;
    Configure(nast, 2); // user 2 has no row
    Add(nast, "n_text", stGlobalDB, tv_Text, Variant("designed"));
    Add(nast, "n_checked", stGlobalDB, tv_Checked, Variant(true));
    Add(nast, "n_one", stGlobalDB, tv_Checked, Variant(false));
    Add(nast, "absent", stGlobalDB, tv_Text, Variant("keep"));
    Add(nast, "nameless", stGVDB, tv_Text, Variant("keep too"));
    Add(nast, "seed", stUserDB, tv_Text, Variant("designed"));
    nast.LoadConf();
    // A NULL in an existing column counts as a value and replaces the item's own: text becomes
    // empty and Checked becomes Boolean False. A column or a name that does not exist is no value,
    // so absent and nameless keep what they had.
    EXPECT_EQ(nast.ItemByName("n_text")->Value(), Variant(QString()));
    EXPECT_EQ(nast.ItemByName("n_checked")->Value().GetType(), Variant::Type::Boolean);
    EXPECT_FALSE(nast.ItemByName("n_checked")->AsBoolean());
    EXPECT_EQ(nast.ItemByName("n_one")->Value().GetType(), Variant::Type::Integer); // stays the integer 1
    EXPECT_EQ(nast.ItemByName("n_one")->Value().ToInt(), 1);
    EXPECT_EQ(nast.ItemByName("absent")->AsString(), QStringLiteral("keep"));
    EXPECT_EQ(nast.ItemByName("nameless")->AsString(), QStringLiteral("keep too"));
    EXPECT_EQ(nast.ItemByName("seed")->Value(), Variant(QString())); // no row: null, then ""

    // The columns still exist without a row, so the items read as null and do not fall under the
    // rule for missing columns.
    Exec("DELETE FROM settings_global"); // no row in the global store either
    // The first load already left both items at the results expected below, so they are set to
    // other values before the second one.
    nast.ItemByName("n_text")->SetValue(Variant("designed"));
    nast.ItemByName("n_checked")->SetValue(Variant(true));
    nast.LoadConf();
    EXPECT_EQ(nast.ItemByName("n_text")->AsString(), QString());
    EXPECT_FALSE(nast.ItemByName("n_checked")->AsBoolean());
    EXPECT_TRUE(m_errorBoxes.isEmpty());
}

TEST_P(DatabaseStoresBackendTest, NamesWithQuotesAndCommentsAreStoredLiterally)
{
    // Holds both kinds of quote, a backtick, a semicolon and a comment start. In the global and
    // per-user stores it becomes a column name, where the backtick would end the quoted identifier
    // unless escaped; in the name-value store it is bound as data.
    const QString name = QStringLiteral("we\"ird` 'name'; -- x");
    TNastaveniX saver;
    Configure(saver);
    Add(saver, name, stGlobalDB, tv_Text, Variant(kHostile));
    Add(saver, name + "u", stUserDB, tv_Value, Variant(3));
    Add(saver, name + "n", stGVDB, tv_Text, Variant(kHostile));
    Add(saver, name + "c", stGVDB, tv_Caption, Variant(kHostile));
    saver.SaveConf();
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();

    TNastaveniX loader;
    Configure(loader);
    // The loader's items start unassigned, so whatever is found in them afterwards came from the
    // database.
    Add(loader, name, stGlobalDB, tv_Text, Variant());
    Add(loader, name + "u", stUserDB, tv_Value, Variant());
    Add(loader, name + "n", stGVDB, tv_Text, Variant());
    Add(loader, name + "c", stGVDB, tv_Caption, Variant());
    loader.LoadConf();
    EXPECT_EQ(loader.ItemByName(name)->AsString(), QString::fromUtf8(kHostile));
    EXPECT_EQ(loader.ItemByName(name + "u")->AsInteger(), 3);
    EXPECT_EQ(loader.ItemByName(name + "n")->AsString(), QString::fromUtf8(kHostile));
    EXPECT_EQ(loader.ItemByName(name + "c")->AsString(), QString::fromUtf8(kHostile));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_nv WHERE storename = ?", {name + "n"}).toInt(), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM victim").toInt(), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_global").toInt(), 1);
    // One row each for the names ending in n and c. The other two settings became columns, which
    // is why the row count of settings_global stays at 1.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM settings_nv").toInt(), 2);
}

TEST_P(DatabaseStoresBackendTest, AStoreWhoseQueriesFailReportsAndKeepsValues)
{
    TNastaveniX nast;
    Configure(nast);
    nast.SetGlobalDB("no_such_table");
    Add(nast, "title", stGlobalDB, tv_Text, Variant("keep"));
    QStringList events;
    // The handler records into events, which must show below that it runs once for the failed save
    // and not for the load before it.
    nast.OnNasAfterSaveConf = [&](TNastaveniX*) { events << "after-save"; };
    // The failed open shows in the error box; the pass tells the caller what it could not read.
    try {
        nast.LoadConf();
        // Without this the test would pass when LoadConf returns normally, because the check in
        // the handler would never run.
        ADD_FAILURE() << "LoadConf returned";
    } catch (const Exception& e) {
        // The message ends with the names of the items that could not be read, here a single one.
        EXPECT_EQ(e.Message(), QStringLiteral("Nastavení se nepodařilo načíst: title"));
    }
    EXPECT_EQ(nast.ItemByName("title")->AsString(), QStringLiteral("keep"));
    EXPECT_EQ(m_errorBoxes.size(), 1);

    // Saving: the open and the added column fail in boxes; requerying the closed query
    // is the data layer's error and ends the pass.
    nast.ItemByName("title")->SetValue(Variant("new"));
    EXPECT_THROW(nast.SaveConf(), Exception);
    // The count runs on from the load: 1 box from there, plus one for the failed open and one for
    // the failed ADD COLUMN.
    EXPECT_EQ(m_errorBoxes.size(), 3);
    // The event fires although SaveConf throws, so a handler cannot take it as a sign of success.
    EXPECT_EQ(events, QStringList{"after-save"});
    EXPECT_TRUE(nast.ItemByName("title")->Modified()); // still to be saved
}

// The tables docs/kit.md tells a host to create, taken from the page as a reader copies
// them, hold a value of every store and give it back.
TEST_P(DatabaseStoresBackendTest, TheKitPageTablesTakeEveryStore)
{
    // Read from the source tree at run time, so an edit of the page can fail this test without any
    // change to the code.
    QFile page(QStringLiteral(DUMPERO_SOURCE_DIR "/docs/kit.md"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString fence = GetParam() == Backend::SQLite ? "sqlite" : "mariadb";
    // The block runs from the fence with the database's name up to the next backtick, so the SQL
    // on the page must not quote names with backticks.
    const QRegularExpressionMatch block =
        QRegularExpression("```sql " + fence + "\n([^`]*)```").match(QString::fromUtf8(page.readAll()));
    ASSERT_TRUE(block.hasMatch()) << "no ```sql " << fence.toStdString() << " block";
    // Splits at every semicolon, which is enough only while no statement on the page has one
    // inside a literal or a comment.
    for (const QString& statement : block.captured(1).split(';', Qt::SkipEmptyParts))
        if (!statement.trimmed().isEmpty())
            Exec(statement);

    // Configure comes first because it points the object at the fixture's own tables, and the
    // lines after it replace those names. Saver and loader must both go through this lambda, or
    // they would use different tables.
    auto configure = [this](TNastaveniX& nast) {
        Configure(nast);
        nast.SetGlobalDB("app_global");
        nast.UserDB()->SetUserDB("app_user");
        nast.UserDB()->SetUserFld("uid");
        nast.SetGVDB("app_values");
    };
    struct Setting {
        const char* name;
        TStoreType store;
        TVCLType vcl;
        Variant value;
    };
    const QList<Setting> settings{{"title", stGlobalDB, tv_Text, Variant("Sklad")},
                                  {"shown", stGlobalDB, tv_Value, Variant(3)},
                                  {"limit", stUserDB, tv_Value, Variant(12)},
                                  {"name", stGVDB, tv_Text, Variant("Žluťoučký kůň")},
                                  {"active", stGVDB, tv_Checked, Variant(true)},
                                  {"caption", stGVDB, tv_Caption, Variant("Hlavní")}};
    TNastaveniX saver;
    configure(saver);
    for (const Setting& s : settings)
        Add(saver, s.name, s.store, s.vcl, s.value);
    saver.SaveConf();

    TNastaveniX loader;
    configure(loader);
    for (const Setting& s : settings)
        Add(loader, s.name, s.store, s.vcl, Variant());
    loader.LoadConf();
    for (const Setting& s : settings) {
        const TNastaveniItem* item = loader.ItemByName(s.name);
        // As text the two would differ: the saved Boolean gives True and the loaded integer gives
        // 1.
        if (s.vcl == tv_Checked) // the name-value store keeps it as the integer 1
            EXPECT_TRUE(item->AsBoolean()) << s.name;
        else
            EXPECT_EQ(item->AsString(), s.value.ToText()) << s.name;
    }
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseStoresBackendTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto& info) { return info.param == Backend::SQLite ? "SQLite" : "MariaDB"; });

// --- Checked values after a read ---------------------------------------------------------

struct CheckedRow {
    const char* name;
    Variant read;
    Variant::Type type; // after normalising
    // Compared with its case, which tells a real Boolean (True) from a text that was left alone
    // (true).
    QString text;
};

void PrintTo(const CheckedRow& row, std::ostream* os) { *os << row.name; }

class CheckedNormalisationTest : public ::testing::TestWithParam<CheckedRow> {};

TEST_P(CheckedNormalisationTest, OnlyValuesTheVariantLogicCannotTakeBecomeBooleans)
{
    TNastaveniX nast;
    // Normalise works on the item alone, so no store is configured and no database opened. The
    // item lives in the collection of nast.
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetVCLType(tv_Checked);
    item->SetValue(GetParam().read);
    DatabaseStores::Normalise(*item);
    EXPECT_EQ(item->Value().GetType(), GetParam().type);
    EXPECT_EQ(item->Value().ToText(), GetParam().text);
}

// Only Null is converted, to Boolean False. An unassigned value stays Empty, and numbers and
// readable texts keep their type: 2 is not reduced to True, and the text 0 stays a text.
INSTANTIATE_TEST_SUITE_P(Rows, CheckedNormalisationTest,
                         ::testing::Values(CheckedRow{"Null", Variant::Null(), Variant::Type::Boolean, "False"},
                                           CheckedRow{"Unassigned", Variant(), Variant::Type::Empty, ""},
                                           CheckedRow{"IntegerOne", Variant(1), Variant::Type::Integer, "1"},
                                           CheckedRow{"IntegerTwo", Variant(2), Variant::Type::Integer, "2"},
                                           CheckedRow{"Boolean", Variant(true), Variant::Type::Boolean, "True"},
                                           CheckedRow{"IntegerText", Variant("0"), Variant::Type::Text, "0"},
                                           CheckedRow{"BooleanText", Variant("true"), Variant::Type::Text, "true"}),
                         [](const auto& info) { return info.param.name; });

TEST(CheckedNormalisation, ATextThatIsNeitherNumberNorBooleanRaises)
{
    TNastaveniX nast;
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetVCLType(tv_Checked);
    // The empty text is refused just like an unreadable word, although Null is accepted and
    // becomes False. A text column holding an empty string is thus not the same as one holding
    // NULL.
    for (const char* text : {"yes", ""}) {
        item->SetValue(Variant(text));
        EXPECT_THROW(DatabaseStores::Normalise(*item), Exception) << text;
    }
    // The same item now changes its kind, which decides the outcome: Null becomes an empty text
    // here, where tv_Checked would give False.
    item->SetVCLType(tv_Text);
    item->SetValue(Variant::Null());
    DatabaseStores::Normalise(*item);
    EXPECT_EQ(item->Value(), Variant(QString()));
}

} // namespace
