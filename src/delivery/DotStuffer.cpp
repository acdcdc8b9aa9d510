#include "delivery/DotStuffer.h"

#include <cstring>

namespace qvl {

QByteArray DotStuffer::stuff(const QByteArray &chunk)
{
    QByteArray out;
    out.reserve(chunk.size() + chunk.size() / 64 + 4);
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
                    out += '.';
                out.append(p, nl + 1 - p);
                m_lineStart = true;
                p = nl + 1;
                continue;
            }
        }
        if (m_pendingCR) {
            m_pendingCR = false;
            out += "\r\n";
            m_lineStart = true;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        if (m_lineStart && *p == '.')
            out += '.';
        // Copy the rest of the line in one piece.
        const char *q = p;
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        if (q > p) {
            out.append(p, q - p);
            m_lineStart = false;
        }
        if (q == end)
            break;
        if (*q == '\r') {
            m_pendingCR = true;
        } else {
            out += "\r\n"; // a lone LF becomes a real line end
            m_lineStart = true;
        }
        p = q + 1;
    }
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
