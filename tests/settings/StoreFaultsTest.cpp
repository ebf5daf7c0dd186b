// What a host met in the database stores, case by case on SQLite and on MariaDB: bytes,
// tables without a key, unassigned values, dates before 1900, typed values in text
// columns, a misspelt key column, writes the database refuses, a server that hangs.
#include "DatabaseStoreFixture.h"

#include "platform/Exception.h"
#include "settings/DatabaseStores.h"
#include "support/TcpRelay.h"
#include "support/TestPrinters.h"

#include <QDate>
#include <gtest/gtest.h>

#include <tuple>

namespace {

// C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one. BinaryColumnTest::SetUp repeats
// these six bytes as the SQL literal X'FFFE0001C328', so the two must be changed together.
const QByteArray kBytes = QByteArray::fromHex("FFFE0001C328"); // not UTF-8, with a NUL

// The result becomes the first part of the generated test names, so it may hold just letters,
// digits and underscores.
std::string BackendName(Backend backend)
{
    return backend == Backend::SQLite ? "SQLite" : "MariaDB";
}

// Any store that is neither global nor user falls through to the name-value table. For example,
// the stem "blob" with stUserDB gives "blob_user", and with stGVDB it gives "blob_nv".
QString StoreTable(TStoreType store, const QString& stem)
{
    return stem + (store == stGlobalDB ? "_global" : store == stUserDB ? "_user" : "_nv");
}

// The day a stored date falls on, whatever form the database keeps it in.
QDate DayOf(const Variant& value)
{
    // The time of day is dropped on purpose, so a value with a time and one at midnight compare
    // equal. A value that cannot be converted gives an invalid QDate, which equals no real day and
    // so fails the comparison in the test.
    QDate date;
    QTime time;
    if (!Variant::DaysToDateTime(value.ToDate(), date, time))
        return {};
    return date;
}

// --- bytes of a binary column ----------------------------------------------------------------

struct BytesRow {
    // Goes into the generated test name after the backend, so it must be unique within the suite
    // and free of spaces and punctuation.
    const char* name;
    TStoreType store;
    TVCLType vcl;
};

// Runs each BytesRow on both backends against three tables of its own, each holding exactly one
// row with the bytes of kBytes. The tests compare what an item shows with what a direct query
// finds in the table.
class BinaryColumnTest : public DatabaseStoreFixture, public ::testing::WithParamInterface<std::tuple<Backend, BytesRow>> {
protected:
    // The tables are filled by SQL and not through an item, so the first load meets bytes that no
    // earlier save has converted. The row in blob_user has uid 1, the user whose settings these
    // tests read.
    void SetUp() override
    {
        Open(std::get<0>(GetParam()));
        Exec("CREATE TABLE blob_global (id INTEGER PRIMARY KEY, data BLOB)");
        Exec("INSERT INTO blob_global VALUES (1, X'FFFE0001C328')");
        Exec("CREATE TABLE blob_user (uid INTEGER, data BLOB)");
        Exec("INSERT INTO blob_user VALUES (1, X'FFFE0001C328')");
        Exec("CREATE TABLE blob_nv (ntv_id INTEGER PRIMARY KEY, storename VARCHAR(100) NOT NULL UNIQUE, val VARBINARY(250))");
        Exec("INSERT INTO blob_nv VALUES (1, 'data', X'FFFE0001C328')");
    }
    // The fixture's own settings come first, so that the three table names set afterwards are the
    // ones that hold.
    void Configure(TNastaveniX& nast)
    {
        DatabaseStoreFixture::Configure(nast);
        nast.SetGlobalDB("blob_global");
        nast.SetGVDB("blob_nv");
        nast.UserDB()->SetUserDB("blob_user");
    }
    // Reads the column past TNastaveniX, so a fault that cancels itself out between save and load
    // still shows. The query needs no WHERE because each blob table has a single row. The
    // name-value table keeps the bytes in val, the others in data.
    QByteArray Stored()
    {
        const TStoreType store = std::get<1>(GetParam()).store;
        return Scalar(QStringLiteral("SELECT %1 FROM %2").arg(store == stGVDB ? "val" : "data", StoreTable(store, "blob"))).toByteArray();
    }
};

TEST_P(BinaryColumnTest, BytesComeBackByteForByteAndASecondLoadChangesNothing)
{
    const BytesRow& row = std::get<1>(GetParam());
    TNastaveniX nast;
    Configure(nast);
    // "data" is the column name in blob_global and blob_user, but the storename of the row in
    // blob_nv, so one item name serves all the stores. The item starts unassigned, so the value
    // compared below can only come from the load.
    TNastaveniItem* item = Add(nast, "data", row.store, row.vcl, Variant());
    nast.LoadConf();
    EXPECT_EQ(item->AsString(), QString::fromLatin1(kBytes)); // one character per byte

    nast.SaveConf(); // the first load marked the item: it is written back as it was read
    const QString table = StoreTable(row.store, "blob");
    // An item that had turned the bytes into text and encoded them as UTF-8 would write C3 BF for
    // the leading FF, and the comparison would fail here.
    EXPECT_EQ(Stored(), kBytes);
    // The save has to change the row that is there. A second row would mean that it inserted one
    // instead.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 1);

    // The table now holds what the item holds, so this load has nothing to convert or repair and
    // must leave the item unmarked.
    nast.LoadConf();
    EXPECT_FALSE(item->Modified());
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
}

// Texts a host saves are stored as UTF-8, as other programs read them, and load as saved.
TEST_P(BinaryColumnTest, ATextIsStoredAsUtf8AndLoadsAsSaved)
{
    const BytesRow& row = std::get<1>(GetParam());
    // The two texts differ in kind. The first has letters that Latin-1 lacks, such as "ů". The
    // second would fit Latin-1 in four bytes, with E9 for "é", but must be stored as the five
    // bytes 63 61 66 C3 A9. The second pass overwrites the row of the first.
    for (const QString& text : {QStringLiteral("Žluťoučký kůň"), QStringLiteral("café")}) {
        TNastaveniX saver;
        Configure(saver);
        Add(saver, "data", row.store, row.vcl, Variant(text));
        saver.SaveConf();
        EXPECT_EQ(Stored(), text.toUtf8()) << text.toStdString();

        // A fresh object with an unassigned item is used, because the saver still holds the text
        // in memory and would prove nothing about the load.
        TNastaveniX loader;
        Configure(loader);
        TNastaveniItem* item = Add(loader, "data", row.store, row.vcl, Variant());
        loader.LoadConf();
        EXPECT_EQ(item->AsString(), text);
    }
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
}

// Two backends times four rows give eight runs, with names such as SQLiteGlobalText.
INSTANTIATE_TEST_SUITE_P(Rows, BinaryColumnTest,
                         ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                                            ::testing::Values(BytesRow{"GlobalText", stGlobalDB, tv_Text},
                                                              BytesRow{"GlobalCaption", stGlobalDB, tv_Caption},
                                                              BytesRow{"UserText", stUserDB, tv_Text},
                                                              BytesRow{"NameValueCaption", stGVDB, tv_Caption})),
                         [](const auto& info) { return BackendName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

// --- tables without a primary key ----------------------------------------------------------

struct KeylessRow {
    const char* name;
    TStoreType store;
    TVCLType vcl;
    const char* column;
    // The first save writes this value over the one from SetUp. It has to differ from that value
    // and from second, so that each save has a real change to write.
    Variant first;
    Variant second;
    const char* stored; // the second value as the table keeps it
    // A further column the row is found by, of a type whose values the driver does not
    // hand back as the table holds them, and its value on each backend.
    const char* odd = nullptr;
    // The value is pasted into the UPDATE as an SQL literal, so it carries its own quotes. Two
    // fields are needed because the backends spell some values differently: b'10100101' on MariaDB
    // is 128 + 32 + 4 + 1 = 165, which is what SQLite is given. Rows that stop at stored leave all
    // three fields null.
    const char* mariaValue = nullptr;
    const char* sqliteValue = nullptr;
};

// Without a primary key a row can only be told apart by the values of its columns. The tests
// therefore place values in it that may come back from the driver in another form than the table
// holds, and then check that an update still hits that row and no other.
class KeylessTableTest : public DatabaseStoreFixture, public ::testing::WithParamInterface<std::tuple<Backend, KeylessRow>> {
protected:
    void SetUp() override
    {
        Open(std::get<0>(GetParam()));
        // A time stamp in the form a Qt program writes it, and a FLOAT that no double equals.
        Exec("CREATE TABLE keyless_global (stamp DATETIME, ratio FLOAT, title VARCHAR(50), count INTEGER)");
        Exec("INSERT INTO keyless_global VALUES ('2024-01-02T10:30:00.000', 0.1, 'a', 1)");
        // The two user rows are alike in everything but uid. A write that searched by the other
        // columns alone would change both.
        Exec("CREATE TABLE keyless_user (uid INTEGER, stamp DATETIME, ratio FLOAT, title VARCHAR(50), count INTEGER)");
        Exec("INSERT INTO keyless_user VALUES (1, '2024-01-02T10:30:00.000', 0.1, 'a', 1)");
        Exec("INSERT INTO keyless_user VALUES (2, '2024-01-02T10:30:00.000', 0.1, 'a', 1)");
    }
};

TEST_P(KeylessTableTest, WritesThroughTheQueryFindTheirRow)
{
    const KeylessRow& row = std::get<1>(GetParam());
    const QString table = StoreTable(row.store, "keyless");
    if (row.odd) {
        // The mode holds for this connection only and has to be set before the UPDATE below, which
        // writes '0000-00-00' in the zero date rows. SQLite has no such setting and skips the
        // step.
        if (m_backend == Backend::MariaDB) // strict, but zero dates allowed
            Exec("SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'");
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN odd %2").arg(table, row.odd));
        Exec(QStringLiteral("UPDATE %1 SET odd = %2").arg(table, m_backend == Backend::MariaDB ? row.mariaValue : row.sqliteValue));
    }
    TNastaveniX nast;
    Configure(nast);
    nast.SetGlobalDB("keyless_global");
    nast.UserDB()->SetUserDB("keyless_user");
    // The item is named after the column it is stored in, so the same name serves in the direct
    // queries further down.
    TNastaveniItem* item = Add(nast, row.column, row.store, row.vcl, row.first);
    nast.SaveConf();
    // The search for the row has to use the values left by the first save. In GlobalCaption the
    // title goes from 'a' to 'b' to 'c', so a search that still used 'a' would find nothing the
    // second time.
    item->SetValue(row.second); // the row as the first write left it must be found again
    nast.SaveConf();
    EXPECT_FALSE(item->Modified());
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();

    const QString mine = row.store == stUserDB ? " WHERE uid = 1" : "";
    EXPECT_EQ(Scalar(QStringLiteral("SELECT %1 FROM %2%3").arg(row.column, table, mine)).toString(), QString::fromLatin1(row.stored));
    // The count shows that neither save fell back to inserting a row: keyless_user keeps its two
    // and keyless_global its one.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), row.store == stUserDB ? 2 : 1);
    if (row.store == stUserDB) { // the other user's row is untouched
        // The expected text follows the column in use: the caption and string kinds are stored in
        // title, which began as 'a', and the others in count, which began as 1.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT %1 FROM keyless_user WHERE uid = 2").arg(row.column)).toString(),
                  QString::fromLatin1(row.vcl == tv_Caption || row.vcl == tv_SelStringValue ? "a" : "1"));
    }
}

// Twelve rows on two backends give 24 runs. The first six vary the store and the kind of item on
// the plain table. The last six all change title from 'b' to 'c' and vary just the odd column.
// TIMESTAMP(6) is declared NULL because MariaDB may otherwise give a timestamp column an automatic
// value on each update, which would change the row behind the test.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeylessTableTest,
    ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                       ::testing::Values(KeylessRow{"GlobalCaption", stGlobalDB, tv_Caption, "title", Variant("b"), Variant("c"), "c"},
                                         KeylessRow{"GlobalValue", stGlobalDB, tv_Value, "count", Variant(7), Variant(8), "8"},
                                         KeylessRow{"GlobalSelInt", stGlobalDB, tv_SelIntValue, "count", Variant(5), Variant(6), "6"},
                                         KeylessRow{"GlobalSelString", stGlobalDB, tv_SelStringValue, "title", Variant("x"), Variant("y"), "y"},
                                         KeylessRow{"UserCaption", stUserDB, tv_Caption, "title", Variant("b"), Variant("c"), "c"},
                                         KeylessRow{"UserValue", stUserDB, tv_Value, "count", Variant(7), Variant(8), "8"},
                                         KeylessRow{"GlobalBit1", stGlobalDB, tv_Caption, "title", Variant("b"), Variant("c"), "c", "BIT(1)", "b'1'", "1"},
                                         KeylessRow{"GlobalBit8", stGlobalDB, tv_Caption, "title", Variant("b"), Variant("c"), "c", "BIT(8)", "b'10100101'", "165"},
                                         KeylessRow{"GlobalDateTime6", stGlobalDB, tv_Caption, "title", Variant("b"), Variant("c"), "c", "DATETIME(6)",
                                                    "'2024-01-02 10:30:00.123456'", "'2024-01-02 10:30:00.123456'"},
                                         KeylessRow{"GlobalTimestamp6", stGlobalDB, tv_Caption, "title", Variant("b"), Variant("c"), "c", "TIMESTAMP(6) NULL",
                                                    "'2024-01-02 10:30:00.999999'", "'2024-01-02 10:30:00.999999'"},
                                         KeylessRow{"GlobalZeroDate", stGlobalDB, tv_Caption, "title", Variant("b"), Variant("c"), "c", "DATE", "'0000-00-00'",
                                                    "'0000-00-00'"},
                                         KeylessRow{"GlobalZeroDateTime", stGlobalDB, tv_Caption, "title", Variant("b"), Variant("c"), "c", "DATETIME",
                                                    "'0000-00-00 00:00:00'", "'0000-00-00 00:00:00'"})),
    [](const auto& info) { return BackendName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

// --- per store: unassigned Checked values, dates before 1900, typed values in text columns --

class PerStoreTest : public DatabaseStoreFixture, public ::testing::WithParamInterface<std::tuple<Backend, TStoreType>> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
    TStoreType Store() const { return std::get<1>(GetParam()); }
    // Where the store keeps the named setting.
    QVariant Stored(const QString& name)
    {
        // A column name cannot be bound as a parameter, so the first two queries build it into
        // their text. In the name-value table the setting's name is data, and there it is bound.
        switch (Store()) {
        case stGlobalDB: return Scalar(QStringLiteral("SELECT %1 FROM settings_global").arg(name));
        case stUserDB: return Scalar(QStringLiteral("SELECT %1 FROM settings_user WHERE uid = 1").arg(name));
        default: return Scalar("SELECT val FROM settings_nv WHERE storename = ?", {name});
        }
    }
};

