// The thirteen body layouts of Send_Message and the choice between them.
#include "mime/Send_Message.h"

#include "app/ErrorLog.h"
#include "mime/CharacterSets.h"
#include "mime/Dkim.h"
#include "mime/Encoders.h"
#include "mime/WebPage.h"
#include "platform/Charset.h"
#include "platform/Clock.h"
#include "platform/JapaneseCharsets.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qvl {

namespace {
const QByteArray CRLF = QByteArrayLiteral("\r\n");
const QByteArray kQuotedPrintableHeader =
    QByteArrayLiteral("Content-transfer-encoding: quoted-printable\r\n");
// putWide finds where a text part's content starts by this header followed by an empty line, so a
// layout that writes a part in a wide set must end its header with exactly this and CRLF.
const QByteArray kBase64Header = QByteArrayLiteral("Content-transfer-encoding: base64\r\n");
// The brackets around a file name in a plain body that places an attachment inline: the body is
// split on the opening, and the name runs up to the first closing.
const QString kRefOpen = QStringLiteral("{ファイル:\"");
const QString kRefClose = QStringLiteral("\"}");

// Empty and whitespace-only texts both count as blank, so a text part made only of spaces and line
// breaks is not written.
bool isBlank(const QString &s)
{
    return s.trimmed().isEmpty();
}

// The part of `s` after the first closing quote-brace that a line break
// follows; empty when there is none.
QString afterCloseAndLineBreak(const QString &s)
{
    // A CRLF counts as one line break, and so does a lone CR or LF. For `a.jpg"}` followed by CRLF
    // and "Hello", the close is found at 5, p is 7, CR and LF follow, and "Hello" is returned.
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(kRefClose, from);
        if (at < 0)
            return {};
        const qsizetype p = at + kRefClose.size();
        if (p < s.size() && s.at(p) == QLatin1Char('\r'))
            return s.mid(p + (p + 1 < s.size() && s.at(p + 1) == QLatin1Char('\n') ? 2 : 1));
        if (p < s.size() && s.at(p) == QLatin1Char('\n'))
            return s.mid(p + 1);
        // A close followed by other text is passed over, and the search goes on for a later close
        // that a line break follows.
        from = at + 1;
    }
}

// Whether a text holds nothing but line breaks (or nothing at all).
bool onlyLineBreaks(const QString &s)
{
    // An empty text gives true, so a body that starts with its HTML marker has a blank text part.
    for (QChar c : s)
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            return false;
    return true;
}

// Kept to ASCII because derived() turns it into bytes with toLatin1.
QString preambleText()
{
    return QStringLiteral("This message is in MIME format. Since your mail reader does not understand\r\n"
                          "this format, some or all of this message may not be legible.");
}


// The fallback when nothing after a close and a line break is left: everything after the first
// close, and empty when there is no close.
QString afterFirstClose(const QString &s)
{
    const qsizetype at = s.indexOf(kRefClose);
    return at < 0 ? QString() : s.mid(at + kRefClose.size());
}
} // namespace

// Compares data addresses and sizes, not contents, so the check costs the same for any body
// length. A field assigned anew reads as changed even when its text is equal.
bool ComposeRunDerived::madeFrom(const ComposeRun &run) const
{
    // The copies held here share their data with the run's fields until one
    // of them is changed, which gives it data of its own.
    const auto same = [](const QString &a, const QString &b) {
        return a.constData() == b.constData() && a.size() == b.size();
    };
    // The character-set target is a QByteArray compared by content; the other fields are compared
    // by their shared data.
    return run.format == format && same(run.Body, body) && same(run.StyledTextHTMLCode, styledHtml)
           && run.attachments.constData() == attachments.constData() && run.attachments.size() == attachments.size()
           && run.charset.Prefs_CharEncoding() == charsetCode && same(run.charset.Prefs_CharSet(), charsetLabel)
           && run.charset.ISOEncoding() == charsetTarget;
}

