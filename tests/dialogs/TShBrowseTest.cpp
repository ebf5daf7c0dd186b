// The folder browser on a real dialog over real folders: placement, preselection,
// validation of each selection, cancel.
#include "dialogs/TShBrowse.h"

#include "support/TempDir.h"
#include "support/TestPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Runs `step` on the folder dialog once it is up, from inside its modal loop.
void WhenDialogOpen(std::function<void(QDialog*)> step)
{
    // Call this before the dialog is executed, because executing blocks until the dialog closes.
    // The timer lives on the heap as this function returns long before the dialog is up.
    auto* poll = new QTimer;
    poll->setInterval(5);
    // `step` is copied into the slot, but what it captures by reference must live until the dialog
    // has closed.
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the step runs: a step may wait in an event loop of its own, where a
        // running timer would start it a second time.
        poll->stop();
        // Deferred, because deleting the timer here would destroy the slot that is still
        // executing.
        poll->deleteLater();
        step(dialog);
    });
    poll->start();
}

// The tests find the widgets by object name, so renaming one in the dialog breaks these lookups.
QTreeView* Tree(QDialog* d) { return d->findChild<QTreeView*>(QStringLiteral("tvFolders")); }
QPushButton* Ok(QDialog* d) { return d->findChild<QPushButton*>(QStringLiteral("btOK")); }

void SelectPath(QDialog* d, const QString& path)
{
    QTreeView* tree = Tree(d);
    // The cast is unchecked and relies on the tree using the file system model directly, without a
    // proxy in between.
    auto* model = static_cast<QFileSystemModel*>(tree->model());
    // Changing the current index is what a user's selection does, so it also triggers the dialog's
    // validation.
    tree->setCurrentIndex(model->index(path));
}

QString CurrentPath(QDialog* d)
{
    QTreeView* tree = Tree(d);
    return static_cast<QFileSystemModel*>(tree->model())->filePath(tree->currentIndex());
}

struct CentreCase {
    const char* name;
    QSize dialog;
    QSize workArea;
    QPoint expected;
};

class TShBrowseCentre : public ::testing::TestWithParam<CentreCase> {};

TEST_P(TShBrowseCentre, HalvesTruncatedTowardZero)
{
    EXPECT_EQ(TShBrowse::CenteredPosition(GetParam().dialog, GetParam().workArea), GetParam().expected);
}

// Each coordinate is half of area minus dialog, with the fraction dropped. OddDifference gives 623
// / 2 = 311 and 437 / 2 = 218. A dialog larger than the area gives a negative position: -51 / 2 is
// -25, not -26, and -3 / 2 is -1.
INSTANTIATE_TEST_SUITE_P(Table, TShBrowseCentre,
                         ::testing::Values(CentreCase{"Fits", {400, 300}, {1024, 738}, {312, 219}},
                                           CentreCase{"OddDifference", {401, 301}, {1024, 738}, {311, 218}},
                                           CentreCase{"AreaNarrowerThanDialog", {400, 300}, {349, 738}, {-25, 219}},
                                           CentreCase{"AreaLowerThanDialog", {400, 300}, {1024, 297}, {312, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

class TShBrowseTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since Path() below points into the folder it prepares.
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("good/inner")));
        ASSERT_TRUE(QDir().mkpath(Path("bad")));
        // The leading dot is what makes the folder hidden on Unix systems.
        ASSERT_TRUE(QDir().mkpath(Path(".skryta")));
        workArea = QApplication::primaryScreen()->availableGeometry().size();
    }
    QSize workArea;
};

TEST_F(TShBrowseTest, DefaultsAndPlacementKeptForASecondShow)
{
    TShBrowse browse;
    EXPECT_EQ(browse.Caption(), QStringLiteral("Browse for Folder"));
    EXPECT_EQ(browse.Title(), QStringLiteral("Select folder"));
    EXPECT_TRUE(browse.Folder().isEmpty());
    EXPECT_EQ(browse.Left(), 0);
    EXPECT_EQ(browse.Top(), 0);
    EXPECT_EQ(browse.Flags(), 0u);

    QPoint shownAt;
    QSize outer;
    WhenDialogOpen([&](QDialog* d) {
        shownAt = d->pos();
        // Centring works with the outer size including the window frame, and that is known only
        // while the dialog is shown.
        outer = d->frameGeometry().size();
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Browse for Folder"));
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lTitle"))->text(), QStringLiteral("Select folder"));
        EXPECT_EQ(Ok(d)->isEnabled(), Tree(d)->currentIndex().isValid()); // OK needs a selection
        d->reject();
    });
    EXPECT_FALSE(browse.Execute());
    EXPECT_EQ(shownAt, TShBrowse::CenteredPosition(outer, workArea));
    // The computed position is written back to Left and Top. The second show finds both set and
    // therefore does not compute again.
    EXPECT_EQ(QPoint(browse.Left(), browse.Top()), shownAt);

    // A second show opens where the first did, even if the screen were different now.
    browse.SetCaption(QString()); // the dialog keeps its own caption
    WhenDialogOpen([&](QDialog* d) {
        EXPECT_EQ(d->pos(), shownAt);
        // An empty caption is not applied, so the title the dialog was built with shows through.
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Vyhledat složku"));
        d->reject();
    });
    browse.Execute();
}

