// RunDumpero: application object, AppDir, helper files, data module, run mode, windows.
#include "app/Application.h"

#include "app/AppGlobals.h"
#include "app/HelperFiles.h"
#include "app/RunReporters.h"
#include "app/TfMain.h"
#include "app/TfNast.h"
#include "app/TfStatus.h"
#include "monitor/RunOutcome.h"
#include "platform/Exception.h"
#include "cli/Instance.h"
#include "platform/TerminateRequest.h"
#include "query/QueryReportBoxes.h"
#include "util/Utils.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include <csignal>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

static void OnStopSignal(int)
{
    RequestTerminate(); // async-signal-safe: an atomic flag and an eventfd write
}

// Signal dispositions a run depends on, whatever it inherited from its parent.
static void SetUpSignals()
{
    // A supervisor that ignores SIGCHLD passes that on, and then no wait for the dump
    // client could learn how it ended.
    ::signal(SIGCHLD, SIG_DFL);
    // Past a file-size limit or a closed standard error, a write fails and is reported
    // instead of killing us with the plaintext dump left in the work folder.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    // SIGTERM (systemd stopping the unit), SIGINT and SIGHUP (the terminal gone) end a
    // run cleanly: the dump is stopped, the work folder removed, the run reported failed.
    // SIGQUIT arrives here as SIGTERM (RefuseCoreDumps, at the start of main()).
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGHUP, &stop, nullptr);
}

bool InstallQtTranslation(QCoreApplication& app)
{
    // Qt's own texts (the file dialog, standard buttons, context menus) in Czech as the
    // rest of the program; without the translation they stay English.
    if (app.findChild<QTranslator*>(QStringLiteral("qtbase_cs"), Qt::FindDirectChildrenOnly))
        return true; // one per application object
    auto* translator = new QTranslator(&app);
    translator->setObjectName(QStringLiteral("qtbase_cs"));
    if (!translator->load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

namespace {

// Sets up what a run needs before the application object exists. False when there is
// no display for an interactive run: its window would wait for clicks that cannot come.
bool PrepareEnvironment(bool unattended)
{
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!wayland && !x11) {
            if (!unattended)
                return false;
            qputenv("QT_QPA_PLATFORM", "offscreen"); // cron and timers have no display
        } else if (unattended) {
            // A display variable left over in cron or ssh may name a display that is
            // gone: try it, and fall back to no display rather than abort the backup.
            qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen");
        }
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Cron gives no runtime folder; make the one Qt would fall back to, quietly.
        const QByteArray runtime = "/tmp/runtime-" + QByteArray::number(::getuid());
        ::mkdir(runtime.constData(), 0700);
        struct stat st {};
        if (::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
    return true;
}

} // namespace

int RunDumpero(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A folder named "direct" after --home chooses no run mode.
    QString home, ignored;
    TakeInstanceFolder(arguments, home, ignored);
    const bool unattended = HasCmdSwitch(QStringLiteral("direct"), arguments);
    if (!PrepareEnvironment(unattended)) {
        PrintError(QStringLiteral("není k dispozici grafické prostředí; zálohu bez obsluhy spustíte příkazem „dumpero direct“."));
        return kExitStartupFailed;
    }

    // Whatever a run creates (work files, locks, archives) is its owner's alone.
    ::umask(077);
    SetUpSignals();

    QApplication app(argc, argv);
    QueryReport::InstallWindowDefaults();
    return RunStartedApplication(arguments, GetAppDir());
}

int RunStartedApplication(const QStringList& arguments, const QString& appDir)
{
    QApplication& app = *qApp;
    const bool unattended = HasCmdSwitch(QStringLiteral("direct"), arguments);
    QSocketNotifier terminate(TerminateRequestFd(), QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, [] {
        if (!DirectMode || !data)
            QCoreApplication::quit();
    });
    // No display name: the window manager would see it after every window's title.
    QApplication::setApplicationName(QStringLiteral("Dumpero"));
    InstallQtTranslation(app);
    InstallReporters(unattended);

    AppDir = appDir;
    try {
        WriteMissingHelperFiles(BuiltInHelperFiles());
    } catch (const Exception& e) {
        ReportFailure(e.Message());
        return kExitStartupFailed;
    }

    std::unique_ptr<Tdata> dataModule(data = new Tdata(&app));
    WireRunReports(*data, unattended);
    data->zp->OnError = ReportFailure;
    data->zp->SetUnattended(unattended);
    try {
        data->DataModuleCreate();
    } catch (const Exception& e) {
        // A damaged set.dat is reported and left exactly as it is.
        ReportFailure(QStringLiteral("Nastavení ze souboru %1 nelze načíst: %2").arg(data->InstanceDir() + QStringLiteral("set.dat"), e.Message()));
        data = nullptr;
        return kExitSettingsFailed;
    }
    DirectMode = unattended;

    std::unique_ptr<TfMain> mainWindow(fMain = new TfMain);
    std::unique_ptr<TfNast> settingsWindow(fNast = new TfNast);
    std::unique_ptr<TfStatus> statusWindow(fStatus = new TfStatus);
    fMain->show();
    const int code = app.exec();
    fMain = nullptr;
    fNast = nullptr;
    fStatus = nullptr;
    mainWindow.reset(); // the windows go before the settings they are bound to
    settingsWindow.reset();
    statusWindow.reset();
    data = nullptr;
    return DirectMode ? code : kExitSuccess;
}
