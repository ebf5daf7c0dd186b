// TfMain: the main window: "Funkce" with the one button "Vytvořit zálohu".
#pragma once

#include <QStringList>
#include <QWidget>

class QAction;
class TActionManagerX;
class TButtonX;
class TGroupBoxX;

class TfMain : public QWidget {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);

    TGroupBoxX* gbFunkce;
    TButtonX* btStart;
    TActionManagerX* am;
    QAction* actStart;

    void FormShow();
    void actStartExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Reads set.dat again when it changed since it was read; false when it cannot be.
    bool RefreshSettings();

    bool m_shown = false;
    bool m_closeAfterRun = false; // the user asked to stop the run and end the program
};
