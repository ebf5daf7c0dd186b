// TButtonX: a push button whose caption wraps, with a process-wide click hook.
#pragma once

#include <QPushButton>
#include <functional>

class QAction;

// Called by every TButtonX click before the click is processed, with the name of the
// button's window (empty without one), the button's modal result and its caption.
using TButtonXClickHook = std::function<void(const QString& ownerName, int modalResult, const QString& caption)>;
extern TButtonXClickHook ButtonXClickHook;

// A click runs, in order: ButtonXClickHook, the bound action (or the clicked signal's
// other receivers), then closes a dialog window with ModalResult when that is not 0.
//
//     auto* bt = new TButtonX(groupBox);
//     bt->SetAction(actStart);      // caption and click come from the action
class TButtonX : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)

public:
    explicit TButtonX(QWidget* parent = nullptr);

    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }
    QAction* Action() const { return m_action; }
    void SetAction(QAction* action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Clicked();
    void SyncFromAction();

    int m_modalResult = 0;
    QAction* m_action = nullptr;
};
