// The message layouts, written for several recipients and read back by
// Python's email package: structure, personalised texts, content ids and
// attachment bytes.
#include "MimeFixture.h"

#include "mime/Encoders.h"
#include "platform/Charset.h"

#include <QtTest>

using namespace qvl;
using namespace qvl::test;

namespace {

// Lines are separated by bare CR, as the composer's input uses them. The blank after "news." and
// the line that starts with a dot feed the flowed-text and dot checks in layouts, and each [name]
// must be replaced by the recipient's name.
const QString kPlain = QStringLiteral("Dear [name],\rThis is the news. \r.a line that starts with a dot\r");
// Text before the HTML marker, then the HTML, so the text-and-HTML rows have a text part and an
// HTML part to compare.
const QString kHtml = QStringLiteral("Text part for [name]\r<html><body><p>Hi [name]</p></body></html>");
// The img source names the attached photo.jpg, so the inline-picture layouts must carry it in
// multipart/related and leave the PDF out.
const QString kHtmlInline =
    QStringLiteral("Text part for [name]\r<html><body><p>Hi [name]</p><img src=\"photo.jpg\"></body></html>");
// A file reference between two lines of text; the expected tree for it puts the PDF between text
// parts, with the unreferenced photo.jpg last.
const QString kInlineText = QStringLiteral("Dear [name],\r{ファイル:\"report.pdf\"}\rAfter the report.\r");
// In the styled rows this reference is also placed in the HTML, where
// Mail_ReplaceAttachmentsWithCIDs turns it into a content id.
const QString kStyledInline = QStringLiteral("Dear [name],\r{ファイル:\"photo.jpg\"}\r");

// Records every callback the composer makes, so a test can count previews and cancels and read
// back the log and status lines.
class Events : public SendMessageEvents
{
public:
    void previewMessage() override { ++previews; }
    void connectionLog(const QString &line) override { logs << line; }
    void updateStatus(const QString &text) override { statuses << text; }
    // Cancels from poll cancelAfter + 1 onward; with -1 the short-circuit stops polls from
    // counting and it never cancels. With cancelAfter 1, the first poll gives polls 1 (not above
    // 1) and the second gives 2, which cancels.
    bool cancelPressed() override { return cancelAfter >= 0 && ++polls > cancelAfter; }
    void cancelDelivery() override { ++cancels; }
    // Counters read by the tests; cancelAfter is the only one set before composing.
    int previews = 0, cancels = 0, polls = 0, cancelAfter = -1;
    QStringList logs, statuses;
};

// Deterministic binary content: byte i is (i * 131 + seed * 7) mod 256. For seed 1 the bytes start
// 7, 138, 13. Since 131 is odd, any 256 consecutive bytes hold every value once, NUL, CR and LF
// included, and a different seed shifts every byte, so two files of one size differ.
QByteArray bytesOf(int size, int seed)
{
    // Every byte is overwritten below; the fill only sets the size.
    QByteArray d(size, '\0');
    for (int i = 0; i < size; ++i)
        d[i] = char((i * 131 + seed * 7) & 0xff);
    return d;
}

} // namespace

// Each private slot is a QtTest case; a slot with a _data twin runs once per row that twin adds.
class TestSendMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layouts_data();
    void layouts();
    void htmlEdgeCases();
    void inlineTextReferences();
    void byTagReferenceWithTenAttachments();
    void onlyReferencedInlinePictureIsSent();
    void inlinePictureIgnoresUUEncode();
    void encodings_data();
    void encodings();
    void textAttachmentsCarryTheirCharset_data();
    void textAttachmentsCarryTheirCharset();
    void base64LineCounts();
    void chunking();
    void preparedAhead();
    void cancelWhileStreaming();
    void missingAttachmentIsLeftOut();
};

