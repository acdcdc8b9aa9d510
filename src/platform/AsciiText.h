#pragma once

#include <QtGlobal>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qvl {

// Widens `n` bytes of ASCII to UTF-16 at `out`, sixteen at a time: the lines
// and cells of large lists and documents are mostly ASCII, and a decoder
// call for each cost more than the rest of the work. False, with `out`
// written only in part, at a byte beyond ASCII (the caller decodes then).
inline bool widenAscii(const char *in, qsizetype n, char16_t *out)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(v) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b >= 0x80)
            return false;
        out[i] = b;
    }
    return true;
}

} // namespace qvl
