// The settings window on real widgets (offscreen), through the program's own start-up:
// Ctrl opens it, typed values are saved to set.dat and come back, failures say why, and
// unsaved text never reaches a backup.
#include "support/BackupFixture.h"

#include "app/AppGlobals.h"
#include "app/Application.h"
#include "app/Tdata.h"
#include "app/TfMain.h"
#include "app/TfNast.h"
#include "controls/TActionManagerX.h"
#include "controls/TButtonX.h"
#include "controls/TEditX.h"
#include "dialogs/MessageDialogs.h"
#include "support/TestPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>
#include <QFileSystemModel>

namespace {

// Types text as a keyboard would, Czech letters included.
void TypeInto(TEditX* field, const QString& text)
{
    // Old text is selected and deleted first, so the field ends up with exactly `text`, also when
    // that is empty. Each QChar travels as the text of its own event with Key_unknown, because
    // letters such as ž have no plain key code to click. A character outside the basic plane would
    // arrive as two events.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Runs `step` on the next modal dialog once it is up.
void WhenModalOpen(std::function<void(QWidget*)> step)
{
    // Call this before the action that opens the dialog: a modal dialog blocks its caller, and the
    // timer then fires inside the dialog's own event loop. Whatever `step` captures by reference
    // has to live until the dialog is closed.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal widget that is not visible yet is left for a later tick, 5 ms on.
        if (!modal || !modal->isVisible())
            return;
        // The timer stops before `step` runs, because a step that waits spins the event loop and a
        // live timer would start it a second time. deleteLater is needed since this code runs
        // inside the timer's own signal.
        poll->stop();
        poll->deleteLater();
        step(modal);
    });
    poll->start();
}

QMap<QString, QString> FieldTexts(const TfNast* w)
{
    // The keys are object names such as eHost, the same ones the tests pass to findChild. The
    // password is in the map as plain text, so a test that typed one takes it out before a
    // comparison that would print the maps.
    QMap<QString, QString> texts;
    for (const TEditX* field : w->findChildren<TEditX*>())
        texts[field->objectName()] = field->text();
    return texts;
}

class SettingsWindowTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        // Messages are collected in order, so the tests can check both their text and how many
        // there were.
        DialogCloseHook = [this](const QString& msg, int, const QString&) { m_dialogs << msg; };
    }
    void TearDown() override
    {
        // The hook is global and captures this fixture, so it has to go before the fixture does.
        // Clearing the responders keeps one left unused by a failed test from answering a dialog
        // in the next, and ReleaseCtrl covers a script that never ran.
        DialogCloseHook = nullptr;
        DialogSeam::ClearResponders();
        ReleaseCtrl();
        BackupFixture::TearDown();
    }

    // Starts the program as `dumpero` would, with Ctrl held when `ctrl`, and runs
    // `script` once the message loop runs; the script ends by closing the main window.
    int Start(bool ctrl, std::function<void()> script)
    {
        // A key press needs a widget to receive it and the program's windows do not exist yet, so
        // a bare widget takes it. It is kept until ReleaseCtrl has sent the matching release.
        if (ctrl) {
            m_keyboard = std::make_unique<QWidget>();
            m_keyboard->show();
            QTest::keyPress(m_keyboard.get(), Qt::Key_Control, Qt::ControlModifier);
        }
        // The zero timer fires only once the event loop turns inside RunStartedApplication. Ctrl
        // is released first, so that it is not held while the script types and clicks. A failed
        // ASSERT returns from the script alone, so the main window is still closed and the loop
        // ends. Start blocks until then, which is why scripts may capture the test's locals by
        // reference.
        QTimer::singleShot(0, [this, script] {
            ReleaseCtrl();
            script();
            if (fMain)
                fMain->close();
        });
        return RunStartedApplication({QStringLiteral("dumpero")}, AppFolder() + "/");
    }
    void ReleaseCtrl()
    {
        // Both the script timer and TearDown call this; the reset makes the second call do
        // nothing.
        if (m_keyboard) {
            QTest::keyRelease(m_keyboard.get(), Qt::Key_Control);
            m_keyboard.reset();
        }
    }
    // The settings as the program itself reads them from set.dat.
    QMap<QString, QString> Saved() const
    {
        // A new Tdata on the same folder takes nothing from the window under test, so a value seen
        // here went through the file. SetBaseDir comes first because it says which folder
        // DataModuleCreate works on.
        Tdata reader;
        reader.SetBaseDir(AppFolder());
        reader.DataModuleCreate();
        QMap<QString, QString> values;
        for (const char* name : {"host", "user", "ps", "port", "db", "dump", "backpth", "nazev"})
            values[name] = reader.nast->ItemByName(name)->AsString();
        return values;
    }

    std::unique_ptr<QWidget> m_keyboard;
    QStringList m_dialogs;
};

