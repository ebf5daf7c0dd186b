// DumpLoader: the phases, the workers and their queue, the stop, and the end check.
#include "restore/DumpLoader.h"

#include "platform/Exception.h"
#include "platform/TerminateRequest.h"
#include "restore/TargetDatabase.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The statements waiting for a worker: at least a few of a dump's ~1 MB INSERTs per
// connection, and about a run for each.
constexpr qint64 kQueueBytes = 64ll * 1024 * 1024;
// The most of one run: 16 of a dump's usual INSERTs.
constexpr qint64 kRunBytes = 16ll * 1024 * 1024;

QString Name(const QByteArray& name)
{
    return QString::fromUtf8(name);
}

// "(tabulka `orders`)": what a statement is about, for its failure.
QString AboutWhat(const DumpStatement& s)
{
    // A statement with no object adds nothing to the message, so the failure then names the line
    // alone.
    if (s.object.isEmpty())
        return QString();
    const char* what = s.kind == StatementKind::View      ? "pohled"
                       : s.kind == StatementKind::Trigger ? "spoušť"
                       : s.kind == StatementKind::Routine ? "procedura nebo funkce"
                       : s.kind == StatementKind::Event   ? "událost"
                                                          : "tabulka";
    return QStringLiteral(" (%1 %2)").arg(QString::fromUtf8(what), Name(s.object));
}

// Adds 1 to the eventfd counter, which makes it readable for poll. Watch never reads the counter
// back, so a wake sent before Watch starts to poll still counts.
void Wake(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

} // namespace

// The plan is kept by reference and must outlive the loader. A connection count below 1 becomes 1,
// which also keeps the division in PlaceInRun valid. The queue limit leaves room for one run per
// connection and one more: 8 connections give 9 * 16 = 144 MB, while up to 3 stay at the 64 MB
// floor.
DumpLoader::DumpLoader(const ServerLogin& login, const QByteArray& database, const RestorePlan& plan, int connections, bool noBinlog)
    : m_login(login), m_database(database), m_plan(plan), m_connections(std::max(1, connections)), m_noBinlog(noBinlog),
      m_queueLimit(std::max(kQueueBytes, (m_connections + 1) * kRunBytes))
{
    m_progress.tables = plan.Tables().size();
    m_tableStatementsDone.assign(size_t(plan.Tables().size()), 0);
}

DumpLoader::~DumpLoader()
{
    StopThreads();
}

// The destructor's way out, whatever state the load is in. After Finish has set m_inputEnded, the
// watcher just ends; before that, the load is marked stopped so that workers take nothing more and
// running statements are killed. The joins are needed because destroying a joinable std::thread
// terminates the process.
void DumpLoader::StopThreads()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        if (!m_inputEnded)
            m_stopped = true; // left halfway (an exception): nothing more runs
        m_changed.notify_all();
    }
    // The descriptor is not there yet if Start raised while it was opening connections; no thread
    // exists then either.
    if (m_wake)
        Wake(m_wake.get()); // the watcher kills what still runs, or just ends
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
    if (m_watcher.joinable())
        m_watcher.join();
}

DumpLoader::Connection DumpLoader::Open(const QByteArray& database)
{
    Connection c = std::make_unique<ServerConnection>(m_login, database);
    Prepare(*c);
    return c;
}

void DumpLoader::Prepare(ServerConnection& connection)
{
    // Without --no-binlog the session writes the binary log as the server has it set.
    if (m_noBinlog)
        connection.RunOrRaise("SET SESSION sql_log_bin = 0");
}