const ComposeRunDerived::MergeSource *ComposeRunDerived::mergeSource(const QString &text, const ComposeRun &run) const
{
    // Without a merge context, or for an empty text, there is no source and the caller
    // personalises the text the usual way.
    if (!run.mergeContext || text.isEmpty())
        return nullptr;
    // A text is known by the address of its data, which the source's copy
    // keeps alive; data the text does not own could change in place, and is
    // compared as well.
    const bool owned = const_cast<QString::DataPointer &>(text.data_ptr()).d_ptr() != nullptr;
    const auto same = [&](const QString &a) {
        return a.constData() == text.constData() && a.size() == text.size() && (owned || a == text);
    };
    // The cache is mutable behind a const method; the lock serialises both the lookup and the
    // insert into m_mergeSources.
    const std::lock_guard<std::mutex> hold(m_mergeLock);
    // A text whose tags came out null stays cached, so it is not analysed again and keeps
    // answering null.
    for (const auto &s : m_mergeSources)
        if (same(s->text) && s->ctx == run.mergeContext)
            return s->tags ? s.get() : nullptr;
    // Only the run's own texts: others are made for one message and go.
    const QString *const own[] = {&run.Subject, &run.Body, &run.Signature, &run.StyledTextHTMLCode,
                                  &run.StyledTextSigCode, &textPart, &htmlPart, &styledPlainBody};
    // The cache is capped at 32 sources and is never pruned here; past the cap, every new text is
    // treated as having no source.
    if (std::none_of(std::begin(own), std::end(own), [&](const QString *o) { return same(*o); })
        || m_mergeSources.size() >= 32)
        return nullptr;
    auto s = std::make_unique<MergeSource>();
    s->text = text;
    s->ctx = run.mergeContext;
    // MergeTemplate::make may give null; then no encoding cache is made, but the entry is still
    // recorded.
    s->tags = MergeTemplate::make(text, *s->ctx);
    if (s->tags)
        s->encoded = std::make_unique<StretchQuotedPrintable>(s->tags->stretchCount());
    m_mergeSources.push_back(std::move(s));
    return m_mergeSources.back()->tags ? m_mergeSources.back().get() : nullptr;
}

const ComposeRunDerived &Send_Message::derived()
{
    // The run's data is reused while it still matches the run's fields. The shared_ptr held here
    // keeps it alive even if the run later replaces it.
    if (m_run.derived && m_run.derived->madeFrom(m_run)) {
        m_derived = m_run.derived;
        return *m_derived;
    }
    // The snapshot fields are assigned from the run's own strings so that they share data, which
    // is what madeFrom compares.
    auto d = std::make_shared<ComposeRunDerived>();
    d->format = m_run.format;
    d->body = m_run.Body;
    d->styledHtml = m_run.StyledTextHTMLCode;
    d->attachments = m_run.attachments;
    d->charsetCode = m_run.charset.Prefs_CharEncoding();
    d->charsetLabel = m_run.charset.Prefs_CharSet();
    d->charsetTarget = m_run.charset.ISOEncoding();

    // For the body "Hi" + CRLF + "<HTML>…", the marker is "<HTML>", textPart is "Hi" + CRLF,
    // htmlPart follows the marker, and textPartBlank is false.
    d->htmlStart = htmlStartMarker(m_run.Body);
    d->textPart = textPartOf(m_run.Body, d->htmlStart);
    d->htmlPart = htmlPartOf(m_run.Body, d->htmlStart);
    d->textPartBlank = onlyLineBreaks(d->textPart);
    d->styledPlainBody = m_run.Body;
    d->styledPlainBody.remove(QChar(0));
    d->styledPlainBody.remove(QChar(0x00A0)); // the non-breaking space of the styled editor
    // The preamble is for readers that know no MIME: plain ASCII whatever the
    // set, which a set such as UTF-16 or ISO-2022-KR would not leave it.
    d->preamble = preambleText().toLatin1();
    d->wide = isWideUnicode(m_run.charset.ISOEncoding());
    d->charsetName = m_run.charset.Prefs_CharSet().toLatin1();

    // The layout and the inline findings depend on nothing personal either.
    mRealBody = m_run.Body;
    chooseLayout();
    d->layout = m_layout;
    d->inlinePicturesHTML = InlinePicturesHTML;
    d->inlineAttachmentsText = InlineAttachmentsText;
    d->inlineAttachmentByTag = InlineAttachmentByTag;

    // Later messages of the run find this through madeFrom and skip the layout choice and the
    // inline tests.
    m_run.derived = d;
    m_derived = std::move(d);
    return *m_derived;
}