TEST_F(SettingsWindowTest, LayoutOfTheWindow)
{
    // The window is built while the global `data` points at the module, and the global is cleared
    // right after. The module is declared first so that it outlives the window, whose fields its
    // items refer to.
    Tdata module;
    data = &module;
    TfNast w;
    data = nullptr;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Nastavení"));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w.pos(), QPoint(99, 170));
    w.show();
    // The expected size is that of the frame, so the title bar and borders count too.
    EXPECT_EQ(w.frameGeometry().size(), TfNast::kOuterSize);
    EXPECT_EQ(w.backgroundRole(), QPalette::Button);

    // Bounds are x, y, width and height in pixels. labelWidth is only a lower limit, as the real
    // width follows the font.
    const struct {
        TEditX* field;
        const char* caption;
        QRect bounds;
        int labelWidth;
    } rows[] = {
        {w.eDump, "Mysqldump.exe:", {9, 36, 241, 21}, 76},   {w.eBackPth, "Cesta pro zálohy:", {9, 81, 241, 21}, 81},
        {w.eName, "Předpona souboru:", {9, 123, 157, 21}, 91}, {w.eHost, "Host:", {9, 165, 157, 21}, 25},
        {w.ePort, "Port:", {171, 165, 52, 21}, 22},           {w.eDb, "Databáze:", {9, 207, 79, 21}, 49},
        {w.eUser, "Uživatel:", {93, 207, 103, 21}, 41},       {w.ePs, "Heslo:", {201, 207, 91, 21}, 30},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(row.field->geometry(), row.bounds);
        EXPECT_EQ(row.field->Caption(), QString::fromUtf8(row.caption));
        const QRect label = row.field->CaptionLabel()->geometry();
        // A caption is 13 high and sits 3 above its field: eDump at y 36 has its caption at y 20.
        EXPECT_EQ(label.topLeft(), QPoint(row.bounds.left(), row.bounds.top() - 13 - 3));
        EXPECT_EQ(label.height(), 13);
        EXPECT_GE(label.width(), row.labelWidth); // never narrower than designed
        EXPECT_GE(label.width(), row.field->CaptionLabel()->sizeHint().width()); // never cut
        EXPECT_TRUE(row.field->CaptionLabel()->isVisible());
        EXPECT_EQ(row.field->BtnCaption(), QStringLiteral("..."));
        EXPECT_EQ(row.field->ButtonWidth(), 19);
        EXPECT_EQ(row.field->InsideHelpFont().family(), QStringLiteral("Arial"));
        EXPECT_EQ(row.field->InsideHelpFont().pointSize(), 8);
    }

    // Tab walks the ten controls in their order.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.eDump->setFocus();
    QList<QWidget*> order{w.eDump};
    // Each Tab goes to the control the last one reached, so nine presses from eDump give a list of
    // ten.
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    EXPECT_EQ(order, (QList<QWidget*>{w.eDump, w.eBackPth, w.eName, w.eHost, w.ePort, w.eDb, w.eUser, w.ePs,
                                      w.btUlozit, w.btClose}));
    EXPECT_TRUE(w.eDump->HasButton());
    EXPECT_TRUE(w.eBackPth->HasButton());
    EXPECT_FALSE(w.eName->HasButton());
    EXPECT_EQ(w.ePs->PasswordChar(), QChar(u'x'));
    EXPECT_EQ(w.btUlozit->geometry(), QRect(9, 243, 115, 25));
    EXPECT_EQ(w.btClose->geometry(), QRect(177, 243, 115, 25));
    EXPECT_EQ(w.btUlozit->text(), QStringLiteral("Uložit nastavení"));
    EXPECT_EQ(w.btClose->text(), QStringLiteral("Zavřít"));
    EXPECT_EQ(w.ActionManagerX1->StyleName(), QStringLiteral("XP Style"));
    EXPECT_EQ(w.od, nullptr); // made when first wanted: it writes the user's Qt settings when it goes
    // This call makes the dialog, so the null check on od has to come before it.
    EXPECT_TRUE(w.DumpDialog()->testOption(QFileDialog::DontUseNativeDialog));

    // The items name their fields; the ninth stays unbound.
    EXPECT_EQ(module.nast->ItemByName("backpth")->Component(), w.eBackPth);
    EXPECT_EQ(module.nast->ItemByName("ps")->Component(), w.ePs);
    EXPECT_EQ(module.nast->ItemByName("ArchivePasswordPrefix")->Component(), nullptr);

    // Too small for its controls, the window scrolls.
    EXPECT_FALSE(w.sbClient->verticalScrollBar()->isVisible());
    // The controls reach to x 292 and y 268, so 150 by 120 is too small both ways and calls for
    // both scroll bars.
    w.resize(150, 120);
    QApplication::processEvents();
    EXPECT_TRUE(w.sbClient->verticalScrollBar()->isVisible());
    EXPECT_TRUE(w.sbClient->horizontalScrollBar()->isVisible());
}

