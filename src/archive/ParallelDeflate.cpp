// ParallelDeflate: feeder, workers and the ordered reader (see the note in the header).
#include "archive/ParallelDeflate.h"

#include "platform/TerminateRequest.h"
#include "util/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int64_t kZlibBlockSize = 128 * 1024;
constexpr int64_t kLibdeflateBlockSize = 1024 * 1024;
constexpr int64_t kDictionarySize = 32 * 1024; // deflate's window
// A dump client writes its output a few KiB at a time, and waking the feeder for each
// piece costs more than the piece: after a read shorter than kShortRead the feeder lets
// a pipe of at least kRoomyPipe fill for kPauseMs first (at 100 MB/s that is 200 KiB,
// so the writer never waits on a full pipe).
constexpr int64_t kShortRead = 64 * 1024;
constexpr int kRoomyPipe = 512 * 1024;
constexpr int kPauseMs = 2;
// An empty stored block: 3 header bits (not final, stored), padding to the byte
// boundary, LEN 0000 and NLEN FFFF.
constexpr unsigned char kEmptyStoredLengths[] = {0x00, 0x00, 0xFF, 0xFF};
constexpr int64_t kJoinSlack = 1 + sizeof kEmptyStoredLengths;

QString StoppedText()
{
    return QStringLiteral("Komprese byla přerušena.");
}

// One worker's deflate state, made once and reused for every block it takes.
class BlockCoder {
public:
    virtual ~BlockCoder() = default;
    // Deflates `input` into `output` (grown when needed); false with `error` set.
    virtual bool Compress(const char* input, int64_t inputLen, const char* dict, int64_t dictLen, bool last,
                          std::vector<char>& output, int64_t& outputLen, QString& error) = 0;
};

class ZlibCoder final : public BlockCoder {
public:
    explicit ZlibCoder(int level) : m_level(level) {}
    ~ZlibCoder() override
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }

    bool Compress(const char* input, int64_t inputLen, const char* dict, int64_t dictLen, bool last,
                  std::vector<char>& output, int64_t& outputLen, QString& error) override
    {
        if (!m_ready) {
            // Raw deflate (negative window bits): the zip entry holds no zlib wrapper.
            if (deflateInit2(&m_stream, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return Failed(error);
            m_ready = true;
        } else if (deflateReset(&m_stream) != Z_OK) {
            return Failed(error);
        }
        if (dictLen > 0 &&
            deflateSetDictionary(&m_stream, reinterpret_cast<const Bytef*>(dict), static_cast<uInt>(dictLen)) != Z_OK)
            return Failed(error);
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
        m_stream.avail_in = static_cast<uInt>(inputLen);
        outputLen = 0;
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            m_stream.next_out = reinterpret_cast<Bytef*>(output.data() + outputLen);
            m_stream.avail_out = static_cast<uInt>(output.size() - static_cast<size_t>(outputLen));
            const int rc = deflate(&m_stream, flush);
            outputLen = static_cast<int64_t>(output.size()) - m_stream.avail_out;
            if (rc == Z_STREAM_ERROR)
                return Failed(error);
            // A sync flush is complete when it stopped with room to spare.
            if (last ? rc == Z_STREAM_END : (m_stream.avail_in == 0 && m_stream.avail_out > 0))
                return true;
            if (m_stream.avail_out == 0)
                output.resize(output.size() * 2);
            else if (rc == Z_BUF_ERROR)
                return Failed(error);
        }
    }

private:
    static bool Failed(QString& error)
    {
        error = QStringLiteral("Komprese dat se nezdařila.");
        return false;
    }

    int m_level;
    z_stream m_stream{};
    bool m_ready = false;
};

// libdeflate makes only whole streams, each ending with a final block. To join them,
// every stream but the last loses its final-block bit and gets an empty stored block
// that brings it to a byte boundary; the next stream's first block header follows.
// Where the final block begins is found by inflating the stream with Z_BLOCK, which
// stops at each block boundary.
class LibdeflateCoder final : public BlockCoder {
public:
    LibdeflateCoder(int level, int64_t blockSize)
        : m_compressor(libdeflate_alloc_compressor(level)), m_scratch(static_cast<size_t>(blockSize))
    {
    }
    ~LibdeflateCoder() override { libdeflate_free_compressor(m_compressor); }