void Send_Message::takeTexts(const ComposeRunDerived &d)
{
    // The layout and inline flags come from the derived data rather than a new chooseLayout, so
    // every message of a run uses the layout chosen once.
    mSubject = m_run.Subject;
    mRealBody = m_run.Body;
    mBody = m_run.Body;
    mSignature = m_run.Signature;
    mHTMLStart = d.htmlStart;
    m_layout = Layout(d.layout);
    InlinePicturesHTML = d.inlinePicturesHTML;
    InlineAttachmentsText = d.inlineAttachmentsText;
    InlineAttachmentByTag = d.inlineAttachmentByTag;
}

void Send_Message::run()
{
    // #Run, steps 1 to 4. The final "." line is the connection's.
    const ComposeRunDerived &d = derived();
    takeTexts(d);

    // The header gets callbacks bound to this message, so the subject and header fields are
    // personalised with the same tags and selection as the body.
    HeaderInputs h = m_run.header;
    h.subject = mSubject;
    h.processTags = [this](const QString &t) { return tags(t); };
    h.selectText = [this](const QString &t) { return select(t); };
    h.entrySurname = m_recipient.entry.surname().toString();
    h.entryAddress = m_recipient.entry.address().toString();
    h.entryGivenName = m_recipient.entry.givenName().toString();
    h.messageId = m_recipient.messageId;
    mHeader = guarded(methodPlace("Send_Message", "Header_Create"), [&] { return Header_Create(h, m_run.charset); });

    // Building comes before signing, because sign() hashes the pieces build() leaves.
    guarded(methodPlace("Send_Message", "Run"), [&] { build(); });
    if (m_run.dkim)
        guarded(methodPlace("Send_Message", "DKIM_Sign"), [&] { sign(); });
}

void Send_Message::sign()
{
    // The header block is written before any attachment, so it lies in the
    // first piece; the body is hashed piece by piece as it will be sent,
    // attachments straight from their prepared files.
    if (m_pieces.empty() || m_pieces.front().file)
        return;
    const QByteArrayView first(m_pieces.front().bytes);
    // For "A: b" + CRLF + CRLF + "body", end is 4: the signed header is "A: b" + CRLF, and the
    // body hash starts at "body".
    const qsizetype end = first.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    DkimBodyHash body;
    body.add(first.sliced(end + 4));
    for (size_t i = 1; i < m_pieces.size(); ++i) {
        const Piece &p = m_pieces[i];
        body.add(p.file ? p.file->bytes() : QByteArrayView(p.bytes));
    }
    const QByteArray header =
        m_run.dkim->signatureHeader(first.first(end + 2), body.finish(), Clock::now().toSecsSinceEpoch());
    // A failed signature is only logged; the pieces are left as built.
    if (header.isEmpty()) {
        m_events->connectionLog(QStringLiteral("*** DKIM signing failed: the message goes unsigned"));
        return;
    }
    // The signature header becomes the first piece, so it goes out ahead of the whole header
    // block.
    m_pieces.insert(m_pieces.begin(), Piece{header});
}

