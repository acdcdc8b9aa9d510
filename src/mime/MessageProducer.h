#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace qvl {

// The seam between message composition and the SMTP connection. A producer
// writes one message (header block and body) in pieces: the connection asks
// for the next piece whenever the previous one has been written, so a large
// attachment is never held in memory whole.
//
// Contract: the data is the message as it goes on the wire, with CR LF line
// ends, but NOT dot-stuffed and WITHOUT the final "." line: the connection
// dot-stuffs the whole stream and writes the terminator itself.
class MessageProducer
{
public:
    virtual ~MessageProducer() = default;

    // Appends at most `maxBytes` bytes of the message to `out`. Returns the
    // number of bytes appended; 0 means the message is complete.
    virtual qsizetype nextChunk(QByteArray &out, qsizetype maxBytes) = 0;

    // Called while the connection waits for the server to accept the
    // message, before the first nextChunk: a producer may do the work of
    // its first chunk now, as long as that reports nothing to anybody
    // (statuses, log lines, previews come when the message is written).
    virtual void prepare() {}
};

} // namespace qvl
