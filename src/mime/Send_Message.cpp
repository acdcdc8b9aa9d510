#include "mime/Send_Message.h"

#include "app/ErrorLog.h"
#include "mime/CharacterSets.h"
#include "mime/ContentTypeGuess.h"
#include "mime/Encoders.h"
#include "mime/HalvernWrapingLib_v3.h"
#include "mime/String_HTMLToolsLib_v1.h"
#include "mime/WebPage.h"
#include "merge/TextSearch.h"
#include "platform/Charset.h"

#include <cmath>
#include <cstring>

namespace qvl {

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");
const QString kRefOpen = QStringLiteral("{ファイル:\"");
const QString kRefClose = QStringLiteral("\"}");

QByteArray quoted(const QByteArray &s)
{
    return '"' + s + '"';
}

// The name of an attached file as it stands in the message. It is input (a
// file name, a field of a document) and may hold anything; a control
// character must not reach a header, where a line break would start a
// header of its own.
QString wireName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control)
            out += c;
    return out;
}

// A quoted string whose quotes and backslashes are escaped, so that the
// value ends where the name ends and no parameter can follow from it.
QByteArray quotedValue(const QByteArray &s)
{
    QByteArray out;
    out.reserve(s.size() + 2);
    out += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Names that readers of the encoded word or of the quoted string alone
// might not get back exactly: anything beyond ASCII, and the escaped
// characters.
bool needsExtendedName(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() > 127 || c == u'"' || c == u'\\')
            return true;
    return false;
}

// The RFC 2231 form of a parameter (UTF-8, percent-encoded), appended to a
// header after its other parameters: ";" + folded line + "attr*=UTF-8''...".
// A long value is continued over several folded lines (attr*0*, attr*1*,
// ...), each cut between whole characters, so no header line grows with
// the name.
QByteArray extendedParam(const QByteArray &attribute, const QString &value)
{
    constexpr qsizetype kSegment = 60;
    static const char kHex[] = "0123456789ABCDEF";
    QList<QByteArray> segments{QByteArray()};
    const QByteArray utf8 = value.toUtf8();
    for (qsizetype i = 0; i < utf8.size();) {
        // One character at a time, so no segment ends inside one.
        qsizetype end = i + 1;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            ++end;
        QByteArray piece;
        for (; i < end; ++i) {
            const char ch = utf8.at(i);
            const auto b = static_cast<unsigned char>(ch);
            // attribute-char: ASCII letters and digits and !#$&+-.^_`|~
            if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
                || (b > 32 && b < 127 && std::strchr("!#$&+-.^_`|~", ch))) {
                piece += ch;
            } else {
                piece += '%';
                piece += kHex[b >> 4];
                piece += kHex[b & 15];
            }
        }
        if (!segments.last().isEmpty() && segments.last().size() + piece.size() > kSegment)
            segments.append(QByteArray());
        segments.last() += piece;
    }
    QByteArray out;
    if (segments.size() == 1)
        return ";" + CRLF + " " + attribute + "*=UTF-8''" + segments.first();
    for (qsizetype i = 0; i < segments.size(); ++i)
        out += ";" + CRLF + " " + attribute + '*' + QByteArray::number(i) + "*="
               + (i == 0 ? QByteArray("UTF-8''") : QByteArray()) + segments.at(i);
    return out;
}

QString attachmentName(const ComposeRun &run, int row)
{
    return row >= 0 && row < run.attachments.size() ? wireName(run.attachments.at(row).name) : QString();
}

} // namespace

Send_Message::Send_Message(const ComposeRun &run, RecipientContext recipient, SendMessageEvents *events)
    : m_run(run)
    , m_recipient(std::move(recipient))
    , m_events(events ? events : &m_noEvents)
{
    m_pieces.reserve(8);
}

// ---------------------------------------------------------------- markers

QString Send_Message::htmlStartMarker(const QString &body)
{
    if (body.contains(QLatin1String("<!DOCTYPE "), Qt::CaseInsensitive))
        return QStringLiteral("<!DOCTYPE ");
    if (body.contains(QLatin1String("<HTML "), Qt::CaseInsensitive))
        return QStringLiteral("<HTML ");
    return QStringLiteral("<HTML>");
}

