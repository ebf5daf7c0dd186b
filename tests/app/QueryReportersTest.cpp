// The program shows the query component's failures in its own Czech boxes.
#include "app/RunReporters.h"
#include "dialogs/MessageDialogs.h"
#include "query/QueryReport.h"
#include "query/TADOQueryX.h"
#include "support/TestPrinters.h"

#include <QLabel>
#include <QSqlDatabase>
#include <gtest/gtest.h>

namespace {

// Provokes two failures of one query, first by opening it on a missing table, then by activating a
// registry it belongs to, and compares the recorded boxes with its LastErrMsg.
struct Shown {
    QString title;
    QString text;
};

DialogSeam::Responder Record(QList<Shown>& shown)
{
    // Captures the list by reference, so it must outlive the responder. Title and text are copied
    // before the click, which may end the dialog.
    return [&shown](TMessageForm& dialog) {
        shown.append({dialog.windowTitle(), dialog.MessageLabel()->text()});
        DialogSeam::ClickButton(0)(dialog);
    };
}

TEST(QueryReporters, FailedQueriesAndRegistriesShowTheirBoxes)
{
    {
        // The block drops this handle early: Qt warns if a connection is removed while a
        // QSqlDatabase still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reporters"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
    }
    InstallReporters(false);
    QList<Shown> shown;
    DialogSeam::PushResponder(Record(shown));
    DialogSeam::PushResponder(Record(shown));

    TADOQueryX query;
    query.setObjectName(QStringLiteral("Q2"));
    query.SetConnectionName(QStringLiteral("reporters"));
    query.OpenSQL(QStringLiteral("SELECT * FROM no_such_table"));
    TQCentral central;
    query.SetQCentral(&central);
    central.SetActive(true);

    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].title, QStringLiteral("CHYBA"));
    // LastErrMsg is read after both failures, so both boxes must carry the same message.
    EXPECT_EQ(shown[0].text, query.LastErrMsg);
    EXPECT_EQ(shown[1].title, QStringLiteral("Informace"));
    EXPECT_EQ(shown[1].text, QStringLiteral("Q2 : ") + query.LastErrMsg);
    EXPECT_FALSE(DialogSeam::HasResponders());

    // Set outside the query object, the boxes would otherwise outlast this test.
    QueryReport::SetErrorBox(nullptr);
    QueryReport::SetInfoBox(nullptr);
    query.SetConnectionName(QString());
    QSqlDatabase::removeDatabase(QStringLiteral("reporters"));
}

} // namespace
