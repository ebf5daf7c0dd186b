// TfStatus and ShowStatus.
#include "app/TfStatus.h"

#include "app/WindowFont.h"
#include "controls/TLabelBlinkX.h"
#include "controls/TPanelX.h"

#include <QApplication>
#include <QScreen>

// Builds a fixed-size status window, a panel filling it and a bold centred label one pixel inside
// the panel's edge, and shows a line of text in it on request. The constructor does all the layout
// once; ShowStatus then only sets the text, lets queued events run, and centres, shows and raises
// the window.
TfStatus::TfStatus(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      pStatus(new TPanelX(this)),
      lInfo(new TLabelBlinkX(pStatus))
{
    setObjectName(QStringLiteral("fStatus"));
    setFont(WindowFont());
    setFixedSize(381, 52);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    pStatus->setObjectName(QStringLiteral("pStatus"));
    pStatus->setGeometry(0, 0, 381, 52);
    pStatus->setLineWidth(1);

    lInfo->setObjectName(QStringLiteral("lInfo"));
    lInfo->setGeometry(1, 1, 379, 50);
    lInfo->setAlignment(Qt::AlignCenter);
    QFont bold = WindowFont();
    bold.setBold(true);
    lInfo->setFont(bold);
    lInfo->Loaded();
}

void ShowStatus(TfStatus* statusWindow, const QString& text)
{
    statusWindow->lInfo->setText(text);
    // Handlers of queued events run inside this call, so a caller must be ready for its own slots
    // to be entered here.
    QApplication::processEvents();
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        statusWindow->move(area.center() - QPoint(statusWindow->width() / 2, statusWindow->height() / 2));
    }
    statusWindow->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) // it cannot raise windows
        statusWindow->raise();
}