// One row per layout and character set: format code, whether files are attached, body, whether a
// signature is used, the layout compose must choose, the expected MIME tree, previews per message
// and the set code.
void TestSendMessage::layouts_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("signature");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<int>("previews");
    // Passed as it is to SetEncoding on the run.
    QTest::addColumn<int>("charset");

    // Every layout in every set a mailing is commonly written in, UTF-16
    // among them (its text parts go in base64 with an ASCII preamble).
    struct Set
    {
        const char *name;
        int code;
    };
    // Each name labels its row; the number beside it is the code given to SetEncoding.
    const Set sets[] = {{"utf-8", 24},  {"iso-2022-jp", 12}, {"shift_jis", 21},
                        {"euc-jp", 60}, {"iso-8859-1", 0},   {"utf-16", 25}};
    // The two attachments in the order layouts adds them, PDF then JPEG, as they must appear in a
    // tree.
    const QString att = QStringLiteral("application/pdf,image/jpeg");
    for (const Set &cs : sets) {
        // Names a row by case and set, e.g. "4 html utf-8".
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", name, cs.name);
        };
        // The previews column is the expected previewMessage calls per message: 1 where the row
        // has a text part, 0 for the HTML-only and web-page rows.
        row("1 text") << 0 << false << kPlain << true << int(Send_Message::Send_Text) << "text/plain" << 1
                      << cs.code;
        row("1 text, no signature") << 0 << false << kPlain << false << int(Send_Message::Send_Text)
                                    << "text/plain" << 1 << cs.code;
        row("2 text+att") << 0 << true << kPlain << true << int(Send_Message::Send_TextWithAttachment)
                          << "multipart/mixed(text/plain," + att + ")" << 1 << cs.code;
        // The reference in kInlineText splits the text around report.pdf.
        row("3 text inline") << 0 << true << kInlineText << true
                             << int(Send_Message::Send_TextWithAttachmentInline)
                             << "multipart/mixed(text/plain,application/pdf,text/plain,text/plain,image/jpeg)"
                             << 1 << cs.code;
        // HTML only: the expected previews are 0, and the signature check in layouts expects no
        // signature here.
        row("4 html") << 2 << false << kHtml << true << int(Send_Message::Send_HTML) << "text/html" << 0
                      << cs.code;
        row("5 html+att") << 2 << true << kHtml << true << int(Send_Message::Send_HTMLWithAttachment)
                          << "multipart/mixed(multipart/alternative(text/html)," + att + ")" << 0 << cs.code;
        // Only photo.jpg is referenced, so only it is sent; the PDF is absent from the tree though
        // attached.
        row("6 html inline") << 2 << true << kHtmlInline << true
                             << int(Send_Message::Send_HTMLWithInlinePictures)
                             << "multipart/related(multipart/alternative(text/html),image/jpeg)" << 0
                             << cs.code;
        // Without files, text and HTML go as a bare multipart/alternative.
        row("7 text and html") << 1 << false << kHtml << true << int(Send_Message::Send_HTMLText)
                               << "multipart/alternative(text/plain,text/html)" << 1 << cs.code;
        row("8 text and html+att") << 1 << true << kHtml << true
                                   << int(Send_Message::Send_HTMLTextWithAttachment)
                                   << "multipart/mixed(multipart/alternative(text/plain,text/html)," + att +
                                          ")"
                                   << 1 << cs.code;
        row("9 text and html inline")
            << 1 << true << kHtmlInline << true << int(Send_Message::Send_HTMLTextWithInlinePictures)
            << "multipart/related(multipart/alternative(text/plain,text/html),image/jpeg)" << 1 << cs.code;
        // The styled rows use plain text; layouts builds the styled HTML itself.
        row("10 styled") << 4 << false << kPlain << true << int(Send_Message::Send_StyledText)
                         << "multipart/alternative(text/plain,text/html)" << 1 << cs.code;
        row("11 styled+att") << 4 << true << kPlain << true
                             << int(Send_Message::Send_StyledTextWithAttachment)
                             << "multipart/mixed(multipart/alternative(text/plain,text/html)," + att + ")"
                             << 1 << cs.code;
        row("12 styled inline") << 4 << true << kStyledInline << true
                                << int(Send_Message::Send_StyledTextWithAttachmentInline)
                                << "multipart/related(multipart/alternative(text/plain,text/html),image/jpeg)"
                                << 1 << cs.code;
        // The body is empty here because layouts sets a page below, and the tree has no
        // attachments though files are added.
        row("13 web page, attachments ignored")
            << 3 << true << QString() << true << int(Send_Message::Send_HTMLthruURL) << "text/html" << 0
            << cs.code;
    }
}

