#include "delivery/DotStuffer.h"

#include <cstring>

namespace qvl {

QByteArray DotStuffer::stuff(const QByteArray &chunk)
{
    // At most two bytes out for each byte in (a doubled dot, a lone LF made
    // CR LF), and a held CR: written in place, cut to size at the end.
    QByteArray out(2 * chunk.size() + 2, Qt::Uninitialized);
    char *o = out.data();
    const auto put = [&o](const char *from, qsizetype n) {
        std::memcpy(o, from, size_t(n));
        o += n;
    };
    const char *p = chunk.constData();
    const char *const end = p + chunk.size();
    while (p < end) {
        // Nearly every line of a composed message ends in CR LF and holds no
        // other CR: find its end with memchr and copy it whole.
        if (!m_pendingCR) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (nl && nl > p && nl[-1] == '\r'
                && !std::memchr(p, '\r', size_t(nl - 1 - p))) {
                if (m_lineStart && *p == '.')
                    *o++ = '.';
                put(p, nl + 1 - p);
                m_lineStart = true;
                p = nl + 1;
                continue;
            }
        }
        if (m_pendingCR) {
            m_pendingCR = false;
            put("\r\n", 2);
            m_lineStart = true;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        if (m_lineStart && *p == '.')
            *o++ = '.';
        // Copy the rest of the line in one piece.
        const char *q = p;
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        if (q > p) {
            put(p, q - p);
            m_lineStart = false;
        }
        if (q == end)
            break;
        if (*q == '\r') {
            m_pendingCR = true;
        } else {
            put("\r\n", 2); // a lone LF becomes a real line end
            m_lineStart = true;
        }
        p = q + 1;
    }
    out.truncate(o - out.constData());
    return out;
}

QByteArray DotStuffer::finish()
{
    QByteArray out;
    if (m_pendingCR) {
        m_pendingCR = false;
        out += "\r\n";
        m_lineStart = true;
    }
    out += m_lineStart ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n");
    m_lineStart = true;
    return out;
}

void DotStuffer::reset()
{
    m_lineStart = true;
    m_pendingCR = false;
}

} // namespace qvl
