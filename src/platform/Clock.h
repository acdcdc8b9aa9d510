#pragma once

#include <QDateTime>

namespace qvl {

// The program's one source of "now". Tests fix it so that dates in merge
// tags, logs and headers are predictable.
class Clock
{
public:
    [[nodiscard]] static QDateTime now();
    static void setFixed(const QDateTime &when);
    static void clearFixed();
    [[nodiscard]] static bool isFixed();
    // The same reading as now(), as a local wall-clock time with a fixed UTC
    // offset. The offset is looked up at most once a second per thread: the
    // system's zone lookup (a file check on every call) costs more than
    // personalising a whole message, which reads the time once each.
    [[nodiscard]] static QDateTime localNow();
};

// Fixes the clock for the lifetime of the object.
class FixedClock
{
public:
    explicit FixedClock(const QDateTime &when) { Clock::setFixed(when); }
    ~FixedClock() { Clock::clearFixed(); }
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;
};

} // namespace qvl