TEST_F(TShBrowseTest, OnePresetCoordinateIsComputedAgainBothPresetAreKept)
{
    TShBrowse one;
    // Top stays 0, which counts as not set, and then both coordinates are computed: the 50 is
    // overwritten, as the check on Left() shows.
    one.SetLeft(50);
    QPoint at, expected;
    WhenDialogOpen([&](QDialog* d) {
        at = d->pos();
        expected = TShBrowse::CenteredPosition(d->frameGeometry().size(), workArea);
        d->reject();
    });
    one.Execute();
    EXPECT_EQ(at, expected);
    EXPECT_EQ(one.Left(), expected.x());

    TShBrowse both;
    both.SetLeft(17);
    both.SetTop(23);
    WhenDialogOpen([&](QDialog* d) {
        at = d->pos();
        d->reject();
    });
    both.Execute();
    EXPECT_EQ(at, QPoint(17, 23));
}

TEST_F(TShBrowseTest, StartFolderSelectedAndValidationDecidesOk)
{
    TShBrowse browse;
    browse.SetStartFolder(Path("good"));
    QStringList asked;
    // Folder already holds the new path when the handler is called, so a handler may read it from
    // the sender as well as from the argument.
    browse.OnValidate = [&](TShBrowse* sender, const QString& path) {
        EXPECT_EQ(sender, &browse);
        EXPECT_EQ(sender->Folder(), path);
        asked << QFileInfo(path).fileName();
        return !path.endsWith(QStringLiteral("bad"));
    };
    WhenDialogOpen([&](QDialog* d) {
        // The start folder is selected before the step runs, and that selection is validated too,
        // which is why "good" heads the list of questions.
        EXPECT_EQ(CurrentPath(d), Path("good"));
        EXPECT_TRUE(Ok(d)->isEnabled());
        SelectPath(d, Path("bad"));
        // No waiting is needed: the handler's answer sets the OK button while the selection is
        // being changed.
        EXPECT_FALSE(Ok(d)->isEnabled());
        SelectPath(d, Path("good/inner"));
        EXPECT_TRUE(Ok(d)->isEnabled());
        QTest::mouseClick(Ok(d), Qt::LeftButton);
    });
    EXPECT_TRUE(browse.Execute());
    EXPECT_EQ(browse.Folder(), Path("good/inner"));
    // One question per selection, and clicking OK adds none.
    EXPECT_EQ(asked, QStringList({"good", "bad", "inner"}));
    EXPECT_EQ(browse.ImageIndex(), 0);
}

TEST_F(TShBrowseTest, CancelKeepsTheLastValidatedSelectionInFolder)
{
    TShBrowse browse;
    browse.SetFolder(QStringLiteral("/earlier"));
    WhenDialogOpen([&](QDialog* d) {
        SelectPath(d, Path("bad")); // without OnValidate Folder is not touched
        // With no handler to refuse it, the selected folder can be confirmed.
        EXPECT_TRUE(Ok(d)->isEnabled());
        d->reject();
    });
    EXPECT_FALSE(browse.Execute());
    EXPECT_EQ(browse.Folder(), QStringLiteral("/earlier"));

    browse.OnValidate = [](TShBrowse*, const QString&) { return true; };
    WhenDialogOpen([&](QDialog* d) {
        SelectPath(d, Path("bad"));
        d->findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
    });
    EXPECT_FALSE(browse.Execute());
    // With a handler installed Folder follows the selection even if the dialog is cancelled.
    // Callers have to go by the result of Execute, not by a changed Folder.
    EXPECT_EQ(browse.Folder(), Path("bad"));
}

TEST_F(TShBrowseTest, BrowseForFolderGivesThePathOrEmpty)
{
    WhenDialogOpen([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Cesta k výpisům"));
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lTitle"))->text(), QStringLiteral("Zadejte cestu:"));
        EXPECT_EQ(CurrentPath(d), Path("bad"));
        d->accept();
    });
    EXPECT_EQ(BrowseForFolder("Cesta k výpisům", "Zadejte cestu:", Path("bad")), Path("bad"));

    WhenDialogOpen([&](QDialog* d) { d->reject(); });
    // Cancelling gives an empty string and not the start folder, so a caller can tell it from
    // confirming the folder unchanged.
    EXPECT_EQ(BrowseForFolder("Cesta k výpisům", "Zadejte cestu:", Path("bad")), QString());

    // A start folder that does not exist is not selected (and nothing is made).
    WhenDialogOpen([&](QDialog* d) {
        EXPECT_NE(CurrentPath(d), Path("missing"));
        d->reject();
    });
    EXPECT_EQ(BrowseForFolder("x", "y", Path("missing")), QString());
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));
}

TEST_F(TShBrowseTest, HiddenFoldersOnlyWhenAsked)
{
    TShBrowse browse;
    browse.SetStartFolder(Path());
    // Both start with the value that fails the checks at the end, so the test cannot pass if the
    // step never runs.
    bool hiddenSeen = true, hiddenShown = false;
    WhenDialogOpen([&](QDialog* d) {
        QTreeView* tree = Tree(d);
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        const QModelIndex parent = model->index(Path());
        tree->expand(parent); // as a user opens the folder
        const auto names = [&] {
            QStringList list;
            // The row count is read anew on each call because the model loads folder contents in
            // the background.
            for (int i = 0; i < model->rowCount(parent); ++i)
                list << model->index(i, 0, parent).data().toString();
            return list;
        };
        // Waiting for a visible folder first proves that the listing has arrived; before that, the
        // absence of the hidden one would mean nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return names().contains(QStringLiteral("good")); }));
        hiddenSeen = names().contains(QStringLiteral(".skryta"));
        d->findChild<QCheckBox*>(QStringLiteral("cbHidden"))->setChecked(true);
        // Changing the filter also takes effect with a delay, so the name is polled for; the
        // result is false if it does not turn up in time.
        hiddenShown = QTest::qWaitFor([&] { return names().contains(QStringLiteral(".skryta")); });
        d->reject();
    });
    browse.Execute();
    EXPECT_FALSE(hiddenSeen);
    EXPECT_TRUE(hiddenShown);
}

} // namespace