void Send_Message::chooseLayout()
{
    // The flags are reset first, so nothing from an earlier choice on this object carries over.
    InlinePicturesHTML = InlineAttachmentsText = InlineAttachmentByTag = false;
    const bool A = !m_run.attachments.isEmpty();
    const int f = m_run.format;
    // The inline tests run only when there are attachments. Without any, FormatText gives
    // Send_Text and FormatHTMLOnly gives Send_HTML.
    if (A) {
        if (f == FormatTextAndHTML || f == FormatHTMLOnly) {
            InlinePicturesHTML = CheckIfInlinePicturesHTML(mRealBody);
        } else if (f == FormatStyledText) {
            InlineAttachmentsText = CheckIfInlineAttachmentsText();
            // A styled body with inline attachments also counts as having inline pictures, so the
            // HTML test is skipped.
            InlinePicturesHTML = InlineAttachmentsText || CheckIfInlinePicturesHTML(m_run.StyledTextHTMLCode);
        } else if (f == FormatText) {
            InlineAttachmentsText = CheckIfInlineAttachmentsText();
        }
    }
    // The order of the tests decides: a styled body with an inline finding takes the inline layout
    // before its attachment test, and a web page ignores attachments.
    if (f == FormatStyledText && (InlineAttachmentsText || InlinePicturesHTML))
        m_layout = Send_StyledTextWithAttachmentInline;
    else if (f == FormatStyledText)
        m_layout = A ? Send_StyledTextWithAttachment : Send_StyledText;
    else if (f == FormatWebPage)
        m_layout = Send_HTMLthruURL;
    else if (f == FormatHTMLOnly && InlinePicturesHTML)
        m_layout = Send_HTMLWithInlinePictures;
    else if (f == FormatTextAndHTML && InlinePicturesHTML)
        m_layout = Send_HTMLTextWithInlinePictures;
    else if (f == FormatHTMLOnly)
        m_layout = A ? Send_HTMLWithAttachment : Send_HTML;
    else if (f == FormatTextAndHTML)
        m_layout = A ? Send_HTMLTextWithAttachment : Send_HTMLText;
    else if (f == FormatText && InlineAttachmentsText)
        m_layout = Send_TextWithAttachmentInline;
    else
        m_layout = A ? Send_TextWithAttachment : Send_Text;
}

QByteArray Send_Message::QE() const
{
    return m_derived->wide ? kBase64Header : kQuotedPrintableHeader;
}

void Send_Message::put(const QByteArray &bytes)
{
    // Empty input is dropped, so put("") never opens a text piece.
    if (bytes.isEmpty())
        return;
    // Before derived() has run, m_derived is null and bytes go straight to the open piece.
    if (m_derived && m_derived->wide)
        putWide(bytes);
    else
        openText() += bytes;
}

void Send_Message::putWide(QByteArrayView bytes)
{
    // The layouts write a text part's header, then its text and the line
    // breaks between its pieces, then the next delimiter: everything after
    // the header's blank line up to a delimiter is the part's content.
    static const QByteArray opens = kBase64Header + CRLF;
    // The state carries across calls. If a part's header ends one put() and its text comes in
    // later ones, m_wideOpen stays true and the text gathers until a delimiter shows up.
    while (!bytes.isEmpty()) {
        if (m_wideOpen) {
            // A chunk that starts with "--" is a delimiter put on its own; flushWide(true) then
            // gives it the text's last line break.
            const bool atDelimiter = bytes.startsWith("--");
            // Otherwise the content ends before CRLF "--". That CRLF is left in bytes and goes to
            // the open piece as the delimiter's own.
            const qsizetype end = atDelimiter ? 0 : bytes.indexOf("\r\n--");
            if (end < 0) {
                m_wideText += QLatin1StringView(bytes);
                return;
            }
            m_wideText += QLatin1StringView(bytes.first(end));
            flushWide(atDelimiter);
            bytes = bytes.sliced(end);
            continue;
        }
        // The last part header in the chunk is taken, since its content is what follows the
        // chunk's end.
        const qsizetype at = bytes.lastIndexOf(opens);
        if (at < 0) {
            openText() += bytes;
            return;
        }
        openText() += bytes.first(at + opens.size());
        m_wideOpen = true;
        bytes = bytes.sliced(at + opens.size());
    }
}

