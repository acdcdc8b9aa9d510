#include "delivery/DotStuffer.h"

namespace qvl {

QByteArray DotStuffer::stuff(const QByteArray &chunk)
{
    QByteArray out;
    out.reserve(chunk.size() + chunk.size() / 64 + 4);
    const char *p = chunk.constData();
    const char *const end = p + chunk.size();
    while (p < end) {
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
