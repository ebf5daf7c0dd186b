// The interactive path on real widgets (offscreen): a click makes an archive and says
// "Dokončeno..."; a failure says why instead; a click during a run starts nothing.
#include "support/BackupFixture.h"

#include "app/AppGlobals.h"
#include "app/RunReporters.h"
#include "app/BackupProgress.h"
#include "backup/BackupSettings.h"
#include "app/Tdata.h"
#include "app/TfMain.h"
#include "app/TfNast.h"
#include "app/TfStatus.h"
#include "backup/RunSummary.h"
#include "controls/TActionManagerX.h"
#include "controls/TButtonX.h"
#include "controls/TEditX.h"
#include "controls/TGroupBoxX.h"
#include "controls/TLabelBlinkX.h"
#include "dialogs/MessageDialogs.h"
#include "platform/TerminateRequest.h"
#include "support/TestPrinters.h"
#include "TextInk.h"

#include <QApplication>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// Runs the application's own windows inside the test process. A click on the start button returns
// only once the run it started has ended, with Qt timers firing meanwhile. Tests therefore queue
// their dialog answers before the click, watch the run from a timer and check the outcome right
// after it.
class InteractiveTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        DirectMode = false;
        InstallReporters(false);
        m_data = std::make_unique<Tdata>();
        m_data->SetBaseDir(AppFolder());
        m_data->OnFailure = ReportFailure;
        m_data->zp->OnError = ReportFailure;
        // The globals are plain pointers into objects this fixture owns, so each one is valid only
        // until TearDown clears it.
        data = m_data.get();
        m_status = std::make_unique<TfStatus>();
        fStatus = m_status.get();
        m_main = std::make_unique<TfMain>();
        fMain = m_main.get();
        // A closed dialog becomes one string, "text|result|button". An error box closed with its
        // only button ends in "|1|Ok", which lets a test check the message and the answer
        // together.
        DialogCloseHook = [this](const QString& msg, int result, const QString& clicked) {
            m_dialogs << QStringLiteral("%1|%2|%3").arg(msg).arg(result).arg(clicked);
        };
        m_main->show();
    }
    // The hook captures this fixture, and the globals point at its windows, so both are cleared
    // before anything is destroyed. Answers that a failed test left queued are dropped too, or
    // they would answer dialogs of the next test. The objects then go in the reverse order of
    // their making, the data module last.
    void TearDown() override
    {
        DialogCloseHook = nullptr;
        DialogSeam::ClearResponders();
        fMain = nullptr;
        fStatus = nullptr;
        data = nullptr;
        m_main.reset();
        m_status.reset();
        m_data.reset();
        BackupFixture::TearDown();
    }
    // Sets the values in the data module and saves them as well, because a run reads set.dat again
    // and would not use values held only in memory. Each key must be the name of an existing item,
    // since the item found is used at once.
    void Configure(const QMap<QString, QString>& settings)
    {
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            m_data->nast->ItemByName(it.key())->SetValue(Variant(it.value()));
        m_data->nast->SaveConf();
    }

    std::unique_ptr<Tdata> m_data;
    std::unique_ptr<TfStatus> m_status;
    std::unique_ptr<TfMain> m_main;
    QStringList m_dialogs;
};