void Send_Message::flushWide(bool delimiterFollows)
{
    // A delimiter written on its own brings no line break of its own: the
    // last one of the text is its, as in a quoted-printable part.
    if (delimiterFollows && m_wideText.endsWith(QLatin1StringView("\r\n")))
        m_wideText.chop(2);
    // The whole gathered text is converted in one go and then encoded, so the base64 lines run
    // across every put() of the part.
    QByteArray converted;
    m_run.charset.appendConverted(m_wideText, converted);
    QByteArray &out = openText();
    out += Base64Lines(converted);
    // The CRLF ends the last base64 line before the delimiter's own line break.
    out += CRLF;
    m_wideText.clear();
    m_wideOpen = false;
}

namespace {

// A blank right before a line end or at the very end.
bool hasBlankBeforeLineEnd(QStringView t)
{
    const char16_t *const d = t.utf16();
    const qsizetype n = t.size();
    // A blank as the very last unit counts, since it ends the text's last line.
    if (n > 0 && d[n - 1] == u' ')
        return true;
    const auto blankBefore = [d](qsizetype k) {
        // k > 0 keeps d[k - 1] inside the text; a line end at position 0 has no blank before it.
        return k > 0 && (d[k] == u'\r' || d[k] == u'\n') && d[k - 1] == u' ';
    };
    qsizetype k = 0;
#ifdef __SSE2__
    // Line ends are a few in a hundred units: eight units are tested at a
    // time for one.
    const __m128i cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n');
    // Eight 16-bit units are loaded at a time, unaligned. A zero mask means no CR or LF among
    // them, and the remaining fewer than eight units go to the scalar loop below.
    for (; k + 8 <= n; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + k));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf))) == 0)
            continue;
        for (qsizetype m = k; m < k + 8; ++m)
            if (blankBefore(m))
                return true;
    }
#endif
    for (; k < n; ++k)
        if (blankBefore(k))
            return true;
    return false;
}

} // namespace

void Send_Message::putFlowed(const Merged &m)
{
    // "-- " on a line of its own is the signature separator, which keeps its
    // blank (and is never read as flowed).
    // Most bodies have no blank before a line end: one pass over the text
    // tells, and the text goes out as it is.
    const QString &t = m.text;
    // The fast path passes the Merged on unchanged, so putQP can use its pieces and cached
    // encodings; the trimmed path builds a new string without them.
    if (!hasBlankBeforeLineEnd(t)) {
        putQP(m);
        return;
    }
    QString out;
    out.reserve(t.size());
    qsizetype lineStart = 0;
    // k runs to t.size() inclusive, so the last line, which has no line end, is trimmed too. For
    // "Hi  " + CRLF + "-- " + CRLF + "Bob ", the result is "Hi" + CRLF + "-- " + CRLF + "Bob".
    for (qsizetype k = 0; k <= t.size(); ++k) {
        if (k < t.size() && t.at(k) != QLatin1Char('\r') && t.at(k) != QLatin1Char('\n'))
            continue;
        QStringView line = QStringView(t).sliced(lineStart, k - lineStart);
        if (line != u"-- ")
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
        out += line;
        if (k < t.size())
            out += t.at(k);
        // CR and LF each end a line; in CRLF, the LF closes an empty line between them, which
        // stays empty.
        lineStart = k + 1;
    }
    putQP(out);
}

