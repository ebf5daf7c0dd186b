// DumpClient: the dump client: its command, its start, its time limit, and whether the
// dump it wrote is accepted.
#pragma once

#include "archive/ParallelDeflate.h"
#include "util/FileHelpers.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

class ChildProcess;
struct RunResult;

struct DumpSettings {
    QString host, port, user, password, database;
    QStringList ignoredTables; // each left out with --ignore-table=<database>.<table>
};

// The name under which the dump client reads its option file: the read end of a pipe
// that it inherits as descriptor 3, so the password never touches a disk.
extern const QString kDumpOptionFile;

// Arguments after the program, in this order: --defaults-file=<option file> (it must
// come first, and it keeps every other option file, ~/.my.cnf included, from being
// read), --skip-lock-tables, --single-transaction, --routines, --events, -h<host>,
// -u<user>, -P<port>, -C, --ignore-table=<db>.<table> for each ignored table, "--", <db>. An empty setting
// leaves its option out; the password never appears here; "--" keeps the database
// name from being read as an option. -C (a compressed protocol) only costs CPU on both
// ends for a server on this machine, so it is left out when IsLocalHost(host).
QStringList DumpArguments(const DumpSettings& settings, const QString& optionFile = kDumpOptionFile);
// The server and login of DumpArguments (-h, -u, -P), which the server's other
// clients are given too; the password stays in the option file.
QStringList ConnectionArguments(const DumpSettings& settings);

// The option file's text: a [client] section with the password quoted and escaped,
// so that "#", quotes, backslashes and line ends stay part of it. An empty password
// is written as an empty one, so the client never asks for one.
QByteArray DumpOptionFile(const DumpSettings& settings);

// A pipe holding `text` with its write end already closed; returns the read end (the
// caller closes it), or -1 with `error` set. The dump client reads it whole at start;
// a write end left open anywhere would make it wait for ever.
int OptionFilePipe(const QByteArray& text, QString& error);

// True for a host setting that names this machine: empty, "localhost", "127.0.0.1", "::1".
bool IsLocalHost(const QString& host);

// True when `tail`, the last bytes of a dump, ends with the client's closing
// "-- Dump completed" line.
bool DumpLooksComplete(const QByteArray& tail);

// The longest a dump may run before it is stopped: DUMPERO_DUMP_TIMEOUT seconds
// (`text`; empty: 6 hours), clamped to 1 second .. 30 days. False with `error` set
// when the text is not a whole number.
bool ParseDumpTimeout(const QString& text, std::chrono::seconds& timeout, QString& error);

// What a client wrote on standard error, trimmed, as a message quotes it: its end,
// which tells why it stopped after any warnings, at most 2000 characters.
QString StderrTail(const QByteArray& text);

// What a dump that has ended says: empty when it exited with 0 and `tail` ends with its
// closing line, otherwise why it failed.
QString DumpOutcome(const RunResult& run, const QByteArray& tail, std::chrono::seconds timeout);

// One start of the dump client, whose standard output becomes the archive's dump entry.
// The client gets its connection in its arguments and the password through a pipe it
// inherits, runs in a session of its own with a minimal environment, dies with us, is
// killed on a stop request and at its time limit, and never outlives the object. The
// archive write reads the stream, calls LookAfter() as it goes and Accept() at its end:
//
//     DumpClient client(DumpClient::Find(settings.dump, baseDir, error), timeout);
//     const int fd = client.Start(connection, baseDir, error);     // -1: failed
//     ... read fd; client.LookAfter(); ... until the end or client.AbortFd() is readable
//     if (!client.Accept(end, why)) fail(why);
class DumpClient {
public:
    // The dump client the setting `dump` names (a path, or a name beside the program in
    // `baseDir`, else along PATH), when it may be given the database password: nobody
    // but root and us could have replaced it. Empty with `error` set otherwise.
    static QString Find(const QString& setting, const QString& baseDir, QString& error);

    DumpClient(const QString& program, std::chrono::seconds timeout);
    ~DumpClient();
    const QString& Program() const { return m_program; }
    DumpClient(const DumpClient&) = delete;
    DumpClient& operator=(const DumpClient&) = delete;

    // Starts the client in `folder` for `connection`; its time limit runs from here.
    // The read end of its standard output, or -1 with `error` set.
    int Start(const DumpSettings& connection, const QString& folder, QString& error);
    // Readable once the stream must end at once: at the time limit the client is
    // killed, but a descendant of it in a session of its own may hold the pipe open.
    int AbortFd() const { return m_abort.get(); }
    // Called from inside the archive write as bytes flow; at most every 50 ms it collects
    // the client's standard error and keeps the time limit. True when it did (the
    // moment to tell progress too).
    bool LookAfter();
    // The stream has ended: waits for the client. True when its dump is accepted (exit 0
    // and the closing line at the end of `end.tail`), otherwise false with `why`.
    bool Accept(const StreamEnd& end, QString& why);
    // Why the dump failed (its time limit, or what Accept() found); empty until then.
    const QString& Failure() const { return m_failure; }
    // The stream's end as Accept() was told it: the dump's size, CRC and blocks.
    const StreamEnd& End() const { return m_end; }
    // Kills a client still running: after a failed write it must not go on writing into
    // a closed pipe.
    void Kill();

private:
    QString m_program;
    std::chrono::seconds m_timeout;
    UniqueFd m_optionFile;
    UniqueFd m_abort;
    std::unique_ptr<ChildProcess> m_child;
    QElapsedTimer m_running;
    QElapsedTimer m_lookedAfter;
    QString m_failure;
    StreamEnd m_end;
};