// Joins backend and store into one name. Both parts have to consist of characters that a test name
// allows.
std::string PerStoreName(const ::testing::TestParamInfo<std::tuple<Backend, TStoreType>>& info)
{
    return BackendName(std::get<0>(info.param)) + StoreTypeIdent(std::get<1>(info.param)).toStdString();
}

TEST_P(PerStoreTest, ACheckedItemWithoutValueLoadsUnassigned)
{
    TNastaveniX nast;
    Configure(nast);
    // The global and user tables have no column named flag and the name-value table has no row for
    // it, so the load finds nothing to convert. It has to leave the value empty and not turn it
    // into False, although AsBoolean reads both as false.
    TNastaveniItem* item = Add(nast, "flag", Store(), tv_Checked, Variant()); // no column, no row
    EXPECT_NO_THROW(nast.LoadConf());
    EXPECT_TRUE(item->Value().IsEmpty());
    EXPECT_FALSE(item->AsBoolean());
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
}

// A stored text that reads as no boolean fails the load, as any conversion error does;
// the item keeps the value it had, so a host that goes on shows and saves no garbage.
TEST_P(PerStoreTest, ACheckedValueThatIsNoBooleanFailsTheLoadAndTheItemKeepsItsValue)
{
    // A setting is a row in the name-value table but a column in the other two, so the text is
    // planted in two different ways.
    if (Store() == stGVDB) {
        Exec("INSERT INTO settings_nv (storename, val) VALUES ('flag', 'abc')");
    } else {
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN flag VARCHAR(10)").arg(StoreTable(Store(), "settings")));
        Exec(QStringLiteral("UPDATE %1 SET flag = 'abc'").arg(StoreTable(Store(), "settings")));
    }
    TNastaveniX nast;
    Configure(nast);
    TNastaveniItem* item = Add(nast, "flag", Store(), tv_Checked, Variant(true));
    // Clears the mark left by setting up the item, so that the last check tells whether the failed
    // load set it again.
    item->ClearModified();
    EXPECT_THROW(nast.LoadConf(), Exception);
    EXPECT_EQ(item->Value().ToText(), QStringLiteral("True"));
    EXPECT_FALSE(item->Modified());
}

