#pragma once

// The message side of a run, kept apart from the document headers: both the
// document and the composition code name the message formats, and a file
// that needs both speaks to the composition through this.

#include "app/HyperlinkList.h"
#include "app/Preferences.h"
#include "document/DeliveryExtras.h"
#include "merge/RecipientEntry.h"
#include "mime/MessageProducer.h"
#include "mime/SharedTimeOut.h"
#include "mime/StyledText.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace qvl {

class AttachmentList;
struct ComposeRun;

// What a run reads from its document to compose its messages.
struct RunTexts
{
    int format = 0;          // PopupFormat
    int encoding = 0;        // PopUp_Encoding
    int charEncoding = 0;    // Prefs_CharEncoding of the document
    int reportStage = 0;
    QString subject, body, signature;
    // ED_Body with its styles, alignments and background (format 4), the
    // paragraphs separated by CR.
    StyledText styledBody;
    QList<QPair<QString, QString>> attachments; // name, path
    QString fromName, fromAddress, replyTo, defaultToHeader;
    bool personalised = true;
    bool returnReceipt = false;
    int priorityIndex = 2;
    std::array<QString, 20> tagNames;
    qint64 deliveryNumber = 0;
    qint64 totalRecipients = 0;
    // From the run's settings.
    QList<CustomHeaderRow> customHeaders; // CustomHeader
    ListHeaderSettings listHeaders;
    bool previewOnDelivery = false; // Prefs_PreviewOnDelivery
    HyperlinkList hyperlinks;
    int useNewStyledTextToHTML = 0;
    // The web-page format: the page once it has been fetched (with its BASE
    // address), which becomes the message body. Unset: not fetched yet.
    std::optional<QString> webPage;
    // Off for a look at the message alone (the browser preview): the
    // attachments are named but not converted and encoded.
    bool encodeAttachments = true;
};

struct RunComposition
{
    std::shared_ptr<ComposeRun> run;
    std::shared_ptr<AttachmentList> attachments;
    QString msgSubject, msgBody, msgSig;
    bool needsWebPage = false;
    qint64 attachmentTotalSize = 0;
    int attachmentCount = 0;
};

// Mail_Prepare and Attachment_Encode for a run.
[[nodiscard]] RunComposition composeRun(const RunTexts &texts, const std::function<void(const QString &)> &status);

// Told which recipient's message is being written, when the run shows its
// messages (Prefs_PreviewOnDelivery).
using MessagePreviewHook = std::function<void(const RecipientEntry &entry)>;

// The producer of one personalised message.
// `timeOut` is the run's, raised while an attachment streams.
[[nodiscard]] std::unique_ptr<MessageProducer>
makeMessageProducer(const std::shared_ptr<const ComposeRun> &run, const RecipientEntry &entry,
                    const QString &messageId, SharedTimeOut *timeOut = nullptr,
                    MessagePreviewHook preview = {});

// The name of a document character set ("UTF-8", "ISO-2022-JP").
[[nodiscard]] QString charsetNameFor(int charEncoding);

} // namespace qvl