TEST_F(InteractiveTest, MainWindowLayout)
{
    EXPECT_EQ(m_main->windowTitle(), QStringLiteral("Dumpero"));
    // Sizes and positions are exact pixels, and geometry() is relative to the parent widget. The
    // group box spans 6 + 205 = 211 of the 216 pixels in width and 6 + 85 = 91 of the 97 in
    // height, so changing one number usually means changing its neighbours.
    EXPECT_EQ(m_main->size(), QSize(216, 97));
    EXPECT_EQ(m_main->gbFunkce->geometry(), QRect(6, 6, 205, 85));
    EXPECT_EQ(m_main->gbFunkce->title(), QStringLiteral("Funkce"));
    EXPECT_EQ(m_main->btStart->geometry(), QRect(6, 24, 190, 40));
    EXPECT_EQ(m_main->btStart->text(), QStringLiteral("Vytvořit zálohu"));
    EXPECT_FALSE(m_main->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(m_main->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(m_main->am->StyleName(), QStringLiteral("XP Style"));
    EXPECT_EQ(m_status->size(), QSize(381, 52));
    EXPECT_TRUE(m_status->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(m_status->lInfo->font().bold());
}

TEST_F(InteractiveTest, StatusWindowShowsTheLatestTextAndClosesQuietly)
{
    m_status->close(); // already hidden: nothing happens
    EXPECT_FALSE(m_status->isVisible());
    // An empty text still has to open the window; it is not taken as a request to hide it.
    ShowStatus(m_status.get(), QString());
    EXPECT_TRUE(m_status->isVisible());
    EXPECT_EQ(m_status->lInfo->text(), QString());
    ShowStatus(m_status.get(), QStringLiteral("první"));
    ShowStatus(m_status.get(), QStringLiteral("Probíhá zálohování..."));
    EXPECT_EQ(m_status->lInfo->text(), QStringLiteral("Probíhá zálohování..."));
    // Showing the window repeatedly must leave it a top-level window, not turn it into a child of
    // another one.
    EXPECT_EQ(QApplication::topLevelWidgets().count(m_status.get()), 1);
    m_status->close();
    EXPECT_FALSE(m_status->isVisible());
}

// The status window holds every line it is given: "Probíhá zálohování..." first, as
// designed, and the notes a run adds under it (edits not used, the public prefix and
// its fix) wrapped at the window's width, the window as high as they need.
struct StatusLinesRow {
    const char* name;
    QStringList notes;
    const char* whole = nullptr; // what must stay on one line: the fix to type
};

void PrintTo(const StatusLinesRow& row, std::ostream* os)
{
    *os << row.name;
}

class StatusLinesTest : public InteractiveTest, public ::testing::WithParamInterface<StatusLinesRow> {};

// The window as wide as designed, its label inside it and tall enough for its text, and
// what it paints: text, none of it at an edge of the label (where a line too long or
// too many lines would be cut), reaching down over at least `lines` lines.
void ExpectEveryLineFits(TfStatus& status, qsizetype lines)
{
    TLabelBlinkX* label = status.lInfo;
    EXPECT_EQ(status.width(), 381);
    const QRect inWindow(label->mapTo(&status, QPoint(0, 0)), label->size());
    EXPECT_TRUE(status.rect().contains(inWindow));
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    const TextInk ink = ReadInk(status.grab().toImage(), inWindow);
    ASSERT_FALSE(ink.bounds.isEmpty()) << "no text painted";
    EXPECT_GT(ink.bounds.left(), 0);
    EXPECT_LT(ink.bounds.right(), inWindow.width() - 1);
    EXPECT_GT(ink.bounds.top(), 0);
    EXPECT_LT(ink.bounds.bottom(), inWindow.height() - 1);
    EXPECT_GT(ink.bounds.height(), (lines - 1) * QFontMetrics(label->font()).lineSpacing());
}

TEST_P(StatusLinesTest, EveryLineIsInTheWindowAndNoneIsCut)
{
    const QStringList lines = QStringList{QStringLiteral("Probíhá zálohování...")} + GetParam().notes;
    ShowStatus(m_status.get(), lines.join('\n'));
    TLabelBlinkX* label = m_status->lInfo;
    // The text as given, broken into lines at spaces only.
    const QStringList shown = label->text().split('\n');
    EXPECT_EQ(shown[0], QStringLiteral("Probíhá zálohování..."));
    EXPECT_EQ(QString(label->text()).replace('\n', ' '), lines.join(' '));
    if (const char* whole = GetParam().whole) {
        EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [&](const QString& line) { return line.contains(QString::fromUtf8(whole)); }))
            << label->text().toStdString();
    }
    if (lines.size() == 1) {
        EXPECT_EQ(m_status->size(), QSize(381, 52));
    }
    ExpectEveryLineFits(*m_status, lines.size());
    m_status->close();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusLinesTest,
    ::testing::Values(StatusLinesRow{"design_line", {}},
                      StatusLinesRow{"unsaved_edits", {QStringLiteral("Neuložené změny v nastavení se nepoužijí.")}},
                      StatusLinesRow{"public_prefix", {kDefaultPrefixWarning}, "dumpero-setconf --new-prefix"},
                      StatusLinesRow{"empty_prefix", {kEmptyPrefixWarning}, "dumpero-setconf --new-prefix"},
                      StatusLinesRow{"unsaved_edits_and_public_prefix",
                                     {QStringLiteral("Neuložené změny v nastavení se nepoužijí."), kDefaultPrefixWarning},
                                     "dumpero-setconf --new-prefix"}),
    [](const ::testing::TestParamInfo<StatusLinesRow>& info) { return std::string(info.param.name); });

// What an unattended run prints as "varování:" lines, a run from the window shows under
// "Probíhá zálohování..." while it runs (the public prefix once, as before), and its done
// box names once more. `value` and `warns` may hold %backup (the backup folder without
// its final "/") and %db (the database).
struct RunWarningRow {
    const char* name;
    const char* setting;
    const char* value;
    const char* warns; // in the warning's line
};

void PrintTo(const RunWarningRow& row, std::ostream* os)
{
    *os << row.name;
}

class RunWarningsTest : public InteractiveTest, public ::testing::WithParamInterface<RunWarningRow> {
protected:
    QString Expand(const char* text) const
    {
        return QString::fromUtf8(text).replace("%backup", BackupFolder().chopped(1)).replace("%db", m_database);
    }
};

TEST_P(RunWarningsTest, TheStatusWindowAndTheDoneBoxShowThem)
{
    const RunWarningRow& row = GetParam();
    QMap<QString, QString> settings = GoodSettings();
    settings[row.setting] = Expand(row.value);
    Configure(settings);
    WireRunReports(*m_data, false);
    const QString warns = Expand(row.warns);
    QString status;
    m_data->OnArchiveWritten = [&](const QString&) { // the status window still stands
        status = QString(m_status->lInfo->text()).replace('\n', ' ');
        const QStringList lines = m_status->lInfo->text().split('\n');
        EXPECT_EQ(lines[0], QStringLiteral("Probíhá zálohování..."));
        ExpectEveryLineFits(*m_status, lines.size());
    };
    DialogSeam::PushResponder(DialogSeam::ClickButton(0));
    QTest::mouseClick(m_main->btStart, Qt::LeftButton);

    EXPECT_TRUE(status.startsWith(QStringLiteral("Probíhá zálohování... ") + kDefaultPrefixWarning + ' ')) << status.toStdString();
    EXPECT_EQ(status.count(kDefaultPrefixWarning), 1);
    EXPECT_TRUE(status.contains(warns)) << status.toStdString();
    ASSERT_EQ(m_dialogs.size(), 1);
    const QStringList done = m_dialogs[0].section('|', 0, 0).split('\n');
    EXPECT_EQ(done[0], QStringLiteral("Dokončeno..."));
    EXPECT_TRUE(done.last().startsWith(QStringLiteral("Varování: ")) && done.last().contains(warns)) << m_dialogs[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunWarningsTest,
    ::testing::Values(RunWarningRow{"backpth_without_its_slash", "backpth", "%backup", "backpth „%backup“ nekončí „/“"},
                      RunWarningRow{"ignore_names_a_missing_table", "ignore", "newver,nosuchtable",
                                    "Nastavení ignore jmenuje tabulky, které v databázi %db nejsou: nosuchtable."}),
    [](const ::testing::TestParamInfo<RunWarningRow>& info) { return std::string(info.param.name); });

TEST_F(InteractiveTest, CtrlHeldAtTheFirstShowOpensTheSettingsWindow)
{
    TfNast settings;
    fNast = &settings;
    for (const bool ctrl : {false, true}) {
        QWidget focus;
        focus.show();
        if (ctrl)
            QTest::keyPress(&focus, Qt::Key_Control, Qt::ControlModifier);
        TfMain window;
        window.show();
        EXPECT_EQ(settings.isVisible(), ctrl);
        EXPECT_EQ(settings.windowTitle(), QStringLiteral("Nastavení"));
        if (ctrl)
            QTest::keyRelease(&focus, Qt::Key_Control);
        settings.hide();
    }
    // The settings window lives on this test's stack, so the global must let go of it before the
    // function returns.
    fNast = nullptr;
}

TEST_F(InteractiveTest, AClickMakesAnArchiveAndSaysDone)
{
    Configure(GoodSettings());
    bool statusShown = false;
    bool blinking = false;
    int extraClicks = 0;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (m_status->isVisible()) {
            statusShown = true;
            blinking = blinking || m_status->lInfo->Blinking();
            // The design's text, and under it, at the first run of a window, the warning
            // about the public default prefix (broken into lines that fit the window).
            EXPECT_EQ(m_status->lInfo->text().section('\n', 0, 0), QStringLiteral("Probíhá zálohování..."));
            EXPECT_EQ(m_status->lInfo->text().section('\n', 1).replace('\n', ' '), kDefaultPrefixWarning);
            QTest::mouseClick(m_main->btStart, Qt::LeftButton); // must start nothing
            ++extraClicks;
        }
    });
    during.start(5);
    DialogSeam::PushResponder(DialogSeam::ClickButton(0));
    QTest::mouseClick(m_main->btStart, Qt::LeftButton);
    during.stop();

    EXPECT_TRUE(statusShown);
    EXPECT_TRUE(blinking);
    EXPECT_GT(extraClicks, 0);
    EXPECT_FALSE(m_status->isVisible());
    // "Dokončeno..." and, on a line of its own, where the archive went and its size, in
    // the units of the summary line; the tables left out; no copy off the machine.
    ASSERT_EQ(Archives().size(), 1);
    ASSERT_EQ(m_dialogs.size(), 1);
    const QStringList lines = m_dialogs[0].split('\n');
    ASSERT_EQ(lines.size(), 4) << m_dialogs[0].toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Dokončeno..."));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Vynechané tabulky: newver"))) << lines[2].toStdString();
    EXPECT_EQ(lines[3].section('|', 0, 0), QStringLiteral("Kopie mimo počítač: vypnuta (nastavení remote je prázdné)"));
    EXPECT_EQ(QFileInfo(lines[1].section(QStringLiteral(" ("), 0, 0)).canonicalFilePath(),
              QFileInfo(BackupFolder() + Archives()[0]).canonicalFilePath());
    EXPECT_TRUE(lines[1].endsWith(" (" + FormatBytes(QFileInfo(BackupFolder() + Archives()[0]).size()) + ")"))
        << lines[1].toStdString();
    EXPECT_TRUE(m_main->actStart->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
}