// Composes one message per name with the row's settings, has the fixture's parser read them back,
// and checks tree, headers, charsets, merged text and attachment hashes, then the raw wire form.
void TestSendMessage::layouts()
{
    QFETCH(int, format);
    QFETCH(bool, attach);
    QFETCH(QString, body);
    QFETCH(bool, signature);
    QFETCH(int, layout);
    QFETCH(QString, tree);
    QFETCH(int, previews);
    QFETCH(int, charset);

    MimeFixture fx;
    // The result of SetEncoding is not checked here; every code used is checked by the Japanese
    // charset tests or by Prefs_CharSet below.
    fx.run.charset.SetEncoding(charset);
    QHash<QString, QString> shaByName;
    // Hashes are kept by file name, so each non-text part read back can be matched to the file it
    // came from.
    if (attach) {
        const QByteArray pdf = bytesOf(3000, 1), jpg = bytesOf(1234, 2);
        fx.addFile(QStringLiteral("report.pdf"), pdf);
        fx.addFile(QStringLiteral("photo.jpg"), jpg);
        shaByName.insert(QStringLiteral("report.pdf"), sha256(pdf));
        shaByName.insert(QStringLiteral("photo.jpg"), sha256(jpg));
    }
    // Merged, this becomes "-- Alice" or "-- 太郎", which the signature check looks for.
    const QString sig = signature ? QStringLiteral("-- [name]") : QString();
    // The styled format is set before and after prepare, which is given FormatText; the HTML and
    // signature are filled in by hand before the attachments are readied.
    if (format == FormatStyledText) {
        fx.run.format = FormatStyledText; // styled HTML is made below, as Mail_Prepare does
        fx.prepare(FormatText, body, sig);
        fx.run.format = FormatStyledText;
        QString html = QStringLiteral("<html><body><p>Styled [name]</p>") + body + QStringLiteral("</body></html>");
        // Uses the fixture's own rows, so the content ids in the HTML are those of the files
        // attached.
        html = AttachmentRefs::Mail_ReplaceAttachmentsWithCIDs(fx.list.rows(), html);
        fx.run.StyledTextHTMLCode = html;
        fx.run.StyledTextSigCode = QStringLiteral("<p>-- [name]</p>");
        // Runs after StyledTextHTMLCode is set.
        prepareRunAttachments(fx.list, fx.run);
    } else {
        fx.prepare(format, body, sig);
    }
    // The page declares ISO-8859-1 in its META tag; the checks below expect that charset on the
    // part whatever the run's set, and [name] left unmerged.
    if (format == FormatWebPage)
        fx.run.Body = QStringLiteral("<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                                     "charset=ISO-8859-1\"></head><body>Caf\u00e9 [name]</body></html>");
    // Makes compose call previewMessage, so the previews column can be checked.
    fx.run.previewOnDelivery = true;

    // A name each set carries: what the recipient reads must be what was merged.
    const QStringList names{QStringLiteral("Alice"),
                            charset == 0 ? QStringLiteral("Zoë") : QStringLiteral("太郎")};
    // Filled in name order, so message i belongs to names[i].
    QList<QByteArray> messages;
    Events events;
    for (const QString &n : names) {
        Send_Message::Layout chosen;
        // The address index is the count of messages so far, giving r0 and r1.
        messages << fx.compose(
            entryFor(QStringLiteral("Smith"), QStringLiteral("r%1@example.com").arg(messages.size()), n),
            &events, 65536, &chosen);
        // Each message must pick the layout the row expects.
        QCOMPARE(int(chosen), layout);
    }
    // E.g. a text row with two names expects 1 × 2 = 2 previews.
    QCOMPARE(events.previews, previews * int(names.size()));

    // The parser returns one JSON object per message, in the order given.
    const QJsonArray parsed = fx.parse(messages);
    QCOMPARE(parsed.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QJsonObject m = parsed.at(i).toObject();
        // The parser must find the expected tree, report no defects and find a part for every
        // content id referred to.
        QCOMPARE(m["tree"].toString(), tree);
        QCOMPARE(m["defects"].toArray(), QJsonArray());
        QCOMPARE(m["defects_default"].toArray(), QJsonArray());
        QCOMPARE(m["unmatched_cids"].toArray(), QJsonArray());
        // The merged subject must read "Hello " and that recipient's name.
        bool subjectSeen = false;
        for (const QJsonValue &h : m["headers"].toArray())
            if (h.toArray().at(0).toString() == QLatin1String("Subject")) {
                QCOMPARE(h.toArray().at(1).toString(), QStringLiteral("Hello ") + names.at(i));
                subjectSeen = true;
            }
        QVERIFY(subjectSeen);

        QString allText;
        int attachmentsSeen = 0;
        for (const QJsonValue &pv : m["parts"].toArray()) {
            const QJsonObject p = pv.toObject();
            // Text parts go into allText for the content checks; every other part must be an
            // attached file.
            if (p["type"].toString().startsWith(QLatin1String("text/"))) {
                if (format != FormatWebPage)
                    QCOMPARE(p["charset"].toString(), fx.run.charset.Prefs_CharSet().toLower());
                // UTF-16 is not text to quoted-printable (its line breaks are two bytes).
                if (charset == 25 && format != FormatWebPage)
                    QCOMPARE(p["cte"].toString(), QStringLiteral("base64"));
                const QString text = normalised(p["text"].toString());
                // Both text readings the parser gives must agree after normalising.
                QCOMPARE(normalised(p["text_default"].toString()), text);
                if (p["type"].toString() == QLatin1String("text/plain")) {
                    // Flowed text: a line ending in a blank would be joined
                    // with the next (the signature separator excepted).
                    for (const QString &line : text.split(QLatin1Char('\n')))
                        QVERIFY2(!line.endsWith(QLatin1Char(' ')) || line == QLatin1String("-- "),
                                 qPrintable(line));
                }
                allText += text;
                continue;
            }
            // A name not among the attached files fails here, naming the part.
            const QString name = p["name"].toString();
            QVERIFY2(shaByName.contains(name), qPrintable(name));
            QCOMPARE(p["sha256"].toString(), shaByName.value(name));
            ++attachmentsSeen;
        }
        const QString who = names.at(i);
        // The web page is checked only for its own text and charset, so the checks below are
        // skipped for it.
        if (format == FormatWebPage) {
            // No merge tags and no signature in a fetched page; its own charset.
            QVERIFY(allText.contains(QStringLiteral("Caf\u00e9 [name]")));
            QCOMPARE(m["parts"].toArray().at(0).toObject()["charset"].toString(), QStringLiteral("iso-8859-1"));
            continue;
        }
        // Both the merged name and the absence of any [name] left behind are checked.
        QVERIFY2(allText.contains(who), qPrintable(allText));
        QVERIFY(!allText.contains(QLatin1String("[name]")));
        // The HTML-only format sends no signature even when one is given.
        const bool sigExpected = signature && format != FormatHTMLOnly;
        QCOMPARE(allText.contains(QStringLiteral("-- ") + who), sigExpected);
        // In plain text with files, every reference marker is replaced by its part.
        if (format == FormatText && attach)
            QVERIFY(!allText.contains(QStringLiteral("{ファイル:")));
        // Inline-picture layouts send only the referenced picture, so the count of two attachments
        // is not checked for them.
        if (attach && layout != Send_Message::Send_HTMLWithInlinePictures
            && layout != Send_Message::Send_HTMLTextWithInlinePictures
            && layout != Send_Message::Send_StyledTextWithAttachmentInline)
            QCOMPARE(attachmentsSeen, 2);
        // After decoding, the dot line must arrive as typed.
        if (kPlain == body && format == FormatText)
            QVERIFY(allText.contains(QStringLiteral("\n.a line that starts with a dot")));
    }
    // No line of the wire form begins with a dot: text parts escape it.
    // No NUL and no bare CR or LF anywhere, whatever the set.
    for (const QByteArray &msg : messages) {
        QVERIFY(!msg.startsWith('.') && !msg.contains("\r\n."));
        QVERIFY(!msg.contains('\0'));
        // Equal counts both ways mean every LF has a CR before it and every CR an LF after it.
        QCOMPARE(msg.count('\n'), msg.count("\r\n"));
        QCOMPARE(msg.count('\r'), msg.count("\r\n"));
    }
}

