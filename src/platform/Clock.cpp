/*
 * Supplies the current time, or a time fixed through setFixed that every reader gets until
 * clearFixed. An invalid g_fixed means no time is fixed.
 */
#include "platform/Clock.h"

namespace qvl {

namespace {
QDateTime g_fixed;
}

QDateTime Clock::now()
{
    return g_fixed.isValid() ? g_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime &when)
{
    g_fixed = when;
}

void Clock::clearFixed()
{
    g_fixed = QDateTime();
}

QDateTime Clock::localNow()
{
    if (g_fixed.isValid())
        return g_fixed;
    struct Offset
    {
        qint64 from = -1;
        int seconds = 0;
    };
    thread_local Offset cached;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // The offset is looked up again when none is cached yet, when the clock went backwards, or
    // when a second or more has passed.
    if (cached.from < 0 || ms < cached.from || ms - cached.from >= 1000) {
        cached.seconds = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        cached.from = ms;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, cached.seconds);
}

bool Clock::isFixed()
{
    return g_fixed.isValid();
}

} // namespace qvl
