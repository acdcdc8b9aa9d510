#pragma once

#include <cstddef>

namespace qvl {

// Backs fresh memory with pages ahead of its use, on a thread of its own.
//
// On the virtual machines many of our users run, the first write to a fresh
// page costs more than what is written: a table that will be written all
// over at once (a registry of addresses reserved for a large import) is
// better backed as a whole, on 2 MB pages, than faulted in 4 KB at a time
// by the window's thread. MADV_POPULATE_WRITE leaves the contents as they
// are; where the system cannot do it, nothing happens and the pages come
// on first use.
namespace Prefault {

// Below this, backing memory ahead is not worth a second thread touching
// the pages the caller is already writing: a table of a few megabytes
// costs a handful of 2 MB faults.
inline constexpr std::size_t kWorthBytes = std::size_t(8) << 20;

// Queues [p, p + bytes) of an anonymous private mapping, when the calling
// thread has a Scope open (a caller that will wait for the memory before
// writing to it); otherwise does nothing: a second thread backing pages that
// their owner is already writing only slows both.
void request(void *p, std::size_t bytes);

// While one lives, request() on its thread is honoured.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// Backs [p, p + bytes) now, on the calling thread (which takes the cost of
// the fresh pages); the range must be the caller's alone, as the pages are
// written by hand where the system cannot back them itself.
void backNow(void *p, std::size_t bytes);
// Drops what is queued inside [p, p + bytes) and waits for the piece being
// backed there, if any: called before the range is unmapped.
void forget(void *p, std::size_t bytes) noexcept;
// Whether memory is still being backed.
[[nodiscard]] bool busy();
// Waits until nothing is being backed, at most `ms` milliseconds; true when
// nothing is.
bool waitIdle(int ms);

} // namespace Prefault

} // namespace qvl