// Three separate fixtures, each with its own HTML case.
void TestSendMessage::htmlEdgeCases()
{
    const RecipientEntry alice = entryFor(QStringLiteral("Smith"), QStringLiteral("a@example.com"), QStringLiteral("Alice"));
    {
        // Text and HTML without any HTML marker: the HTML part is "<HTML>" alone.
        MimeFixture fx;
        fx.prepare(FormatTextAndHTML, QStringLiteral("Only text for [name]"));
        const QJsonObject m = fx.parse({fx.compose(alice)}).at(0).toObject();
        const QJsonArray parts = m["parts"].toArray();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(normalised(parts.at(0).toObject()["text"].toString()), QStringLiteral("Only text for Alice"));
        // Only "<HTML>" itself is compared, trimmed of line breaks around it.
        QCOMPARE(parts.at(1).toObject()["text"].toString().trimmed(), QStringLiteral("<HTML>"));
    }
    {
        // HTML only: the text in front of the marker is not sent.
        MimeFixture fx;
        fx.prepare(FormatHTMLOnly, QStringLiteral("secret notes\r<HTML><body>Hi [name]</body></HTML>"));
        const QByteArray msg = fx.compose(alice);
        // The raw bytes are searched before parsing.
        QVERIFY(!msg.contains("secret"));
        const QJsonObject m = fx.parse({msg}).at(0).toObject();
        QCOMPARE(m["parts"].toArray().at(0).toObject()["text"].toString().trimmed(),
                 QStringLiteral("<HTML><body>Hi Alice</body></HTML>"));
    }
    {
        // Blank lines, then lowercase html: the text alternative is made
        // from the HTML, tags stripped and wrapped at 72 columns.
        MimeFixture fx;
        // Forty words, 200 characters in all, must wrap onto several lines of at most 72
        // characters.
        const QString words = QStringLiteral("word ").repeated(40);
        fx.prepare(FormatTextAndHTML,
                   QStringLiteral("\r\r<html><body><p>Hello [name]</p><p>") + words + QStringLiteral("</p></body></html>"));
        const QJsonObject m = fx.parse({fx.compose(alice)}).at(0).toObject();
        const QString text = normalised(m["parts"].toArray().at(0).toObject()["text"].toString());
        QVERIFY2(text.contains(QStringLiteral("Hello Alice")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1Char('<')));
        for (const QString &line : text.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 72, qPrintable(line));
        // A count of exactly 40 shows no word was lost or split by the wrapping.
        QVERIFY(text.count(QStringLiteral("word")) == 40);
    }
}

// The reference to ghost.doc adds no part, but the text after it still arrives as a separate text
// part.
void TestSendMessage::inlineTextReferences()
{
    // A reference in the middle of the text: text, file, text; a reference
    // to a file that is not attached vanishes.
    MimeFixture fx;
    const QByteArray pdf = bytesOf(999, 3);
    fx.addFile(QStringLiteral("report.pdf"), pdf);
    fx.prepare(FormatText, QStringLiteral("Before [name]\r{ファイル:\"report.pdf\"}\rMiddle\r"
                                          "{ファイル:\"ghost.doc\"}\rAfter\r"));
    const QJsonObject m =
        fx.parse({fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("Alice")))})
            .at(0)
            .toObject();
    // Three text parts around the one file: before, between, after.
    QCOMPARE(m["tree"].toString(), QStringLiteral("multipart/mixed(text/plain,application/pdf,text/plain,text/plain)"));
    const QJsonArray parts = m["parts"].toArray();
    QCOMPARE(normalised(parts.at(0).toObject()["text"].toString()), QStringLiteral("Before Alice\n"));
    QCOMPARE(parts.at(1).toObject()["sha256"].toString(), sha256(pdf));
    // A referenced file goes inline, in its place in the text.
    QCOMPARE(parts.at(1).toObject()["disposition"].toString(), QStringLiteral("inline"));
    QCOMPARE(normalised(parts.at(2).toObject()["text"].toString()), QStringLiteral("Middle\n"));
    QCOMPARE(normalised(parts.at(3).toObject()["text"].toString()).trimmed(), QStringLiteral("After"));
}

