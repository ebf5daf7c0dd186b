// TfStatus: the small always-on-top window that shows one status line while a backup runs.
#pragma once

#include <QWidget>

class TLabelBlinkX;
class TPanelX;

class TfStatus : public QWidget {
    Q_OBJECT
public:
    explicit TfStatus(QWidget* parent = nullptr);

    TPanelX* pStatus;
    TLabelBlinkX* lInfo;

    // Shows `text` in lInfo. The design's 381 × 52 holds one line; lines added under it
    // (a note, a warning with its fix) are broken at spaces to the label's width, and
    // the window grows down to hold them all.
    void FitText(const QString& text);
    // The text last given to FitText, as given (before it was broken into lines).
    const QString& Text() const { return m_text; }
    // Paints the window now, its text shown, once the window system has put it on the
    // screen: a run that then blocks leaves it readable, not blank or between blinks.
    void PaintNow();

private:
    QString m_text;
};

// Sets the status text (broken into lines that fit), lets waiting window events run
// once, and shows the window centred on the screen, in front, painted.
void ShowStatus(TfStatus* statusWindow, const QString& text);
// Adds `line` under the text the window shows now, as ShowStatus shows it: a warning
// the run meets on its way is read while the run goes on.
void AddStatusLine(TfStatus* statusWindow, const QString& line);
