// FrameWatcher: fit a window again when its frame becomes known.
#include "dialogs/FrameWatcher.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

FrameWatcher::FrameWatcher(QWidget* window, std::function<void()> fit)
    : QObject(window), m_window(window), m_fit(std::move(fit)), m_look(new QTimer(this))
{
    m_look->setInterval(kLookIntervalMs);
    connect(m_look, &QTimer::timeout, this, &FrameWatcher::Look);
    window->installEventFilter(this);
}

void FrameWatcher::Look()
{
    if (m_window->isVisible())
        Check(false);
    const qint64 since = m_sinceShow.elapsed();
    if (!m_window->isVisible() || since > kLookAtMostMs || (since > kPlacementMs && !FrameMargins(m_window).isNull()))
        m_look->stop();
}

QMargins FrameWatcher::FrameMargins(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

bool FrameWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            // A restore from minimised shows the window again (spontaneously): the size
            // the user gave it stays, unless the frame itself has changed.
            if (event->spontaneous()) {
                Check(false);
                break;
            }
            m_sinceShow.start();
            Check(true);
            m_look->start();
            break;
        // The frame's extents arrive with the window manager's reparenting: the window
        // moves, is exposed and is activated after it.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::WindowActivate:
        case QEvent::UpdateRequest:
            if (m_window->isVisible())
                Check(false);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FrameWatcher::Check(bool force)
{
    const QMargins now = FrameMargins(m_window);
    // Just after the show a window manager may still place the window where it likes.
    const bool placedByManager = m_sinceShow.isValid() && m_sinceShow.elapsed() < kPlacementMs &&
                                 m_window->frameGeometry().topLeft() != m_fittedAt;
    if (!force && now == m_fitted && !placedByManager)
        return;
    m_fitted = now;
    m_fit();
    m_fittedAt = m_window->frameGeometry().topLeft();
}
