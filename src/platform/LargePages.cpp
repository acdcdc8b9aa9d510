#include "platform/LargePages.h"

#include "platform/Prefault.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace qvl::LargePages {

namespace {

std::atomic<std::size_t> g_mapped{0};

std::size_t roundedBytes(std::size_t bytes)
{
    return (bytes + kPageBytes - 1) & ~(kPageBytes - 1);
}

} // namespace

void *allocate(std::size_t bytes, bool zeroed)
{
    if (bytes < kThreshold) {
        void *p = zeroed ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    // Mapped with a page's worth to spare, then trimmed to a 2 MB boundary:
    // the system backs a large page only where one fits aligned.
    const std::size_t size = roundedBytes(bytes);
    void *raw = ::mmap(nullptr, size + kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kPageBytes - 1) & ~std::uintptr_t(kPageBytes - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::size_t tail = (start + size + kPageBytes) - (aligned + size);
    if (tail > 0)
        ::munmap(reinterpret_cast<void *>(aligned + size), tail);
    auto *p = reinterpret_cast<void *>(aligned);
    // Only advice: ordinary pages when the system declines.
    ::madvise(p, size, MADV_HUGEPAGE);
    g_mapped += size;
    return p;
}

void release(void *p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes < kThreshold)
        std::free(p);
    else {
        Prefault::forget(p, roundedBytes(bytes));
        ::munmap(p, roundedBytes(bytes));
        g_mapped -= roundedBytes(bytes);
    }
}

std::size_t mappedBytes()
{
    return g_mapped.load(std::memory_order_relaxed);
}

} // namespace qvl::LargePages