TEST_F(SettingsWindowTest, CtrlAtStartOpensItAndSavedValuesComeBack)
{
    // Quotes, a hash, an apostrophe, a space and Czech letters are what a settings file could take
    // for syntax or store in the wrong encoding. The keys are the object names of the fields.
    const QMap<QString, QString> typed{
        {"eHost", "127.0.0.1"},  {"ePort", "3307"},        {"eUser", "zálohovač"},
        {"ePs", "pa\"ss#'ž x"}, {"eDb", "obchod"},         {"eDump", "/usr/bin/mysqldump"},
        {"eBackPth", "/srv/zálohy/"}, {"eName", "Příliš_žluťoučký"},
    };
    // It starts as false and is set only by the script, so a script that never ran fails the test.
    bool shown = false;
    QString passwordShown;
    const int code = Start(true, [&] {
        ASSERT_TRUE(fNast);
        shown = fNast->isVisible();
        // The first start without set.dat: the defaults.
        EXPECT_EQ(FieldTexts(fNast), (QMap<QString, QString>{{"eHost", ""},
                                                              {"ePort", ""},
                                                              {"eUser", ""},
                                                              {"ePs", ""},
                                                              {"eDb", ""},
                                                              {"eDump", "mysqldump"},
                                                              {"eBackPth", "."},
                                                              {"eName", ""}}));
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            TypeInto(fNast->findChild<TEditX*>(it.key()), it.value());
        passwordShown = fNast->ePs->displayText();
        // The responder has to be in place before the click, because the message opens while the
        // click is being handled.
        DialogSeam::PushResponder(DialogSeam::ClickButton(0));
        QTest::mouseClick(fNast->btUlozit, Qt::LeftButton);
        EXPECT_TRUE(fNast->isVisible()); // saving does not close it
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shown);
    // The mask shows one x for each character, ten for this password.
    EXPECT_EQ(passwordShown, QString(typed["ePs"].size(), u'x'));
    EXPECT_EQ(m_dialogs, QStringList{"Uloženo..."});

    const QMap<QString, QString> saved = Saved();
    EXPECT_EQ(saved["host"], typed["eHost"]);
    EXPECT_EQ(saved["port"], typed["ePort"]);
    EXPECT_EQ(saved["user"], typed["eUser"]);
    EXPECT_TRUE(saved["ps"] == typed["ePs"]); // a password is never printed
    EXPECT_EQ(saved["db"], typed["eDb"]);
    EXPECT_EQ(saved["dump"], typed["eDump"]);
    EXPECT_EQ(saved["backpth"], typed["eBackPth"]);
    EXPECT_EQ(saved["nazev"], typed["eName"]);

    // A fresh start shows what was saved.
    QMap<QString, QString> again;
    // The second start builds its window anew, so these texts cannot be left over from the typing
    // above.
    Start(true, [&] { again = FieldTexts(fNast); });
    // take also removes the password from the map, so the comparison of the rest can print both
    // sides without showing it.
    EXPECT_TRUE(again.take("ePs") == typed["ePs"]); // compared, never printed
    QMap<QString, QString> rest = typed;
    rest.remove("ePs");
    EXPECT_EQ(again, rest);
}

TEST_F(SettingsWindowTest, WithoutCtrlTheWindowStaysHidden)
{
    // It starts as true, so the test fails if the script never sets it.
    bool shown = true;
    Start(false, [&] { shown = fNast->isVisible(); });
    EXPECT_FALSE(shown);
}

TEST_F(SettingsWindowTest, AnUnwritableSetDatSaysWhyAndNotSaved)
{
    Start(true, [&] {
        // set.dat cannot be replaced: a folder stands in its place (root ignores modes).
        QFile::remove(AppFolder() + "/set.dat");
        // The inner folder x keeps set.dat from being empty, so it can be neither removed as an
        // empty folder nor replaced by a rename. This happens after start-up, so it is the save
        // that meets it.
        ASSERT_TRUE(QDir().mkpath(AppFolder() + "/set.dat/x"));
        TypeInto(fNast->eHost, QStringLiteral("db.example"));
        DialogSeam::PushResponder(DialogSeam::ClickButton(0));
        fNast->btUlozit->click();
    });
    // The wording of the reason is left open; the test asks for exactly one message that is
    // neither empty nor the one for success.
    ASSERT_EQ(m_dialogs.size(), 1);
    EXPECT_NE(m_dialogs[0], QStringLiteral("Uloženo..."));
    EXPECT_FALSE(m_dialogs[0].isEmpty());
    EXPECT_TRUE(QFileInfo(AppFolder() + "/set.dat").isDir()); // left as it was
}

TEST_F(SettingsWindowTest, UnsavedTextNeverReachesABackup)
{
    // Stored before the start, so the program begins with the name prefix shop, which the typed
    // novy must not replace.
    SetConf(GoodSettings());
    QStringList archives;
    Start(true, [&] {
        TypeInto(fNast->eName, QStringLiteral("novy"));
        fNast->btClose->click();
        EXPECT_FALSE(fNast->isVisible());
        // Closing the settings window takes no responder; this one is for the message at the end
        // of the backup.
        DialogSeam::PushResponder(DialogSeam::ClickButton(0));
        QTest::mouseClick(fMain->btStart, Qt::LeftButton);
    });
    archives = Archives();
    ASSERT_EQ(archives.size(), 1);
    ASSERT_EQ(m_dialogs.size(), 1);
    EXPECT_TRUE(m_dialogs[0].startsWith(QStringLiteral("Dokončeno...\n"))) << m_dialogs[0].toStdString();
    EXPECT_TRUE(m_dialogs[0].contains(QFileInfo(archives[0]).fileName())) << m_dialogs[0].toStdString();
    // A name starting with novy would mean that the backup took its prefix from the text in the
    // field.
    EXPECT_TRUE(QFileInfo(archives[0]).fileName().startsWith(QStringLiteral("shop_"))) << archives[0].toStdString();
    EXPECT_EQ(Saved()["nazev"], QStringLiteral("shop"));
}

// Holds a settings window and its module without starting the program, so a test can drive the
// window directly and look at the module's items. There is no main window and no Ctrl key
// involved.
class SettingsWindowPickers : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        m_module = std::make_unique<Tdata>();
        m_module->SetBaseDir(AppFolder());
        // The global has to point at the module before the window is built, as in the layout test.
        data = m_module.get();
        m_window = std::make_unique<TfNast>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window goes while its module still exists, and the global is
        // cleared before the module it points at is destroyed.
        m_window.reset();
        data = nullptr;
        m_module.reset();
        SettingsWindowTest::TearDown();
    }
    // The button is a part of the field and no widget of its own, so the click goes to the field
    // at the centre of BtnRect. A picker opened by it is modal and the call returns only when that
    // is closed, so WhenModalOpen has to be called first.
    void ClickInsideButton(TEditX* field) { QTest::mouseClick(field, Qt::LeftButton, {}, field->BtnRect().center()); }

    std::unique_ptr<Tdata> m_module;
    std::unique_ptr<TfNast> m_window;
};