QString Send_Message::textPartOf(const QString &body, const QString &marker)
{
    const qsizetype at = body.indexOf(marker, 0, Qt::CaseInsensitive);
    return at < 0 ? body : body.left(at);
}

QString Send_Message::htmlPartOf(const QString &body, const QString &marker)
{
    const qsizetype at = body.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    const qsizetype second = body.indexOf(marker, start, Qt::CaseInsensitive);
    return second < 0 ? body.mid(start) : body.mid(start, second - start);
}

// ------------------------------------------------------------ inline tests

bool Send_Message::CheckIfInlinePicturesHTML(const QString &html)
{
    if (html.contains(kRefOpen + QLatin1Char('[')) && html.contains(QLatin1Char(']') + kRefClose)) {
        InlineAttachmentByTag = true;
        return true;
    }
    for (const AttachmentRow &r : m_run.attachments)
        if (html.contains(QStringLiteral("\"cid:") + r.cid + QLatin1Char('"')))
            return true;
    return false;
}

bool Send_Message::CheckIfInlineAttachmentsText()
{
    const QString &h = mRealBody;
    if (h.contains(kRefOpen + QLatin1Char('[')) && h.contains(QLatin1Char(']') + kRefClose)) {
        InlineAttachmentByTag = true;
        return true;
    }
    for (const AttachmentRow &r : m_run.attachments)
        if (h.contains(AttachmentRefs::fileReference(r.name), Qt::CaseInsensitive))
            return true;
    return false;
}

// --------------------------------------------------------------- pipelines

Send_Message::Merged Send_Message::tagsMerged(const QString &t) const
{
    Merged m;
    if (m_derived) {
        if (const ComposeRunDerived::MergeSource *src = m_derived->mergeSource(t, m_run)) {
            if (src->tags->fill(&m_recipient.entry, *src->ctx, m.text, m.pieces, &m.mayHoldStatement)) {
                m.encoded = src->encoded.get();
                return m;
            }
            m.pieces.clear();
            m.mayHoldStatement = true;
        }
    }
    m.text = m_run.processTags ? m_run.processTags(t, m_recipient.entry) : t;
    return m;
}

Send_Message::Merged Send_Message::htmlMerged(const QString &t) const
{
    Merged m = tagsMerged(t);
    // The bound statements leave a text that surely holds none as it is.
    if (!m.mayHoldStatement)
        return m;
    QString selected = select(m.text);
    // Most texts hold no statement and come back as they were: their pieces
    // still stand.
    if (selected.size() != m.text.size() || (selected.constData() != m.text.constData() && selected != m.text)) {
        m.pieces.clear();
        m.encoded = nullptr;
    }
    m.text = std::move(selected);
    return m;
}

QString Send_Message::select(const QString &t) const
{
    return m_run.selectText ? m_run.selectText(t, m_recipient.entry) : t;
}

void Send_Message::putQP(QStringView a, QStringView b)
{
    if (a.isEmpty() && b.isEmpty())
        return;
    if (m_derived->wide) {
        // Gathered with the rest of its part (putWide).
        m_wideText += a;
        m_wideText += b;
        return;
    }
    // Scratch buffers per thread: the encoded form goes straight into the
    // message.
    if (m_run.charset.isUtf8()) {
        // The usual set: converted and encoded in one pass.
        if (b.isEmpty()) {
            appendUtf8QuotedPrintable(a, openText());
            return;
        }
        thread_local QString joined;
        joined.resize(0);
        joined += a;
        joined += b;
        appendUtf8QuotedPrintable(joined, openText());
        return;
    }
    thread_local QByteArray converted;
    converted.resize(0);
    if (b.isEmpty()) {
        m_run.charset.appendConverted(a, converted);
    } else {
        // Sets other than UTF-8 may open each conversion with a mark or a
        // shift: the two are converted as one text.
        QString whole;
        whole.reserve(a.size() + b.size());
        whole += a;
        whole += b;
        m_run.charset.appendConverted(whole, converted);
    }
    appendQuotedPrintable(converted, openText());
}

