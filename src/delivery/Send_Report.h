#pragma once

#include "merge/RecipientEntry.h"
#include "mime/MessageProducer.h"

#include <QByteArray>
#include <QString>

namespace qvl {

class DeliveryRun;
class MailingDocument;
class SMTP_Socket;

// The delivery report mail: a plain-text message to the report address with
// the report text and, when wanted, the lists of delivered and failed
// addresses. Written through the connection like any message.
class Send_Report : public MessageProducer
{
public:
    Send_Report(SMTP_Socket &socket, const DeliveryRun &run, const MailingDocument &doc, const RecipientEntry &entry);

    qsizetype nextChunk(QByteArray &out, qsizetype maxBytes) override;

    [[nodiscard]] const QByteArray &text() const { return m_text; }

    // The detail lists (Prefs_DeliveryReportType 1), lines ended by CR LF.
    [[nodiscard]] static QByteArray detailLists(const MailingDocument &doc);

private:
    QByteArray m_text;
    qsizetype m_pos = 0;
};

} // namespace qvl
