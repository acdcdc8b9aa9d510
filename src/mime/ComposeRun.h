#pragma once

#include "document/DocumentFields.h" // MessageFormat: PopupFormat, kept by the window as SMTP_HTML
#include "mime/AttachmentRow.h"
#include "mime/EncodingState.h"
#include "mime/HeaderCreate.h"
#include "mime/PreparedAttachments.h"
#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"
#include "merge/RecipientEntry.h"
#include "mime/SharedTimeOut.h"

#include <QString>

#include <functional>
#include <memory>

namespace qvl {

struct ComposeRunDerived;
class DkimSigner;

// What every message of one delivery run shares: prepared once by
// Mail_Prepare and Attachment_Encode, then only read by the producers.
struct ComposeRun
{
    int format = FormatText;      // SMTP_HTML
    int encoding = EncBase64;     // PopUp_Encoding
    EncodingState charset;        // Prefs_CharSet and the converter

    // cMessage
    QString Subject;
    QString Body;
    QString Signature;

    // HTML of the styled body and signature (format 4).
    QString StyledTextHTMLCode;
    QString StyledTextSigCode;

    AttachmentRows attachments;   // ListAttachments as prepared for the run
    std::shared_ptr<const PreparedAttachments> prepared;

    // Header fields that do not depend on the recipient; the producer fills
    // the recipient's fields, the tags and the message id.
    HeaderInputs header;

    // Mail_ProcessTags and SelectText for one recipient entry. The identity
    // when unset.
    std::function<QString(const QString &text, const RecipientEntry &entry)> processTags;
    std::function<QString(const QString &text, const RecipientEntry &entry)> selectText;

    // The context processTags was bound with by bindMergeTags: with it the
    // producers find the tags of each of the run's texts once per run (see
    // MergeTemplate). Null for any other processTags or selectText.
    std::shared_ptr<const MergeContext> mergeContext;

    // Prefs_PreviewOnDelivery == 1: the layouts that show a preview call it.
    bool previewOnDelivery = false;

    // Signs every message once its final form is known; none: unsigned.
    std::shared_ptr<const DkimSigner> dkim;

    // NewBoundary; the real one when unset (tests fix it).
    std::function<QString()> newBoundary;

    // What every message derives alike from the fields above (the HTML
    // marker and the parts it separates, the layout, the preamble): made by
    // the first message and reused by the others while the texts,
    // attachments, format and character set it was made from stay the
    // same. Producers run on one thread, the event loop's.
    mutable std::shared_ptr<const ComposeRunDerived> derived;
};

// Binds the run's personalisation to the merge tags and conditional
// statements, with the run's merge context (shared by every message).
inline void bindMergeTags(ComposeRun &run, std::shared_ptr<const MergeContext> ctx)
{
    run.mergeContext = ctx;
    run.processTags = [ctx](const QString &text, const RecipientEntry &entry) {
        return MergeTags::Mail_ProcessTags(text, &entry, *ctx);
    };
    run.selectText = [](const QString &text, const RecipientEntry &) {
        return ConditionalStatements_v3::SelectText(text);
    };
}

// What one message is written for.
struct RecipientContext
{
    RecipientEntry entry;
    QString messageId;              // SMTP_NewMessageID
    // The run's time-out, raised while an attachment streams; none outside
    // a run.
    SharedTimeOut *timeOut = nullptr;
};

// The window and connection side of a message being written: logs, status,
// preview and the cancel keys. Every method has a do-nothing default.
class SendMessageEvents
{
public:
    virtual ~SendMessageEvents() = default;
    // A line for the connection log (Log_Connection), without its line break.
    virtual void connectionLog(const QString &line) { Q_UNUSED(line); }
    // Send_UpdateStatusMsg
    virtual void updateStatus(const QString &text) { Q_UNUSED(text); }
    // Send_PreviewMessage
    virtual void previewMessage() {}
    // Whether the user pressed the cancel keys.
    virtual bool cancelPressed() { return false; }
    // The user cancelled while a file was streamed: the connection goes to
    // its closing stage and sends QUIT.
    virtual void cancelDelivery() {}
    // A chunk of an attachment was handed out: restart the time-out timer.
    virtual void attachmentProgress() {}
};

} // namespace qvl
