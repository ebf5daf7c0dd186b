// A real desktop for the program: a private Xvfb display with the openbox window
// manager, the program started on it, and what a person sees read back through the
// X tools (xdotool, xprop, xwininfo) and screenshots.
#pragma once

#include "support/BackupFixture.h"

#include <QImage>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

class DesktopFixture : public BackupFixture {
protected:
    // Skips the test only when the X tools are not installed (scripts/setup installs them).
    void SetUp() override;
    void TearDown() override;

    // Runs `program` with the display's environment to its end; its standard output.
    QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr);
    QString Xdo(const QStringList& args) { return RunTool(QStringLiteral("xdotool"), args); }

    // Starts the program folder's dumpero on the display, with Ctrl held down until its
    // first window is up when `ctrl` (that opens the settings window).
    void StartProgram(bool ctrl);
    // Ends the program with SIGTERM and waits for it.
    void StopProgram();

    // The waits' bounds are for a plain build; a sanitized one stretches them
    // (support/WaitBounds.h).
    // The visible window whose title is exactly `title` now, or empty.
    QString VisibleWindow(const QString& title);
    // The same polled for up to `ms`; empty when none appears.
    QString WaitForWindow(const QString& title, int ms = 20000);
    // True once `window` is no longer visible, polled for up to `ms`.
    bool WaitForWindowGone(const QString& window, int ms = 20000);
    // True once `check` holds, polled for up to `ms`.
    static bool WaitFor(const std::function<bool()>& check, int ms = 10000);

    QString Title(const QString& window);
    // The window's own area in screen coordinates, its frame's widths, and both.
    QRect ClientRect(const QString& window);
    QMargins Frame(const QString& window);
    QRect OuterRect(const QString& window);
    // The managed windows from the bottom of the stack to the top.
    QStringList Stacking();
    QString ActiveWindow();
    bool IsAbove(const QString& upper, const QString& lower);

    // Clicks at `at` inside `window`; keys (xdotool key names) to the focused window.
    void Click(const QString& window, QPoint at);
    // Returns once the window manager has handled everything sent to it before.
    void WindowManagerBarrier();
    void Keys(const QStringList& keys);
    void Type(const QString& text);

    // The whole screen now; also saved as `name` in the test's folder when given.
    QImage Screenshot(const QString& name = QString(), const QStringList& windows = {});

    QProcess m_xvfb;
    QProcess m_openbox;
    QProcess m_program;
    QString m_display;
    QProcessEnvironment m_env;
};
