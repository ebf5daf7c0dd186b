// StopSignals: what SIGTERM, SIGINT and SIGHUP do while dumpero-extract works: the
// output's temporary file, and an archive downloaded with --remote and its private
// folder, go first; then the signal ends the process as it would have.
#pragma once

#include <QByteArray>

#include <signal.h>

// The stop signals get the handler (where they are not ignored: nohup stays in force);
// SIGPIPE and SIGXFSZ are ignored, so that a reader that goes away and a file-size
// limit are told apart from a failed write.
void InstallStopSignals();

// Whether `path` fits the handler's fixed buffer (a handler may not allocate).
bool FitsStopHandler(const QByteArray& path);
// The named temporary file the handler removes, or none. Called with the stop signals
// blocked (StopSignalsBlocked), so that a file is created and noted, or named and
// forgotten, as one step.
void NotePartFile(const QByteArray& path);
void ForgetPartFile();

// From here on, while rclone downloads, a stop is only noted: rclone is stopped and
// waited for, the private folder goes as the program unwinds, and then EndByNotedStop
// ends it.
void BeginDownload();
// The download is complete at `path` in `folder`: from here on the handler removes
// both. Called with the stop signals blocked.
void NoteDownload(const QByteArray& folder, const QByteArray& path);
// Whether a stop came while the download ran.
bool StopNoted();
// Ends the process by a stop signal noted during a download, once that has been
// cleared up; returns when none came.
void EndByNotedStop();

// Blocks the stop signals for its lifetime. (Where it is used, the reader's threads have
// ended: the main thread is the only one.)
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t m_old;
};