void DumpLoader::Start()
{
    m_main = Open(m_database);
    // Opened without a database, since it only sends KILL. It is a separate connection because the
    // others may be blocked in the very statements to be killed.
    m_control = std::make_unique<ServerConnection>(m_login);
    for (int i = 0; i < m_connections; ++i)
        m_workers.push_back(Open(m_database));
    // m_ids and m_busy share one numbering: 0 is the main connection and worker i is at i + 1.
    m_ids.push_back(m_main->Id());
    for (const Connection& c : m_workers)
        m_ids.push_back(c->Id());
    m_busy.assign(m_ids.size(), false);
    m_owned.assign(size_t(m_connections), 0);
    m_ownedRun.assign(size_t(m_connections), 0);
    m_wake.reset(::eventfd(0, EFD_CLOEXEC));
    if (!m_wake)
        throw Exception(QStringLiteral("Nelze připravit obnovu: %1").arg(ErrnoText(errno)));
    // Started only once m_ids, m_busy and m_wake are filled, because Watch reads them, and before
    // the schema phase, so that a stop request can kill a schema statement too.
    m_watcher = std::thread([this] { Watch(); });

    RunPhaseOnMain(Phase::Schema, m_plan.Schema());
    {
        std::lock_guard lock(m_mutex);
        m_progress.phase = Phase::Data;
        m_progress.statementsDone = 0;
        m_progress.statements = 0;
        for (qsizetype t = 0; t < m_plan.Tables().size(); ++t) {
            m_progress.statements += m_plan.Tables()[t].statements;
            // A table without INSERTs counts as done from the start, because Done only counts a
            // table when one of its statements ends.
            m_progress.tablesDone += m_plan.Tables()[t].statements == 0;
        }
    }
    for (int i = 0; i < m_connections; ++i)
        m_threads.emplace_back([this, i] { WorkerLoop(i); });
}

// Runs the session statements that stand before the given dump index and have not yet run on this
// connection. The caller keeps the position in next between calls. With session statements at 3,
// 10 and 20, a call with before = 12 runs the first two and leaves next at 2; a later call with 25
// runs only the third. On an error, failed points to the session statement instead of the caller's
// own.
bool DumpLoader::CatchUp(ServerConnection& connection, qsizetype& next, qint64 before, SqlError& error, const DumpStatement*& failed)
{
    const QList<DumpStatement>& session = m_plan.Session();
    for (; next < session.size() && session[next].index < before; ++next)
        if (!connection.Run(session[next].text, error)) {
            failed = &session[next];
            return false;
        }
    return true;
}

void DumpLoader::RunPhaseOnMain(Phase phase, const QList<DumpStatement>& statements)
{
    {
        std::lock_guard lock(m_mutex);
        m_progress.phase = phase;
        m_progress.statementsDone = 0;
        m_progress.statements = statements.size();
    }
    // Each phase replays the session from the dump's first session statement, so the connection
    // must be in a fresh session when the phase begins.
    qsizetype session = 0;
    for (const DumpStatement& s : statements) {
        RunOnMain(s, session);
        std::lock_guard lock(m_mutex);
        ++m_progress.statementsDone;
    }
}

void DumpLoader::RunOnMain(const DumpStatement& s, qsizetype& session)
{
    {
        // The stop test and the busy mark share one lock. Either the stop is seen here and nothing
        // is sent, or Watch finds the mark and kills the connection.
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            RaiseFailure();
        m_busy[0] = true;
    }
    SqlError error;
    const DumpStatement* failed = &s;
    const bool ok = CatchUp(*m_main, session, s.index, error, failed) && m_main->Run(s.text, error);
    {
        std::lock_guard lock(m_mutex);
        m_busy[0] = false;
    }
    if (!ok) {
        // Fail takes the mutex itself, so it must be called before the lock below. If a stop
        // request came first, it records nothing and RaiseFailure reports the stop instead.
        Fail(failed, error);
        std::lock_guard lock(m_mutex);
        RaiseFailure();
    }
}

void DumpLoader::Fail(const DumpStatement* s, const SqlError& error)
{
    FailWith(QStringLiteral("Příkaz výpisu na řádku %1%2 selhal: %3").arg(s->line).arg(AboutWhat(*s), error.text));
}

