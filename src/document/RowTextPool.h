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

    // Asks for `bytes` of fresh slabs to wait, backed with memory, for the
    // blocks to come: a thread of the pool maps and backs them, taking the
    // cost of the fresh pages (on some virtual machines more than that of
    // filling them) off the thread making the rows; the call does not wait.
    // An import's reading thread calls it as it goes. Slabs waiting are
    // given back by releaseAhead() or with the others when the last block
    // goes.
    static void reserveAhead(std::size_t bytes);
    static void releaseAhead();
};

} // namespace qvl
