// DumpLoader: loads a planned dump into a database over several connections at once.
#pragma once

#include "restore/RestorePlan.h"
#include "restore/ServerConnection.h"
#include "util/FileHelpers.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How the work is shared:
//
//   reader (the caller's thread: Add)      the dump read again, statement by statement
//     -> queue (at most kQueueBytes)       the data phase's statements, in dump order
//     -> N workers, one connection each    each takes the first statement it may run
//   main connection (the caller's thread)  the schema phase before the workers start,
//                                          the after-data phase once they have ended
//   watcher thread                         on a failure or a stop request (SIGTERM:
//                                          TerminateRequestFd) it marks the load stopped
//                                          and kills the statements still running,
//                                          through a connection of its own
//
// The rows of one table are spread over every worker, in runs: a run is a stretch of
// adjacent INSERTs of one table (its share of the connections, at most kRunBytes), and
// the worker that takes its first statement takes all of it. Connections that insert
// neighbouring key ranges at once contend for the same index pages on the server; a
// run keeps each connection in a range of its own, as a loader of row chunks does. The
// queue holds about one run per connection, so that each has its next statement ready.
// The statements of a table with a
// transactional engine are independent, so its LOCK TABLES … WRITE / UNLOCK TABLES pair,
// which would let one connection at a time in, and its DISABLE/ENABLE KEYS, which
// InnoDB ignores, are left out. The pair stays for any other engine (MyISAM, Aria): the
// block between them goes, whole and in order, to the one worker that took its LOCK,
// while the others go on with the statements after it. A statement the plan cannot
// place (one of kind Other, or the keys of a table outside a block) is a barrier: it
// runs once every statement before it has, and none after it starts until it ends.
//
// Each worker replays the dump's session statements up to each statement it runs
// (RestorePlan), so its session is the one the command-line client would have had
// there. A statement that fails stops the load: nothing more is taken, the statements
// still running are killed, and the failure names the statement's line and table.
//
//     DumpLoader loader(login, "shop", plan, 8, false);
//     loader.Start();                              // connections, then the schema
//     splitter(… loader.Add(std::move(s)) …);      // the dump read again
//     loader.Finish();                             // rows, after-data, end check
class DumpLoader {
public:
    enum class Phase { Connecting, Schema, Data, AfterData, Check, Done };
    struct Progress {
        Phase phase = Phase::Connecting;
        qint64 tablesDone = 0;     // tables all of whose rows are in
        qint64 tables = 0;
        qint64 rowsDone = 0;
        qint64 statementsDone = 0; // of the phase running
        qint64 statements = 0;     // of the phase running (the data phase: all of its)
    };

    DumpLoader(const ServerLogin& login, const QByteArray& database, const RestorePlan& plan, int connections, bool noBinlog);
    ~DumpLoader();
    DumpLoader(const DumpLoader&) = delete;
    DumpLoader& operator=(const DumpLoader&) = delete;

    // Opens every connection and runs the schema phase; the workers then wait for rows.
    void Start();
    // The next statement of the dump, read again in order: those of the data phase are
    // queued, the others were held by the plan. Raises Exception once the load has
    // failed or was stopped (class "EStopped").
    void Add(DumpStatement&& statement);
    // The dump has ended: waits for its rows, runs the after-data phase and checks the
    // row count of every table and the number of views, triggers, routines and events
    // against the plan. Raises on a failure, a stop or a difference.
    void Finish();

    Progress Snapshot() const;

private:
    struct Work {
        DumpStatement statement;
        int block = 0;          // > 0: part of a LOCK … UNLOCK block, for one worker
        int run = 0;            // > 0: part of a run of one table's rows, for one worker
        bool blockStart = false;
        bool blockEnd = false;
        bool barrier = false;
        int table = -1;         // Data: its table in the plan
    };
    using Connection = std::unique_ptr<ServerConnection>;

    Connection Open(const QByteArray& database);
    void Prepare(ServerConnection& connection);
    bool Place(DumpStatement&& statement, Work& work);
    void PlaceInRun(Work& work);
    bool Closed(int run) const;
    void Queue(Work&& work);
    void WorkerLoop(int worker);
    bool Take(int worker, Work& work);
    std::deque<Work>::iterator Eligible(int worker);
    void Done(int worker, const Work& work);
    bool CatchUp(ServerConnection& connection, qsizetype& next, qint64 before, SqlError& error, const DumpStatement*& failed);
    void RunOnMain(const DumpStatement& statement, qsizetype& session);
    // A phase that runs on the main connection alone, in dump order, counted as it goes.
    void RunPhaseOnMain(Phase phase, const QList<DumpStatement>& statements);
    void Fail(const DumpStatement* statement, const SqlError& error);
    void FailWith(const QString& message);
    [[noreturn]] void RaiseFailure();
    void Watch();
    void StopThreads();
    void CountRows(QStringList& differences);
    void CheckObjects(QStringList& differences);

    ServerLogin m_login;
    QByteArray m_database;
    const RestorePlan& m_plan;
    const int m_connections;
    const bool m_noBinlog;
    Connection m_main;
    Connection m_control; // the watcher's
    std::vector<Connection> m_workers;
    std::vector<std::thread> m_threads;
    std::thread m_watcher;
    UniqueFd m_wake; // an eventfd: a failure, or the end, for the watcher

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Work> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_inputEnded = false;
    bool m_stopped = false;
    bool m_closing = false;
    QString m_failure;          // the first failure; empty for a stop request
    bool m_barrierRunning = false;
    int m_inFlight = 0;
    std::vector<int> m_owned;   // per worker: the block it runs, or 0
    std::vector<int> m_blockOwner; // per block: its worker + 1, or 0
    std::vector<int> m_ownedRun;   // per worker: the run it runs, or 0
    std::vector<int> m_runOwner;   // per run: its worker + 1, or 0
    int m_openRun = 0;             // the run the reader still adds to, or 0
    const qint64 m_queueLimit;
    std::vector<bool> m_busy;   // per connection (0: main, 1…: workers): a statement runs
    std::vector<unsigned long> m_ids;
    std::vector<qint64> m_tableStatementsDone;
    Progress m_progress;

    // The reader's own (the caller's thread).
    int m_openBlock = 0;
    bool m_lockLeftOut = false;
    qint64 m_seen = 0;
    int m_runs = 0;
    int m_runTable = -1;         // the table of the run being read, or -1: none
    qint64 m_runStatements = 0;
    qint64 m_runBytes = 0;
};