void DumpLoader::FailWith(const QString& message)
{
    std::lock_guard lock(m_mutex);
    // A stop request kills the statements that run: their errors are its, not failures.
    if (!m_stopped) {
        m_failure = message;
        m_stopped = true;
    }
    // Wakes a reader waiting for room in the queue and workers waiting for a statement, so that
    // each sees m_stopped.
    m_changed.notify_all();
    Wake(m_wake.get());
}

void DumpLoader::RaiseFailure()
{
    // Called with m_mutex held.
    if (m_failure.isEmpty())
        throw Exception(QStringLiteral("Obnova byla zastavena."), QStringLiteral("EStopped"));
    throw Exception(m_failure, QStringLiteral("ERestore"));
}

void DumpLoader::Watch()
{
    // Without a descriptor for stop requests, only the second entry is polled.
    pollfd fds[2] = {{TerminateRequestFd(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    const nfds_t count = fds[0].fd >= 0 ? 2 : 1;
    pollfd* watched = fds[0].fd >= 0 ? fds : fds + 1;
    while (::poll(watched, count, -1) < 0 && errno == EINTR) {
    }
    std::vector<unsigned long> running;
    {
        std::lock_guard lock(m_mutex);
        // Woken by StopThreads after a load that ran to its end: there is nothing to kill.
        if (m_closing && !m_stopped)
            return;
        // If this is what sets the flag, a stop request came and m_failure stays empty, which
        // RaiseFailure turns into EStopped. The watcher acts once and ends; that is enough because
        // RunOnMain, Take and CountRows test the flag under the lock in which they mark a
        // connection busy.
        m_stopped = true;
        for (size_t i = 0; i < m_busy.size(); ++i)
            if (m_busy[i])
                running.push_back(m_ids[i]);
        m_changed.notify_all();
    }
    // The kills go out without the mutex, which the threads need to report their broken statements
    // and end.
    for (const unsigned long id : running) {
        SqlError ignored; // the server may be gone: the statements then fail by themselves
        m_control->Run("KILL CONNECTION " + QByteArray::number(qulonglong(id)), ignored);
    }
}

// Decides how a statement of the data phase may be scheduled. Returns false when it is to be left
// out; s is then untouched, and it is moved into work only on success. It runs on the reader's
// thread and keeps m_openBlock from one statement to the next.
bool DumpLoader::Place(DumpStatement&& s, Work& work)
{
    const int table = m_plan.TableIndex(s.object);
    const bool transactional = table >= 0 && m_plan.Tables()[table].transactional;
    switch (s.kind) {
    case StatementKind::Lock:
        if (m_openBlock == 0 && s.oneTable && transactional) {
            m_lockLeftOut = true;
            return false;
        }
        work.blockStart = m_openBlock == 0;
        // Blocks are numbered from 1, and block b has its owner at m_blockOwner[b - 1]. Queue
        // appends that entry before the next statement is placed, so the size gives the next free
        // number.
        if (m_openBlock == 0)
            m_openBlock = int(m_blockOwner.size()) + 1;
        break;
    case StatementKind::Unlock:
        if (m_openBlock == 0) { // the pair of a LOCK left out
            m_lockLeftOut = false;
            return false;
        }
        work.blockEnd = true;
        break;
    case StatementKind::Keys:
        if (m_openBlock == 0 && transactional)
            return false;
        work.barrier = m_openBlock == 0;
        break;
    case StatementKind::Data: work.table = table; break;
    default: work.barrier = m_openBlock == 0; break;
    }
    // Set before m_openBlock is cleared, so the UNLOCK still belongs to the block it ends and goes
    // to the same worker.
    work.block = m_openBlock;
    if (work.blockEnd)
        m_openBlock = 0;
    work.statement = std::move(s);
    PlaceInRun(work);
    return true;
}

void DumpLoader::PlaceInRun(Work& work)
{
    if (work.table < 0 || work.block != 0) {
        m_runTable = -1; // the run ends where anything else stands
        return;
    }
    // A table's share of the connections, in statements, or kRunBytes.
    const qint64 share = (m_plan.Tables()[work.table].statements + m_connections - 1) / m_connections;
    // A table of 10 INSERTs over 4 connections has a share of (10 + 3) / 4 = 3, giving runs of 3,
    // 3, 3 and 1 unless the byte limit cuts them sooner. A statement larger than kRunBytes gets a
    // run of its own.
    const qint64 size = work.statement.text.size();
    if (work.table != m_runTable || m_runStatements >= share || (m_runStatements > 0 && m_runBytes + size > kRunBytes)) {
        m_runTable = work.table;
        m_runStatements = 0;
        m_runBytes = 0;
        ++m_runs;
    }
    ++m_runStatements;
    m_runBytes += size;
    work.run = m_runs;
}

void DumpLoader::Add(DumpStatement&& s)
{
    // Counts statements of every phase, because Finish compares the total with the plan's to
    // notice a dump that changed between the two readings.
    ++m_seen;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            RaiseFailure();
    }
    Work work;
    if (RestorePlan::InDataPhase(s) && Place(std::move(s), work))
        Queue(std::move(work));
}

void DumpLoader::Queue(Work&& work)
{
    std::unique_lock lock(m_mutex);
    const qint64 size = work.statement.text.size();
    // An empty queue accepts a statement of any size; otherwise one larger than the limit would
    // wait forever.
    m_changed.wait(lock, [&] { return m_stopped || m_queue.empty() || m_queuedBytes + size <= m_queueLimit; });
    if (m_stopped)
        RaiseFailure();
    if (work.blockStart)
        m_blockOwner.push_back(0);
    // Runs are queued in number order, so only the first statement of a run finds the list too
    // short. Runs 1, 1, 2 add an entry at the first and the third statement.
    if (work.run > int(m_runOwner.size()))
        m_runOwner.push_back(0);
    // A statement outside any run sets this to 0, which closes the run before it and lets its
    // worker move on.
    m_openRun = work.run;
    m_queuedBytes += size;
    m_queue.push_back(std::move(work));
    m_changed.notify_all();
}

bool DumpLoader::Closed(int run) const
{
    return run != m_openRun || m_inputEnded;
}

// Finds the first queued statement this worker may run, or end(). Call it with m_mutex held. It
// may also give up the worker's finished run, after which the queue is searched a second time with
// the worker free.
std::deque<DumpLoader::Work>::iterator DumpLoader::Eligible(int worker)
{
    const int owned = m_owned[size_t(worker)];
    int& run = m_ownedRun[size_t(worker)];
    for (;;) {
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->block != 0) {
                if (it->block == owned || (owned == 0 && run == 0 && it->blockStart && m_blockOwner[size_t(it->block - 1)] == 0))
                    return it;
                continue; // another worker's block: its statements are its own
            }
            // A worker inside a block takes nothing else until its UNLOCK is done, since its
            // session holds the table locks.
            if (owned != 0)
                continue;
            if (it->run != 0) {
                if (it->run == run || (run == 0 && m_runOwner[size_t(it->run - 1)] == 0))
                    return it;
                continue; // another worker's run
            }
            // Skipping a barrier here cannot break the order: PlaceInRun ends a run at a barrier,
            // so no statement of this run stands behind one.
            if (run != 0)
                continue;
            // A barrier must be first in the queue with nothing in flight. Until then the search
            // ends here, so a free worker cannot overtake it.
            if (it->barrier)
                return it == m_queue.begin() && m_inFlight == 0 ? it : m_queue.end();
            return it;
        }
        // Nothing of its own run is left: once the reader is past it, any other work.
        if (run == 0 || !Closed(run))
            return m_queue.end();
        run = 0;
    }
}