// The reference uses the [file] tag, filled per recipient from entryFor's fourth argument:
// recipients 0, 1 and 2 get file0, file3 and file6, and no other file.
void TestSendMessage::byTagReferenceWithTenAttachments()
{
    MimeFixture fx;
    QList<QByteArray> data;
    for (int i = 0; i < 10; ++i) {
        // Sizes 500 to 509 with distinct seeds give each file its own hash.
        data << bytesOf(500 + i, i);
        fx.addFile(QStringLiteral("file%1.pdf").arg(i), data.last());
    }
    fx.prepare(FormatText, QStringLiteral("Your file, [name]:\r{ファイル:\"[file]\"}\rRegards\r"));
    QList<QByteArray> messages;
    for (int i = 0; i < 3; ++i)
        messages << fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("r%1@x.org").arg(i),
                                        QStringLiteral("R%1").arg(i), QStringLiteral("file%1.pdf").arg(i * 3)));
    const QJsonArray parsed = fx.parse(messages);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = parsed.at(i).toObject();
        // Exactly one file part between the two text parts, whatever the other nine files.
        QCOMPARE(m["tree"].toString(), QStringLiteral("multipart/mixed(text/plain,application/pdf,text/plain)"));
        const QJsonObject file = m["parts"].toArray().at(1).toObject();
        QCOMPARE(file["name"].toString(), QStringLiteral("file%1.pdf").arg(i * 3));
        QCOMPARE(file["sha256"].toString(), sha256(data.at(i * 3)));
    }
}

