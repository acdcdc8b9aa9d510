#pragma once

#include <QByteArray>

namespace qvl {

// Makes a message stream safe for the DATA phase: every line that begins
// with "." gets a second one, bare CR or LF become CR LF (a lone one is not
// a line end in SMTP, yet some servers treat it as one), and the stream is
// ended with exactly one CR LF "." CR LF. Works across chunk boundaries.
class DotStuffer
{
public:
    [[nodiscard]] QByteArray stuff(const QByteArray &chunk);
    // Whatever was held back, then the terminator.
    [[nodiscard]] QByteArray finish();
    void reset();

private:
    bool m_lineStart = true;
    bool m_pendingCR = false;
};

} // namespace qvl