bool DumpLoader::Take(int worker, Work& work)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopped)
            return false;
        // While a barrier runs, no worker takes anything, not even from its own run.
        const auto it = m_barrierRunning ? m_queue.end() : Eligible(worker);
        if (it != m_queue.end()) {
            work = std::move(*it);
            m_queue.erase(it);
            m_queuedBytes -= work.statement.text.size();
            ++m_inFlight;
            if (work.blockStart) {
                m_owned[size_t(worker)] = work.block;
                // Owners are stored as worker + 1 because 0 means that nobody has taken it yet.
                m_blockOwner[size_t(work.block - 1)] = worker + 1;
            }
            if (work.run != 0 && m_ownedRun[size_t(worker)] == 0) {
                m_ownedRun[size_t(worker)] = work.run;
                m_runOwner[size_t(work.run - 1)] = worker + 1;
            }
            m_barrierRunning = work.barrier;
            m_busy[size_t(worker) + 1] = true;
            // The queue has more room for the reader, and the statement now at its front may be a
            // barrier that has become eligible.
            m_changed.notify_all();
            return true;
        }
        // Statements can remain that this worker may not take yet, such as those behind a barrier,
        // so an ended input alone is no reason to leave.
        if (m_inputEnded && m_queue.empty())
            return false;
        m_changed.wait(lock);
    }
}