void Send_Message::putQP(QStringView a, const Merged &b)
{
    if (a.isEmpty()) {
        putQP(b);
        return;
    }
    if (b.pieces.empty()) {
        putQP(a, b.text);
        return;
    }
    Merged joined;
    joined.text.reserve(a.size() + b.text.size());
    joined.text += a;
    joined.text += b.text;
    joined.pieces.reserve(b.pieces.size() + 1);
    joined.pieces.push_back({a.size(), -1});
    joined.pieces.insert(joined.pieces.end(), b.pieces.begin(), b.pieces.end());
    joined.encoded = b.encoded;
    putQP(joined);
}

void Send_Message::putQP(const Merged &m, qsizetype from, qsizetype to)
{
    const QStringView text = QStringView(m.text).sliced(from, to - from);
    if (!m.encoded || m.pieces.empty() || m_derived->wide || !m_run.charset.isUtf8()) {
        putQP(text);
        return;
    }
    if (from == 0 && to == m.text.size()) {
        m.encoded->append(text, m.pieces, openText());
        return;
    }
    // The pieces within the range; one cut by its ends counts as a value.
    MergeTemplate::Pieces within;
    qsizetype at = 0;
    for (const MergeTemplate::Piece &p : m.pieces) {
        const qsizetype a = std::max(at, from), b = std::min(at + p.length, to);
        if (a < b)
            within.push_back({b - a, a == at && b == at + p.length ? p.stretch : -1});
        at += p.length;
    }
    m.encoded->append(text, within, openText());
}

void Send_Message::putTEXT()
{
    const ComposeRunDerived &d = *m_derived;
    if (!d.textPartBlank) {
        putBody(d.textPart);
        return;
    }
    // No text part: a text alternative is made from the HTML.
    const QString plain = String_HTMLToolsLib_v1::stripHTML(HTML(mBody));
    putQP(HalvernWrapingLib_v3::Text_Hardwrap(plain));
}

Send_Message::StyledHTML Send_Message::styledHTML(bool attachmentsByName) const
{
    StyledHTML out;
    out.html = htmlMerged(m_run.StyledTextHTMLCode);
    if (m_layout == Send_StyledTextWithAttachmentInline && InlineAttachmentByTag)
        out.html = Merged{attachmentsByName
                              ? AttachmentRefs::Mail_ReplaceAttachmentsWithNames(m_run.attachments, out.html.text)
                              : AttachmentRefs::Mail_ReplaceAttachmentsWithCIDs(m_run.attachments, out.html.text),
                          {}, nullptr, true};
    if (mSignature.isEmpty())
        return out;
    // The signature goes in front of the closing body tag.
    out.signatureAt = TextSearch::indexOf(out.html.text, u"</BODY>");
    if (out.signatureAt >= 0)
        out.signature = tagsMerged(m_run.StyledTextSigCode);
    return out;
}

void Send_Message::putStyledHTML()
{
    const StyledHTML s = styledHTML(false);
    if (s.signatureAt < 0) {
        putQP(s.html);
        return;
    }
    // The HTML is cut before it is encoded, so a soft line break of the
    // encoding can never hide the tag.
    putQP(s.html, 0, s.signatureAt);
    put(CRLF + CRLF);
    putQP(s.signature);
    put(CRLF);
    putQP(s.html, s.signatureAt, s.html.text.size());
}

QString Send_Message::htmlVersion()
{
    const ComposeRunDerived &d = derived();
    takeTexts(d);
    switch (m_run.format) {
    case FormatTextAndHTML:
    case FormatHTMLOnly:
        return mHTMLStart + HTML(d.htmlPart);
    case FormatStyledText: {
        const StyledHTML s = styledHTML(true);
        const QString &html = s.html.text;
        if (s.signatureAt < 0)
            return html;
        return html.left(s.signatureAt) + QLatin1String("\r\n\r\n") + s.signature.text + QLatin1String("\r\n") +
               html.mid(s.signatureAt);
    }
    case FormatWebPage:
        return mBody;
    default:
        return {};
    }
}

// ------------------------------------------------------------ named blocks

QByteArray Send_Message::P() const
{
    return m_derived->preamble;
}

