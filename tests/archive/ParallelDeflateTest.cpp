// ParallelDeflate: one raw deflate stream that zlib inflates back, CRC and sizes, stops.
#include "archive/ParallelDeflate.h"

#include "archive/BlockInflater.h"
#include "platform/TerminateRequest.h"
#include "support/TestPrinters.h"

#include <QRandomGenerator>

#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using Coder = ParallelDeflate::Coder;

// Text that deflates about as well as a dump does: repeated words with varying numbers.
QByteArray DumpLikeText(int64_t size, quint32 seed)
{
    // A fixed seed gives the same text on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    static const char* words[] = {"INSERT INTO", "`orders`", "VALUES", "'Žluťoučký kůň'", "NULL", "2026-12-15", "'praha'"};
    QByteArray text;
    // The loop overshoots by at most 30 bytes, one word, a space, five digits and a separator, so
    // the spare 64 bytes spare a reallocation.
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[random.bounded(7)];
        text += ' ';
        text += QByteArray::number(random.bounded(100000));
        text += random.bounded(20) == 0 ? "),\n(" : ",";
    }
    // The cut may fall inside a word or a UTF-8 character, which is fine because the text is
    // compared as bytes.
    text.truncate(size);
    return text;
}

QByteArray RandomBytes(int64_t size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// Reads `input` in odd-sized pieces, as a pipe would deliver it.
ParallelDeflate::Reader MemoryReader(const QByteArray& input, int64_t* failAt = nullptr)
{
    // The position sits behind a shared pointer, so copies of the reader go on from one common
    // place.
    auto offset = std::make_shared<int64_t>(0);
    // The input is captured by value and outlives the caller's variable, but failAt is captured as
    // a pointer, so the number it points to must live as long as the reader.
    return [input, offset, failAt](char* data, int64_t max, QString& error) -> int64_t {
        // The test comes before the copy, so a piece that starts just below failAt is still
        // delivered whole and the error comes with the next call.
        if (failAt && *offset >= *failAt) {
            error = QStringLiteral("disk read error");
            return -1;
        }
        // The rest of the input is one of the three limits, so at the end n becomes 0, which tells
        // the engine that the input is over.
        const int64_t n = std::min<int64_t>({max, input.size() - *offset, 70001});
        std::memcpy(data, input.constData() + *offset, static_cast<size_t>(n));
        *offset += n;
        return n;
    };
}

// Reads until Read() gives 0 for the end or a negative number for an error. Only 0 sets ok, and
// the bytes that came before an error are still returned.
QByteArray ReadAll(ParallelDeflate& engine, bool& ok)
{
    QByteArray out;
    char buffer[8192];
    int64_t n;
    while ((n = engine.Read(buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<qsizetype>(n));
    ok = n == 0;
    return out;
}

// Inflates a raw deflate stream; false unless it is exactly one complete stream.
bool Inflate(const QByteArray& stream, QByteArray& out)
{
    z_stream s{};
    // Negative window bits tell zlib to expect raw deflate data, with no zlib header or checksum,
    // in a window of up to 32 KiB.
    if (inflateInit2(&s, -15) != Z_OK)
        return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    s.avail_in = static_cast<uInt>(stream.size());
    char buffer[65536];
    int rc;
    // All the input is offered at once, so the rounds only empty the output buffer. A stream that
    // is cut short ends the loop too: once inflate can make no progress it returns Z_BUF_ERROR,
    // and whole stays false.
    do {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof buffer;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - s.avail_out));
    } while (rc == Z_OK);
    const bool whole = rc == Z_STREAM_END && s.avail_in == 0; // nothing after the final block
    inflateEnd(&s);
    return whole;
}

// Sizes are given relative to the coder's block size, so the cases stay on the block edges when
// that size changes. One block and one extra byte, for example, forces a second block holding a
// single byte.
struct InputCase {
    const char* name;
    Coder coder;
    int64_t blocks; // whole blocks of the coder's size
    int64_t extra;  // and this many bytes more
    bool random;    // incompressible
};
// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const InputCase& row, std::ostream* os) { *os << row.name; }


class ParallelDeflateRoundTrip : public ::testing::TestWithParam<InputCase> {};

TEST_P(ParallelDeflateRoundTrip, InflatesToTheInputWithItsCrcAndSize)
{
    const InputCase& c = GetParam();
    const int64_t size = c.blocks * ParallelDeflate::BlockSize(c.coder) + c.extra;
    const QByteArray input = c.random ? RandomBytes(size, 7) : DumpLikeText(size, 11);
    ParallelDeflate engine(MemoryReader(input), {.level = 9, .threads = 3, .coder = c.coder});
    engine.Start();
    bool ok = false;
    const QByteArray stream = ReadAll(engine, ok);
    ASSERT_TRUE(ok) << engine.Error().toStdString();
    ASSERT_TRUE(engine.Finished());

    QByteArray back;
    EXPECT_TRUE(Inflate(stream, back));
    EXPECT_EQ(back.size(), input.size());
    // Compared as a plain condition, so a mismatch does not print both arrays; the size check
    // before it already shows a difference in length.
    EXPECT_TRUE(back == input);
    EXPECT_EQ(engine.Crc(), crc32(0, reinterpret_cast<const Bytef*>(input.constData()), static_cast<uInt>(input.size())));
    EXPECT_EQ(engine.InputSize(), static_cast<uint64_t>(input.size()));
    EXPECT_EQ(engine.OutputSize(), static_cast<uint64_t>(stream.size()));
    // For an input shorter than kTailSize, right() gives the whole input, so the tail of the
    // one-byte case is that byte.
    EXPECT_EQ(engine.Tail(), input.right(ParallelDeflate::kTailSize));
    if (size == 0 && c.coder == Coder::Zlib) {
        // The length is given because the second byte is zero and would otherwise end the literal.
        // The stream is ten bits, a final mark, the fixed-code type and an end-of-block code of
        // seven zeros, padded to two bytes.
        EXPECT_EQ(stream, QByteArray("\x03\x00", 2)); // the empty final block
    }
    if (c.random) { // stored blocks: a little overhead, never a blow-up
        EXPECT_LT(stream.size(), input.size() + input.size() / 100 + 64);
    } else {
        // The 64 bytes make room for inputs too small to shrink: for one byte the limit is 0 + 64.
        EXPECT_LT(stream.size(), input.size() / 2 + 64);
    }
}

// Both coders get the same six shapes: empty, one byte, exactly one block, one byte over, many
// blocks and random data. The many-block cases hold more blocks than the engine's three threads.
INSTANTIATE_TEST_SUITE_P(Inputs, ParallelDeflateRoundTrip,
                         ::testing::Values(InputCase{"ZlibEmpty", Coder::Zlib, 0, 0, false},
                                           InputCase{"ZlibOneByte", Coder::Zlib, 0, 1, false},
                                           InputCase{"ZlibOneBlock", Coder::Zlib, 1, 0, false},
                                           InputCase{"ZlibOneBlockPlusOne", Coder::Zlib, 1, 1, false},
                                           InputCase{"ZlibManyBlocks", Coder::Zlib, 37, 12345, false},
                                           InputCase{"ZlibRandom", Coder::Zlib, 5, 999, true},
                                           InputCase{"LibdeflateEmpty", Coder::Libdeflate, 0, 0, false},
                                           InputCase{"LibdeflateOneByte", Coder::Libdeflate, 0, 1, false},
                                           InputCase{"LibdeflateOneBlock", Coder::Libdeflate, 1, 0, false},
                                           InputCase{"LibdeflateOneBlockPlusOne", Coder::Libdeflate, 1, 1, false},
                                           InputCase{"LibdeflateManyBlocks", Coder::Libdeflate, 6, 54321, false},
                                           InputCase{"LibdeflateRandom", Coder::Libdeflate, 2, 999, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The joints of libdeflate streams fall on every bit position in the last byte; each
// way of reaching the byte boundary must inflate. Many small varied blocks try them.
TEST(ParallelDeflate, LibdeflateJointsAtEveryBitPosition)
{
    const int64_t block = ParallelDeflate::BlockSize(Coder::Libdeflate);
    for (quint32 seed = 1; seed <= 6; ++seed) {
        // Seed, length and level change together: seed 1 adds 977 bytes at level 4, seed 6 adds
        // 5862 bytes at level 9. The blocks therefore end at different bits from round to round.
        const QByteArray input = DumpLikeText(3 * block + seed * 977, seed);
        ParallelDeflate engine(MemoryReader(input), {.level = static_cast<int>(3 + seed), .threads = 2, .coder = Coder::Libdeflate});
        engine.Start();
        bool ok = false;
        const QByteArray stream = ReadAll(engine, ok);
        ASSERT_TRUE(ok) << seed;
        QByteArray back;
        EXPECT_TRUE(Inflate(stream, back)) << seed;
        EXPECT_TRUE(back == input) << seed;
    }
}

TEST(ParallelDeflate, AFailingReadEndsItWithTheReadersText)
{
    const QByteArray input = DumpLikeText(40 * ParallelDeflate::BlockSize(Coder::Zlib), 3);
    // Declared before the engine and so destroyed after it, because the reader looks at this
    // number through a pointer for as long as the engine runs.
    int64_t failAt = 9 * ParallelDeflate::BlockSize(Coder::Zlib) + 5;
    ParallelDeflate engine(MemoryReader(input, &failAt), {});
    engine.Start();
    bool ok = true;
    const QByteArray stream = ReadAll(engine, ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(engine.Finished());
    EXPECT_EQ(engine.Error(), QStringLiteral("disk read error"));
    // Output made before the failure may already have been handed out, so the stream need not be
    // empty, only shorter than the input.
    EXPECT_LT(stream.size(), input.size());
}

// Gives each test a pipe, with m_fds[0] for the engine and m_fds[1] for the test as writer. While
// the write end stays open, a reader waits instead of seeing the end of input.
class PipeInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe2(m_fds, O_CLOEXEC), 0); }
    void TearDown() override
    {
        // An entry of -1 was never opened or was already closed by the test. The engines are
        // locals of the test bodies, so they are gone before their descriptor is closed here.
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
        // The request is shared by the whole process and would stop the engines of later tests.
        ResetTerminateRequestForTests();
    }
    int m_fds[2] = {-1, -1};
};

TEST_F(PipeInput, StopWakesAReadThatWaitsOnAnIdlePipe)
{
    ASSERT_EQ(::write(m_fds[1], "partial", 7), 7); // then the writer goes quiet, pipe open
    ParallelDeflate engine(m_fds[0], {});
    int waits = 0;
    engine.OnWait = [&] {
        // Stopping at the second wait lets the read go back to waiting once. The count must then
        // stay at 2, which shows that Read() returned without another wait.
        if (++waits == 2)
            engine.Stop(QStringLiteral("stopped by the test"));
    };
    engine.Start();
    char buffer[64];
    // The seven bytes that did arrive are not handed out as a short success; the stop turns the
    // whole read into an error.
    EXPECT_EQ(engine.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(engine.Error(), QStringLiteral("stopped by the test"));
    // The destructor joins the feeder, which waits in poll() on the idle pipe.
}

TEST_F(PipeInput, ATerminateRequestEndsTheRead)
{
    ParallelDeflate engine(m_fds[0], {});
    // Nothing is written and the write end stays open, so the request is all that can end this
    // wait.
    engine.OnWait = [] { RequestTerminate(); };
    engine.Start();
    char buffer[64];
    EXPECT_EQ(engine.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(engine.Error(), QStringLiteral("Komprese byla přerušena."));
}

TEST_F(PipeInput, APipeClosedByItsWriterEndsTheStream)
{
    const QByteArray input = DumpLikeText(50000, 5);
    // Nobody reads yet, so the text has to fit in the pipe's buffer, 64 KiB by default on Linux,
    // or this write would block for good.
    ASSERT_EQ(::write(m_fds[1], input.constData(), static_cast<size_t>(input.size())), input.size());
    ::close(m_fds[1]);
    // Keeps TearDown from closing the number again, when it may already belong to another
    // descriptor.
    m_fds[1] = -1;
    ParallelDeflate engine(m_fds[0], {});
    engine.Start();
    bool ok = false;
    const QByteArray stream = ReadAll(engine, ok);
    ASSERT_TRUE(ok);
    QByteArray back;
    EXPECT_TRUE(Inflate(stream, back));
    EXPECT_TRUE(back == input);
}

// The libdeflate stream read back block by block, as the read-back check does where it
// knows the writer's cut.
class BlockReadBack : public ::testing::Test {
protected:
    static constexpr int64_t kBlock = 2048; // small blocks: many of them in a few KiB
    void SetUp() override
    {
        // 5 * 2048 + 777 is 11017 bytes, which gives five full blocks and a sixth of 777 bytes.
        m_input = DumpLikeText(5 * kBlock + 777, 11);
        ParallelDeflate engine(MemoryReader(m_input), {.level = 6, .threads = 2, .coder = Coder::Libdeflate, .blockSize = kBlock});
        engine.Start();
        bool ok = false;
        m_stream = ReadAll(engine, ok);
        ASSERT_TRUE(ok);
        // The cut is taken after the stream has been read to its end, when the compressed length
        // of each block is known.
        m_blocks = engine.Blocks();
        ASSERT_EQ(m_blocks.compressed.size(), 6u);
        ASSERT_EQ(m_blocks.inputSize, kBlock);
    }
    // Feeds `stream` in pieces of `piece` bytes; the output, or nullopt when refused.
    static std::optional<QByteArray> ReadBack(const QByteArray& stream, const DeflateBlocks& blocks, qint64 piece)
    {
        BlockInflater inflater(blocks);
        QByteArray out;
        const auto sink = [&out](const char* data, qint64 n) { out.append(data, n); return true; };
        for (qint64 at = 0; at < stream.size(); at += piece)
            if (inflater.Feed(stream.constData() + at, std::min(piece, stream.size() - at), sink) != BlockInflater::Result::Ok)
                return std::nullopt;
        // Feed sees one piece at a time and cannot know that no more will come, so a stream that
        // stops early shows up here.
        if (inflater.Finish() != BlockInflater::Result::Ok)
            return std::nullopt;
        EXPECT_EQ(inflater.Total(), out.size());
        EXPECT_EQ(inflater.Crc(), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.constData()), uInt(out.size()))));
        return out;
    }
    QByteArray m_input;
    QByteArray m_stream;
    DeflateBlocks m_blocks;
};

TEST_F(BlockReadBack, GivesTheInputWhateverPiecesTheStreamComesIn)
{
    // One-byte pieces split the stream at every position, while the last value hands over all six
    // blocks in a single call.
    for (const qint64 piece : {qint64(1), qint64(7), qint64(300), qint64(m_stream.size())})
        EXPECT_EQ(ReadBack(m_stream, m_blocks, piece), std::optional<QByteArray>(m_input)) << piece;
}

// Wherever the stream or the cut is off, the read is refused, never a shorter dump.
TEST_F(BlockReadBack, RefusesAStreamThatDoesNotMatchItsCut)
{
    struct Row {
        const char* name;
        std::function<void(QByteArray&, DeflateBlocks&)> change;
    };
    // Each row spoils the stream, the cut or both. With the last block missing, the two still
    // agree in length and only the end of the deflate stream is lacking. The swap keeps the total
    // length and moves only the joints.
    const Row rows[] = {
        {"a block one byte longer", [](QByteArray&, DeflateBlocks& b) { ++b.compressed[1]; }},
        {"a block one byte shorter", [](QByteArray&, DeflateBlocks& b) { --b.compressed[2]; }},
        {"the last block missing", [](QByteArray& s, DeflateBlocks& b) { s.chop(b.compressed.back()); b.compressed.pop_back(); }},
        {"the last block not there", [](QByteArray& s, DeflateBlocks& b) { s.chop(b.compressed.back()); }},
        {"a byte after the end", [](QByteArray& s, DeflateBlocks&) { s.append('\0'); }},
        {"two blocks swapped in the cut", [](QByteArray&, DeflateBlocks& b) { std::swap(b.compressed[0], b.compressed[3]); }},
        {"a larger block size", [](QByteArray&, DeflateBlocks& b) { b.inputSize += 1; }},
    };
    for (const Row& row : rows) {
        QByteArray stream = m_stream;
        DeflateBlocks blocks = m_blocks;
        row.change(stream, blocks);
        // A row without effect would test nothing: if blocks 0 and 3 had the same compressed
        // length, swapping them would leave the cut as it was.
        if (stream == m_stream && blocks.compressed == m_blocks.compressed && blocks.inputSize == m_blocks.inputSize)
            ADD_FAILURE() << row.name << " changed nothing";
        EXPECT_EQ(ReadBack(stream, blocks, 500), std::nullopt) << row.name;
    }
}

// Every single-bit flip that the block-by-block read accepts is read the same by a
// streaming reader of the whole stream: so the faster read never passes a stream that
// an unzip tool reads differently or refuses.
TEST_F(BlockReadBack, EveryFlipItAcceptsAStreamingReaderReadsTheSame)
{
    // The stream is read once for each of its bits, so the limit keeps the sweep below 32000
    // reads.
    ASSERT_LT(m_stream.size(), 4000) << "keep the sweep small";
    int refused = 0;
    for (qint64 offset = 0; offset < m_stream.size(); ++offset)
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray flipped = m_stream;
            flipped[offset] = char(flipped[offset] ^ (1 << bit));
            const std::optional<QByteArray> blockwise = ReadBack(flipped, m_blocks, 1000);
            // A refusal is a good answer to any flip. An accepted flip may still change the data,
            // as ReadBack has no original CRC to compare with, so the outcome is judged against
            // zlib below.
            if (!blockwise) {
                ++refused;
                continue;
            }
            QByteArray streamed;
            EXPECT_TRUE(Inflate(flipped, streamed)) << "offset " << offset << " bit " << bit;
            EXPECT_TRUE(streamed == *blockwise) << "offset " << offset << " bit " << bit;
        }
    // Guards against a sweep that passes because hardly anything was refused: a stream of 3000
    // bytes has 24000 flips, and more than 12000 of them must fail.
    EXPECT_GT(refused, m_stream.size() * 8 / 2) << "the read refused few flips: is it reading anything?";
}

} // namespace