void Send_Message::build()
{
    put(mHeader);
    switch (m_layout) {
    case Send_Text: layoutText(); break;
    case Send_TextWithAttachment: layoutTextWithAttachment(); break;
    case Send_TextWithAttachmentInline: layoutTextWithAttachmentInline(); break;
    case Send_HTML: layoutHTML(); break;
    case Send_HTMLWithAttachment: layoutHTMLWithAttachment(); break;
    case Send_HTMLWithInlinePictures: layoutHTMLWithInlinePictures(); break;
    case Send_HTMLText: layoutHTMLText(); break;
    case Send_HTMLTextWithAttachment: layoutHTMLTextWithAttachment(); break;
    case Send_HTMLTextWithInlinePictures: layoutHTMLTextWithInlinePictures(); break;
    case Send_StyledText: layoutStyledText(); break;
    case Send_StyledTextWithAttachment: layoutStyledTextWithAttachment(); break;
    case Send_StyledTextWithAttachmentInline: layoutStyledTextWithAttachmentInline(); break;
    case Send_HTMLthruURL: layoutHTMLthruURL(); break;
    }
    // A wide part still gathering when the layout ends is written with no delimiter after it.
    if (m_wideOpen)
        flushWide(false);
}

void Send_Message::layoutText()
{
    // This layout alone writes "Content-type" with a small t.
    put("Content-type: text/plain; charset=\"" + m_derived->charsetName + "\"; format=flowed" + CRLF + QE() +
        CRLF);
    putBody(mBody);
    if (!mSignature.isEmpty()) {
        // Two CRLFs leave an empty line between the body and the signature.
        put(CRLF + CRLF);
        putSIG();
    }
    put(CRLF);
    preview();
}

void Send_Message::layoutTextWithAttachment()
{
    // One multipart block on B1: the text part, then every attachment through ATT, then the
    // closing delimiter.
    B1 = boundary();
    B2 = boundary();
    put(MX(B1) + D(B1) + TP() + QE() + CRLF);
    putBody(mBody);
    if (!mSignature.isEmpty()) {
        put(CRLF);
        putSIG();
    }
    put(CRLF + CRLF);
    ATT();
    put(E(B1));
    preview();
}

void Send_Message::layoutTextWithAttachmentInline()
{
    B1 = boundary();
    B2 = boundary();
    put(MX(B1) + CRLF);
    const QString T = HTML(mBody);
    // For the body "Hi" + reference to a.jpg + a line break + "Bye", S holds "Hi" and `a.jpg"}` +
    // line break + "Bye". Step 0 writes "Hi", then a.jpg is sent, and step 1 writes "Bye".
    const QStringList S = T.split(kRefOpen);
    const qsizetype n = S.size();
    QList<bool> sent(m_run.attachments.size(), false);
    for (qsizetype i = 0; i < n; ++i) {
        QString X;
        if (i == 0) {
            X = S.at(0);
        } else {
            X = afterCloseAndLineBreak(S.at(i));
            if (isBlank(X))
                X = afterFirstClose(S.at(i));
        }
        if (!isBlank(X)) {
            put(D(B1) + TP() + QE() + CRLF);
            putFlowed(X);
            put(CRLF);
        }
        // The file name is the next piece up to its close; a reference with no close sends
        // nothing.
        const QString V = i + 1 < n ? S.at(i + 1).section(kRefClose, 0, 0) : QString();
        if (V.isEmpty() || !S.at(i + 1).contains(kRefClose))
            continue;
        // Every row whose name matches, ignoring case, and that has a prepared entry is sent, so
        // duplicate names are all sent.
        for (int r = 0; r < m_run.attachments.size(); ++r) {
            if (m_run.attachments.at(r).name.compare(V, Qt::CaseInsensitive) != 0)
                continue;
            if (!m_run.prepared || !m_run.prepared->entry(r))
                continue;
            put(D(B1));
            SendFile(r);
            sent[r] = true;
        }
    }
    if (!mSignature.isEmpty()) {
        put(D(B1) + TP() + QE() + CRLF + CRLF);
        put(CRLF);
        putSIG();
        put(CRLF);
    }
    preview();
    InlineAttachmentsText = false; // what follows goes as ordinary attachments
    // Unless placement is by tag only, rows not yet sent are attached after the text parts.
    if (!InlineAttachmentByTag) {
        for (int r = 0; r < m_run.attachments.size(); ++r) {
            if (sent[r] || !m_run.prepared || !m_run.prepared->entry(r))
                continue;
            // A row referenced in the body before personalisation is left out, even when its
            // reference was not matched in the personalised text.
            if (mRealBody.contains(AttachmentRefs::fileReference(m_run.attachments.at(r).name),
                                   Qt::CaseInsensitive))
                continue;
            put(CRLF + D(B1));
            SendFile(r);
        }
    }
    put(E(B1));
}

