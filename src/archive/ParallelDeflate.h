// ParallelDeflate: one raw deflate stream, made by a pool of worker threads at once.
#pragma once

#include "archive/DeflateBlocks.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deflates a stream of bytes on every core and hands the result out in order, as the
// ONE raw deflate stream (no zlib or gzip wrapper) that a zip entry holds: any inflater
// reads it as if a single deflate call had made it.
//
//     ParallelDeflate engine(ParallelDeflate::FileReader(fd), {.level = 9});
//     engine.Start();
//     while ((n = engine.Read(buffer, sizeof buffer)) > 0) write(out, buffer, n);
//     if (n < 0) report(engine.Error()); else use(engine.Crc(), engine.InputSize());
//
// Design note.
//
// Threads and the road of the bytes:
//   input (a file, the dump client's pipe, a reader callback)
//     -> feeder thread: cuts the input into blocks (128 KiB for zlib, 1 MiB for
//        libdeflate), each with a copy of the last 32 KiB of the block before it
//     -> worker threads (one per core): deflate a block, CRC-32 of its input
//     -> ordered reader (the caller's thread, in Read(), normally libzip inside
//        zip_close, which then encrypts and writes): takes the blocks in input order.
//
// Who owns each buffer: a `Job` holds one block's input, dictionary and output. All
// jobs are made once, at Start(), and live in `m_jobs`; a job is in exactly one place
// at a time: the free list (nobody), the feeder (filling it), the work queue and then
// a worker (compressing), or the ordered queue's front (the reader copying it out).
// Only the one holding a job touches its buffers; hand-overs go through `m_mutex`.
//
// How order is kept: the feeder appends each job to `m_ordered` as it hands it to the
// workers, so `m_ordered` is in input order whichever worker finishes first; the reader
// waits until the front job is done, copies it out, then frees it.
//
// How the pieces make one stream (zlib): each block is deflated by a fresh deflate
// state primed with the previous 32 KiB as preset dictionary (so the compression
// barely suffers from the cut) and ended with Z_SYNC_FLUSH, which closes the block
// on a byte boundary with an empty stored block: blocks laid end to end are one
// stream. The last block ends with Z_FINISH instead (an empty input gives 03 00, the
// empty final block). To know which block is last, the feeder reads one block ahead.
// (libdeflate): each block is a whole deflate stream without a dictionary; all but the
// last lose their final-block bit and get an empty stored block that reaches the byte
// boundary (see JoinableLibdeflate() in the .cpp file).
//
// What bounds memory: the job count is fixed (two per worker plus two), so the feeder
// waits when the reader lags and the reader waits when the workers lag; about
// 2.3 MiB in flight with zlib on two cores, 12 MiB with libdeflate, whatever the input.
//
// How check values combine: each worker computes the CRC-32 of its block's input; the
// reader joins them in order with crc32_combine, so Crc() is the CRC of the whole input
// once Read() has returned 0.
//
// Who may cancel: anyone may call Stop() (from any thread), and the process-wide
// terminate request (SIGTERM) stops the feeder and the reader too. A failing read or
// deflate call also stops it. A stopped engine wakes every waiting thread; Read() then
// returns -1 with Error() set, and the destructor joins all threads. The feeder blocks
// on a pipe only in poll(), together with the stop and terminate descriptors.
// How a streamed input ended, for the check that decides whether its entry is kept:
// its last bytes (up to ParallelDeflate::kTailSize), its size and its CRC-32.
struct StreamEnd {
    QByteArray tail;
    uint64_t size = 0;
    uint32_t crc = 0;
    DeflateBlocks blocks; // how the stream was cut (libdeflate only; else empty)
};
using StreamAccept = std::function<bool(const StreamEnd& end, QString& error)>;

class ParallelDeflate {
public:
    // Fills `data` with up to `max` bytes: the count, 0 at the end of input, -1 on
    // failure with `error` set. It must not wait for ever (a file is fine).
    using Reader = std::function<int64_t(char* data, int64_t max, QString& error)>;
    enum class Coder { Zlib, Libdeflate };
    struct Options {
        int level = 9;   // 1 to 9 (libdeflate: 1 to 12)
        int threads = 0; // 0: one per core
        Coder coder = Coder::Zlib;
        int64_t blockSize = 0; // input bytes per block; 0: BlockSize(coder)
    };

    ParallelDeflate(Reader reader, Options options);
    // Reads a file or pipe descriptor (not owned, not closed); waits in poll() together
    // with the engine's stop descriptor, so Stop() and a terminate request end a read
    // at once. `abortFd` (not owned; -1: none), once readable, ends the input as a
    // failed read: whoever ends the writer of a pipe can end the stream at once, even
    // when another process still holds the pipe open.
    ParallelDeflate(int inputFd, Options options, int abortFd = -1);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // The input bytes per block: 128 KiB for zlib, 1 MiB for libdeflate.
    static int64_t BlockSize(Coder coder);

    void Start();
    // The next compressed bytes in order: the count, 0 once the stream has ended,
    // -1 when the engine failed or was stopped (Error() says why).
    int64_t Read(char* data, int64_t max);
    // Ends the engine early; Read() then fails with `reason`. Any thread.
    void Stop(const QString& reason);

    // Valid once Read() has returned 0.
    bool Finished() const { return m_finished; }
    uint32_t Crc() const { return m_crc; }
    uint64_t InputSize() const { return m_inputSize; }
    uint64_t OutputSize() const { return m_outputSize; }
    // The blocks handed out so far; empty for zlib, whose blocks lean on each other.
    const DeflateBlocks& Blocks() const { return m_blocks; }
    // The last bytes of the input (up to kTailSize), for a check of how it ended.
    QByteArray Tail() const;
    QString Error() const;

    // Called on the reading thread about every 100 ms while Read() waits for data.
    std::function<void()> OnWait;

    static constexpr int64_t kTailSize = 4096;

private:
    struct Job;
    void FeedLoop();
    void WorkLoop();
    bool Fill(Job& job, bool& ended);
    int64_t ReadInput(char* data, int64_t max, QString& error);
    Job* TakeFreeJob();
    void Dispatch(Job* job);
    void Fail(const QString& reason);
    bool Stopped() const { return m_stopped.load(std::memory_order_acquire); }

    Reader m_reader;
    int m_inputFd = -1;
    int m_abortFd = -1;
    Options m_options;
    int64_t m_blockSize = 0;
    int m_stopFd = -1; // eventfd, readable once stopped
    bool m_pausesAfterShortReads = false; // the input is a pipe with room to fill meanwhile
    bool m_lastReadShort = false;

    std::vector<std::unique_ptr<Job>> m_jobs;
    std::vector<std::thread> m_threads;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // any job moved, or a stop
    std::vector<Job*> m_free;
    std::deque<Job*> m_work;
    std::deque<Job*> m_ordered;
    std::atomic<bool> m_stopped{false};
    QString m_error;

    // The reader's side; touched only by the thread in Read().
    int64_t m_frontOffset = 0;
    bool m_finished = false;
    uint32_t m_crc = 0;
    uint64_t m_inputSize = 0;
    uint64_t m_outputSize = 0;
    DeflateBlocks m_blocks;
    QByteArray m_tail; // the feeder's until it hands over the last job
};
