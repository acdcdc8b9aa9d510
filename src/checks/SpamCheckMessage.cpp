/*
 * Produces the bytes a delivery run would send to one recipient. It composes the run, gives it a
 * fresh message identifier, and drains the message producer in 64 KiB chunks into one buffer. It
 * returns empty when composing yields no run or first needs a web page.
 */
#include "checks/SpamCheckMessage.h"

#include "delivery/RunComposer.h"
#include "delivery/SmtpProtocol.h"
#include "platform/Clock.h"

#include <QRandomGenerator>

namespace qvl {

QByteArray composeCheckMessage(const RunTexts &texts, const RecipientEntry &entry)
{
    const RunComposition c = composeRun(texts, [](const QString &) {});
    if (!c.run || c.needsWebPage)
        return {};
    // The identifier a connection gives its message.
    const QString id = smtp::messageId(Clock::localNow(), texts.fromAddress,
                                       [] { return int(QRandomGenerator::global()->bounded(25)); });
    std::unique_ptr<MessageProducer> producer = makeMessageProducer(c.run, entry, id);
    QByteArray out;
    while (producer->nextChunk(out, 65536) > 0) {
    }
    return out;
}

} // namespace qvl
