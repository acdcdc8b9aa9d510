#pragma once

#include "mime/ComposeRun.h"
#include "mime/MessageProducer.h"
#include "mime/StretchQuotedPrintable.h"
#include "merge/MergeTemplate.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace qvl {

// What every message of a run derives alike from the run (see
// ComposeRun::derived), with the fields it was made from: shared copies, so
// a field changed since detaches from them and no longer matches.
struct ComposeRunDerived
{
    int format = 0;
    QString body, styledHtml;
    AttachmentRows attachments;
    int charsetCode = 0;
    QString charsetLabel;
    QByteArray charsetTarget;

    QString htmlStart;        // htmlStartMarker(Body)
    QString textPart;         // textPartOf(Body, htmlStart)
    QString htmlPart;         // htmlPartOf(Body, htmlStart)
    bool textPartBlank = false; // no text in front of the marker: one is made from the HTML
    QString styledPlainBody;    // Body without NULs and non-breaking spaces (styled layout)
    QByteArray preamble;        // the preamble in the run's character set
    QByteArray charsetName;     // Prefs_CharSet
    bool wide = false;          // a set such as UTF-16: text parts go in base64

    // What chooseLayout finds.
    int layout = 0;
    bool inlinePicturesHTML = false;
    bool inlineAttachmentsText = false;
    bool inlineAttachmentByTag = false;

    [[nodiscard]] bool madeFrom(const ComposeRun &run) const;

    // One of the run's texts with its tags found (null: personalised the
    // usual way) and its shared stretches' encodings.
    struct MergeSource
    {
        QString text; // holds the data, so its address names this text alone
        std::shared_ptr<const MergeContext> ctx;
        std::shared_ptr<const MergeTemplate> tags;
        std::unique_ptr<StretchQuotedPrintable> encoded;
    };
    // The source of `text` when it is one of the run's texts that has tags,
    // made when first asked for. Null for any other text.
    [[nodiscard]] const MergeSource *mergeSource(const QString &text, const ComposeRun &run) const;

private:
    mutable std::vector<std::unique_ptr<MergeSource>> m_mergeSources;
    mutable std::mutex m_mergeLock;
};

// Writes one personalised message: the header block and one of thirteen
// body layouts chosen by the format, the attachments and the inline
// references. The texts of the message are built when the first chunk is
// asked for; attachment bodies are copied from the run's prepared files
// chunk by chunk, so a large file is never held by a message.
class Send_Message : public MessageProducer
{
public:
    Send_Message(const ComposeRun &run, RecipientContext recipient, SendMessageEvents *events = nullptr);

    qsizetype nextChunk(QByteArray &out, qsizetype maxBytes) override;
    // Builds the message's texts ahead when nobody listens to its events:
    // with a listener (a preview, statuses) they wait for the first chunk,
    // so that what it is told comes when the message is written.
    void prepare() override;

    // Writes the whole message into `out` (previews and tests).
    void writeAll(QByteArray &out, qsizetype chunkSize = 65536);
    // The length of the whole message as nextChunk would hand it out,
    // counted without copying the attached files (the check before a run
    // weighs every recipient's message). Call it before the first chunk.
    [[nodiscard]] qint64 wireSize();

    // The layout chosen for the message (after the first chunk).
    enum Layout {
        Send_Text = 1, Send_TextWithAttachment, Send_TextWithAttachmentInline, Send_HTML,
        Send_HTMLWithAttachment, Send_HTMLWithInlinePictures, Send_HTMLText, Send_HTMLTextWithAttachment,
        Send_HTMLTextWithInlinePictures, Send_StyledText, Send_StyledTextWithAttachment,
        Send_StyledTextWithAttachmentInline, Send_HTMLthruURL
    };
    [[nodiscard]] Layout layout() const { return m_layout; }

    // The HTML start marker of a body: "<!DOCTYPE ", "<HTML " or "<HTML>".
    [[nodiscard]] static QString htmlStartMarker(const QString &body);
    // The text before the first marker (the whole body without one).
    [[nodiscard]] static QString textPartOf(const QString &body, const QString &marker);
    // The text after the first marker, up to a second one.
    [[nodiscard]] static QString htmlPartOf(const QString &body, const QString &marker);

    // The HTML the message carries for its recipient, as a browser shows it
    // on its own: the text the layouts put in the HTML part (the styled
    // body with its signature, the HTML of the body, the fetched page),
    // attached pictures named by their file names instead of content ids.
    // Empty for the plain-text format.
    [[nodiscard]] QString htmlVersion();
    // A page's text in the character set `charset` names, as the web-page
    // layout writes it (UTF-8 for a name nobody knows).
    [[nodiscard]] static QByteArray pageBytes(const QString &page, const QString &charset);

    // The inline tests, as #Run applies them.
    [[nodiscard]] bool CheckIfInlinePicturesHTML(const QString &html);
    [[nodiscard]] bool CheckIfInlineAttachmentsText();

private:
    struct Piece
    {
        QByteArray bytes;
        const EncodedBody *file = nullptr; // streamed from the run's prepared file
        int attachment = -1;               // row, when the piece starts or ends an attachment
        bool startsAttachment = false;
        bool endsAttachment = false;
    };