    bool Compress(const char* input, int64_t inputLen, const char*, int64_t, bool last, std::vector<char>& output,
                  int64_t& outputLen, QString& error) override
    {
        error = QStringLiteral("Komprese dat se nezdařila.");
        if (!m_compressor)
            return false;
        const size_t bound = libdeflate_deflate_compress_bound(m_compressor, static_cast<size_t>(inputLen));
        if (output.size() < bound + kJoinSlack)
            output.resize(bound + kJoinSlack);
        const size_t made = libdeflate_deflate_compress(m_compressor, input, static_cast<size_t>(inputLen),
                                                        output.data(), output.size() - kJoinSlack);
        if (made == 0)
            return false;
        outputLen = static_cast<int64_t>(made);
        return last || MakeJoinable(reinterpret_cast<unsigned char*>(output.data()), outputLen);
    }

private:
    // Clears the final-block bit of the stream in `data` and appends an empty stored
    // block; `length` grows by 4 or 5 bytes (room for them is kept free).
    bool MakeJoinable(unsigned char* data, int64_t& length)
    {
        z_stream s{};
        if (inflateInit2(&s, -15) != Z_OK)
            return false;
        s.next_in = data;
        s.avail_in = static_cast<uInt>(length);
        uint64_t finalHeaderBit = 0; // the first block's header starts at bit 0
        uint64_t endBit = 0;
        bool found = false;
        while (!found) {
            s.next_out = reinterpret_cast<Bytef*>(m_scratch.data());
            s.avail_out = static_cast<uInt>(m_scratch.size());
            const int rc = inflate(&s, Z_BLOCK);
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                break; // Z_STREAM_END before the boundary below would be a fault
            if (s.data_type & 128) {
                // At a block boundary: the bits used so far end the block just read.
                const uint64_t bit = static_cast<uint64_t>(s.next_in - data) * 8 - static_cast<uint64_t>(s.data_type & 7);
                if (s.data_type & 64) {
                    endBit = bit;
                    found = true;
                } else {
                    finalHeaderBit = bit;
                }
            } else if (rc == Z_BUF_ERROR) {
                break; // out of input without reaching the end
            }
        }
        inflateEnd(&s);
        if (!found)
            return false;
        data[finalHeaderBit / 8] &= static_cast<unsigned char>(~(1u << (finalHeaderBit % 8)));
        length = static_cast<int64_t>((endBit + 7) / 8);
        const unsigned usedBits = endBit % 8;
        if (usedBits != 0)
            data[length - 1] &= static_cast<unsigned char>((1u << usedBits) - 1); // unused bits zero
        const unsigned freeBits = usedBits == 0 ? 0 : 8 - usedBits;
        if (freeBits < 3) // the stored block's 3 header bits spill into one more byte
            data[length++] = 0;
        std::memcpy(data + length, kEmptyStoredLengths, sizeof kEmptyStoredLengths);
        length += sizeof kEmptyStoredLengths;
        return true;
    }

    libdeflate_compressor* m_compressor;
    std::vector<char> m_scratch; // inflated bytes of the scan, thrown away
};

} // namespace

struct ParallelDeflate::Job {
    std::vector<char> input;
    int64_t inputLength = 0;
    std::vector<char> dictionary;
    int64_t dictionaryLength = 0;
    std::vector<char> output;
    int64_t outputLength = 0;
    uint32_t crc = 0;
    bool last = false;
    bool done = false;
};

ParallelDeflate::ParallelDeflate(Reader reader, Options options) : m_reader(std::move(reader)), m_options(options) {}

ParallelDeflate::ParallelDeflate(int inputFd, Options options, int abortFd)
    : m_inputFd(inputFd), m_abortFd(abortFd), m_options(options)
{
}

ParallelDeflate::~ParallelDeflate()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped.store(true, std::memory_order_release);
        m_changed.notify_all();
    }
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
    }
    for (std::thread& thread : m_threads)
        thread.join();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