// Called only after a statement succeeded. It gives back what Take claimed, except the run, which
// the worker keeps until Eligible finds it closed and used up.
void DumpLoader::Done(int worker, const Work& work)
{
    std::lock_guard lock(m_mutex);
    --m_inFlight;
    m_busy[size_t(worker) + 1] = false;
    if (work.blockEnd)
        m_owned[size_t(worker)] = 0;
    if (work.barrier)
        m_barrierRunning = false;
    if (work.table >= 0) {
        ++m_progress.statementsDone;
        m_progress.rowsDone += std::max<qint64>(0, work.statement.rows);
        // Equality makes the table count once: with 5 statements planned, only the fifth to end
        // raises tablesDone, whichever worker ran it.
        if (++m_tableStatementsDone[size_t(work.table)] == m_plan.Tables()[work.table].statements)
            ++m_progress.tablesDone;
    }
    m_changed.notify_all();
}

void DumpLoader::WorkerLoop(int worker)
{
    ServerConnection& connection = *m_workers[size_t(worker)];
    qsizetype session = 0;
    Work work;
    SqlError error;
    const DumpStatement* failed = nullptr;
    while (Take(worker, work)) {
        failed = &work.statement;
        // If CatchUp fails, it has redirected failed to the session statement, so the message
        // names that line and not the row statement's.
        if (!CatchUp(connection, session, work.statement.index, error, failed) || !connection.Run(work.statement.text, error)) {
            Fail(failed, error);
            std::lock_guard lock(m_mutex);
            m_busy[size_t(worker) + 1] = false;
            return;
        }
        Done(worker, work);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_busy[size_t(worker) + 1] = true;
    }
    // The session statements after the last row: a dump of --no-autocommit commits there.
    failed = nullptr;
    // LLONG_MAX lets all remaining session statements run. The COMMIT then ends a transaction
    // still open on this connection, so its rows are visible to the counts made on other
    // connections. A null failed afterwards means that the COMMIT itself was refused.
    if (!CatchUp(connection, session, LLONG_MAX, error, failed) || !connection.Run("COMMIT", error)) {
        if (failed)
            Fail(failed, error);
        else
            FailWith(QStringLiteral("Řádky nelze potvrdit (COMMIT): %1").arg(error.text));
    }
    std::lock_guard lock(m_mutex);
    m_busy[size_t(worker) + 1] = false;
}

