#pragma once

namespace qvl {

// The silence a run's connections allow before they give up on the server.
// One per run, handed to its connections and its message producers: a
// producer raises it while an attachment streams (a large part takes the
// server longer to acknowledge), every server reply sets it back, and the
// connections read it whenever they re-arm their timers.
class SharedTimeOut
{
public:
    static constexpr int kAttachmentMs = 180000;

    // `startMs`: the period until the first reply; `afterReplyMs`: the one
    // every reply sets.
    explicit SharedTimeOut(int startMs = 120000, int afterReplyMs = 120000)
        : m_current(startMs)
        , m_afterReply(afterReplyMs)
    {
    }

    [[nodiscard]] int periodMs() const { return m_current; }
    void raiseForAttachment() { m_current = kAttachmentMs; }
    void replyReceived() { m_current = m_afterReply; }

private:
    int m_current;
    int m_afterReply;
};

} // namespace qvl
