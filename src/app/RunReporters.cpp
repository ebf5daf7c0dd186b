// RunReporters: where a run's failures, warnings, notices, reports and progress go, and
// how an unattended run ends.
#include "app/RunReporters.h"

#include "app/AppGlobals.h"
#include "app/BackupProgress.h"
#include "app/TfStatus.h"
#include "dialogs/MessageDialogs.h"
#include "monitor/RunHistory.h"
#include "monitor/RunOutcome.h"
#include "platform/TerminateRequest.h"
#include "query/QueryReport.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
bool g_unattended = false;

// An unattended run's lines start with the local time, so an appended log reads as a
// history; each line of a message gets it.
QString Dated(const QString& line)
{
    return g_unattended ? IsoLocalTime(QDateTime::currentDateTime()) + QLatin1Char(' ') + line : line;
}

} // namespace

void PrintError(const QString& message)
{
    for (const QString& line : message.split(QLatin1Char('\n')))
        std::fprintf(stderr, "%s\n", Dated(QStringLiteral("dumpero: ") + line).toLocal8Bit().constData());
    std::fflush(stderr);
}

void ReportFailure(const QString& message)
{
    if (g_unattended || TerminateRequested()) // a program asked to stop waits for no click
        PrintError(message);
    else
        MsgBox(message, mtError);
}

void InstallReporters(bool unattended)
{
    g_unattended = unattended;
    // The query component shows its failures through these boxes.
    QueryReport::SetErrorBox([](const QString& message) { MsgBox(message, mtError); });
    QueryReport::SetInfoBox([](const QString& message) { InfoMsg(message); });
    if (unattended) {
        DialogSeam::SetUnattended([](const QString& msg, TMsgDlgType type) {
            if (type == mtError || type == mtWarning)
                PrintError(msg);
            return int(mrOk);
        });
    } else {
        DialogSeam::SetUnattended(nullptr);
    }
}

void WireRunReports(Tdata& module, bool unattended)
{
    module.OnFailure = ReportFailure;
    if (unattended)
        module.OnNotice = [](const QString& notice) { PrintError(QStringLiteral("varování: ") + notice); };
    else
        // Under "Probíhá zálohování..." while the run goes on; the done box repeats them.
        module.OnNotice = [](const QString& notice) {
            if (fStatus && fStatus->isVisible())
                AddStatusLine(fStatus, notice);
        };
    module.OnWarning = [unattended](const QString& warning) {
        if (unattended || TerminateRequested())
            PrintError(QStringLiteral("varování: ") + warning);
        else
            MsgBox(warning, mtWarning);
    };
    // The archive is safe here, but the copy that was to outlive this machine is missing:
    // an interactive run says so as an error.
    module.OnCopyFailed = [unattended](const QString& warning) {
        if (unattended || TerminateRequested())
            PrintError(QStringLiteral("varování: ") + warning);
        else
            MsgBox(warning, mtError);
    };
    if (unattended)
        module.OnReport = [](const QString& line) {
            std::printf("%s\n", Dated(QStringLiteral("dumpero: ") + line).toLocal8Bit().constData());
            std::fflush(stdout);
        };
    if (unattended && BackupProgress::StderrIsTerminal()) {
        // One updating line on the terminal; cron and journald get none.
        auto line = std::make_shared<BackupProgress>(true);
        module.OnProgress = [line](qint64 dumped, qint64 compressed, qint64 elapsedMs, bool finished) {
            if (finished)
                line->Finish();
            else
                line->Update(dumped, compressed, elapsedMs);
        };
        module.OnCopyProgress = [line](const CopyProgress& progress, qint64 elapsedMs) {
            if (progress.finished)
                line->Finish();
            else
                line->UpdateCopy(progress.archive, progress.sentBytes, progress.totalBytes, progress.bytesPerSecond, elapsedMs);
        };
    }
}

void FinishUnattendedRun(Tdata::Result result)
{
    const int code = ExitCodeOf(result, data ? data->LastRun().warnings : QStringList());
    RequestTerminate();
    // The loop may not run yet (the first show comes before it): exit once it does.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}