TEST_F(InteractiveTest, AFailedRunShowsTheErrorInsteadOfDone)
{
    QMap<QString, QString> settings = GoodSettings();
    settings["ps"] = "wrong";
    Configure(settings);
    DialogSeam::PushResponder(DialogSeam::ClickButton(0));
    QTest::mouseClick(m_main->btStart, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.size(), 1);
    // 1045 is the server's error code for a refused login, so the real cause has to reach the
    // user.
    EXPECT_TRUE(m_dialogs[0].contains("1045")) << m_dialogs[0].toStdString();
    EXPECT_TRUE(m_dialogs[0].endsWith("|1|Ok"));
    EXPECT_FALSE(m_dialogs[0].startsWith("Dokončeno"));
    EXPECT_TRUE(Archives().isEmpty());
}

// A main window left open while another program changes set.dat: the next run reads
// the file again and asks the dump client for the database the file names now. With
// edits not saved in the settings window, the run still takes the file, and says so.
class StaleSettingsTest : public InteractiveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StaleSettingsTest, ARunTakesSetDatAsItIsNow)
{
    const bool unsavedEdits = GetParam();
    const QString args = Path("dump-args.txt");
    // The fake client writes each argument on a line of its own, then exits with 3. The run
    // therefore fails after recording what it was asked for, and the changed database and user
    // need not exist on the server.
    WriteFakeDump(QStringLiteral("recdump"), "printf '%s\\n' \"$@\" > '" + args.toUtf8() + "'\nexit 3\n");
    QMap<QString, QString> settings = GoodSettings();
    settings["dump"] = QStringLiteral("recdump");
    settings["ArchivePasswordPrefix"] = QStringLiteral("tajna"); // no note about the public prefix
    SetConf(settings);
    m_data->DataModuleCreate();
    TfNast window;
    fNast = &window;
    window.show();
    if (unsavedEdits)
        window.eDb->setText(QStringLiteral("neulozena"));

