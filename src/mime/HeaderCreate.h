#pragma once

#include "app/Preferences.h"
#include "document/DeliveryExtras.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace qvl {

class EncodingState;

// Everything the header block of one message is made of. The producer fills
// it from the run's settings and the current recipient entry.
struct HeaderInputs
{
    // cMessage.Subject (the subject with code-0 characters removed).
    QString subject;
    // Mail_ProcessTags and SelectText for the current recipient entry; the
    // identity when unset.
    std::function<QString(const QString &)> processTags;
    std::function<QString(const QString &)> selectText;

    QString fromName;        // Ed_Name
    QString fromAddress;     // ED_From
    QString replyTo;         // ED_ReplyTo
    QString defaultToHeader; // ED_DefaultToHeader
    bool personalised = false; // SMTP_Custom

    // Fields 1, 2 and 4 of the recipient entry.
    QString entrySurname;
    QString entryAddress;
    QString entryGivenName;

    QString messageId;       // SMTP_NewMessageID, "<...>"
    bool returnReceipt = false; // Check_ReturnRecept
    int priorityIndex = 2;   // index of Popup_Priority

    QList<CustomHeaderRow> customHeaders; // the CustomHeader preference
    // List-Unsubscribe, List-Unsubscribe-Post and List-Id; nothing when
    // empty. The unsubscribe addresses are personalised with the tags.
    ListHeaderSettings listHeaders;
    // The time written into "Date:"; the clock's now when invalid.
    QDateTime now;
};

// The header block, every line ended by CR LF, without the empty line that
// ends it. No CR or LF of any value can start a new line: line breaks in
// values are written as blanks.
[[nodiscard]] QByteArray Header_Create(const HeaderInputs &in, const EncodingState &enc);

// A value with its line breaks turned into blanks and NULs removed.
[[nodiscard]] QString headerSafe(const QString &value);

} // namespace qvl
