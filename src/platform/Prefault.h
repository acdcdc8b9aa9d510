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

// Queues [p, p + bytes) of an anonymous private mapping.
void request(void *p, std::size_t bytes);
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