TEST_P(PerStoreTest, ADateBefore1900WithATimeKeepsItsDay)
{
    TNastaveniX saver;
    Configure(saver);
    // Days count from 30.12.1899, and the fraction is the time of day even when the number is
    // negative. So -1.25 is one day back, 29.12.1899, plus a quarter of a day, 6:00. Rounding down
    // to -2 would land on 28.12.1899 instead.
    Add(saver, "since", Store(), tv_Date, Variant::FromDate(-1.25)); // 29.12.1899 6:00
    saver.SaveConf();
    // The stores may add a time after the date, so the first ten characters are compared, which
    // hold the year, month and day.
    EXPECT_EQ(Stored("since").toString().left(10), QStringLiteral("1899-12-29"));

    TNastaveniX loader;
    Configure(loader);
    TNastaveniItem* item = Add(loader, "since", Store(), tv_Date, Variant());
    loader.LoadConf();
    EXPECT_EQ(DayOf(item->Value()), QDate(1899, 12, 29));
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
}

TEST_P(PerStoreTest, TypedValuesInATextColumnKeepTheirVariantText)
{
    // The columns are made as VARCHAR beforehand, so that the save meets text columns and does not
    // choose a type from the value. The name-value table needs none of this, since all its
    // settings share the column val.
    if (Store() != stGVDB) {
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN t_bool VARCHAR(50)").arg(StoreTable(Store(), "settings")));
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN t_double VARCHAR(50)").arg(StoreTable(Store(), "settings")));
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN t_date VARCHAR(50)").arg(StoreTable(Store(), "settings")));
    }
    TNastaveniX nast;
    Configure(nast);
    Add(nast, "t_bool", Store(), tv_Caption, Variant(true));
    Add(nast, "t_double", Store(), tv_Caption, Variant(2.5));
    // Day 45000 is 15.03.2023 and .75 of a day is 18:00, which gives the text expected at the end.
    Add(nast, "t_date", Store(), tv_Caption, Variant::FromDate(45000.75));
    nast.SaveConf();
    EXPECT_TRUE(m_errorBoxes.isEmpty()) << m_errorBoxes.join('\n').toStdString();
    EXPECT_EQ(Stored("t_bool").toString(), QStringLiteral("True"));
    EXPECT_EQ(Stored("t_double").toString(), QStringLiteral("2,5")); // the Czech locale of the fixture
    EXPECT_EQ(Stored("t_date").toString(), QStringLiteral("15.03.2023 18:00:00"));
}

