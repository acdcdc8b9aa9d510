#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qvl {

// Case-insensitive searching as every merge step needs it. Each keyword and
// tag starts with a punctuation character ("[", "<", a double quote or a
// blank) that only ever matches itself, so a search jumps from one such
// character to the next (a vectorised scan) and compares the whole keyword
// only there. A match is decided by Qt's case-insensitive comparison of the
// window, so "ELSE" also matches "else".
class TextSearch
{
public:
    // Case-insensitive equality of two texts of the same length, as Qt's
    // comparison decides it. Keywords and tags are mostly ASCII and written
    // as the user typed them: equal units and ASCII letters differing only
    // in case are settled here, and Qt's comparison is asked only from the
    // first unit outside ASCII that differs (a Kelvin sign still matches
    // "k"). A surrogate pair is never cut: folding takes it whole.
    [[nodiscard]] static bool equalFolded(QStringView a, QStringView b) noexcept
    {
        const qsizetype n = a.size();
        if (n != b.size())
            return false;
        const char16_t *pa = a.utf16(), *pb = b.utf16();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t x = pa[i], y = pb[i];
            if (x == y)
                continue;
            if ((x | y) < 0x80) {
                const char16_t lx = x | 0x20;
                if (lx != (y | 0x20) || lx < u'a' || lx > u'z')
                    return false;
                continue;
            }
            if (i > 0 && QChar::isHighSurrogate(pa[i - 1]))
                --i;
            return a.sliced(i).compare(b.sliced(i), Qt::CaseInsensitive) == 0;
        }
        return true;
    }

    // True when `needle` stands at `pos` of `hay` (case-insensitive).
    [[nodiscard]] static bool equalAt(QStringView hay, qsizetype pos, QStringView needle) noexcept
    {
        if (pos < 0 || needle.size() > hay.size() - pos)
            return false;
        return equalFolded(hay.sliced(pos, needle.size()), needle);
    }

    // Position of the first `unit` at or after `from`, or -1. Called once
    // for every "[" and "<" of every message, so it skips Qt's general
    // search and scans eight units at a time itself.
    [[nodiscard]] static qsizetype indexOfUnit(QStringView hay, char16_t unit, qsizetype from = 0) noexcept
    {
        const char16_t *p = hay.utf16();
        const qsizetype n = hay.size();
        qsizetype i = std::max<qsizetype>(from, 0);
#ifdef __SSE2__
        const __m128i want = _mm_set1_epi16(short(unit));
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, want)));
            if (mask != 0)
                return i + std::countr_zero(mask) / 2;
        }
#endif
        for (; i < n; ++i)
            if (p[i] == unit)
                return i;
        return -1;
    }

    // Position of the first of the units `a`, `b` or `c` at or after
    // `from`, or -1: the delimited-text readers look for the next comma,
    // quote or tab of every line of a large file.
    [[nodiscard]] static qsizetype indexOfAny(QStringView hay, char16_t a, char16_t b, char16_t c,
                                              qsizetype from = 0) noexcept
    {
        const char16_t *p = hay.utf16();
        const qsizetype n = hay.size();
        qsizetype i = std::max<qsizetype>(from, 0);
#ifdef __SSE2__
        const __m128i wa = _mm_set1_epi16(short(a));
        const __m128i wb = _mm_set1_epi16(short(b));
        const __m128i wc = _mm_set1_epi16(short(c));
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, wa), _mm_cmpeq_epi16(v, wb)), _mm_cmpeq_epi16(v, wc));
            const unsigned mask = unsigned(_mm_movemask_epi8(hit));
            if (mask != 0)
                return i + std::countr_zero(mask) / 2;
        }
#endif
        for (; i < n; ++i)
            if (p[i] == a || p[i] == b || p[i] == c)
                return i;
        return -1;
    }

    // Position of the first occurrence at or after `from`, or -1.
    [[nodiscard]] static qsizetype indexOf(QStringView hay, QStringView needle, qsizetype from = 0) noexcept
    {
        const qsizetype n = needle.size();
        if (n == 0)
            return from <= hay.size() ? from : -1;
        const qsizetype last = hay.size() - n;
        const char16_t first = needle.front().unicode();
        while (from <= last) {
            const qsizetype p = indexOfUnit(hay, first, from);
            if (p < 0 || p > last)
                return -1;
            if (equalFolded(hay.sliced(p, n), needle))
                return p;
            from = p + 1;
        }
        return -1;
    }

    [[nodiscard]] static bool contains(QStringView hay, QStringView needle) noexcept
    {
        return indexOf(hay, needle) >= 0;
    }

    // The part before the first occurrence of `sep`, or all of it.
    [[nodiscard]] static QStringView before(QStringView hay, QStringView sep) noexcept
    {
        const qsizetype p = indexOf(hay, sep);
        return p < 0 ? hay : hay.first(p);
    }

    // Only blanks, tabs and line breaks (or nothing).
    [[nodiscard]] static bool isBlank(QStringView s) noexcept
    {
        for (QChar c : s)
            if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
                return false;
        return true;
    }

    // The folded form of one UTF-16 unit, used to rule out a match cheaply.
    // Surrogates give kAnyUnit: they fold only as pairs, so they never rule
    // anything out.
    static constexpr char32_t kAnyUnit = 0xFFFFFFFFu;
    [[nodiscard]] static char32_t foldedUnit(QChar c) noexcept
    {
        return c.isSurrogate() ? kAnyUnit : char32_t(c.toCaseFolded().unicode());
    }
};

} // namespace qvl
