// TLabelBlinkX blinking and TPanelX's enable table, on real widgets.
#include "controls/TLabelBlinkX.h"
#include "controls/TPanelX.h"

#include "platform/Exception.h"
#include "support/TestPrinters.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A rate from 1 to 99 is raised to 100 on writing, while 0 passes unchanged because it stands for
// "do not blink". So 50 reads back as 100, but 0 stays 0.
TEST(TLabelBlinkX, BlinkRateIsClampedAndStoredBeforeLoading)
{
    TLabelBlinkX label;
    EXPECT_EQ(label.BlinkRate(), 300);
    const struct {
        quint16 written, read;
    } rows[] = {{50, 100}, {1, 100}, {99, 100}, {100, 100}, {0, 0}, {300, 300}, {1000, 1000}};
    // One label takes all the rows in turn, so each write also replaces the previous row's rate,
    // such as 0 after 100 and 300 after 0.
    for (const auto& row : rows) {
        label.SetBlinkRate(row.written);
        EXPECT_EQ(label.BlinkRate(), row.read) << row.written;
    }
    EXPECT_FALSE(label.Blinking()); // never loaded, never blinks
}

// Hiding works by giving the text the background colour, so FontColor() equals Color() in the
// hidden phase. Loaded() is what lets the blinking begin.
TEST(TLabelBlinkX, BlinksOnceLoadedAndStopsWithTheTextVisible)
{
    TLabelBlinkX label;
    label.setText(QStringLiteral("Probíhá zálohování..."));
    // The two colours must differ, or the comparison in the hidden phase would hold for visible
    // text too.
    label.SetColor(Qt::white);
    label.SetFontColor(Qt::black);
    label.SetBlinkRate(100);
    label.Loaded();
    ASSERT_TRUE(label.Blinking());

    // The wait runs the event loop, which the blinking needs to advance; 2000 ms is a ceiling, not
    // a fixed delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.TextHidden(); }, 2000));
    EXPECT_EQ(label.FontColor(), label.Color());
    // The stop comes on purpose in the hidden phase: the black must be put back at once, or the
    // text would stay invisible with no blink left to restore it.
    label.SetBlinkRate(0);
    EXPECT_FALSE(label.TextHidden());
    EXPECT_EQ(label.FontColor(), QColor(Qt::black));
    EXPECT_FALSE(label.Blinking());

    // A non-zero rate restarts the blinking without a second Loaded().
    label.SetBlinkRate(300);
    EXPECT_TRUE(label.Blinking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.TextHidden(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label.TextHidden(); }, 2000));
    EXPECT_EQ(label.FontColor(), QColor(Qt::black));
}

TEST(TLabelBlinkX, AFontColourChangedWhileHiddenIsKept)
{
    TLabelBlinkX label;
    label.SetColor(Qt::white);
    label.SetFontColor(Qt::black);
    label.SetBlinkRate(100);
    label.Loaded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.TextHidden(); }, 2000));
    // The label now shows the background colour, so red has to be kept for the next visible phase
    // instead of being overwritten by the remembered black.
    label.SetFontColor(Qt::red);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label.TextHidden(); }, 2000));
    EXPECT_EQ(label.FontColor(), QColor(Qt::red));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.TextHidden(); }, 2000));
    EXPECT_EQ(label.FontColor(), QColor(Qt::white));
}

class TPanelXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The named connection is how the data set finds this in-memory database. The local
        // handles end with SetUp, so they do not hold the connection when TearDown removes it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("panel"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE flags (id INTEGER PRIMARY KEY, state TEXT)"));
        // The ids follow the insertion order and the query sorts by id, so the zero-based row 0 is
        // 'True' and row 4 is 'other'.
        ASSERT_TRUE(q.exec("INSERT INTO flags (state) VALUES ('True'), ('False'), (''), ('true'), ('other')"));
        m_data.SetConnectionName(QStringLiteral("panel"));
        m_data.SetSQL(QStringLiteral("SELECT id, state FROM flags ORDER BY id"));
        m_source.SetDataSet(&m_data);
        m_a = new QPushButton(&m_panel);
        m_b = new QCheckBox(&m_panel);
    }
    void TearDown() override
    {
        // The data set must let go of its query before the connection is removed, because Qt warns
        // about connections still in use.
        m_data.Close();
        QSqlDatabase::removeDatabase(QStringLiteral("panel"));
    }
    bool ChildrenEnabled() const
    {
        // isEnabledTo() leaves out the panel's own state. With isEnabled(), a disabled panel would
        // make its untouched children look disabled.
        EXPECT_EQ(m_a->isEnabledTo(&m_panel), m_b->isEnabledTo(&m_panel));
        return m_a->isEnabledTo(&m_panel);
    }

    // Members are destroyed in reverse order, so the panel goes before the source and the data set
    // it uses; the two child widgets go with the panel.
    DataSet m_data;
    DataSource m_source;
    TPanelX m_panel;
    QPushButton* m_a = nullptr;
    QCheckBox* m_b = nullptr;
};

