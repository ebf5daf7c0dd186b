// TfMain: the run-mode decision at first show, and the Start action.
#include "app/TfMain.h"

#include "app/AppGlobals.h"
#include "app/RunReporters.h"
#include "app/Tdata.h"
#include "app/TfNast.h"
#include "app/WindowFont.h"
#include "backup/RunSummary.h"
#include "controls/TActionManagerX.h"
#include "controls/TButtonX.h"
#include "controls/TGroupBoxX.h"
#include "dialogs/MessageDialogs.h"
#include "platform/Exception.h"
#include "platform/TerminateRequest.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>

TfMain::TfMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      gbFunkce(new TGroupBoxX(this)),
      btStart(new TButtonX(gbFunkce)),
      am(new TActionManagerX(this))
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Dumpero"));
    setFont(WindowFont());
    resize(216, 97);
    // The frame may make the window larger, never smaller than what it holds: a window
    // manager's resize would cut "Funkce" and its button off at the bottom and right.
    setMinimumSize(216, 97);
    setBackgroundRole(QPalette::Button);

    gbFunkce->setObjectName(QStringLiteral("gbFunkce"));
    gbFunkce->setTitle(QStringLiteral("Funkce"));
    gbFunkce->setGeometry(6, 6, 205, 85);

    am->setObjectName(QStringLiteral("am"));
    am->SetStyleName(QStringLiteral("XP Style"));
    actStart = am->AddAction(QStringLiteral("actStart"), QStringLiteral("Vytvořit zálohu"));
    connect(actStart, &QAction::triggered, this, [this] { actStartExecute(); });

    btStart->setObjectName(QStringLiteral("btStart"));
    btStart->setGeometry(6, 24, 190, 40);
    btStart->SetAction(actStart);
    btStart->setAutoDefault(true); // Enter on the focused button presses it
    btStart->setDefault(true);
    btStart->setFocus();

    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfMain::closeEvent(QCloseEvent* event)
{
    if (::data && ::data->Running()) {
        // Ending the program now would lose the run's outcome and leave its dump going.
        // Asked to, the run is stopped cleanly and the window closes once it has ended.
        event->ignore();
        const int answer = MessageDialogEx(QStringLiteral("Záloha právě probíhá. Přerušit ji a ukončit program?"),
                                           mtConfirmation, ButtonSet({mbYes, mbNo}), YesNoCaptions);
        if (answer == mrYes && ::data->Running()) {
            m_closeAfterRun = true;
            RequestTerminate();
        }
        return;
    }
    QWidget::closeEvent(event);
    // Closing the main window ends the program, the settings window included.
    QApplication::quit();
}

void TfMain::FormShow()
{
    if (DirectMode) {
        const Tdata::Result result = ::data->MakeBackup();
        FinishUnattendedRun(result);
        return;
    }
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier) && fNast)
        fNast->show();
}

bool TfMain::RefreshSettings()
{
    // Another program may have changed set.dat while this window was open: a run takes
    // the file as it is now. Edits not saved in the settings window are never used, and
    // the status window says so.
    const bool unsaved = fNast && fNast->HasUnsavedEdits();
    ::data->StatusNote = unsaved ? QStringLiteral("Neuložené změny v nastavení se nepoužijí.") : QString();
    if (!::data->SettingsChangedOnDisk())
        return true;
    // Fields the user has not touched follow the file; otherwise a later save would
    // write their old text back over what the other program stored.
    const QStringList untouched = fNast && fNast->isVisible() ? fNast->UntouchedFields() : QStringList();
    try {
        ::data->ReloadSettings();
    } catch (const Exception& e) {
        ReportFailure(QStringLiteral("Nastavení ze souboru %1 nelze načíst: %2")
                          .arg(::data->BaseDir() + QStringLiteral("set.dat"), e.Message()));
        return false;
    }
    if (fNast && fNast->isVisible())
        fNast->ShowSettings(untouched); // the window shows what the run uses
    return true;
}

void TfMain::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the window's one button, wherever the focus is.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && btStart->isEnabled()) {
        btStart->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfMain::actStartExecute()
{
    if (!RefreshSettings())
        return;
    actStart->setEnabled(false); // no second backup while this one runs
    const Tdata::Result result = ::data->MakeBackup();
    actStart->setEnabled(true);
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        close();
        return;
    }
    // A failed off-site copy has said so in its own box: "Dokončeno..." would hide it.
    if (result == Tdata::Result::Success && ::data->LastRun().offsite != QLatin1String("failed"))
        InfoMsg(FinishedText(::data->LastRun(), ::data->Settings().remote));
}
