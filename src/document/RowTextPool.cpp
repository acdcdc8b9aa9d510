#include "document/RowTextPool.h"

#include "platform/LargePages.h"
#include "platform/Prefault.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A released block is marked unreadable, as the ordinary heap's would be, so
// that a view kept past its row's change is still caught in test builds.
#define QVL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QVL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QVL_POISON(p, n) ((void)(p), (void)(n))
#define QVL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qvl {

namespace {

constexpr std::size_t kSlabBytes = LargePages::kPageBytes;
constexpr std::size_t kGrain = 16;
// Row blocks: 16, 32, ... 1024 bytes.
constexpr std::size_t kSmallMax = 1024;
constexpr std::size_t kSmallClasses = kSmallMax / kGrain;
// Key chunks and other larger power-of-two blocks: 4 KB ... 256 KB.
constexpr int kFirstPowerBits = 12;
constexpr int kLastPowerBits = 18;
constexpr std::size_t kClasses = kSmallClasses + std::size_t(kLastPowerBits - kFirstPowerBits + 1);

// Size class of a request, or -1 for the ordinary heap.
int classOf(std::size_t bytes)
{
    if (bytes == 0)
        return -1;
    if (bytes <= kSmallMax)
        return int((bytes + kGrain - 1) / kGrain) - 1;
    if (!std::has_single_bit(bytes))
        return -1;
    const int bits = std::countr_zero(bytes);
    if (bits < kFirstPowerBits || bits > kLastPowerBits)
        return -1;
    return int(kSmallClasses) + bits - kFirstPowerBits;
}

std::size_t bytesOfClass(int c)
{
    return std::size_t(c) < kSmallClasses ? (std::size_t(c) + 1) * kGrain
                                           : std::size_t(1) << (kFirstPowerBits + c - int(kSmallClasses));
}

struct FreeBlock
{
    FreeBlock *next;
};

class Pool
{
public:
    void *allocate(int c)
    {
        std::lock_guard lock(m_mutex);
        ++m_live;
        if (FreeBlock *b = m_free[std::size_t(c)]) {
            QVL_UNPOISON(b, bytesOfClass(c));
            m_free[std::size_t(c)] = b->next;
            return b;
        }
        const std::size_t bytes = bytesOfClass(c);
        // Row blocks are taken from the bottom of the slab, power-of-two
        // blocks from its top, aligned to their size: the two kinds come
        // interleaved (a key chunk every few thousand rows), and aligning a
        // chunk after row blocks would leave a gap each time.
        if (!m_slabs.empty()) {
            if (bytes <= kSmallMax && m_low + bytes <= m_high) {
                m_low += bytes;
                return m_slabs.back() + m_low - bytes;
            }
            if (bytes > kSmallMax && m_high >= bytes) {
                const std::size_t at = (m_high - bytes) & ~(bytes - 1);
                if (at >= m_low) {
                    spill(at + bytes, m_high);
                    m_high = at;
                    return m_slabs.back() + at;
                }
            }
            // What is left of the slab feeds the small free lists.
            spill(m_low, m_high);
        }
        m_slabs.push_back(nextSlab());
        m_low = 0;
        m_high = kSlabBytes;
        if (bytes <= kSmallMax) {
            m_low = bytes;
            return m_slabs.back();
        }
        m_high = kSlabBytes - bytes;
        return m_slabs.back() + m_high;
    }

    void release(void *p, int c) noexcept
    {
        std::lock_guard lock(m_mutex);
        auto *b = static_cast<FreeBlock *>(p);
        b->next = m_free[std::size_t(c)];
        m_free[std::size_t(c)] = b;
        QVL_POISON(b, bytesOfClass(c));
        if (--m_live == 0) {
            for (char *slab : m_slabs) {
                QVL_UNPOISON(slab, kSlabBytes);
                LargePages::release(slab, kSlabBytes);
            }
            m_slabs.clear();
            releaseAheadLocked();
            m_free.fill(nullptr);
            m_low = m_high = 0;
        }
    }

