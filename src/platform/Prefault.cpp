/*
 * Backs memory ranges ahead of use on one detached thread. request() queues page-aligned ranges
 * only while its thread holds a Scope. The worker cuts the front range into 2 MB pieces and
 * populates each with the mutex released. forget() trims the queue and waits out the piece in
 * flight, so a range can be unmapped.
 */
#include "platform/Prefault.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace qvl::Prefault {

namespace {

// Backed a piece at a time, so that forget() waits for one piece at most.
constexpr std::uintptr_t kPiece = std::uintptr_t(2) << 20;
// The system backs whole pages and refuses a range that starts inside one
// (the room after a table's last row does): ranges start at a page's start.
constexpr std::uintptr_t kSmallPage = 4096;

// Ranges are half-open, [from, to); overlaps is true when the two ranges share a byte.
struct Range
{
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    [[nodiscard]] bool empty() const { return from >= to; }
    [[nodiscard]] bool overlaps(std::uintptr_t a, std::uintptr_t b) const { return from < b && a < to; }
};

class Worker
{
public:
    void request(std::uintptr_t from, std::uintptr_t to)
    {
        std::lock_guard lock(m_mutex);
        if (m_unsupported || from >= to)
            return;
        // Only the start is rounded down; for example, 0x10010 becomes 0x10000.
        m_queue.push_back({from & ~(kSmallPage - 1), to});
        if (!m_started) {
            m_started = true;
            // The thread starts on the first request and is never joined; run() never returns.
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_all();
    }

    void forget(std::uintptr_t from, std::uintptr_t to)
    {
        std::unique_lock lock(m_mutex);
        if (m_queue.empty() && m_current.empty())
            return;
        // What lies outside the range stays queued.
        std::deque<Range> kept;
        for (const Range &r : m_queue) {
            if (!r.overlaps(from, to)) {
                kept.push_back(r);
                continue;
            }
            if (r.from < from)
                kept.push_back({r.from, from});
            if (r.to > to)
                kept.push_back({to, r.to});
        }
        m_queue.swap(kept);
        // Wakes waitIdle() callers, since removing ranges may have left the worker idle.
        m_idle.notify_all(); // the queue may have emptied
        // Returns once the piece being populated lies outside the range; nothing else is waited
        // for.
        m_idle.wait(lock, [&] { return !m_current.overlaps(from, to); });
    }

    bool busy()
    {
        std::lock_guard lock(m_mutex);
        return !idle();
    }

    bool waitIdle(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(ms), [&] { return idle(); });
    }

private:
    [[nodiscard]] bool idle() const { return m_queue.empty() && m_current.empty(); }

    [[noreturn]] void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            Range &front = m_queue.front();
            // For example, a 5 MB range is populated as pieces of 2, 2 and 1 MB; between pieces,
            // the remainder stays at the queue front.
            m_current = {front.from, std::min(front.to, front.from + kPiece)};
            front.from = m_current.to;
            if (front.empty())
                m_queue.pop_front();
            // The mutex is released during madvise, so request(), forget() and busy() are not held
            // up for a whole piece.
            lock.unlock();
            const int rc = ::madvise(reinterpret_cast<void *>(m_current.from), m_current.to - m_current.from,
                                     MADV_POPULATE_WRITE);
            // Only EINVAL marks the call unsupported; any other failure drops that piece and the
            // worker goes on.
            const bool unsupported = rc != 0 && errno == EINVAL;
            lock.lock();
            if (unsupported) {
                // An older system: the pages come on first use.
                m_unsupported = true;
                m_queue.clear();
            }
            // Clearing the current piece and notifying lets forget() and waitIdle() see the
            // change.
            m_current = {};
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Range> m_queue;
    Range m_current;
    bool m_started = false;
    bool m_unsupported = false;
};

// Never destroyed: its thread may still be backing pages as the process ends.
Worker &worker()
{
    static Worker *w = new Worker;
    return *w;
}

} // namespace

// Each thread counts its own live Scopes, so nested Scopes keep requests honoured until the
// outermost one ends.
thread_local int t_scopes = 0;

Scope::Scope()
{
    ++t_scopes;
}

Scope::~Scope()
{
    --t_scopes;
}

void request(void *p, std::size_t bytes)
{
    if (t_scopes == 0)
        return;
    const auto from = reinterpret_cast<std::uintptr_t>(p);
    worker().request(from, from + bytes);
}

void backNow(void *p, std::size_t bytes)
{
    if (::madvise(p, bytes, MADV_POPULATE_WRITE) == 0)
        return;
    auto *c = static_cast<volatile char *>(p);
    // This fallback reads and writes back one byte every 4096, which keeps the contents while
    // making each page resident.
    for (std::size_t at = 0; at < bytes; at += 4096)
        c[at] = c[at];
}

void forget(void *p, std::size_t bytes) noexcept
{
    const auto from = reinterpret_cast<std::uintptr_t>(p);
    worker().forget(from, from + bytes);
}

bool busy()
{
    return worker().busy();
}

bool waitIdle(int ms)
{
    return worker().waitIdle(ms);
}

} // namespace qvl::Prefault
