// TQCentral: joining and leaving, the Active walk, and no dangling references.
#include "query/TQCentral.h"

#include "QueryFixture.h"
#include "platform/Exception.h"
#include "query/QueryReport.h"
#include "query/TADOQueryX.h"
#include "support/TestPrinters.h"

#include <memory>

namespace {

// Drives a registry of queries from both sides: queries join or leave through SetQCentral, and
// SetActive on the registry walks its entries to open or close them. A query that can't open is
// reported in an info box, which lands in m_infoBoxes, and the walk goes on to the next. The tests
// compare the registry's list with each query's own back pointer, and destroy one side while the
// other still lives.
class QCentralTest : public QueryFixture {
protected:
    // Sets the object name before the caller joins the query to a registry, because an entry keeps
    // the name of that moment. The returned pointer is the sole owner, so a test destroys a query
    // at a chosen point with reset().
    std::unique_ptr<TADOQueryX> NewQuery(const char* name, const char* sql)
    {
        auto q = std::make_unique<TADOQueryX>();
        q->setObjectName(name);
        q->SetConnectionName(m_connection);
        q->SetSQL(sql);
        return q;
    }
    // Reads the names stored in the entries, in list order, without touching the queries.
    static QStringList Names(const TQCentral& central)
    {
        QStringList names;
        for (const TQCentralEntry& e : central.List())
            names << e.Name;
        return names;
    }
};

TEST_F(QCentralTest, AnEmptyRegistryTakesTheSwitchAsItIs)
{
    TQCentral central;
    EXPECT_FALSE(central.Active());
    central.SetActive(true);
    EXPECT_TRUE(central.Active());
    central.SetActive(false);
    EXPECT_FALSE(central.Active());
}

TEST_F(QCentralTest, EachFailingQueryGetsItsOwnBoxAndTheRegistryEndsInactive)
{
    TQCentral central;
    auto q1 = NewQuery("Q1", "SELECT * FROM t");
    auto q2 = NewQuery("Q2", "SELECT * FROM no_such_table");
    auto q3 = NewQuery("Q3", "SELECT * FROM t WHERE id = 1");
    for (TADOQueryX* q : {q1.get(), q2.get(), q3.get()})
        q->SetQCentral(&central);
    int ownEvents = 0;
    // Both events share one counter, so either of them firing would lift ownEvents above 0.
    q1->BeforeOpen = q1->AfterOpen = [&](DataSet*) { ++ownEvents; };
    int logged = 0;
    q1->OnLog = [&](DataSet*, quint32, bool, qint32, const QString&, const QString&) { ++logged; };
    G_LogAll = true;

    central.SetActive(true);
    EXPECT_TRUE(q1->Active());
    EXPECT_FALSE(q2->Active());
    EXPECT_TRUE(q3->Active());
    // Only Q2 names a missing table, so three queries give one box, and the failure in the middle
    // doesn't keep Q3 from opening.
    ASSERT_EQ(m_infoBoxes.size(), 1);
    EXPECT_TRUE(m_infoBoxes[0].startsWith("Q2 : ")) << m_infoBoxes[0].toStdString();
    // The prefix "Q2 : " has five characters, so a longer text proves that an error message
    // follows it.
    EXPECT_GT(m_infoBoxes[0].size(), 5);
    EXPECT_FALSE(central.Active());
    EXPECT_TRUE(m_errorBoxes.isEmpty()); // a plain open: no box, no log, no events of the query
    EXPECT_EQ(ownEvents, 0);
    EXPECT_EQ(logged, 0);

    // With its SQL mended, q2 is the only query left to open; the second walk then ends with the
    // registry active.
    q2->SetSQL("SELECT * FROM t");
    central.SetActive(true); // open ones stay open
    EXPECT_TRUE(central.Active());
    EXPECT_TRUE(q1->Active() && q2->Active() && q3->Active());
    central.SetActive(false);
    EXPECT_FALSE(q1->Active() || q2->Active() || q3->Active());
    EXPECT_FALSE(central.Active());
}

TEST_F(QCentralTest, JoiningLeavingAndMovingKeepTheLists)
{
    TQCentral central;
    auto q1 = NewQuery("Q1", "");
    auto q2 = NewQuery("Q2", "");
    auto q3 = NewQuery("Q3", "");
    q1->SetQCentral(&central);
    q2->SetQCentral(&central);
    q3->SetQCentral(&central);
    q2->SetQCentral(&central); // the same registry again: nothing changes
    EXPECT_EQ(Names(central), QStringList({"Q1", "Q2", "Q3"}));
    q2->setObjectName("renamed");
    EXPECT_EQ(Names(central), QStringList({"Q1", "Q2", "Q3"})); // the name when it joined

    q2->SetQCentral(nullptr);
    EXPECT_EQ(Names(central), QStringList({"Q1", "Q3"}));
    EXPECT_EQ(q2->QCentral(), nullptr);
    EXPECT_EQ(central.List()[1].Query, q3.get());

    try {
        central.UnregisterQuery(q2.get());
        ADD_FAILURE() << "no error for a query that is not listed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EListError"));
    }

    TQCentral other;
    q1->SetQCentral(&other); // moves its entry
    EXPECT_EQ(Names(central), QStringList({"Q3"}));
    EXPECT_EQ(Names(other), QStringList({"Q1"}));
    q1->SetQCentral(nullptr);
    EXPECT_TRUE(other.List().isEmpty());
}

TEST_F(QCentralTest, NeitherSideDanglesWhenTheOtherIsDestroyed)
{
    auto central = std::make_unique<TQCentral>();
    auto q1 = NewQuery("Q1", "SELECT * FROM t");
    auto q2 = NewQuery("Q2", "SELECT * FROM t");
    q1->SetQCentral(central.get());
    q2->SetQCentral(central.get());
    // The query goes while it is still listed. Its entry must go with it, or the walk below would
    // reach a destroyed object.
    q1.reset();
    EXPECT_EQ(Names(*central), QStringList{"Q2"});
    central->SetActive(true);
    EXPECT_TRUE(q2->Active());

    central.reset();
    EXPECT_EQ(q2->QCentral(), nullptr);
    q2->SetQCentral(nullptr); // nothing left to leave
    // Declared after q2 and so destroyed before it: the end of the scope again takes the registry
    // first.
    TQCentral next;
    q2->SetQCentral(&next);
    EXPECT_EQ(Names(next), QStringList{"Q2"});
}

TEST_F(QCentralTest, AQueryDestroyedDuringTheWalkIsSkipped)
{
    TQCentral central;
    auto q1 = NewQuery("Q1", "SELECT * FROM no_such_table");
    auto q2 = NewQuery("Q2", "SELECT * FROM t");
    auto q3 = NewQuery("Q3", "SELECT * FROM t");
    for (TADOQueryX* q : {q1.get(), q2.get(), q3.get()})
        q->SetQCentral(&central);
    // The box runs the event loop; what happens there may destroy a listed query.
    QueryReport::SetInfoBox([&](const QString& m) {
        m_infoBoxes << m;
        // The box for q1 appears while the walk stands at the first entry, so q2 disappears just
        // before its turn.
        q2.reset();
    });
    central.SetActive(true);
    EXPECT_EQ(m_infoBoxes.size(), 1);
    EXPECT_TRUE(q3->Active());
    EXPECT_EQ(Names(central), QStringList({"Q1", "Q3"}));
    // The failure of q1 alone keeps the registry inactive, although q3 opened.
    EXPECT_FALSE(central.Active());
}

} // namespace
