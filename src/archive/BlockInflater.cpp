// BlockInflater over libdeflate's whole-buffer decompressor.
#include "archive/BlockInflater.h"

#include <libdeflate.h>

#include <algorithm>

namespace {
// An empty final block (fixed Huffman codes, end of block at once): put after a block
// that leaves the stream open, it lets a whole-buffer coder end exactly there.
const char kEmptyFinalBlock[] = {'\x03', '\x00'};
} // namespace

BlockInflater::BlockInflater(const DeflateBlocks& blocks)
    : m_blocks(blocks), m_decompressor(libdeflate_alloc_decompressor()), m_output(qsizetype(blocks.inputSize), Qt::Uninitialized)
{
    const uint32_t largest = m_blocks.compressed.empty() ? 0 : *std::max_element(m_blocks.compressed.begin(), m_blocks.compressed.end());
    m_pending.reserve(qsizetype(largest) + qsizetype(sizeof kEmptyFinalBlock));
}

BlockInflater::~BlockInflater()
{
    libdeflate_free_decompressor(m_decompressor);
}

BlockInflater::Result BlockInflater::Damaged(const QString& why)
{
    m_why = why;
    return Result::Damaged;
}

BlockInflater::Result BlockInflater::Feed(const char* data, qint64 size, const Sink& sink)
{
    while (size > 0) {
        if (m_next >= m_blocks.compressed.size())
            return Damaged(QStringLiteral("data za koncem komprimovaného proudu"));
        const qint64 n = std::min(qint64(m_blocks.compressed[m_next]) - m_pending.size(), size);
        m_pending.append(data, n);
        data += n;
        size -= n;
        if (m_pending.size() == qint64(m_blocks.compressed[m_next])) {
            if (const Result r = InflatePending(sink); r != Result::Ok)
                return r;
        }
    }
    return Result::Ok;
}

BlockInflater::Result BlockInflater::InflatePending(const Sink& sink)
{
    const bool last = m_next + 1 == m_blocks.compressed.size();
    // A block that leaves the stream open gets the empty final block after it, so a
    // final-block bit inside it, or a block that ends elsewhere, leaves input unread.
    if (!last)
        m_pending.append(kEmptyFinalBlock, sizeof kEmptyFinalBlock);
    size_t used = 0;
    size_t produced = 0;
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(m_decompressor, m_pending.constData(), size_t(m_pending.size()),
                                                                  m_output.data(), size_t(m_output.size()), &used, &produced);
    const QString which = QStringLiteral("blok %1: ").arg(m_next + 1);
    if (rc != LIBDEFLATE_SUCCESS)
        return Damaged(which + (rc == LIBDEFLATE_INSUFFICIENT_SPACE ? QStringLiteral("rozbalí se na víc bajtů, než má")
                                                                    : QStringLiteral("neplatná komprimovaná data")));
    if (used != size_t(m_pending.size()))
        return Damaged(which + QStringLiteral("komprimovaný proud končí jinde, než má"));
    if (!last && produced != size_t(m_output.size()))
        return Damaged(which + QStringLiteral("rozbalí se na méně bajtů, než má"));
    m_pending.truncate(0); // keeps its room for the next block
    m_crc = libdeflate_crc32(m_crc, m_output.constData(), produced);
    m_total += qint64(produced);
    ++m_next;
    if (produced > 0 && !sink(m_output.constData(), qint64(produced)))
        return Result::Stopped;
    return Result::Ok;
}

BlockInflater::Result BlockInflater::Finish()
{
    if (m_next != m_blocks.compressed.size())
        return Damaged(QStringLiteral("komprimovaný proud je neúplný"));
    return Result::Ok;
}
