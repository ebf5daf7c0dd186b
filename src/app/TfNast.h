// TfNast: the settings window, created hidden at start-up and shown when Ctrl is held.
#pragma once

#include <QWidget>

// Its fields come with the settings window's own work; for now it is the window alone,
// so that the start-up order and the Ctrl rule work as they will.
class TfNast : public QWidget {
    Q_OBJECT
public:
    explicit TfNast(QWidget* parent = nullptr);
};