    settings["db"] = QStringLiteral("zmenena_zvenku");
    settings["user"] = QStringLiteral("uzivatel_zvenku");
    SetConf(settings); // dumpero-setconf, while this program runs
    QString status;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        // The status window is hidden again when the run is over, so its last text has to be
        // caught while it is visible.
        if (m_status->isVisible())
            status = m_status->lInfo->text();
    });
    during.start(1);
    DialogSeam::PushResponder(DialogSeam::ClickButton(0)); // the failure's box
    QTest::mouseClick(m_main->btStart, Qt::LeftButton);
    during.stop();
    fNast = nullptr;

    QFile file(args);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList asked = QString::fromUtf8(file.readAll()).split('\n');
    // The list is searched for a whole element, so the database name must be an argument by
    // itself, not part of a longer one.
    EXPECT_TRUE(asked.contains(QStringLiteral("zmenena_zvenku"))) << asked.join(' ').toStdString();
    EXPECT_FALSE(asked.contains(QStringLiteral("neulozena")));
    EXPECT_EQ(m_data->nast->ItemByName("db")->AsString(), QStringLiteral("zmenena_zvenku"));
    if (unsavedEdits) {
        EXPECT_EQ(status, QStringLiteral("Probíhá zálohování...\nNeuložené změny v nastavení se nepoužijí."));
        EXPECT_EQ(window.eDb->text(), QStringLiteral("neulozena")); // the edits stay
    } else {
        EXPECT_EQ(status, QStringLiteral("Probíhá zálohování..."));
        EXPECT_EQ(window.eDb->text(), QStringLiteral("zmenena_zvenku")); // shows what ran
    }
    // A field not edited follows the file, so a later save cannot write its old text back.
    EXPECT_EQ(window.eUser->text(), QStringLiteral("uzivatel_zvenku"));
}