TEST_F(SettingsWindowPickers, DumpButtonPutsTheChosenFileIntoTheField)
{
    const QString client = AppFolder() + "/dumpero-setconf";
    // The field names a file that exists, so the test can see that the dialog starts in its folder
    // with that file chosen.
    m_window->eDump->setText(AppFolder() + "/dumpero");
    QString initialFolder, initialName;
    WhenModalOpen([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Whatever fails below, the dialog does not stay open.
        const auto closeAnyway = qScopeGuard([modal] {
            // A failed ASSERT leaves this lambda early, and the click that opened the dialog would
            // then never return. An accepted dialog is already hidden, so its result is not
            // touched.
            if (modal->isVisible())
                qobject_cast<QDialog*>(modal)->reject();
        });
        ASSERT_TRUE(dialog);
        // Both values are read before anything is picked, since picking changes the selected
        // files.
        initialFolder = dialog->directory().absolutePath();
        initialName = dialog->selectedFiles().value(0);
        // The dialog lists the folder in the background; choose once it is listed, as a
        // person can only choose what is shown.
        auto* listing = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(listing);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listing->rowCount(listing->index(AppFolder())) >= 2; }));
        // Pick the file in the list, as a click would.
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_TRUE(list);
        QAbstractItemModel* shown = list->model();
        // The search starts at the first row of the folder shown and uses the list's own model, as
        // its selection model accepts no other indexes. An exact match keeps dumpero from counting
        // as dumpero-setconf.
        const QModelIndexList hits = shown->match(shown->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                                  QStringLiteral("dumpero-setconf"), 1, Qt::MatchExactly);
        ASSERT_EQ(hits.size(), 1);
        list->selectionModel()->setCurrentIndex(hits[0], QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The dialog has to take over the selection before it is accepted, or it could return the
        // file it started with.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->selectedFiles() == QStringList{client}; }))
            << dialog->selectedFiles().join('|').toStdString() << " / " << name->text().toStdString();
        // accept is protected in QFileDialog but public in QDialog, so the cast makes it callable;
        // being virtual, it still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept(); // the file dialog checks the file first
    });
    ClickInsideButton(m_window->eDump);
    EXPECT_EQ(initialFolder, QDir(AppFolder()).absolutePath());
    EXPECT_EQ(initialName, AppFolder() + "/dumpero");
    EXPECT_EQ(m_window->eDump->text(), client);

    // The second round cancels, and the field has to keep the file chosen in the first.
    WhenModalOpen([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    ClickInsideButton(m_window->eDump);
    EXPECT_EQ(m_window->eDump->text(), client);
    // Choosing a file changes only the field; the item still holds the default, mysqldump.
    EXPECT_EQ(m_module->nast->ItemByName("dump")->AsString(), QStringLiteral("mysqldump")); // nothing saved
}

TEST_F(SettingsWindowPickers, FolderButtonLeavesATrailingSlash)
{
    m_window->eBackPth->setText(BackupFolder());
    QString title, selected;
    WhenModalOpen([&](QWidget* modal) {
        title = modal->windowTitle();
        auto* tree = modal->findChild<QTreeView*>(QStringLiteral("tvFolders"));
        // The cast relies on the tree showing a QFileSystemModel directly, with no proxy between
        // them. The path is read before the selection is moved.
        selected = static_cast<QFileSystemModel*>(tree->model())->filePath(tree->currentIndex());
        tree->setCurrentIndex(static_cast<QFileSystemModel*>(tree->model())->index(AppFolder()));
        qobject_cast<QDialog*>(modal)->accept();
    });
    ClickInsideButton(m_window->eBackPth);
    EXPECT_EQ(title, QStringLiteral("Cesta k výpisům"));
    // filePath gives a folder without a trailing slash while BackupFolder() ends in one, so it is
    // added for the comparison.
    EXPECT_EQ(selected + "/", BackupFolder());
    // AppFolder() has no slash at its end, so the one in the field was added by the picker.
    EXPECT_EQ(m_window->eBackPth->text(), AppFolder() + "/");

    WhenModalOpen([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    ClickInsideButton(m_window->eBackPth);
    EXPECT_EQ(m_window->eBackPth->text(), AppFolder() + "/");
}

// Counts the spontaneous show events a widget gets (a restore from minimised).
class SpontaneousShows : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Spontaneous events come from the window system; a show() called by the program sends one
        // that is not, and it is not counted.
        if (event->type() == QEvent::Show && event->spontaneous())
            ++count;
        // false passes the event on, so the window still handles the restore and the test sees its
        // real behaviour.
        return false;
    }
};

TEST_F(SettingsWindowPickers, ARestoreFromMinimisedKeepsUnsavedText)
{
    m_module->nast->ItemByName("host")->SetValue(Variant("saved.example"));
    // The window was already shown in SetUp, before the item got its value, so it has to be hidden
    // for show() to count as a new show.
    m_window->hide();
    m_window->show(); // a real show fills the fields
    EXPECT_EQ(m_window->eHost->text(), QStringLiteral("saved.example"));
    m_window->eHost->setText(QStringLiteral("typed.example"));
    SpontaneousShows shows;
    // Installed after the show above, so that only what the restore brings is counted.
    m_window->installEventFilter(&shows);
    m_window->showMinimized();
    m_window->showNormal();
    QApplication::processEvents();
    // Without a spontaneous show the text check below would pass with nothing tested.
    EXPECT_GT(shows.count, 0);
    EXPECT_EQ(m_window->eHost->text(), QStringLiteral("typed.example"));
}

// The window and the folder browser render with their texts (the README's pictures
// are taken on a real desktop, in DesktopTest).
TEST_F(SettingsWindowPickers, Screenshots)
{
    const QMap<QString, QString> values{{"eHost", "127.0.0.1"},  {"ePort", "3306"}, {"eUser", "zaloha"},
                                        {"ePs", "tajné heslo"}, {"eDb", "obchod"}, {"eDump", "/usr/bin/mysqldump"},
                                        {"eBackPth", "/var/backups/obchod/"}, {"eName", "obchod"}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_window->findChild<TEditX*>(it.key())->setText(it.value());
    m_window->eHost->setFocus();
    const QImage window = m_window->grab().toImage();
    // Filling in the values must not change the size of the window.
    EXPECT_EQ(m_window->frameGeometry().size(), TfNast::kOuterSize);
    QImage browser;
    WhenModalOpen([&](QWidget* modal) {
        // Once /usr/share is listed and in view, as a person would see it.
        auto* tree = modal->findChild<QTreeView*>(QStringLiteral("tvFolders"));
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        // The checks in this step are EXPECTs, so the reject at its end is reached whatever fails;
        // an early return would leave the dialog open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(QStringLiteral("/usr"))) > 3; }));
        tree->doItemsLayout(); // the layout the next paint would make
        tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
        EXPECT_EQ(model->filePath(tree->currentIndex()), QStringLiteral("/usr/share"));
        // An item's rectangle is in viewport coordinates, so an overlap means that the folder is
        // scrolled into view.
        EXPECT_TRUE(tree->viewport()->rect().intersects(tree->visualRect(tree->currentIndex())));
        browser = modal->grab().toImage();
        qobject_cast<QDialog*>(modal)->reject();
    });
    // The browser opens at the folder named in the field, so the text is set before the click; the
    // slash at its end is not part of the path the tree reports.
    m_window->eBackPth->setText(QStringLiteral("/usr/share/"));
    ClickInsideButton(m_window->eBackPth);
    // The picture stays null if the step never ran.
    ASSERT_FALSE(browser.isNull());
}

} // namespace