    std::size_t reservedBytes()
    {
        std::lock_guard lock(m_mutex);
        return (m_slabs.size() + m_ahead.size()) * kSlabBytes;
    }

    void reserveAhead(std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        m_aheadWanted = (bytes + kSlabBytes - 1) / kSlabBytes;
        if (m_ahead.size() + (m_backing ? 1 : 0) >= m_aheadWanted)
            return;
        if (!m_backerStarted) {
            m_backerStarted = true;
            std::thread([this] { backAhead(); }).detach();
        }
        m_wantMore.notify_one();
    }

    void releaseAhead()
    {
        std::lock_guard lock(m_mutex);
        releaseAheadLocked();
    }

private:
    char *nextSlab()
    {
        if (m_ahead.empty())
            return static_cast<char *>(LargePages::allocate(kSlabBytes));
        char *slab = m_ahead.back();
        m_ahead.pop_back();
        return slab;
    }

    // Also drops what is wanted ahead: a slab being backed now is given
    // back by the backing thread when it is done.
    void releaseAheadLocked()
    {
        for (char *slab : m_ahead)
            LargePages::release(slab, kSlabBytes);
        m_ahead.clear();
        m_aheadWanted = 0;
    }

    // The backing thread: maps and backs fresh slabs while fewer than
    // wanted wait, so that the thread making the rows never stops for fresh
    // pages, whose first write is the slow part on some virtual machines.
    [[noreturn]] void backAhead()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wantMore.wait(lock, [&] { return m_ahead.size() < m_aheadWanted; });
            m_backing = true;
            lock.unlock();
            char *slab = nullptr;
            try {
                slab = static_cast<char *>(LargePages::allocate(kSlabBytes));
                Prefault::backNow(slab, kSlabBytes);
            } catch (const std::bad_alloc &) {
                // No memory to spare: the wish is dropped, and the rows'
                // own allocations report the shortage where it can be.
            }
            lock.lock();
            m_backing = false;
            if (!slab)
                m_aheadWanted = 0;
            else if (m_ahead.size() < m_aheadWanted)
                m_ahead.push_back(slab);
            else
                LargePages::release(slab, kSlabBytes);
        }
    }

    // Gives [from, to) of the last slab to the small free lists.
    void spill(std::size_t from, std::size_t to)
    {
        while (to - from >= kGrain) {
            const std::size_t room = std::min(to - from, kSmallMax);
            const int c = int(room / kGrain) - 1;
            auto *b = reinterpret_cast<FreeBlock *>(m_slabs.back() + from);
            b->next = m_free[std::size_t(c)];
            m_free[std::size_t(c)] = b;
            QVL_POISON(b, bytesOfClass(c));
            from += bytesOfClass(c);
        }
    }

    std::mutex m_mutex;
    std::vector<char *> m_slabs;
    // Fresh slabs backed ahead of use (reserveAhead), how many are wanted
    // and whether one is being backed.
    std::vector<char *> m_ahead;
    std::size_t m_aheadWanted = 0;
    bool m_backing = false;
    bool m_backerStarted = false;
    std::condition_variable m_wantMore;
    // The last slab's free middle: [m_low, m_high).
    std::size_t m_low = 0;
    std::size_t m_high = 0;
    std::array<FreeBlock *, kClasses> m_free{};
    std::size_t m_live = 0;
};

// Never destroyed: rows of tables that outlive main() still give their
// blocks back.
Pool &pool()
{
    static Pool *p = new Pool;
    return *p;
}

} // namespace

void *RowTextPool::allocate(std::size_t bytes)
{
    const int c = classOf(bytes);
    if (c < 0)
        return ::operator new(bytes);
    return pool().allocate(c);
}

void RowTextPool::release(void *p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    const int c = classOf(bytes);
    if (c < 0)
        ::operator delete(p);
    else
        pool().release(p, c);
}

std::size_t RowTextPool::reservedBytes()
{
    return pool().reservedBytes();
}

void RowTextPool::reserveAhead(std::size_t bytes)
{
    pool().reserveAhead(bytes);
}

void RowTextPool::releaseAhead()
{
    pool().releaseAhead();
}

} // namespace qvl
