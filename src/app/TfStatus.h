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
};

// Sets the status text, lets waiting window events run once, and shows the window
// centred on the screen, in front.
void ShowStatus(TfStatus* statusWindow, const QString& text);
