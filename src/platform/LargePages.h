#pragma once

#include <cstddef>
#include <new>

namespace qvl {

// Memory for the big stores of a large recipient list (the rows, their
// texts, the address registry), backed by the system's 2 MB pages where it
// offers them.
//
// Every 4 KB page a process touches for the first time costs a fault and a
// cleared page; on the virtual machines many of our users run, that came to
// ~16 µs a page, so a list of a million rows spent more time on fresh pages
// than on the rows themselves. A 2 MB page is one fault for 512 of them.
// Where the system has no such pages (or says no), this is ordinary memory.
namespace LargePages {

inline constexpr std::size_t kPageBytes = std::size_t(2) << 20;
// Requests below this come from the ordinary heap: a small table must not
// take a whole large page.
inline constexpr std::size_t kThreshold = std::size_t(1) << 20;

// `bytes` of memory (zeroed when `zeroed`, always so when large), or throws
// std::bad_alloc. Release with the same size.
[[nodiscard]] void *allocate(std::size_t bytes, bool zeroed = false);
void release(void *p, std::size_t bytes) noexcept;
// Bytes held in large mappings now (what the ordinary heap's figures miss).
[[nodiscard]] std::size_t mappedBytes();

} // namespace LargePages

// std::vector and friends over LargePages.
template<typename T>
struct LargePageAllocator
{
    using value_type = T;
    LargePageAllocator() = default;
    template<typename U>
    LargePageAllocator(const LargePageAllocator<U> &) noexcept
    {
    }
    [[nodiscard]] T *allocate(std::size_t n) { return static_cast<T *>(LargePages::allocate(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { LargePages::release(p, n * sizeof(T)); }
    template<typename U>
    friend bool operator==(const LargePageAllocator &, const LargePageAllocator<U> &) noexcept
    {
        return true;
    }
};

} // namespace qvl