QByteArray Send_Message::TP() const
{
    return "Content-Type: text/plain; charset=" + quoted(m_derived->charsetName) + "; format=flowed" + CRLF;
}
QByteArray Send_Message::TH() const
{
    return "Content-Type: text/html; charset=" + quoted(m_derived->charsetName) + CRLF;
}
QByteArray Send_Message::TPf() const
{
    return "Content-Type: text/plain;" + CRLF + "     charset=" + quoted(m_derived->charsetName) + "; format=flowed"
           + CRLF;
}
QByteArray Send_Message::THf() const
{
    return "Content-Type: text/html;" + CRLF + "     charset=" + quoted(m_derived->charsetName) + CRLF;
}

QByteArray Send_Message::MX(const QByteArray &b) const
{
    return "Content-Type: multipart/mixed; Boundary=" + quoted(b) + CRLF + CRLF + P() + CRLF + CRLF;
}
QByteArray Send_Message::MA(const QByteArray &b) const
{
    return "Content-Type: multipart/alternative; Boundary=" + quoted(b) + CRLF + CRLF;
}
QByteArray Send_Message::MAP(const QByteArray &b) const
{
    return MA(b) + P() + CRLF + CRLF;
}
QByteArray Send_Message::MR(const QByteArray &b) const
{
    return "Content-Type: multipart/related;" + CRLF + "     type=\"multipart/alternative\";" + CRLF
           + "     Boundary=" + quoted(b) + CRLF + CRLF + P() + CRLF + CRLF;
}
QByteArray Send_Message::MAf(const QByteArray &b) const
{
    return "Content-Type: multipart/alternative;" + CRLF + "     Boundary=" + quoted(b) + CRLF + CRLF;
}
QByteArray Send_Message::D(const QByteArray &b)
{
    return "--" + b + CRLF;
}
QByteArray Send_Message::E(const QByteArray &b)
{
    return CRLF + "--" + b + "--" + CRLF + CRLF;
}

QByteArray Send_Message::boundary() const
{
    return (m_run.newBoundary ? m_run.newBoundary() : NewBoundary()).toLatin1();
}

void Send_Message::preview()
{
    if (m_run.previewOnDelivery)
        m_events->previewMessage();
}

// ------------------------------------------------------------------ pieces

QByteArray &Send_Message::openText()
{
    if (!m_pieces.empty()) {
        Piece &last = m_pieces.back();
        if (!last.file && !last.startsAttachment && !last.endsAttachment)
            return last.bytes;
    }
    m_pieces.push_back(Piece{});
    // Room for the texts of the message encoded at their longest (a UTF-16
    // unit can make nine quoted-printable characters, and the encoder asks
    // for that much), so that appending them does not move what is already
    // there.
    m_pieces.back().bytes.reserve(m_pieces.size() == 1 ? 10 * (m_run.Body.size() + m_run.StyledTextHTMLCode.size()) + 4096
                                                       : 1024);
    return m_pieces.back().bytes;
}