int64_t ParallelDeflate::BlockSize(Coder coder)
{
    return coder == Coder::Libdeflate ? kLibdeflateBlockSize : kZlibBlockSize;
}

void ParallelDeflate::Start()
{
    const bool libdeflate = m_options.coder == Coder::Libdeflate;
    m_blockSize = m_options.blockSize > 0 ? m_options.blockSize : BlockSize(m_options.coder);
    int threads = m_options.threads > 0 ? m_options.threads : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::max(threads, 1);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    m_pausesAfterShortReads = m_inputFd >= 0 && ::fcntl(m_inputFd, F_GETPIPE_SZ) >= kRoomyPipe; // fails for a file
    const size_t outputSize = libdeflate ? libdeflate_deflate_compress_bound(nullptr, static_cast<size_t>(m_blockSize)) + kJoinSlack
                                         : compressBound(static_cast<uLong>(m_blockSize)) + 64;
    // Two jobs per worker keep every worker busy while the reader copies one out and
    // the feeder fills the next.
    const int jobs = 2 * threads + 2;
    for (int i = 0; i < jobs; ++i) {
        auto job = std::make_unique<Job>();
        job->input.resize(static_cast<size_t>(m_blockSize));
        if (!libdeflate)
            job->dictionary.resize(kDictionarySize);
        job->output.resize(outputSize);
        m_free.push_back(job.get());
        m_jobs.push_back(std::move(job));
    }
    m_threads.emplace_back([this] { FeedLoop(); });
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { WorkLoop(); });
}

void ParallelDeflate::Fail(const QString& reason)
{
    std::lock_guard lock(m_mutex);
    if (Stopped())
        return; // the first reason stays
    m_error = reason;
    m_stopped.store(true, std::memory_order_release);
    m_changed.notify_all();
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
    }
}

void ParallelDeflate::Stop(const QString& reason)
{
    Fail(reason);
}

QString ParallelDeflate::Error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QByteArray ParallelDeflate::Tail() const
{
    return m_tail;
}

int64_t ParallelDeflate::ReadInput(char* data, int64_t max, QString& error)
{
    if (m_reader) {
        if (TerminateRequested()) {
            error = StoppedText();
            return -1;
        }
        return m_reader(data, max, error);
    }
    for (;;) {
        // Negative descriptors are skipped by poll() and report no events.
        pollfd fds[4] = {{m_inputFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}, {TerminateRequestFd(), POLLIN, 0}, {m_abortFd, POLLIN, 0}};
        if (m_lastReadShort && m_pausesAfterShortReads) {
            m_lastReadShort = false;
            if (::poll(fds + 1, 3, kPauseMs) > 0) { // a stop ends the pause at once
                error = StoppedText();
                return -1;
            }
        }
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("Čtení dat se nezdařilo: %1").arg(ErrnoText(errno));
            return -1;
        }
        if (fds[1].revents != 0 || fds[2].revents != 0 || fds[3].revents != 0 || TerminateRequested()) {
            error = StoppedText();
            return -1;
        }
        const ssize_t n = ::read(m_inputFd, data, static_cast<size_t>(max));
        if (n >= 0) {
            m_lastReadShort = n > 0 && n < std::min<int64_t>(max, kShortRead);
            return n;
        }
        if (errno == EINTR || errno == EAGAIN)
            continue;
        error = QStringLiteral("Čtení dat se nezdařilo: %1").arg(ErrnoText(errno));
        return -1;
    }
}

bool ParallelDeflate::Fill(Job& job, bool& ended)
{
    job.inputLength = 0;
    while (job.inputLength < m_blockSize) {
        if (Stopped())
            return false;
        QString error;
        const int64_t n = ReadInput(job.input.data() + job.inputLength, m_blockSize - job.inputLength, error);
        if (n < 0) {
            Fail(error);
            return false;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        job.inputLength += n;
    }
    // Keep the last bytes seen, for Tail().
    const int64_t take = std::min<int64_t>(job.inputLength, kTailSize);
    m_tail.append(job.input.data() + job.inputLength - take, static_cast<qsizetype>(take));
    if (m_tail.size() > kTailSize)
        m_tail.remove(0, m_tail.size() - kTailSize);
    return true;
}

ParallelDeflate::Job* ParallelDeflate::TakeFreeJob()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_free.empty() || Stopped(); });
    if (Stopped())
        return nullptr;
    Job* job = m_free.back();
    m_free.pop_back();
    return job;
}