TEST_F(TPanelXTest, EnableTableInBothModes)
{
    m_panel.SetDataSource(&m_source);
    m_panel.SetDataField(QStringLiteral("state"));
    m_data.Open();
    const struct {
        int row;
        const char* text;
        bool normal;
        bool reversedChildren; // reversed, for "True"/"False"
    } rows[] = {{0, "True", true, false}, {1, "False", false, true}};
    for (const auto& row : rows) {
        // Normal mode is set before the move, so the row is judged by the normal rule. Switching
        // the mode afterwards must judge the same row again without a move.
        m_panel.SetReverseLogic(false);
        m_data.MoveTo(row.row);
        EXPECT_EQ(ChildrenEnabled(), row.normal) << row.text;
        m_panel.SetReverseLogic(true);
        EXPECT_EQ(ChildrenEnabled(), row.reversedChildren) << row.text;
    }
    // Neither "True" nor "False": the normal mode enables the children exactly when
    // the text is not empty; the reversed mode leaves them and sets the panel itself.
    const struct {
        int row;
        const char* text;
        bool normal;
        bool panelReversed;
    } others[] = {{2, "", false, true}, {3, "true", true, false}, {4, "other", true, false}};
    // The comparison is case-sensitive: "true" is treated like "other". In reversed mode it
    // disables the panel, while the children keep the enabled state from the normal step.
    for (const auto& row : others) {
        m_panel.SetReverseLogic(false);
        m_data.MoveTo(row.row);
        EXPECT_EQ(ChildrenEnabled(), row.normal) << row.text;
        m_panel.SetReverseLogic(true);
        EXPECT_EQ(ChildrenEnabled(), row.normal) << "children untouched: " << row.text;
        EXPECT_EQ(m_panel.isEnabled(), row.panelReversed) << row.text;
        // Without this reset, the panel disabled by row 3 would make row 4 pass even if that row
        // set nothing.
        m_panel.setEnabled(true);
    }
}

TEST_F(TPanelXTest, NoFieldDisablesTheChildrenInBothModes)
{
    m_panel.SetDataSource(&m_source);
    m_panel.SetDataField(QStringLiteral("state"));
    m_data.Open();
    ASSERT_TRUE(ChildrenEnabled());
    for (const bool reverse : {false, true}) {
        m_panel.SetReverseLogic(reverse);
        m_data.Open();
        // Row 1 is 'False', which enables in reversed mode; row 0 is 'True', which enables in
        // normal mode. Closing then has an enabled state to change.
        m_data.MoveTo(reverse ? 1 : 0); // enabled in either mode
        ASSERT_TRUE(ChildrenEnabled());
        m_data.Close();
        EXPECT_FALSE(ChildrenEnabled()) << reverse;
    }
    m_data.Open();
    // With the data set open, the field name is looked up during the write, so an unknown name
    // throws from the setter itself.
    EXPECT_THROW(m_panel.SetDataField(QStringLiteral("missing")), Exception);
}

TEST_F(TPanelXTest, ReverseLogicWithoutSourceDisablesAndRewritingChangesNothing)
{
    ASSERT_TRUE(ChildrenEnabled());
    m_panel.SetReverseLogic(true);
    EXPECT_FALSE(ChildrenEnabled());
    // The children are enabled by hand so that a second evaluation would show: it would disable
    // them again, whereas writing the same value leaves them alone.
    m_a->setEnabled(true);
    m_b->setEnabled(true);
    m_panel.SetReverseLogic(true);
    EXPECT_TRUE(ChildrenEnabled());
}

} // namespace
