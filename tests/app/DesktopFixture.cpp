// DesktopFixture: Xvfb, openbox and the X tools that read the screen back.
#include "DesktopFixture.h"

#include "support/WaitBounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

void DesktopFixture::SetUp()
{
    BackupFixture::SetUp();
    if (HasFatalFailure())
        return;
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

    // A display of its own, away from the low numbers that desktops and leftovers of
    // earlier servers occupy; the server names it on its standard output once ready.
    QByteArray number;
    for (int attempt = 0; attempt < 20 && !number.contains('\n'); ++attempt) {
        const int display = 100 + int((QCoreApplication::applicationPid() * 7 + attempt * 37) % 800);
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            continue;
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), "-displayfd", "1", "-screen", "0",
                                              "1024x768x24", "-nolisten", "tcp", "-noreset"});
        ASSERT_TRUE(m_xvfb.waitForStarted());
        number.clear();
        while (!number.contains('\n') && m_xvfb.waitForReadyRead(20000))
            number += m_xvfb.readAllStandardOutput();
        if (!number.contains('\n'))
            m_xvfb.waitForFinished(5000); // taken after all: the next number
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb did not start";
    m_display = ":" + QString::fromLatin1(number.trimmed());
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tests' offscreen platform
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.insert(QStringLiteral("DISPLAY"), m_display);
    m_env.insert(QStringLiteral("HOME"), Path()); // openbox's and Qt's settings stay here

    // The window manager is ready once it has announced itself on the root window. Now
    // and then it cannot connect at its first try, just after the server came up.
    const auto managerReady = [this] {
        int code = 0;
        return RunTool(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, &code).contains("window id");
    };
    m_openbox.setProcessEnvironment(m_env);
    for (int attempt = 0; attempt < 3 && !managerReady(); ++attempt) {
        if (m_openbox.state() == QProcess::NotRunning) {
            m_openbox.start(QStringLiteral("openbox"), {"--sm-disable"});
            ASSERT_TRUE(m_openbox.waitForStarted());
        }
        WaitFor([&] { return m_openbox.state() == QProcess::NotRunning || managerReady(); });
    }
    ASSERT_TRUE(managerReady()) << "openbox did not start on " << m_display.toStdString() << " (state " << m_openbox.state() << ", exit "
        << m_openbox.exitCode() << "): " << m_openbox.readAllStandardError().toStdString()
        << m_openbox.readAllStandardOutput().toStdString() << "; Xvfb: " << m_xvfb.readAllStandardError().toStdString();
}

void DesktopFixture::TearDown()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    for (QProcess* p : {&m_openbox, &m_xvfb})
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    BackupFixture::TearDown();
}

QString DesktopFixture::RunTool(const QString& program, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, args);
    const bool finished = p.waitForFinished(ScaledWait(20000));
    EXPECT_TRUE(finished) << program.toStdString() << " " << args.join(' ').toStdString();
    if (exitCode)
        *exitCode = finished ? p.exitCode() : -1;
    else
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void DesktopFixture::StartProgram(bool ctrl)
{
    // The key stays down on the server until it is let go, so the program sees Ctrl
    // at its first show whatever its start-up takes.
    if (ctrl)
        Xdo({"keydown", "ctrl"});
    m_program.setProcessEnvironment(m_env);
    m_program.setWorkingDirectory(AppFolder());
    m_program.start(AppFolder() + "/dumpero", {});
    ASSERT_TRUE(m_program.waitForStarted());
    const QString title = ctrl ? QStringLiteral("Nastavení") : QStringLiteral("Dumpero");
    QString first;
    // A program that ended at start-up is told at once, with what it said.
    WaitFor([&] { return m_program.state() == QProcess::NotRunning || !(first = VisibleWindow(title)).isEmpty(); },
            20000);
    if (ctrl)
        Xdo({"keyup", "ctrl"});
    ASSERT_FALSE(first.isEmpty()) << "no window of the program appeared (running: "
                                  << (m_program.state() != QProcess::NotRunning) << ", exit " << m_program.exitCode()
                                  << "): " << m_program.readAllStandardError().toStdString();
}

void DesktopFixture::StopProgram()
{
    if (m_program.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_program.processId()), SIGTERM);
    EXPECT_TRUE(m_program.waitForFinished(ScaledWait(20000)));
}

bool DesktopFixture::WaitFor(const std::function<bool()>& check, int ms)
{
    return QTest::qWaitFor(check, ScaledWait(ms));
}

QString DesktopFixture::VisibleWindow(const QString& title)
{
    const QString pattern = "^" + QRegularExpression::escape(title) + "$";
    int code = 0;
    const QString out = RunTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", pattern}, &code);
    // The pattern is matched against each of the window's names: check the title.
    for (const QString& window : out.split('\n', Qt::SkipEmptyParts))
        if (Title(window) == title)
            return window;
    return {};
}