void Send_Message::layoutHTML()
{
    put(TH() + QE() + CRLF);
    // htmlPartOf leaves the marker out, so it is written back in front of the merged HTML.
    putQP(mHTMLStart, htmlMerged(m_derived->htmlPart));
    put(CRLF);
}

void Send_Message::layoutHTMLWithAttachment()
{
    B1 = boundary();
    B2 = boundary();
    // An outer block on B1 holds an inner block on B2 with the HTML. B2 closes before ATT, so the
    // attachments go in the outer block.
    put(MX(B1) + D(B1) + MA(B2) + D(B2) + TH() + QE() + CRLF);
    putQP(mHTMLStart, htmlMerged(m_derived->htmlPart));
    put(CRLF);
    put(E(B2));
    ATT();
    put(E(B1));
}

void Send_Message::layoutHTMLWithInlinePictures()
{
    B1 = boundary();
    B2 = boundary();
    // File names in the HTML are replaced by content ids, and inlineRowsOf is then given the
    // rewritten text.
    const QString R =
        AttachmentRefs::Mail_ReplaceNamesWithCIDs(m_run.attachments, mHTMLStart + HTML(m_derived->htmlPart));
    put(MR(B1) + D(B1) + MAf(B2) + D(B2) + THf() + QE() + CRLF);
    putQP(R);
    put(CRLF);
    put(E(B2));
    inlineRowsOf(R);
    put(E(B1));
}

void Send_Message::layoutHTMLText()
{
    B1 = boundary();
    B2 = boundary();
    put(MAP(B1) + D(B1) + TP() + QE() + CRLF);
    putTEXT();
    if (!mSignature.isEmpty()) {
        put(CRLF + CRLF);
        putSIG();
    }
    // The marker is put as Latin-1 bytes rather than through putQP; in a wide set, putWide gathers
    // it with the text that follows.
    put(CRLF + D(B1) + TH() + QE() + CRLF + mHTMLStart.toLatin1());
    putQP(htmlMerged(m_derived->htmlPart));
    put(CRLF + E(B1));
    preview();
}

void Send_Message::layoutHTMLTextWithAttachment()
{
    B1 = boundary();
    B2 = boundary();
    put(MX(B1) + D(B1) + MA(B2) + D(B2) + TP() + QE() + CRLF);
    putTEXT();
    if (!mSignature.isEmpty()) {
        put(CRLF + CRLF);
        putSIG();
    }
    put(CRLF);
    put(CRLF + D(B2) + TH() + QE() + CRLF);
    put(mHTMLStart.toLatin1());
    putQP(htmlMerged(m_derived->htmlPart));
    put(CRLF);
    put(E(B2));
    ATT();
    put(E(B1));
    preview();
}

void Send_Message::layoutHTMLTextWithInlinePictures()
{
    B1 = boundary();
    B2 = boundary();
    // Both text and HTML go in the inner B2 block, and the pictures follow it in the outer B1
    // block.
    put(MR(B1) + D(B1) + MAf(B2) + D(B2) + TPf() + QE() + CRLF);
    putTEXT();
    if (!mSignature.isEmpty()) {
        put(CRLF + CRLF);
        putSIG();
    }
    put(CRLF);
    const QString R =
        AttachmentRefs::Mail_ReplaceNamesWithCIDs(m_run.attachments, mHTMLStart + HTML(m_derived->htmlPart));
    put(D(B2) + THf() + QE() + CRLF);
    putQP(R);
    put(CRLF);
    put(E(B2));
    inlineRowsOf(R);
    put(E(B1));
    preview();
}