    void run();
    // Puts the run's DKIM signature in front of the built message.
    void sign();
    void chooseLayout();
    void build();
    // The run's derived data, made now when missing or out of date.
    const ComposeRunDerived &derived();

    // Pieces
    void put(const QByteArray &bytes);
    void put(const QString &ascii) { put(ascii.toLatin1()); }
    // put() in a wide set: the content of a text part is gathered as text
    // and written as one base64 block when its part ends.
    void putWide(QByteArrayView bytes);
    void flushWide(bool delimiterFollows);
    // The text piece that put() appends to.
    QByteArray &openText();
    void SendFile(int row);

    // Pipelines
    // A personalised text; for a text of the run with tags, with the pieces
    // it is made of (empty when not known) and their encodings.
    struct Merged
    {
        QString text;
        MergeTemplate::Pieces pieces;
        StretchQuotedPrintable *encoded = nullptr;
        bool mayHoldStatement = true; // false: surely none (the text's tags found once tell)
    };
    [[nodiscard]] Merged tagsMerged(const QString &t) const;
    [[nodiscard]] Merged htmlMerged(const QString &t) const;
    [[nodiscard]] QString tags(const QString &t) const { return tagsMerged(t).text; }
    [[nodiscard]] QString select(const QString &t) const;
    [[nodiscard]] QString HTML(const QString &t) const { return select(tags(t)); }
    // The text converted to the run's character set and quoted-printable
    // encoded (`a` followed by `b`), appended to the open text piece.
    void putQP(QStringView a, QStringView b = {});
    void putQP(const Merged &m) { putQP(m, 0, m.text.size()); }
    void putQP(QStringView a, const Merged &b);
    // The units [from, to) of `m`, as putQP(QStringView(m.text).sliced(...)).
    void putQP(const Merged &m, qsizetype from, qsizetype to);
    // Text for a plain part (format=flowed): a line that ends in a blank
    // would be joined with the next, so blanks before a line end go.
    void putFlowed(const QString &t) { putFlowed(Merged{t, {}, nullptr, true}); }
    void putFlowed(const Merged &m);
    void putBody(const QString &t) { putFlowed(htmlMerged(t)); }
    void putSIG() { putFlowed(tagsMerged(mSignature)); }
    void putTEXT();
    // The styled body's HTML and the signature that goes in front of its
    // closing body tag (at `signatureAt`; -1 for none).
    struct StyledHTML
    {
        Merged html;
        Merged signature;
        qsizetype signatureAt = -1;
    };
    [[nodiscard]] StyledHTML styledHTML(bool attachmentsByName) const;
    void putStyledHTML();
    // The message texts of #Run that the layouts read.
    void takeTexts(const ComposeRunDerived &d);

    // Named blocks
    [[nodiscard]] QByteArray QE() const;
    [[nodiscard]] QByteArray TP() const;
    [[nodiscard]] QByteArray TH() const;
    [[nodiscard]] QByteArray TPf() const;
    [[nodiscard]] QByteArray THf() const;
    [[nodiscard]] QByteArray P() const;
    [[nodiscard]] QByteArray MX(const QByteArray &b) const;
    [[nodiscard]] QByteArray MA(const QByteArray &b) const;
    [[nodiscard]] QByteArray MAP(const QByteArray &b) const;
    [[nodiscard]] QByteArray MR(const QByteArray &b) const;
    [[nodiscard]] QByteArray MAf(const QByteArray &b) const;
    [[nodiscard]] static QByteArray D(const QByteArray &b);
    [[nodiscard]] static QByteArray E(const QByteArray &b);
    void ATT();
    void inlineRowsOf(const QString &referring);
    [[nodiscard]] QByteArray boundary() const;
    void preview();

    // The layouts
    void layoutText();
    void layoutTextWithAttachment();
    void layoutTextWithAttachmentInline();
    void layoutHTML();
    void layoutHTMLWithAttachment();
    void layoutHTMLWithInlinePictures();
    void layoutHTMLText();
    void layoutHTMLTextWithAttachment();
    void layoutHTMLTextWithInlinePictures();
    void layoutStyledText();
    void layoutStyledTextWithAttachment();
    void layoutStyledTextWithAttachmentInline();
    void layoutHTMLthruURL();

    const ComposeRun &m_run;
    std::shared_ptr<const ComposeRunDerived> m_derived;
    RecipientContext m_recipient;
    SendMessageEvents *m_events;
    SendMessageEvents m_noEvents;

    // The fields of the classic message thread.
    QString mSubject, mRealBody, mBody, mSignature, mHTMLStart;
    QByteArray mHeader, B1, B2;
    bool InlinePicturesHTML = false;
    bool InlineAttachmentsText = false;
    bool InlineAttachmentByTag = false;

    Layout m_layout = Send_Text;
    bool m_built = false;
    bool m_wideOpen = false; // a wide set's text part is being gathered
    QString m_wideText;
    std::vector<Piece> m_pieces;
    size_t m_piece = 0;
    qint64 m_offset = 0;      // within the current piece
    qint64 m_fileSent = 0;    // bytes of the current attachment's source already sent
    bool m_skipFile = false;  // cancelled: the rest of this file is not sent
};

} // namespace qvl