// One attachment part. Nothing at all is written for a row whose file
// could not be prepared, so the message stays well formed without it.
void Send_Message::SendFile(int row)
{
    const PreparedAttachments::Entry *e = m_run.prepared ? m_run.prepared->entry(row) : nullptr;
    if (!e || row < 0 || row >= m_run.attachments.size())
        return;
    const AttachmentRow &r = m_run.attachments.at(row);
    const bool inlinePicture = InlinePicturesHTML;
    const int enc = m_run.encoding;
    const QString name = wireName(r.name);
    // The encoded word is what Japanese readers take; the RFC 2231 form
    // beside it is for readers that want it, and only where the two could
    // differ (a plain ASCII name is the same either way).
    // A plain ASCII name is written as it is in every set: an encoded word
    // inside quotes is for the readers that need it, and a parser that
    // follows the standard counts it as a fault of the header.
    const QByteArray N =
        quotedValue(needsExtendedName(name) ? m_run.charset.IsoQuotedPrintableEncode(name) : name.toLatin1());
    const QByteArray NX = needsExtendedName(name) ? extendedParam("filename", name) : QByteArray();
    const QByteArray D = InlineAttachmentsText ? "inline" : "attachment";
    // A file without type and creator codes (any file not made on a Mac)
    // has nothing to say in them: zeros would only look like codes.
    const bool codes = !e->typeCode.isEmpty() || !e->creatorCode.isEmpty();
    QByteArray X;
    if (codes)
        X = " x-mac-type=" + quoted(Internet_MacSignature_Encode(e->typeCode).toLatin1()) + ";" + CRLF
            + " x-mac-creator=" + quoted(Internet_MacSignature_Encode(e->creatorCode).toLatin1()) + CRLF;
    // "name=N;" before the codes, "name=N" when none follow.
    const QByteArray nameEnd = codes ? QByteArray(";" + CRLF) : QByteArray(CRLF);
    // A text file says how its bytes are to be read.
    QByteArray Ty = e->contentType.toLatin1();
    if (!e->charset.isEmpty())
        Ty += "; charset=" + e->charset;
    const QByteArray disposition = "Content-Disposition: " + D + "; filename=" + N + NX + CRLF;
    auto mac = [&](const char *type, const char *t, const char *c) -> QByteArray {
        return QByteArray("Content-Type: ") + type + "; name=" + N + ";" + CRLF + " x-mac-type="
               + quoted(Internet_MacSignature_Encode(QString::fromLatin1(t)).toLatin1()) + ";" + CRLF
               + " x-mac-creator=" + quoted(Internet_MacSignature_Encode(QString::fromLatin1(c)).toLatin1())
               + CRLF + "Content-Transfer-Encoding: base64" + CRLF + disposition;
    };

    QByteArray h;
    const EncodedBody *body = e->transmit.get();
    QByteArray appleDouble;
    if (enc == EncBase64 || inlinePicture) {
        h = "Content-Type: " + Ty + "; name=" + N + (inlinePicture ? QByteArray(";" + CRLF) : nameEnd);
        if (!inlinePicture)
            h += X;
        h += "Content-Transfer-Encoding: base64" + CRLF;
        h += inlinePicture ? "Content-ID: <" + r.cid.toLatin1() + ">" + CRLF : disposition;
        if (inlinePicture)
            body = e->sourceB64.get();
    } else if (enc == EncUUEncode) {
        h = "Content-Type: " + Ty + "; name=" + N + nameEnd + X + "Content-Transfer-Encoding: x-uuencode" + CRLF
            + disposition;
    } else if (enc == EncMacBinary) {
        h = mac("application/x-macbinary", "BINA", "SIT!");
    } else if (enc == EncBinHex) {
        h = mac("application/mac-binhex40", "TEXT", "SITx");
    } else if (enc == EncAppleSingle || (enc == EncAppleDouble && e->dataForkEmpty)) {
        h = "Content-Type: application/applefile; name=" + N + nameEnd + X + "Content-Transfer-Encoding: base64"
            + CRLF + disposition;
    } else {
        appleDouble = boundary();
        h = "Content-Type: multipart/appledouble; boundary=" + quoted(appleDouble) + CRLF + CRLF + "--"
            + appleDouble + CRLF + "Content-Type: application/applefile; name=" + N + CRLF
            + "Content-Transfer-Encoding: base64" + CRLF + "Content-Disposition: " + D + CRLF;
    }
    h += CRLF;
    if (!body)
        return;

    m_pieces.push_back(Piece{h, nullptr, row, true, false});
    m_pieces.push_back(Piece{{}, body, row, false, false});
    if (!appleDouble.isEmpty() && e->sourceB64) {
        put(CRLF + "--" + appleDouble + CRLF + "Content-Type: application/octet-stream; name=" + N + nameEnd + X
            + "Content-Disposition: " + D + ";" + CRLF + "Content-Transfer-Encoding: base64" + CRLF + CRLF);
        m_pieces.push_back(Piece{{}, e->sourceB64.get(), row, false, false});
        m_pieces.push_back(Piece{CRLF + "--" + appleDouble + "--" + CRLF, nullptr, row, false, true});
    } else {
        m_pieces.push_back(Piece{{}, nullptr, row, false, true});
    }
}

