// The DATA phase of SMTP_Socket: the message or report producer, written in
// chunks, dot-stuffed and terminated by the connection.
#include "delivery/SMTP_Socket.h"

#include "app/ErrorLog.h"
#include "delivery/SmtpProtocol.h"
#include "platform/Clock.h"

#include <QRandomGenerator>

namespace qvl {

namespace {
const char *const kCls = "SMTP_Socket";
}

RecipientEntry SMTP_Socket::currentEntry() const
{
    const int pos = m_envelope.isEmpty() ? SMTP_RcptPointer - 1 : m_envelope.last();
    return SMTP_Rcpt.value(pos - 1);
}

bool SMTP_Socket::sendsReportNow() const
{
    return runSettings().prefs.Prefs_DeliveryReport == 1 && m_shared->reportStage == 1;
}

void SMTP_Socket::prepareMessage()
{
    // The server takes a round trip to answer DATA; the message for the
    // envelope just closed is composed meanwhile instead of after the
    // answer, so that it goes out as soon as the 354 is in. Only what tells
    // nobody anything is done ahead (see MessageProducer::prepare).
    m_prepared.reset();
    if (!m_messageFactory || m_producer || sendsReportNow())
        return;
    guarded(methodAt(kCls, "SMTP_SendMessage"), [&] {
        const RecipientEntry entry = currentEntry();
        m_prepared = m_messageFactory(*this, entry);
        m_preparedFor = entry.id();
        if (m_prepared)
            m_prepared->prepare();
    });
}

void SMTP_Socket::on354(std::unique_ptr<MessageProducer> prepared)
{
    // Anything but the answer to our DATA command is not an invitation to
    // write a message.
    if (SMTP_stage != Stage::Message || m_producer || m_dotWritten)
        return;
    status(QStringLiteral("メールの本文を送信中..."), 0);
    if (!BulkSettings.Delivery_Singly && BulkSettings.Delivery_Group == 0)
        reportProgress(0, 0);
    if (sendsReportNow()) {
        m_shared->reportStage = 2;
        UpdateTitle = false;
        SMTP_SendReport();
    } else {
        UpdateTitle = true;
        SMTP_SendMessage(std::move(prepared));
    }
}

void SMTP_Socket::SMTP_SendMessage(std::unique_ptr<MessageProducer> prepared)
{
    guarded(methodAt(kCls, "SMTP_SendMessage"), [&] {
        if (!m_messageFactory)
            throwFault(FaultKind::NilObject, QStringLiteral("message producer"));
        const RecipientEntry entry = currentEntry();
        if (prepared && m_preparedFor == entry.id())
            startProducer(std::move(prepared));
        else
            startProducer(m_messageFactory(*this, entry));
    });
}

void SMTP_Socket::SMTP_SendReport()
{
    guarded(methodAt(kCls, "SMTP_SendReport"), [&] {
        if (!m_reportFactory)
            throwFault(FaultKind::NilObject, QStringLiteral("report producer"));
        startProducer(m_reportFactory(*this, currentEntry()));
    });
}

void SMTP_Socket::startProducer(std::unique_ptr<MessageProducer> producer)
{
    m_producer = std::move(producer);
    if (!m_producer)
        throwFault(FaultKind::NilObject, QStringLiteral("producer"));
    m_stuffer.reset();
    m_dotWritten = false;
    DataSent = true;
    pumpData();
}

void SMTP_Socket::pumpData()
{
    if (!m_producer || !DataSent || !m_stream)
        return;
    const qsizetype max = qMax(1, runSettings().chunkSize);
    for (;;) {
        // Gather up to one chunk from the producer and write it as one
        // buffer: many small writes would each wait for the peer.
        m_chunk.clear();
        bool done = false;
        while (m_chunk.size() < max) {
            if (m_producer->nextChunk(m_chunk, max - m_chunk.size()) <= 0) {
                done = true;
                break;
            }
        }
        QByteArray out = m_stuffer.stuff(m_chunk);
        if (done) {
            // Told before the end goes out: once it has, the message may
            // have been delivered whatever happens to us.
            for (int pos : std::as_const(m_envelope))
                report(ConnectionEvent::Kind::Written, idAt(pos));
            out += m_stuffer.finish();
            m_producer.reset();
            m_dotWritten = true;
            writeAheadNextMessage(out);
        }
        if (out.isEmpty())
            continue;
        DataSent = false;
        // The last piece needs no word of its completion (the server's reply
        // follows it); earlier ones wait for it before the next is made.
        if (done)
            writeOut(out);
        else
            m_stream->write(out);
        return;
    }
}

QString SMTP_Socket::SMTP_NewMessageID()
{
    return guarded(methodAt(kCls, "SMTP_NewMessageID"), [&] {
        // One per message: the cached local time, not a zone lookup (a file
        // check) each time; a fixed clock is read as it stands.
        const QDateTime local = Clock::isFixed() ? Clock::now().toLocalTime() : Clock::localNow();
        return smtp::messageId(local, BulkSettings.Sender_Email,
                               [] { return int(QRandomGenerator::global()->bounded(25)); });
    });
}

} // namespace qvl
