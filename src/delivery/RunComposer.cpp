/*
 * Builds the shared, recipient-independent part of a delivery run and hands out one message
 * producer per recipient over it. composeRun fills a ComposeRun from RunTexts in a fixed order. It
 * sets the charset first, then lists the attachments, then runs Mail_Prepare for subject, body and
 * signature. After that it encodes or just lists the attachments, copies the header inputs and
 * binds the merge tags last. makeMessageProducer wraps a Send_Message in OwningMessage, which
 * shares ownership of that run, so each recipient's message keeps its texts alive.
 */
#include "delivery/RunComposer.h"

#include "merge/ConditionalStatements_v3.h"
#include "merge/HyperlinkTagsMerge.h"
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"
#include "mime/AttachmentList.h"
#include "mime/ComposeRun.h"
#include "mime/HalvernWrapingLib_v3.h"
#include "mime/MailPrepare.h"
#include "mime/Send_Message.h"

namespace qvl {

namespace {

// Send_PreviewMessage: the message being written, handed to whoever
// follows the run.
class PreviewEvents : public SendMessageEvents
{
public:
    PreviewEvents(RecipientEntry entry, MessagePreviewHook hook)
        : m_entry(std::move(entry))
        , m_hook(std::move(hook))
    {
    }
    // Hands the hook the copy of the recipient entry taken at construction, not a reference to the
    // caller's.
    void previewMessage() override { m_hook(m_entry); }

private:
    RecipientEntry m_entry;
    MessagePreviewHook m_hook;
};

// Owns the run its message reads, so a connection's producer never
// outlives the texts it is made from.
class OwningMessage : public MessageProducer
{
public:
    // A PreviewEvents is made only when a hook is given and the run has previewOnDelivery set;
    // otherwise Send_Message gets a null listener.
    OwningMessage(std::shared_ptr<const ComposeRun> run, const RecipientEntry &entry,
                  const QString &messageId, SharedTimeOut *timeOut, MessagePreviewHook preview)
        : m_run(std::move(run))
        // Only a run that shows its messages listens: without a listener the
        // message makes none of its status texts.
        , m_events(preview && m_run->previewOnDelivery
                       ? std::make_unique<PreviewEvents>(entry, std::move(preview))
                       : nullptr)
        , m_message(*m_run, RecipientContext{entry, messageId, timeOut}, m_events.get())
    {
    }
    qsizetype nextChunk(QByteArray &out, qsizetype maxBytes) override { return m_message.nextChunk(out, maxBytes); }
    void prepare() override { m_message.prepare(); }

private:
    // The declaration order matters. m_run and m_events are built before m_message, which takes
    // *m_run and m_events.get(). Destruction runs in reverse, so the message goes before the
    // listener and run it points at.
    std::shared_ptr<const ComposeRun> m_run;
    std::unique_ptr<PreviewEvents> m_events;
    Send_Message m_message;
};

} // namespace

// Returns the run alongside the prepared texts and attachment figures, so the caller can show them
// without reading the run.
RunComposition composeRun(const RunTexts &t, const std::function<void(const QString &)> &status)
{
    RunComposition out;
    auto run = std::make_shared<ComposeRun>();
    run->format = t.format;
    run->encoding = t.encoding;
    run->charset.SetEncoding(t.charEncoding);

    auto list = std::make_shared<AttachmentList>();
    const QString from = t.fromAddress;
    // Captures the address by value: the list may ask for it after `t` is gone.
    list->setSenderProvider([from] { return from; });
    for (const auto &a : t.attachments)
        list->Attachment_AddToList(a.first, a.second);

    MailPrepareInputs in;
    in.format = t.format;
    in.reportStage = t.reportStage;
    in.edSubject = t.subject;
    in.edBody = t.body;
    in.edSignature = t.signature;
    in.styledBody = t.styledBody;
    // The converters split paragraphs at CR; the signature's editor gives LF.
    in.styledSignature.text = HalvernWrapingLib_v3::toCR(t.signature);
    // Must follow SetEncoding above, or the label would be that of the default encoding.
    in.charsetLabel = run->charset.Prefs_CharSet();
    in.attachments = list->rows();
    // The init-capture copies the hyperlink list, so the merge function does not depend on `t`
    // staying alive.
    in.hyperlinkMerge = [links = t.hyperlinks](const QString &text, bool asHTML) {
        return HyperlinkTagsMerge(links, text, asHTML);
    };
    in.useNewConverter = t.useNewStyledTextToHTML;
    in.status = status;
    PreparedMessage p = Mail_Prepare(in);
    // A fetched page replaces the prepared body; needsWebPage then stays true in the result only
    // while the page is still to be fetched.
    if (p.needsWebPage && t.webPage) {
        p.msgBody = *t.webPage;
        p.needsWebPage = false;
    }
    run->Subject = p.msgSubject;
    run->Body = p.msgBody;
    run->Signature = p.msgSig;
    run->StyledTextHTMLCode = p.StyledTextHTMLCode;
    run->StyledTextSigCode = p.StyledTextSigCode;
    out.msgSubject = p.msgSubject;
    out.msgBody = p.msgBody;
    out.msgSig = p.msgSig;
    out.needsWebPage = p.needsWebPage;

    // With no attachments, or with encoding off, the rows are copied as they stand.
    if (!list->isEmpty() && t.encodeAttachments)
        prepareRunAttachments(*list, *run, status);
    else
        run->attachments = list->rows();
    // Read after any encoding step, from the same list that is returned.
    out.attachmentTotalSize = list->AttachmentTotalSize();
    out.attachmentCount = int(list->rows().size());

    HeaderInputs &h = run->header;
    h.subject = p.msgSubject;
    h.fromName = t.fromName;
    h.fromAddress = t.fromAddress;
    h.replyTo = t.replyTo;
    h.defaultToHeader = t.defaultToHeader;
    h.personalised = t.personalised;
    h.returnReceipt = t.returnReceipt;
    h.priorityIndex = t.priorityIndex;
    h.customHeaders = t.customHeaders;
    h.listHeaders = t.listHeaders;

    // The merge context carries the tag names plus this run's delivery number and recipient total.
    auto ctx = std::make_shared<MergeContext>(t.tagNames);
    ctx->SMTP_Custom = t.personalised;
    ctx->Prefs_DeliveryNumber = t.deliveryNumber;
    ctx->SMTP_TotalRecipients = t.totalRecipients;
    bindMergeTags(*run, std::move(ctx));
    run->previewOnDelivery = t.previewOnDelivery;

    out.run = std::move(run);
    out.attachments = std::move(list);
    return out;
}

// Each call makes an independent producer; the run itself is only shared, never changed.
std::unique_ptr<MessageProducer> makeMessageProducer(const std::shared_ptr<const ComposeRun> &run,
                                                     const RecipientEntry &entry, const QString &messageId,
                                                     SharedTimeOut *timeOut, MessagePreviewHook preview)
{
    return std::make_unique<OwningMessage>(run, entry, messageId, timeOut, std::move(preview));
}

// Uses a fresh EncodingState, so it gives the same name composeRun puts in charsetLabel for that
// encoding.
QString charsetNameFor(int charEncoding)
{
    EncodingState e;
    e.SetEncoding(charEncoding);
    return e.Prefs_CharSet();
}

} // namespace qvl
