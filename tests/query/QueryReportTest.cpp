// The query component's own boxes and its hooks when a log cannot be written.
#include "QueryFixture.h"

#include "platform/Exception.h"
#include "query/QueryReport.h"
#include "query/TQCentral.h"
#include "support/TestPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks what the component shows when the host has installed no boxes, and that the G_AfterExec
// hook still runs when the log cannot be written. A default box blocks its caller, so
// AnswerNextBox starts a timer beforehand that copies the box into a ShownBox and clicks its
// button. Each BoxRow then provokes one box and returns the text it should have carried, while
// each HookRow gives a statement and the row count the hook should see.
struct ShownBox {
    QString title;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers the next default box with its only button, once it is up and modal.
void AnswerNextBox(ShownBox& shown)
{
    // The timer fires inside the event loop that the modal box runs, while the code that raised
    // the box is still waiting. The lambda keeps a reference to shown, which therefore has to
    // outlive the wait.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, &shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Keeps polling until the component's own box is the active modal widget, so another
        // dialog is not answered by mistake.
        if (!box || box->objectName() != QLatin1String(QueryReport::kDefaultBoxName))
            return;
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.format = box->textFormat();
        for (QAbstractButton* button : box->buttons())
            shown.buttons << button->text();
        // Deletion is deferred because the timer is still running this handler. The click comes
        // last, since it lets the box close and its contents must have been copied by then.
        poll->deleteLater();
        box->buttons().value(0)->click();
    });
    poll->start();
}

struct BoxRow {
    // The name also becomes part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::function<QString(const QString& connection)> fail; // makes the box come; its expected text
    const char* title;
    QMessageBox::Icon icon;
};

void PrintTo(const BoxRow& row, std::ostream* os) { *os << row.name; }

class DefaultBoxTest : public QueryFixture, public ::testing::WithParamInterface<BoxRow> {};

TEST_P(DefaultBoxTest, WithoutAHostBoxTheComponentShowsItsOwn)
{
    // The fixture has installed recording boxes; clearing both brings back the default ones.
    QueryReport::SetErrorBox(nullptr);
    QueryReport::SetInfoBox(nullptr);
    ShownBox shown;
    // Must come before fail(), which does not return until its box has been answered.
    AnswerNextBox(shown);
    const QString expected = GetParam().fail(m_connection);
    EXPECT_EQ(shown.title, QString::fromLatin1(GetParam().title));
    EXPECT_EQ(shown.text, expected);
    EXPECT_EQ(shown.buttons, QStringList{"Ok"});
    EXPECT_EQ(shown.icon, GetParam().icon);
    EXPECT_EQ(shown.format, Qt::PlainText); // the database's words, never read as markup
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, DefaultBoxTest,
    ::testing::Values(BoxRow{"FailedOpen",
                             [](const QString&) {
                                 // No connection is set here, so the query takes G_Connection,
                                 // which the fixture has pointed at the test database.
                                 TADOQueryX q;
                                 q.OpenSQL(QStringLiteral("SELECT * FROM no_such_table"));
                                 return q.LastErrMsg;
                             },
                             "CHYBA", QMessageBox::Critical},
                      BoxRow{"FailedStatement",
                             [](const QString&) {
                                 TADOQueryX q;
                                 EXPECT_EQ(q.ExecSQLText(QStringLiteral("DELETE FROM no_such_table")), -1);
                                 return q.LastErrMsg;
                             },
                             "CHYBA", QMessageBox::Critical},
                      BoxRow{"RegistryThatCannotOpenAQuery",
                             [](const QString&) {
                                 TQCentral central;
                                 TADOQueryX q;
                                 q.setObjectName(QStringLiteral("Q7"));
                                 q.SetSQL(QStringLiteral("SELECT * FROM no_such_table"));
                                 q.SetConnectionName(G_Connection);
                                 q.SetQCentral(&central);
                                 QString message;
                                 // Open() throws where OpenSQL() reports, so the plain message can
                                 // be caught here and compared with what the registry shows.
                                 try {
                                     q.Open();
                                 } catch (const Exception& e) {
                                     message = e.Message();
                                 }
                                 // Activating the registry tries the query again; the failure
                                 // arrives as an information box with the object name in front,
                                 // "Q7 : " and the message.
                                 central.SetActive(true);
                                 // Detaches the query while both objects still exist.
                                 q.SetQCentral(nullptr);
                                 return QStringLiteral("Q7 : ") + message;
                             },
                             "Informace", QMessageBox::Information}),
    [](const auto& info) { return info.param.name; });

struct HookRow {
    const char* name;
    const char* sql;
    qint32 rows; // LastAffectCnt seen by the hook
};

void PrintTo(const HookRow& row, std::ostream* os) { *os << row.name; }

class AfterExecHookTest : public QueryFixture, public ::testing::WithParamInterface<HookRow> {};

TEST_P(AfterExecHookTest, RunsAlsoWhenTheLogCannotBeWritten)
{
    // The log folder would be below a plain file: it cannot be made.
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    G_LogDir = Path("blocker/logs");
    // Makes the successful statement owe a record too; without it only the failing one would touch
    // the log folder.
    G_LogAll = true;
    QStringList seen;
    G_AfterExec = [&](TADOQueryX* q) { seen << QStringLiteral("%1 %2").arg(q->objectName()).arg(q->LastAffectCnt); };

    TADOQueryX q;
    q.setObjectName(QStringLiteral("Q1"));
    q.SetConnectionName(m_connection);
    // The exception comes from the log, not from the statement: the valid UPDATE throws as well.
    EXPECT_THROW(q.ExecSQLText(QString::fromLatin1(GetParam().sql)), Exception);
    // The hook ran exactly once, before the exception left the call: "Q1 3" for the UPDATE of
    // three rows, "Q1 0" for the failed DELETE.
    EXPECT_EQ(seen, QStringList{QStringLiteral("Q1 %1").arg(GetParam().rows)});
}

INSTANTIATE_TEST_SUITE_P(Statements, AfterExecHookTest,
                         ::testing::Values(HookRow{"Succeeded", "UPDATE t SET name = 'x'", 3},
                                           HookRow{"Failed", "DELETE FROM no_such_table", 0}),
                         [](const auto& info) { return info.param.name; });

} // namespace
