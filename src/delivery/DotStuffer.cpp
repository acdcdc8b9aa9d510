#include "delivery/DotStuffer.h"

namespace qvl {

QByteArray DotStuffer::stuff(const QByteArray &chunk)
{
    QByteArray out;
    out.reserve(chunk.size() + chunk.size() / 64 + 4);
    for (const char b : chunk) {
        if (m_pendingCR) {
            m_pendingCR = false;
            out += "\r\n";
            m_lineStart = true;
            if (b == '\n')
                continue;
        }
        if (b == '\r') {
            m_pendingCR = true;
            continue;
        }
        if (b == '\n') {
            out += "\r\n";
            m_lineStart = true;
            continue;
        }
        if (m_lineStart && b == '.')
            out += '.';
        out += b;
        m_lineStart = false;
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
