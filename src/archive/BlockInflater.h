// BlockInflater: inflates a deflate stream block by block where the writer's cut is known.
#pragma once

#include "archive/DeflateBlocks.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct libdeflate_decompressor;

// Takes the stream's bytes in pieces of any size and hands each block's output to the
// sink once the whole block is there. Every block must end exactly where the cut says
// and inflate to its full size, every block but the last must leave the stream open
// (no final-block bit, an empty stored block reaching a byte boundary), the last must
// close it: then any streaming reader reads the same bytes from the whole stream.
class BlockInflater {
public:
    enum class Result { Ok, Damaged, Stopped };
    using Sink = std::function<bool(const char* data, qint64 size)>;

    explicit BlockInflater(const DeflateBlocks& blocks);
    ~BlockInflater();
    BlockInflater(const BlockInflater&) = delete;
    BlockInflater& operator=(const BlockInflater&) = delete;

    // Damaged with Why() set, or Stopped when the sink said no.
    Result Feed(const char* data, qint64 size, const Sink& sink);
    // Damaged unless every block has come, and nothing after the last.
    Result Finish();
    QString Why() const { return m_why; }
    uint32_t Crc() const { return m_crc; }
    qint64 Total() const { return m_total; }

private:
    Result InflatePending(const Sink& sink);
    Result Damaged(const QString& why);

    const DeflateBlocks& m_blocks;
    libdeflate_decompressor* m_decompressor;
    size_t m_next = 0;   // the block being gathered
    QByteArray m_pending; // its bytes so far
    QByteArray m_output;
    uint32_t m_crc = 0;
    qint64 m_total = 0;
    QString m_why;
};