void Send_Message::layoutStyledText()
{
    B1 = boundary();
    B2 = boundary();
    put(MAP(B1) + D(B1) + TP() + QE() + CRLF);
    // The plain part comes from the body without NULs and non-breaking spaces; the HTML part comes
    // from putStyledHTML.
    putBody(m_derived->styledPlainBody);
    if (!mSignature.isEmpty()) {
        put(CRLF + CRLF);
        putSIG();
    }
    put(CRLF);
    put(CRLF + CRLF + D(B1) + TH() + QE() + CRLF);
    putStyledHTML();
    put(CRLF + E(B1));
    preview();
}

void Send_Message::layoutStyledTextWithAttachment()
{
    B1 = boundary();
    B2 = boundary();
    put(MX(B1) + D(B1) + MA(B2) + D(B2) + TP() + QE() + CRLF);
    putBody(mBody);
    if (!mSignature.isEmpty()) {
        put(CRLF + CRLF);
        putSIG();
    }
    put(CRLF);
    put(CRLF + D(B2) + TH() + QE() + CRLF);
    putStyledHTML();
    put(CRLF);
    put(E(B2));
    ATT();
    put(E(B1));
    preview();
}

void Send_Message::layoutStyledTextWithAttachmentInline()
{
    B1 = boundary();
    B2 = boundary();
    // The plain text carries content ids in place of file names, and inlineRowsOf reads this same
    // text.
    const QString T = AttachmentRefs::Mail_ReplaceNamesWithCIDs(m_run.attachments, HTML(mBody));
    put(MR(B1) + D(B1) + MAf(B2) + D(B2) + TPf() + QE() + CRLF);
    putFlowed(T);
    if (!mSignature.isEmpty()) {
        put(CRLF + CRLF);
        putSIG();
    }
    put(CRLF);
    put(D(B2) + THf() + QE() + CRLF);
    putStyledHTML();
    put(CRLF);
    put(E(B2));
    inlineRowsOf(T);
    put(E(B1));
    preview();
}

QByteArray Send_Message::pageBytes(const QString &page, const QString &charset)
{
    // An empty converter means the name is not known, and UTF-8 is used.
    const QByteArray converter = CharacterSets::converterForInternetName(charset);
    // The system's default encoding (UTF-8) stands in for a name nobody knows.
    const auto japanese = JapaneseCharsets::kindOf(converter);
    return converter.isEmpty() ? page.toUtf8()
           : japanese          ? JapaneseCharsets::encode(page, *japanese)
                               : Charset::fromUnicode(page, converter.constData());
}

void Send_Message::layoutHTMLthruURL()
{
    // A character set named in the page itself wins over the run's set.
    QString c = HTML_GetCharsetFromCode(mBody);
    if (c.isEmpty())
        c = m_run.charset.Prefs_CharSet();
    const QByteArray converter = CharacterSets::converterForInternetName(c);
    const QByteArray bytes = pageBytes(mBody, c);
    // The page is in a set of its own, written here as it is: a page in
    // UTF-16 or UTF-32 goes in base64, any other quoted-printable.
    const QByteArray type = "Content-Type: text/html; charset=\"" + c.toLatin1() + "\"" + CRLF;
    // The page is written straight to the open piece, past put(), so putWide's gathering and the
    // run's character set do not touch it. The text is written as mBody holds it.
    if (isWideUnicode(converter))
        openText() += type + kBase64Header + CRLF + Base64Lines(bytes) + CRLF;
    else
        openText() += type + kQuotedPrintableHeader + CRLF + QuotedPrintableEncode(bytes) + CRLF;
}

} // namespace qvl
