// DeflateBlocks: where a deflate stream of independent blocks was cut.
#pragma once

#include <cstdint>
#include <vector>

// Every block but the last inflates to `inputSize` bytes, block i is `compressed[i]`
// bytes long, and no block refers back into the one before it. A reader that knows
// this can inflate block by block with a whole-buffer coder, much faster than a
// streaming one. Only the writer knows it; the archive does not record it.
struct DeflateBlocks {
    int64_t inputSize = 0;
    std::vector<uint32_t> compressed;
};