QString DesktopFixture::WaitForWindow(const QString& title, int ms)
{
    QString found;
    WaitFor([&] { return !(found = VisibleWindow(title)).isEmpty(); }, ms);
    return found;
}

bool DesktopFixture::WaitForWindowGone(const QString& window, int ms)
{
    return WaitFor(
        [&] {
            int code = 0;
            const QString out = RunTool(QStringLiteral("xwininfo"), {"-id", window}, &code);
            return code != 0 || !out.contains("IsViewable");
        },
        ms);
}

QString DesktopFixture::Title(const QString& window)
{
    int code = 0;
    return RunTool(QStringLiteral("xdotool"), {"getwindowname", window}, &code);
}

QRect DesktopFixture::ClientRect(const QString& window)
{
    const QString info = RunTool(QStringLiteral("xwininfo"), {"-id", window});
    const auto value = [&info](const char* name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

QMargins DesktopFixture::Frame(const QString& window)
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QString line = RunTool(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"});
    const QStringList parts = line.section('=', 1).split(',', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return {};
    return {parts[0].trimmed().toInt(), parts[2].trimmed().toInt(), parts[1].trimmed().toInt(), parts[3].trimmed().toInt()};
}

QRect DesktopFixture::OuterRect(const QString& window)
{
    return ClientRect(window).marginsAdded(Frame(window));
}

QStringList DesktopFixture::Stacking()
{
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x600006, 0x600009"
    const QString line = RunTool(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
    QStringList windows;
    for (const QString& id : line.section('#', 1).split(',', Qt::SkipEmptyParts))
        windows << QString::number(id.trimmed().toULongLong(nullptr, 16));
    return windows;
}

QString DesktopFixture::ActiveWindow()
{
    const QString line = RunTool(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"});
    return QString::number(line.section('#', 1).trimmed().section(',', 0, 0).toULongLong(nullptr, 16));
}

bool DesktopFixture::IsAbove(const QString& upper, const QString& lower)
{
    const QStringList stack = Stacking();
    return stack.contains(upper) && stack.contains(lower) && stack.indexOf(upper) > stack.indexOf(lower);
}

void DesktopFixture::Click(const QString& window, QPoint at)
{
    Xdo({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"});
    WindowManagerBarrier();
}

void DesktopFixture::WindowManagerBarrier()
{
    // The window manager takes each click first (it focuses and raises the window) and
    // only then hands it on, while keys go to the program at once; after a keymap
    // change (xdotool's spare key for a Czech letter) it may be busy for a while. A
    // request it answers by changing a property on the root window is handled after
    // the click, so once the property has changed the click has reached the program.
    int code = 0;
    const int desktops = RunTool(QStringLiteral("xdotool"), {"get_num_desktops"}, &code).toInt();
    const QString other = QString::number(desktops == 4 ? 5 : 4);
    Xdo({"set_num_desktops", other});
    EXPECT_TRUE(WaitFor([&] { return RunTool(QStringLiteral("xdotool"), {"get_num_desktops"}, &code) == other; }))
        << "the window manager did not answer";
}

void DesktopFixture::Keys(const QStringList& keys)
{
    // A short delay between keys lets the program take each before the next.
    Xdo(QStringList{"key", "--delay", "100"} + keys);
}

void DesktopFixture::Type(const QString& text)
{
    // xdotool lends a spare key to each letter the keymap lacks (the Czech ones) and
    // takes it back half the delay after the key's release: the delay leaves the
    // program time to read the key before that, also on a busy machine.
    Xdo({"type", "--delay", "250", text});
}

QImage DesktopFixture::Screenshot(const QString& name, const QStringList& windows)
{
    const QString file = Path(name.isEmpty() ? QStringLiteral("screen.png") : name);
    RunTool(QStringLiteral(DUMPERO_XSHOT_EXE), {file});
    const QImage screen(file);
    // DUMPERO_SCREENSHOT_DIR names a folder that keeps the pictures, cut to `windows`
    // with their frames (the README's come from there).
    const QString keep = qEnvironmentVariable("DUMPERO_SCREENSHOT_DIR");
    if (!keep.isEmpty() && !name.isEmpty()) {
        QRect area;
        for (const QString& window : windows)
            area |= OuterRect(window);
        const QImage picture = area.isEmpty() ? screen : screen.copy(area.adjusted(-8, -8, 8, 8) & screen.rect());
        EXPECT_TRUE(picture.save(keep + "/" + name)) << name.toStdString();
    }
    return screen;
}
