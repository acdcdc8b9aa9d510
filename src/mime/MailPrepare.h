#pragma once

#include "mime/AttachmentRow.h"
#include "mime/ComposeRun.h"
#include "mime/StyledText.h"

#include <QString>

#include <functional>

namespace qvl {

class AttachmentList;

// What Mail_Prepare reads from the mailing window.
struct MailPrepareInputs
{
    int format = FormatText;     // SMTP_HTML
    int reportStage = 0;         // Report_Stage: 1 and above is the report phase
    QString edSubject;           // ED_Subject
    QString edBody;              // ED_Body (its plain text)
    QString edSignature;         // ED_Signature
    StyledText styledBody;       // ED_Body with its styles (format 4)
    StyledText styledSignature;  // ED_Signature with its styles (format 4)
    QString charsetLabel;        // Prefs_CharSet
    AttachmentRows attachments;  // ListAttachments
    // HyperlinkTagsMerge(text, asHTML); no merge when unset.
    std::function<QString(const QString &, bool)> hyperlinkMerge;
    // Prefs_UseNewStyledTextToHTML: which styled-text converter to use.
    int useNewConverter = 0;
    // Interface_ShowStatusMessage with kind 0.
    std::function<void(const QString &)> status;
};

// What every message of the run shares.
struct PreparedMessage
{
    QString msgSubject;
    QString msgBody;   // empty for the web-page format until the page arrives
    QString msgSig;
    QString StyledTextHTMLCode;
    QString StyledTextSigCode;
    // The web-page format waits for the page named here (HTTP_Socket).
    bool needsWebPage = false;
};

// Prepares the texts of a run once, before the connections start.
[[nodiscard]] PreparedMessage Mail_Prepare(const MailPrepareInputs &in);

// True when no line of the text (split at any line break) is longer than
// 72 characters.
[[nodiscard]] bool Mail_CheckMailBody(const QString &text);

// Attachment_Encode for a run: converts the files into the run's private
// folder, encodes every body once, and puts rows and bodies into `run`.
// `format` decides whether inline pictures may need the sources in base64.
void prepareRunAttachments(AttachmentList &list, ComposeRun &run,
                           const std::function<void(const QString &)> &status = {});

} // namespace qvl