// Of three files, only the picture the HTML names is sent; the src "LOGO.png" still matches
// logo.png, though the case differs.
void TestSendMessage::onlyReferencedInlinePictureIsSent()
{
    MimeFixture fx;
    const QByteArray png = bytesOf(2000, 9);
    fx.addFile(QStringLiteral("a.pdf"), bytesOf(100, 1));
    fx.addFile(QStringLiteral("logo.png"), png);
    fx.addFile(QStringLiteral("b.zip"), bytesOf(100, 2));
    fx.prepare(FormatHTMLOnly, QStringLiteral("<html><body><img src=\"LOGO.png\"></body></html>"));
    const QJsonObject m =
        fx.parse({fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")))})
            .at(0)
            .toObject();
    QCOMPARE(m["tree"].toString(), QStringLiteral("multipart/related(multipart/alternative(text/html),image/png)"));
    const QJsonObject pic = m["parts"].toArray().at(1).toObject();
    // The picture's Content-ID must be the one held in the fixture row for logo.png.
    QCOMPARE(pic["cid"].toString(), fx.list.rows().at(1).cid);
    QCOMPARE(pic["sha256"].toString(), sha256(png));
    // One content id in the message: a.pdf and b.zip are not sent.
    QCOMPARE(m["cids"].toArray().size(), 1);
}

void TestSendMessage::inlinePictureIgnoresUUEncode()
{
    // An inline picture is always base64 of the source, with a Content-ID,
    // no disposition and no x-mac lines, whatever the encoding.
    MimeFixture fx;
    const QByteArray jpg = bytesOf(4000, 5);
    fx.addFile(QStringLiteral("photo.jpg"), jpg);
    // UUEncode is asked for, yet the picture must still go out as base64.
    fx.prepare(FormatHTMLOnly, QStringLiteral("<html><body><img src=\"photo.jpg\"></body></html>"), {}, EncUUEncode);
    const QByteArray msg =
        fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")));
    // The id goes in angle brackets, the header ending in CRLF.
    QVERIFY(msg.contains(QByteArray("Content-ID: <" + fx.list.rows().at(0).cid.toLatin1() + ">\r\n")));
    QVERIFY(!msg.contains("Content-Disposition"));
    QVERIFY(!msg.contains("x-mac-type"));
    QVERIFY(!msg.contains("uuencode"));
    const QJsonObject pic = fx.parse({msg}).at(0).toObject()["parts"].toArray().at(1).toObject();
    QCOMPARE(pic["cte"].toString(), QStringLiteral("base64"));
    QCOMPARE(pic["sha256"].toString(), sha256(jpg));
}

// Rows give the attachment encoding, the file size, the expected subtree after the text part and
// the type of the last part.
void TestSendMessage::encodings_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("partType");
    QTest::newRow("base64") << int(EncBase64) << 5000 << "application/pdf" << "application/pdf";
    QTest::newRow("uuencode") << int(EncUUEncode) << 5000 << "application/pdf" << "application/pdf";
    // Uuencode lines carry 45 bytes, so 59 bytes leave a 14-byte last line, whose length character
    // is 32 + 14, a dot.
    QTest::newRow("uuencode 14-byte tail") << int(EncUUEncode) << 59 << "application/pdf" << "application/pdf";
    QTest::newRow("macbinary") << int(EncMacBinary) << 5000 << "application/x-macbinary" << "application/x-macbinary";
    QTest::newRow("binhex") << int(EncBinHex) << 5000 << "application/mac-binhex40" << "application/mac-binhex40";
    QTest::newRow("applesingle") << int(EncAppleSingle) << 5000 << "application/applefile" << "application/applefile";
    // AppleDouble sends an applefile part and the data fork as octet-stream under
    // multipart/appledouble.
    QTest::newRow("appledouble") << int(EncAppleDouble) << 5000
                                 << "multipart/appledouble(application/applefile,application/octet-stream)"
                                 << "application/octet-stream";
    // With no data fork bytes, only the applefile part is sent.
    QTest::newRow("appledouble, empty data fork")
        << int(EncAppleDouble) << 0 << "application/applefile" << "application/applefile";
}

// Sends one file in the given encoding and checks the part's type, name and bytes against the
// source or the converted copy.
void TestSendMessage::encodings()
{
    QFETCH(int, encoding);
    QFETCH(int, size);
    QFETCH(QString, tree);
    QFETCH(QString, partType);
    MimeFixture fx;
    const QByteArray data = bytesOf(size, 4);
    // A non-ASCII name with a space must come back unchanged from the parser.
    fx.addFile(QStringLiteral("Rapport été.pdf"), data);
    fx.prepare(FormatText, QStringLiteral("See the file."), {}, encoding);
    // The file prepare made for sending must exist before compose.
    const QString transmit = fx.list.rows().at(0).transmitRef;
    QVERIFY(QFileInfo::exists(transmit));
    const QByteArray msg = fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")));
    const QJsonObject m = fx.parse({msg}).at(0).toObject();
    QCOMPARE(m["tree"].toString(), QStringLiteral("multipart/mixed(text/plain,") + tree + QLatin1Char(')'));
    QCOMPARE(m["defects"].toArray(), QJsonArray());
    const QJsonArray parts = m["parts"].toArray();
    const QJsonObject last = parts.last().toObject();
    QCOMPARE(last["type"].toString(), partType);
    QCOMPARE(last["name"].toString(), QStringLiteral("Rapport été.pdf"));
    // The parser decodes base64 and x-uuencode itself: uuencode and the
    // AppleDouble data fork give back the source; the other containers
    // give back the converted copy.
    const bool source = encoding == EncBase64 || encoding == EncUUEncode || (encoding == EncAppleDouble && size > 0);
    // Compared with the source or with the file prepare wrote, as set by source just above.
    QCOMPARE(last["sha256"].toString(), sha256(source ? data : readFile(transmit)));
    // For AppleDouble the first file part is the applefile part, which is what prepare wrote.
    if (encoding == EncAppleDouble && size > 0)
        QCOMPARE(parts.at(1).toObject()["sha256"].toString(), sha256(readFile(transmit)));
    if (encoding == EncMacBinary)
        QVERIFY(msg.contains("x-mac-type=\"42494E41\";\r\n x-mac-creator=\"53495421\""));
    // The 14-byte uuencode line starts with a dot, which the message itself leaves as it is.
    if (encoding == EncUUEncode && size == 59)
        QVERIFY(msg.contains("\r\n.")); // left for the connection to dot-stuff
}

// Rows give a file name, its bytes, the attachment encoding and the charset parameter expected.
void TestSendMessage::textAttachmentsCarryTheirCharset_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("charset"); // empty: no charset parameter
    // Mixes the characters the Japanese tests single out with one outside the Basic Multilingual
    // Plane, a surrogate pair in QString.
    const QString text = QStringLiteral("お知らせ：〜 髙橋様 𠮷\n");
    QTest::newRow("UTF-8") << "notice.txt" << text.toUtf8() << int(EncBase64) << "utf-8";
    QTest::newRow("UTF-8, uuencoded") << "notice.txt" << text.toUtf8() << int(EncUUEncode) << "utf-8";
    // The only non-ASCII bytes come after 200000 ASCII bytes, yet utf-8 is expected.
    QTest::newRow("UTF-8 late in an ASCII file")
        << "log.txt" << QByteArray(200000, 'a') + "\n" + QStringLiteral("末尾").toUtf8() << int(EncBase64) << "utf-8";
    QTest::newRow("Shift_JIS") << "sjis.txt"
                               << Charset::fromUnicode(QStringLiteral("株式会社テストからのお知らせです。よろしくお願いいたします。\n")
                                                           .repeated(4),
                                                       "Shift_JIS")
                               << int(EncBase64) << "shift_jis";
    // A little-endian BOM, then UTF-16LE text, must be labelled utf-16.
    QTest::newRow("UTF-16 with BOM") << "u16.txt" << QByteArray("\xFF\xFE") + Charset::fromUnicode(text, "UTF-16LE")
                                     << int(EncBase64) << "utf-16";
    QTest::newRow("ASCII") << "readme.txt" << QByteArray("plain\n") << int(EncBase64) << "us-ascii";
    // The same UTF-8 bytes under a .pdf name get no charset parameter.
    QTest::newRow("not text") << "data.pdf" << text.toUtf8() << int(EncBase64) << "";
}