void ParallelDeflate::Dispatch(Job* job)
{
    std::lock_guard lock(m_mutex);
    job->done = false;
    m_work.push_back(job);
    m_ordered.push_back(job);
    m_changed.notify_all();
}

void ParallelDeflate::FeedLoop()
{
    Job* current = TakeFreeJob();
    if (!current)
        return;
    current->dictionaryLength = 0;
    current->last = false;
    bool ended = false;
    if (!Fill(*current, ended))
        return;
    // One block ahead: a block is the last one only when the input ends after it.
    for (;;) {
        if (ended) {
            current->last = true;
            Dispatch(current);
            return;
        }
        Job* next = TakeFreeJob();
        if (!next)
            return;
        next->last = false;
        next->dictionaryLength = 0;
        if (!next->dictionary.empty()) {
            const int64_t take = std::min(kDictionarySize, current->inputLength);
            std::memcpy(next->dictionary.data(), current->input.data() + current->inputLength - take, static_cast<size_t>(take));
            next->dictionaryLength = take;
        }
        if (!Fill(*next, ended))
            return;
        if (ended && next->inputLength == 0) {
            current->last = true;
            Dispatch(current);
            std::lock_guard lock(m_mutex);
            m_free.push_back(next);
            return;
        }
        Dispatch(current);
        current = next;
    }
}

void ParallelDeflate::WorkLoop()
{
    std::unique_ptr<BlockCoder> coder;
    if (m_options.coder == Coder::Libdeflate)
        coder = std::make_unique<LibdeflateCoder>(m_options.level, m_blockSize);
    else
        coder = std::make_unique<ZlibCoder>(m_options.level);
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_work.empty() || Stopped(); });
            if (Stopped())
                return;
            job = m_work.front();
            m_work.pop_front();
        }
        QString error;
        const bool ok = coder->Compress(job->input.data(), job->inputLength, job->dictionary.data(), job->dictionaryLength,
                                        job->last, job->output, job->outputLength, error);
        job->crc = libdeflate_crc32(0, job->input.data(), static_cast<size_t>(job->inputLength));
        if (!ok) {
            Fail(error);
            return;
        }
        std::lock_guard lock(m_mutex);
        job->done = true;
        m_changed.notify_all();
    }
}

int64_t ParallelDeflate::Read(char* data, int64_t max)
{
    // Fill all of `data` unless the stream ends: a short read means the end to libzip.
    int64_t copied = 0;
    while (copied < max && !m_finished) {
        Job* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (Stopped())
                    return -1;
                if (!m_ordered.empty() && m_ordered.front()->done) {
                    job = m_ordered.front();
                    break;
                }
                if (TerminateRequested()) {
                    lock.unlock();
                    Fail(StoppedText());
                    return -1;
                }
                if (m_changed.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout && OnWait) {
                    lock.unlock();
                    OnWait();
                    lock.lock();
                }
            }
        }
        const int64_t n = std::min(max - copied, job->outputLength - m_frontOffset);
        std::memcpy(data + copied, job->output.data() + m_frontOffset, static_cast<size_t>(n));
        copied += n;
        m_frontOffset += n;
        if (m_frontOffset == job->outputLength) {
            m_crc = static_cast<uint32_t>(crc32_combine(m_crc, job->crc, static_cast<z_off_t>(job->inputLength)));
            m_inputSize += static_cast<uint64_t>(job->inputLength);
            m_outputSize += static_cast<uint64_t>(job->outputLength);
            if (m_options.coder == Coder::Libdeflate) {
                m_blocks.inputSize = m_blockSize;
                m_blocks.compressed.push_back(static_cast<uint32_t>(job->outputLength));
            }
            m_frontOffset = 0;
            m_finished = job->last;
            std::lock_guard lock(m_mutex);
            m_ordered.pop_front();
            m_free.push_back(job);
            m_changed.notify_all();
        }
    }
    return copied;
}