INSTANTIATE_TEST_SUITE_P(Stores, PerStoreTest,
                         ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                                            ::testing::Values(stGlobalDB, stUserDB, stGVDB)),
                         PerStoreName);

// --- a misspelt key column --------------------------------------------------------------

class MisspeltKeyTest : public DatabaseStoreFixture, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override { Open(GetParam()); }
};

TEST_P(MisspeltKeyTest, TheDatabaseNamesTheColumnAndThePassFails)
{
    Exec("ALTER TABLE settings_user ADD COLUMN note VARCHAR(20)");
    Exec("UPDATE settings_user SET note = 'stored'");
    TNastaveniX nast;
    Configure(nast);
    // The table has uid but no uidd. SQLite may take an unknown name in double quotes for a plain
    // string, in which case the query would match no row and raise no error. The test makes sure
    // that the mistake is reported on both backends.
    nast.UserDB()->SetUserFld("uidd");
    TNastaveniItem* item = Add(nast, "note", stUserDB, tv_Text, Variant("designed"));
    try {
        nast.LoadConf();
        ADD_FAILURE() << "LoadConf returned";
    } catch (const Exception& e) {
        // The exception names the setting that failed, while the database's own message, with the
        // wrong column, goes to the error box checked below.
        EXPECT_EQ(e.Message(), QStringLiteral("Nastavení se nepodařilo načíst: note"));
    }
    EXPECT_EQ(item->AsString(), QStringLiteral("designed"));
    // ASSERT and not EXPECT, because the next check reads the first entry and must not run on an
    // empty list.
    ASSERT_EQ(m_errorBoxes.size(), 1);
    EXPECT_TRUE(m_errorBoxes[0].contains("uidd")) << m_errorBoxes[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, MisspeltKeyTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto& info) { return BackendName(info.param); });

} // namespace