// The file's bytes must arrive unchanged, and a reader that follows the charset parameter must get
// its text.
void TestSendMessage::textAttachmentsCarryTheirCharset()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QString, charset);
    MimeFixture fx;
    fx.addFile(name, bytes);
    fx.prepare(FormatText, QStringLiteral("See the file."), {}, encoding);
    const QByteArray msg = fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")));
    // A file made here has no Mac type codes: nothing is said about them.
    QVERIFY(!msg.contains("x-mac-"));
    const QJsonObject m = fx.parse({msg}).at(0).toObject();
    QCOMPARE(m["defects"].toArray(), QJsonArray());
    QCOMPARE(m["defects_default"].toArray(), QJsonArray());
    const QJsonObject part = m["parts"].toArray().last().toObject();
    QCOMPARE(part["name"].toString(), name);
    QCOMPARE(part["charset"].toString(), charset);
    // The charset parameter only labels the part; the bytes are sent as they are.
    QCOMPARE(part["sha256"].toString(), sha256(bytes));
    if (!charset.isEmpty()) {
        // A reader that follows the parameter gets the text back.
        QString expected = Charset::toUnicode(bytes, charset.toLatin1().constData());
        // A BOM the decode leaves as U+FEFF is dropped before comparing with text_default.
        if (expected.startsWith(QChar(0xFEFF)))
            expected.remove(0, 1);
        QCOMPARE(part["text_default"].toString(), expected);
    }
}

// Base64 lines of 76 characters hold 57 bytes: 57 bytes make exactly one line, 58 make a full line
// and a second of 4 characters.
void TestSendMessage::base64LineCounts()
{
    for (int size : {57, 58}) {
        MimeFixture fx;
        fx.addFile(QStringLiteral("f.bin"), bytesOf(size, 1));
        fx.prepare(FormatText, QStringLiteral("x"));
        const QByteArray msg = fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")));
        // 20 is the length of the searched text: 16 for filename="f.bin", 4 for the blank line
        // after the headers.
        const qsizetype start = msg.indexOf("filename=\"f.bin\"\r\n\r\n") + 20;
        // The part's data ends at the blank line before the next boundary.
        const qsizetype end = msg.indexOf("\r\n\r\n--", start);
        // The lines still end in CR after splitting on LF, so each is trimmed again below.
        const QList<QByteArray> lines = msg.mid(start, end - start).trimmed().split('\n');
        QCOMPARE(lines.size(), size == 57 ? 1 : 2);
        QCOMPARE(lines.at(0).trimmed().size(), 76);
    }
}

// Built ahead while the server answers DATA: the same message, and nothing
// told or raised before it is written; with a listener nothing is done
// ahead, so the preview still comes with the first chunk.
void TestSendMessage::preparedAhead()
{
    MimeFixture fx;
    fx.addFile(QStringLiteral("big.bin"), bytesOf(100000, 3));
    fx.prepare(FormatText, QStringLiteral("Body [name]"), QStringLiteral("sig"));
    const RecipientEntry e = entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A"));
    // Boundaries differ per message, so each is replaced by "B" before comparing.
    auto blank = [](QByteArray m) {
        static const QRegularExpression b(QStringLiteral("--=BOUNDARY_[0-9]+(_[A-Y]{4}){4}"));
        return QString::fromLatin1(m).replace(b, QStringLiteral("B"));
    };
    const QByteArray whole = fx.compose(e);
    // The first value is the period now, the second the one a server reply sets.
    SharedTimeOut timeOut(5000, 7000);
    {
        Send_Message m(fx.run, RecipientContext{e, QStringLiteral("<id@example.com>"), &timeOut});
        // Built ahead: the period must not be raised by preparing alone.
        m.prepare();
        QCOMPARE(timeOut.periodMs(), 5000);
        QByteArray out;
        while (m.nextChunk(out, 4096) > 0) {
        }
        // The stream after prepare is the same as a message composed in one go.
        QCOMPARE(blank(out), blank(whole));
    }
    // With a listener, prepare does nothing ahead: the preview comes only with the first chunk.
    fx.run.previewOnDelivery = true;
    Events events;
    Send_Message m(fx.run, RecipientContext{e, QStringLiteral("<id@example.com>"), &timeOut}, &events);
    m.prepare();
    QCOMPARE(events.previews, 0);
    QByteArray out;
    QVERIFY(m.nextChunk(out, 4096) > 0);
    QCOMPARE(events.previews, 1);
}