void DumpLoader::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_inputEnded = true;
        m_changed.notify_all();
    }
    for (std::thread& t : m_threads)
        t.join();
    // CountRows fills the same list again with threads of its own.
    m_threads.clear();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            RaiseFailure();
    }
    if (m_seen != m_plan.Statements())
        throw Exception(QStringLiteral("Výpis se při druhém čtení liší od prvního (%1 příkazů místo %2): archiv se mezitím změnil?")
                            .arg(m_seen)
                            .arg(m_plan.Statements()),
                        QStringLiteral("ERestore"));
    m_main->ResetSession(); // the session replayed again from the dump's start
    // The binary log setting belongs to the session, so it is made again after the reset.
    Prepare(*m_main);
    RunPhaseOnMain(Phase::AfterData, m_plan.AfterData());
    {
        std::lock_guard lock(m_mutex);
        m_progress.phase = Phase::Check;
    }
    QStringList differences;
    CountRows(differences);
    {
        // CountRows reports a failed count through FailWith and returns normally, so the stop has
        // to be looked for here.
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            RaiseFailure();
    }
    CheckObjects(differences);
    if (!differences.isEmpty())
        throw Exception(QStringLiteral("Obnova neprošla závěrečnou kontrolou: %1.").arg(differences.join(QStringLiteral("; "))),
                        QStringLiteral("ERestore"));
    std::lock_guard lock(m_mutex);
    m_progress.phase = Phase::Done;
}

void DumpLoader::CountRows(QStringList& differences)
{
    // COUNT(*) of every table, on every connection at once: a large table takes a while.
    std::atomic<qsizetype> next{0};
    // -1 marks a table that was not counted, so it is not reported below as a difference.
    std::vector<qint64> counts(size_t(m_plan.Tables().size()), -1);
    const auto count = [&](int worker) {
        // The shared counter hands each table to one worker, and a worker that finishes a small
        // table goes straight on to the next.
        for (qsizetype t = next++; t < m_plan.Tables().size(); t = next++) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopped)
                    return;
                m_busy[size_t(worker) + 1] = true;
            }
            const QByteArray table = m_plan.Tables()[t].name;
            try {
                counts[size_t(t)] = m_workers[size_t(worker)]->Rows("SELECT COUNT(*) FROM " + QuotedName(m_database) + '.' + QuotedName(table))[0][0].toLongLong();
            } catch (const Exception& e) {
                // The exception must not leave the thread function, which would terminate the
                // process. Recording it also stops the other counts.
                FailWith(QStringLiteral("Tabulku %1 nelze po obnově spočítat: %2").arg(Name(table), e.Message()));
            }
            std::lock_guard lock(m_mutex);
            m_busy[size_t(worker) + 1] = false;
        }
    };
    for (int i = 0; i < m_connections; ++i)
        m_threads.emplace_back(count, i);
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
    for (qsizetype t = 0; t < m_plan.Tables().size(); ++t) {
        const RestorePlan::Table& table = m_plan.Tables()[t];
        // Only tables whose row number the plan knows are compared; the others are still counted,
        // which shows that they can be read.
        if (table.rowsKnown && counts[size_t(t)] >= 0 && counts[size_t(t)] != table.rows)
            differences << QStringLiteral("tabulka %1 má %2, výpis jich má %3")
                               .arg(Name(table.name), Counted(counts[size_t(t)], "řádek", "řádky", "řádků"))
                               .arg(table.rows);
    }
}

// Compares numbers only, so a difference tells how many objects of a kind there are and not which
// one is missing.
void DumpLoader::CheckObjects(QStringList& differences)
{
    const DatabaseContents found = InspectDatabase(*m_main, m_database);
    const struct {
        const char* what;
        qint64 there, dumped;
    } objects[] = {{"pohledů", found.views, m_plan.Views()},
                   {"spouští", found.triggers, m_plan.Triggers()},
                   {"procedur a funkcí", found.routines, m_plan.Routines()},
                   {"událostí", found.events, m_plan.Events()}};
    for (const auto& o : objects)
        if (o.there != o.dumped)
            differences << QStringLiteral("%1 je v databázi %2, ve výpisu %3").arg(QString::fromUtf8(o.what)).arg(o.there).arg(o.dumped);
}

DumpLoader::Progress DumpLoader::Snapshot() const
{
    // The lock makes the copy consistent while workers change the counters, so another thread may
    // poll the progress during a load.
    std::lock_guard lock(m_mutex);
    return m_progress;
}
