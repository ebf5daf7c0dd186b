// Restore: dumpero-extract --restore DB, the archive's dump loaded into a database on
// several connections at once.
#pragma once

#include "restore/DumpSplitter.h"
#include "restore/RestorePlan.h"
#include "restore/ServerConnection.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class DumpLoader;
struct DatabaseContents;

// The options of --restore, as the command line gives them.
struct RestoreRequest {
    QString database;      // empty: no restore (the dump is written out)
    int threads = 0;       // 0: one per core, at most kDefaultMostThreads
    bool replace = false;  // a database that holds something is emptied first
    bool noBinlog = false; // the sessions write no binary log
    std::optional<QString> host, port, user; // in place of set.dat's
    std::optional<QString> passwordFile;     // first line: the password ("-": standard input)
};

constexpr int kDefaultMostThreads = 16;
constexpr int kMostThreads = 64;

// Takes args[i] when it is an option of --restore, with its value (i then points at
// the value); false for any other argument. `error` is set for a value that is missing
// or not allowed: a usage error.
bool TakeRestoreOption(const QStringList& args, qsizetype& i, RestoreRequest& request, QString& error);
// A usage error of the options taken together, or empty: an option of --restore without
// it, an OUTPUT beside it, two options that both read standard input.
QString RestoreUsageProblem(const RestoreRequest& request, qsizetype positionalCount, bool prefixFromStdin);

// One restore. The archive is read twice, as for standard output: first in full, to
// check it (Survey: the dump is split and planned, and nothing is written), then again
// to load it (Load). Nothing of the dump touches a disk. Messages and failures raise
// Exception with the text the program prints; a failure after the first write says
// what was loaded and that the restore is incomplete.
//
//     RestoreRun run(request);             // connects; refuses a database that is not empty
//     run.Begin(dumpSize);
//     reader.Read(…, [&](p, n) { run.Survey(p, n); });
//     reader.Read(…, [&](p, n) { run.Load(p, n); });
//     run.Finish();                        // the end check, the summary line
class RestoreRun {
public:
    explicit RestoreRun(const RestoreRequest& request);
    ~RestoreRun();
    RestoreRun(const RestoreRun&) = delete;
    RestoreRun& operator=(const RestoreRun&) = delete;

    void Begin(qint64 dumpSize);
    void Survey(const char* data, qint64 size);
    void Load(const char* data, qint64 size);
    void Finish();

private:
    void SurveyLoop();
    void EndSurvey();
    void StartLoad();
    void ShowProgress();
    QString ProgressLine() const;
    QString LoadedSoFar() const;
    QString NotEmpty(const DatabaseContents& found) const;
    [[noreturn]] void RaiseIncomplete(const QString& cause);

    RestoreRequest m_request;
    ServerLogin m_login;
    QByteArray m_database;
    bool m_replace = false;
    int m_threads = 1;
    qint64 m_dumpSize = 0;
    qint64 m_firstLine = 1;
    RestorePlan m_plan;
    std::unique_ptr<DumpSplitter> m_splitter;
    std::unique_ptr<DumpLoader> m_loader;
    std::atomic<bool> m_loading{false};
    std::atomic<DumpLoader*> m_running{nullptr}; // m_loader, for the progress thread
    bool m_finished = false;
    bool m_told = false; // the incomplete restore has been reported
    std::atomic<qint64> m_surveyed{0};
    std::atomic<qint64> m_loaded{0};
    QElapsedTimer m_clock;
    std::atomic<qint64> m_loadStartMs{0};
    // The first read's chunks, split and planned on a thread of their own while the
    // reader inflates the next ones (at most kSurveyAhead bytes wait for it).
    std::thread m_surveyor;
    std::mutex m_surveyMutex;
    std::condition_variable m_surveyChanged;
    std::deque<QByteArray> m_surveyChunks;
    qint64 m_surveyQueued = 0;
    bool m_surveyEnds = false;
    std::exception_ptr m_surveyError; // what the splitter or the plan raised
    // The progress line on a terminal, drawn by a thread of its own.
    std::thread m_progress;
    std::atomic<bool> m_progressEnds{false};
};