// Streams one message in three chunk sizes and checks each gives the same bytes, then that an
// exact multiple of the chunk size ends without an empty write.
void TestSendMessage::chunking()
{
    MimeFixture fx;
    fx.addFile(QStringLiteral("big.bin"), bytesOf(300000, 7));
    fx.prepare(FormatText, QStringLiteral("Body [name]"), QStringLiteral("sig"));
    const RecipientEntry e = entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A"));
    QSet<QByteArray> seenBoundaries;
    const QByteArray whole = fx.compose(e);
    // The same stream in odd chunk sizes; boundaries differ per message, so
    // compare with them blanked out.
    auto blank = [](QByteArray m) {
        static const QRegularExpression b(QStringLiteral("--=BOUNDARY_[0-9]+(_[A-Y]{4}){4}"));
        return QString::fromLatin1(m).replace(b, QStringLiteral("B"));
    };
    // 13 bytes ends the first chunk inside the headers; 65536 takes much of the file at once.
    for (qsizetype chunk : {13, 4096, 65536}) {
        // The run's time-out is raised once the attachment starts to stream,
        // not before; the next server reply sets it back.
        SharedTimeOut timeOut(5000, 7000);
        Send_Message m(fx.run, RecipientContext{e, QStringLiteral("<id@example.com>"), &timeOut});
        QByteArray out;
        qsizetype n = m.nextChunk(out, chunk);
        if (chunk < 100) // the message's first header lines: no file yet
            QCOMPARE(timeOut.periodMs(), 5000);
        while (n > 0) {
            // No call may return more than the size asked for.
            QVERIFY(n <= chunk);
            n = m.nextChunk(out, chunk);
        }
        // Once the file has streamed, the period is the attachment one until replyReceived sets
        // the second value.
        QCOMPARE(timeOut.periodMs(), SharedTimeOut::kAttachmentMs);
        timeOut.replyReceived();
        QCOMPARE(timeOut.periodMs(), 7000);
        QCOMPARE(blank(out), blank(whole));
    }
    // A message whose length is an exact multiple of the chunk size ends
    // with a full chunk and then 0: no empty write.
    MimeFixture small;
    // A fixed boundary makes every compose the same length, so len is the length the stream gives.
    small.run.newBoundary = [] { return QStringLiteral("--=BOUNDARY_1_AAAA_BBBB_CCCC_DDDD"); };
    small.prepare(FormatText, QStringLiteral("Body"));
    const qsizetype len = small.compose(e).size();
    // E.g. len 1000 gives chunk 500 and two full chunks; len 999 gives chunk 999 and one.
    const qsizetype chunk = len % 2 == 0 ? len / 2 : len;
    Send_Message m(small.run, RecipientContext{e, QStringLiteral("<id@example.com>")});
    QByteArray out;
    QList<qsizetype> sizes;
    qsizetype n;
    while ((n = m.nextChunk(out, chunk)) > 0)
        sizes << n;
    // len / chunk is 2 or 1 here, so the list is two or one full chunks.
    QCOMPARE(sizes, QList<qsizetype>(len / chunk, chunk));
    // A call after the end gives 0 again.
    QCOMPARE(m.nextChunk(out, chunk), qsizetype(0));
}

// Cancels during the file and checks the log, the status lines and that the message is still
// closed.
void TestSendMessage::cancelWhileStreaming()
{
    MimeFixture fx;
    fx.addFile(QStringLiteral("big.bin"), bytesOf(400000, 3));
    fx.prepare(FormatText, QStringLiteral("Body"));
    Events ev;
    // The second poll cancels, after sending has started.
    ev.cancelAfter = 1;
    const QByteArray msg = fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")),
                                      &ev, 4096);
    // cancelDelivery is called once.
    QCOMPARE(ev.cancels, 1);
    QVERIFY(ev.logs.contains(QStringLiteral(" ~ Status: Sending attachment \"big.bin\"")));
    QVERIFY(ev.logs.contains(QStringLiteral(" ~ Status: Canceling process...")));
    QVERIFY(ev.statuses.contains(QStringLiteral("操作はユーザーによりキャンセルされました！")));
    QVERIFY(ev.statuses.first().startsWith(QStringLiteral("送信中 ")));
    // 400000 bytes is 390.6 KB, shown as 391KB.
    QVERIFY(ev.statuses.first().endsWith(QStringLiteral("KB/391KB の big.bin")));
    // The rest of the message (its closing boundary) is still written.
    QVERIFY(msg.size() < 400000);
    QVERIFY(msg.endsWith("--\r\n\r\n"));
}

// A file removed after being added is left out; the other is still sent.
void TestSendMessage::missingAttachmentIsLeftOut()
{
    MimeFixture fx;
    const QString path = fx.addFile(QStringLiteral("gone.pdf"), bytesOf(100, 1));
    fx.addFile(QStringLiteral("kept.pdf"), bytesOf(100, 2));
    // Removed before prepare, so prepare finds it gone.
    QFile::remove(path);
    fx.prepare(FormatText, QStringLiteral("Body"));
    const QJsonObject m =
        fx.parse({fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")))})
            .at(0)
            .toObject();
    QCOMPARE(m["tree"].toString(), QStringLiteral("multipart/mixed(text/plain,application/pdf)"));
    // The one file part left is kept.pdf.
    QCOMPARE(m["parts"].toArray().at(1).toObject()["name"].toString(), QStringLiteral("kept.pdf"));
}

QTEST_GUILESS_MAIN(TestSendMessage)
#include "tst_sendmessage.moc"
