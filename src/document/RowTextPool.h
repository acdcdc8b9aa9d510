#pragma once

#include <cstddef>

namespace qvl {

// Where the recipient rows' text blocks and the address registry's key
// chunks live: carved out of 2 MB slabs of LargePages, handed back to a free
// list of their size.
//
// A list of a million rows is a million small blocks of a few hundred
// bytes. From the ordinary heap each carried a header and its rounding, and
// every fresh 4 KB page cost a fault; here blocks are packed in sizes of 16
// bytes with no header, on large pages. Sizes the pool does not keep go to
// the ordinary heap. Any thread may allocate and release.
//
// Slabs stay with the pool while any block is out, and all go back to the
// system when the last one is released (the document closed, the list
// emptied).
class RowTextPool
{
public:
    [[nodiscard]] static void *allocate(std::size_t bytes);
    static void release(void *p, std::size_t bytes) noexcept;
    // Bytes the pool holds from the system (its slabs), for memory figures.
    [[nodiscard]] static std::size_t reservedBytes();

    // Makes sure `bytes` of fresh slabs wait, backed with memory, for the
    // blocks to come; the calling thread takes the cost of the fresh pages
    // (on some virtual machines more than that of filling them). An import
    // calls this from its reading thread, so that the window's thread finds
    // the rows' memory ready. Slabs waiting are given back by
    // releaseAhead() or with the others when the last block goes.
    static void reserveAhead(std::size_t bytes);
    static void releaseAhead();
};

} // namespace qvl
