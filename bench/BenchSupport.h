#pragma once

// Output convention of every benchmark: one line per figure and one per
// comparison with a peer measured in the same run.

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>

namespace qvl::bench {

inline void figure(const char *name, double value, const char *unit)
{
    std::printf("figure %s %.6g %s\n", name, value, unit);
    std::fflush(stdout);
}

inline void ratio(const char *name, double value)
{
    std::printf("ratio %s %.4g\n", name, value);
    std::fflush(stdout);
}

// Resident set size of this process in bytes (Linux).
inline long long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLongLong() * 4096 : 0;
}

// Peak resident set size of this process in bytes (Linux).
inline long long peakResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// Seconds taken by fn.
template<typename Fn>
double seconds(Fn &&fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace qvl::bench
