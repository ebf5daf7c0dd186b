// TfStatus, ShowStatus and AddStatusLine.
#include "app/TfStatus.h"

#include "app/AppGlobals.h"
#include "app/WindowFont.h"
#include "controls/TLabelBlinkX.h"
#include "controls/TPanelX.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kWidth = 381;
constexpr int kHeight = 52;
constexpr int kFrame = 1;   // the panel's line around the label
constexpr int kPadding = 4; // around the text, so no line touches the frame
// How long a show waits for the window system to put the window on the screen.
constexpr int kExposeWaitMs = 2000;

// Breaks each line of `text` where it no longer fits `width`, at spaces only, and never
// before an option: a label's own wrapping also breaks after a hyphen, and either would
// cut the fix "dumpero-setconf --new-prefix" apart. A word (or command) wider than
// `width` keeps a line of its own.
QString WrapAtSpaces(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QStringList units;
        for (const QString& word : line.split(QLatin1Char(' ')))
            if (word.startsWith(QLatin1Char('-')) && !units.isEmpty())
                units.last() += QLatin1Char(' ') + word;
            else
                units << word;
        QString current;
        for (const QString& unit : units) {
            const QString longer = current.isEmpty() ? unit : current + QLatin1Char(' ') + unit;
            if (!current.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                lines << current;
                current = unit;
            } else {
                current = longer;
            }
        }
        lines << current;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TfStatus::TfStatus(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      pStatus(new TPanelX(this)),
      lInfo(new TLabelBlinkX(pStatus))
{
    setObjectName(QStringLiteral("fStatus"));
    ShowStatusWindow = ShowStatus;
    CloseStatusWindow = [](TfStatus* window) { window->close(); };
    setFont(WindowFont());
    setFixedSize(kWidth, kHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    pStatus->setObjectName(QStringLiteral("pStatus"));
    pStatus->setGeometry(0, 0, kWidth, kHeight);
    pStatus->setLineWidth(kFrame);

    lInfo->setObjectName(QStringLiteral("lInfo"));
    lInfo->setGeometry(kFrame, kFrame, kWidth - 2 * kFrame, kHeight - 2 * kFrame);
    lInfo->setAlignment(Qt::AlignCenter);
    QFont bold = WindowFont();
    bold.setBold(true);
    lInfo->setFont(bold);
    lInfo->Loaded();
}

void TfStatus::FitText(const QString& text)
{
    m_text = text;
    const int labelWidth = kWidth - 2 * kFrame;
    lInfo->setText(WrapAtSpaces(text, QFontMetrics(lInfo->font()), labelWidth - 2 * kPadding));
    const int height = std::max(kHeight, lInfo->sizeHint().height() + 2 * (kPadding + kFrame));
    setFixedSize(kWidth, height);
    pStatus->setGeometry(0, 0, kWidth, height);
    lInfo->setGeometry(kFrame, kFrame, labelWidth, height - 2 * kFrame);
}

void TfStatus::PaintNow()
{
    // The window manager maps the window and only then may it be drawn; input waits
    // for the run's own event processing, so no click gets in here.
    const QDeadlineTimer deadline(kExposeWaitMs);
    while (windowHandle() && !windowHandle()->isExposed() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    // A new blink period, starting with the text shown.
    const quint16 rate = lInfo->BlinkRate();
    lInfo->SetBlinkRate(0);
    lInfo->SetBlinkRate(rate);
    repaint();
    // Sends the drawing to the window system before the caller goes on.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ShowStatus(TfStatus* statusWindow, const QString& text)
{
    statusWindow->FitText(text);
    QApplication::processEvents();
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        statusWindow->move(area.center() - QPoint(statusWindow->width() / 2, statusWindow->height() / 2));
    }
    statusWindow->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) // it cannot raise windows
        statusWindow->raise();
    statusWindow->PaintNow();
}

void AddStatusLine(TfStatus* statusWindow, const QString& line)
{
    ShowStatus(statusWindow, statusWindow->Text().isEmpty() ? line : statusWindow->Text() + QLatin1Char('\n') + line);
}
