/*
 * Turns the mailing window's texts into what every message of a run shares, and encodes the run's
 * attachments once. `Mail_Prepare` first converts styled body and signature into HTML and rewrites
 * their attachment references. It then cleans the subject, body and signature and keeps only the
 * section of the body after the start marker. A body without an HTML marker is merged as plain
 * text; otherwise its text and HTML halves are merged separately and joined again around the
 * marker. `prepareRunAttachments` encodes the files into a new private folder and stores rows and
 * bodies in the run.
 */
#include "mime/MailPrepare.h"

#include "mime/AttachmentList.h"
#include "mime/Send_Message.h"
#include "mime/cStyledtextToHTML.h"

#include <QRegularExpression>

namespace qvl {

namespace {

const QString kStart = QStringLiteral("<-- START -->");

// Removes the blanks at the end of every line and every NUL.
QString trimLineEnds(QString text)
{
    text.remove(QChar(0));
    // The lookahead leaves the line break itself in place, and "$" covers the last line: "ab
    // \r\ncd\t" becomes "ab\r\ncd".
    static const QRegularExpression trailing(QStringLiteral("[ \\t]+(?=\\r|\\n|$)"));
    text.remove(trailing);
    return text;
}

QString trimLineStarts(QString text)
{
    // The lookbehind keeps the line breaks and strips only each line's indentation; it is applied
    // to the HTML half alone.
    static const QRegularExpression leading(QStringLiteral("(^|(?<=\\r|\\n))[ \\t]+"));
    text.remove(leading);
    return text;
}

// The text between the first and a second "<-- START -->", when present.
QString afterStartMarker(const QString &text)
{
    // Without a marker the whole text stays; "x<-- START -->body<-- START -->y" gives "body".
    const qsizetype at = text.indexOf(kStart);
    if (at < 0)
        return text;
    const qsizetype from = at + kStart.size();
    const qsizetype second = text.indexOf(kStart, from);
    return second < 0 ? text.mid(from) : text.mid(from, second - from);
}

} // namespace

PreparedMessage Mail_Prepare(const MailPrepareInputs &in)
{
    PreparedMessage out;
    auto merge = [&](const QString &t, bool asHTML) { return in.hyperlinkMerge ? in.hyperlinkMerge(t, asHTML) : t; };

    // In the report phase (stage 1 and above) no conversion is done, and the two styled HTML
    // fields stay empty.
    if (in.format == FormatStyledText && in.reportStage < 1) {
        if (in.status)
            in.status(QStringLiteral("スタイルしたテキストをエンコーディング ..."));
        cStyledtextToHTML::Hooks hooks;
        hooks.hyperlinkMerge = in.hyperlinkMerge;
        hooks.useNewConverter = in.useNewConverter;
        cStyledtextToHTML body;
        out.StyledTextHTMLCode = body.GenerateHTML(in.styledBody, true, in.charsetLabel, hooks);
        cStyledtextToHTML sig;
        out.StyledTextSigCode = sig.GenerateHTML(in.styledSignature, false, in.charsetLabel, hooks);
        if (!in.attachments.isEmpty()) {
            // Each rewrite runs only when its check finds a reference, and the second check sees
            // the HTML the first one produced.
            if (AttachmentRefs::Mail_CheckIfInlinePicturesText(in.attachments, out.StyledTextHTMLCode))
                out.StyledTextHTMLCode =
                    AttachmentRefs::Mail_ReplaceAttachmentsWithCIDs(in.attachments, out.StyledTextHTMLCode);
            if (AttachmentRefs::Mail_CheckIfInlinePicturesHTML(in.attachments, out.StyledTextHTMLCode))
                out.StyledTextHTMLCode = AttachmentRefs::Mail_ReplaceNamesWithCIDs(in.attachments, out.StyledTextHTMLCode);
        }
    } else if (in.format == FormatWebPage) {
        out.needsWebPage = true;
    }

    out.msgSubject = in.edSubject;
    out.msgSubject.remove(QChar(0));
    // For a web page the body stays empty; it is filled elsewhere.
    if (in.format != FormatWebPage)
        out.msgBody = trimLineEnds(afterStartMarker(in.edBody));
    out.msgSig = trimLineEnds(in.edSignature);

    if (in.format != FormatWebPage) {
        const QString M = Send_Message::htmlStartMarker(out.msgBody);
        // The default "<HTML>" is chosen when neither other marker is present, so not finding it
        // means the body is plain text.
        if (!out.msgBody.contains(M, Qt::CaseInsensitive)) {
            out.msgBody = merge(out.msgBody, false);
        } else {
            // Only the section after the marker and before any second marker is kept, and it is
            // merged as HTML. The inline-picture check reads the unmerged `in.edBody`.
            QString html = trimLineStarts(merge(Send_Message::htmlPartOf(out.msgBody, M), true));
            if (!in.attachments.isEmpty() && AttachmentRefs::Mail_CheckIfInlinePicturesHTML(in.attachments, in.edBody))
                html = AttachmentRefs::Mail_ReplaceNamesWithCIDs(in.attachments, html);
            // The marker is put back between the plain-merged text half and the HTML half.
            out.msgBody = merge(Send_Message::textPartOf(out.msgBody, M), false) + M + html;
        }
    }
    return out;
}

bool Mail_CheckMailBody(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    // Any of CR LF, CR or LF ends a line, and length counts UTF-16 units; an empty text passes.
    const QStringList lines = text.split(lineBreak);
    for (const QString &l : lines)
        if (l.size() > 72)
            return false;
    return true;
}

void prepareRunAttachments(AttachmentList &list, ComposeRun &run, const std::function<void(const QString &)> &status)
{
    auto prepared = std::make_shared<PreparedAttachments>();
    // The converted copies go into the new folder, and `prepare` reads the transmit references
    // this call sets, so the order matters.
    list.Attachment_Encode(run.encoding, prepared->workDir(), status);
    const bool inlinePossible = run.format == FormatTextAndHTML || run.format == FormatHTMLOnly
                                || run.format == FormatStyledText;
    prepared->prepare(list.rows(), run.encoding, inlinePossible);
    // The rows are copied after encoding so that the run sees their transmit references; entry i
    // of `prepared` belongs to row i.
    run.attachments = list.rows();
    run.prepared = std::move(prepared);
}

} // namespace qvl
