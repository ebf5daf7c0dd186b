// FrameWatcher: lets a window fit itself again once the window manager's frame is known.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QPoint>
#include <QObject>
#include <functional>

class QTimer;
class QWidget;

// A window manager adds its frame only after the window is first shown, and says how
// wide it is a moment later. The watcher calls `fit` when the window is shown and
// whenever the frame's width on any side has changed since the last call, so a window
// whose size or place includes the frame can set it again. In the first second after
// the show it is also called when the window was moved elsewhere (a window manager
// placing it its own way). Qt learns the frame's width without telling the window, so
// after a show the watcher also looks every 50 ms until the frame is known and that
// first second is over (five seconds at most, for a window manager that adds none).
//
//     new FrameWatcher(this, [this] { resize(kOuterSize - FrameSize(this)); });
class FrameWatcher : public QObject {
    Q_OBJECT
public:
    FrameWatcher(QWidget* window, std::function<void()> fit);

    // The frame's width on each side of `window` (zero before the frame is known).
    static QMargins FrameMargins(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Check(bool force);
    void Look();

    QWidget* m_window;
    std::function<void()> m_fit;
    QMargins m_fitted;
    QPoint m_fittedAt;
    QElapsedTimer m_sinceShow;
    QTimer* m_look;
    static constexpr int kPlacementMs = 1000;
    static constexpr int kLookIntervalMs = 50;
    static constexpr int kLookAtMostMs = 5000;
};
