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
    // Paints the window now, its text shown, once the window system has put it on the
    // screen: a run that then blocks leaves it readable, not blank or between blinks.
    void PaintNow();
};

// Sets the status text (broken into lines that fit), lets waiting window events run
// once, and shows the window centred on the screen, in front, painted.
void ShowStatus(TfStatus* statusWindow, const QString& text);
