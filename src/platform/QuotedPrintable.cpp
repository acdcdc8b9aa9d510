/*
 * Decodes quoted-printable bytes: "=XX" escapes become bytes, soft line breaks are dropped, and
 * any other "=" is copied as written.
 */
#include "platform/QuotedPrintable.h"

namespace qvl {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray quotedPrintableDecode(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // Both hex digits must exist: "=41" gives 4 * 16 + 1 = 65, while "=4" at the end of the
        // input falls through and is copied.
        if (c == '=' && i + 2 < in.size()) {
            const int hi = hexDigitValue(in[i + 1]);
            const int lo = hexDigitValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        if (c == '=' && i + 1 < in.size() && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
            ++i;
            // "=\r\n" is skipped as one break; a lone "=\n" or "=\r" is skipped too.
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace qvl