void Send_Message::ATT()
{
    for (int i = 0; i < m_run.attachments.size(); ++i) {
        if (!m_run.prepared || !m_run.prepared->entry(i))
            continue;
        put(D(B1));
        SendFile(i);
        put(CRLF);
    }
}

void Send_Message::inlineRowsOf(const QString &referring)
{
    for (int i = 0; i < m_run.attachments.size(); ++i) {
        const QString ref = QStringLiteral("\"cid:") + m_run.attachments.at(i).cid + QLatin1Char('"');
        if (!referring.contains(ref) || !m_run.prepared || !m_run.prepared->entry(i))
            continue;
        put(D(B1));
        SendFile(i);
        put(CRLF);
    }
}

// ---------------------------------------------------------------- streaming

void Send_Message::prepare()
{
    if (m_built || m_events != &m_noEvents)
        return;
    m_built = true;
    guarded(eventPlace("Send_Message", "Run"), [&] { run(); });
}

qsizetype Send_Message::nextChunk(QByteArray &out, qsizetype maxBytes)
{
    if (!m_built) {
        m_built = true;
        guarded(eventPlace("Send_Message", "Run"), [&] { run(); });
    }
    // Status and log texts are made only when somebody receives them.
    const bool listened = m_events != &m_noEvents;
    qsizetype written = 0;
    bool fileData = false;
    const Piece *streamed = nullptr;
    while (written < maxBytes && m_piece < m_pieces.size()) {
        const Piece &p = m_pieces[m_piece];
        if (m_offset == 0 && p.startsAttachment) {
            if (listened)
                m_events->connectionLog(QStringLiteral(" ~ Status: Sending attachment \"")
                                        + attachmentName(m_run, p.attachment) + QLatin1Char('"'));
            // Large parts take longer to be acknowledged; the connection
            // sets the time-out back at its next server reply.
            if (m_recipient.timeOut)
                m_recipient.timeOut->raiseForAttachment();
            m_events->attachmentProgress();
            m_fileSent = 0;
            m_skipFile = false;
        }
        const QByteArrayView data = p.file ? p.file->bytes() : QByteArrayView(p.bytes);
        if (p.file && m_skipFile)
            m_offset = data.size();
        const qsizetype take = std::min<qsizetype>(maxBytes - written, data.size() - m_offset);
        if (take > 0) {
            out.append(data.constData() + m_offset, take);
            m_offset += take;
            written += take;
            if (p.file) {
                fileData = true;
                streamed = &p;
                m_fileSent += take;
            }
        }
        if (m_offset >= data.size()) {
            if (p.endsAttachment && listened)
                m_events->updateStatus(QStringLiteral("返事を待っている..."));
            ++m_piece;
            m_offset = 0;
        }
    }
    if (fileData && streamed) {
        if (listened) {
            const QString &name = attachmentName(m_run, streamed->attachment);
            const qint64 encoded = std::max<qint64>(1, streamed->file->bytes().size());
            const qint64 source = streamed->file->sourceSize();
            const double sentKB = double(m_fileSent) * double(source) / double(encoded) / 1024.0;
            m_events->updateStatus(QStringLiteral("送信中 ") + QString::number(std::lround(sentKB))
                                   + QStringLiteral("KB/") + QString::number(std::lround(double(source) / 1024.0))
                                   + QStringLiteral("KB の ") + name);
        }
        if (m_events->cancelPressed()) {
            m_events->updateStatus(QStringLiteral("操作はユーザーによりキャンセルされました！"));
            m_events->connectionLog(QStringLiteral(" ~ Status: Canceling process..."));
            m_events->cancelDelivery();
            m_skipFile = true;
        } else {
            m_events->attachmentProgress();
        }
    }
    return written;
}

void Send_Message::writeAll(QByteArray &out, qsizetype chunkSize)
{
    while (nextChunk(out, chunkSize) > 0) {
    }
}

qint64 Send_Message::wireSize()
{
    if (!m_built) {
        m_built = true;
        guarded(eventPlace("Send_Message", "Run"), [&] { run(); });
    }
    qint64 size = 0;
    for (const Piece &p : m_pieces)
        size += p.file ? p.file->bytes().size() : p.bytes.size();
    return size;
}

} // namespace qvl