INSTANTIATE_TEST_SUITE_P(Table, StaleSettingsTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "with_unsaved_edits" : "without_edits");
});

// Closing the main window while a run fails: "Ne" keeps the run, whose failure is then
// shown; "Ano" stops it cleanly and closes the window once it has ended.
TEST_F(InteractiveTest, ClosingTheMainWindowDuringARunLosesNoOutcome)
{
    for (const bool stop : {false, true}) {
        // A stop request belongs to the whole process. It is cleared before each pass and once
        // more after the loop, so that "Ano" in one pass cannot stop a later run.
        ResetTerminateRequestForTests();
        m_dialogs.clear();
        m_main->show();
        WriteFakeDump("failing-dump", "sleep 1\necho 'failing-dump: the server went away' >&2\nexit 2\n");
        QMap<QString, QString> settings = GoodSettings();
        settings["dump"] = "failing-dump";
        Configure(settings);
        // The client sleeps for a second, so closing at 200 ms falls well inside the run, with
        // about 800 ms left before the client fails by itself.
        QTimer::singleShot(200, [this] { m_main->close(); });
        // Answers are used in the order they are queued. "Ne" needs a second one for the failure
        // box that follows; "Ano" must bring no further dialog, so nothing is queued for it.
        DialogSeam::PushResponder(DialogSeam::ClickButton(stop ? 0 : 1)); // the question: "Ano" / "Ne"
        if (!stop)
            DialogSeam::PushResponder(DialogSeam::ClickButton(0)); // the failure
        QTest::mouseClick(m_main->btStart, Qt::LeftButton);

        ASSERT_FALSE(m_dialogs.isEmpty());
        EXPECT_TRUE(m_dialogs[0].startsWith("Záloha právě probíhá")) << m_dialogs[0].toStdString();
        if (stop) {
            EXPECT_EQ(m_dialogs.size(), 1) << m_dialogs.join(" / ").toStdString();
            EXPECT_FALSE(m_main->isVisible()); // closed once the run had ended
        } else {
            ASSERT_EQ(m_dialogs.size(), 2);
            EXPECT_TRUE(m_dialogs[1].contains("the server went away")) << m_dialogs[1].toStdString();
            EXPECT_TRUE(m_main->isVisible());
        }
        // An answer left over would mean that an expected dialog never opened.
        EXPECT_FALSE(DialogSeam::HasResponders());
        EXPECT_FALSE(QFileInfo::exists(AppFolder() + "/.Te"));
        EXPECT_TRUE(Archives().isEmpty());
        EXPECT_FALSE(m_data->Running());
    }
    ResetTerminateRequestForTests();
}

} // namespace
