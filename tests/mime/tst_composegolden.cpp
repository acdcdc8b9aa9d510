// Byte-for-byte equivalence of message composition: several thousand
// messages over every layout, four character sets, all six attachment
// encodings and recipients whose values hold tag text, statements, long
// Japanese names and line breaks, compared with digests recorded from the
// straightforward composer before it was made fast
// (tests/data/compose_golden.txt). Parsing with Python's email (see
// tst_sendmessage) says a message is well formed; this says not one byte
// of what recipients get has changed.
//
// QVL_COMPOSE_GOLDEN_WRITE=<file> records the digests instead of checking
// them; QVL_COMPOSE_GOLDEN_DUMP=<folder> also writes every case's messages
// there, to compare two builds with diff.
#include "MimeFixture.h"

#include "mime/Encoders.h"
#include "platform/Clock.h"

#include <QtTest>

using namespace qvl;
using namespace qvl::test;

namespace {

// Deterministic content: the same size and seed give the same bytes on every run, so the files
// behind the recorded digests never vary.
QByteArray bytesOf(int size, int seed)
{
    QByteArray d(size, '\0');
    for (int i = 0; i < size; ++i)
        d[i] = char((i * 131 + seed * 7) & 0xff);
    return d;
}

// Recipient values chosen for what they do to the pipeline: tag text and
// statements inside values, commas, long names that fold headers, empty
// fields, blanks at line ends, characters no single-byte set holds.
const QStringList kSurnames{
    QStringLiteral("Smith"), QStringLiteral("山田"), QStringLiteral("O'Brien, Jr."), QString(),
    QStringLiteral("長い名前の受信者さんですよ長い名前の受信者さんですよ長い名前"), QStringLiteral("[名]"),
    QStringLiteral("Müller"), QStringLiteral("<IF [x] = \"1\">yes</IF>"), QStringLiteral("Dot."),
    QStringLiteral("Tab\there"), QStringLiteral("[[姓]]"), QStringLiteral("=?utf-8?Q?x?=")};
// "Ann Marie  " ends in blanks and "line\rbreak" holds a line break; both are values a header or a
// text part must cope with.
const QStringList kGiven{QStringLiteral("Alice"), QStringLiteral("太郎"), QString(),
                         QStringLiteral("Ann Marie  "), QStringLiteral("[会社]"), QStringLiteral("Zoë"),
                         QStringLiteral("line\rbreak"), QStringLiteral("1")};
// The last company holds a high and a low surrogate with text between them, so neither half forms
// a pair.
const QStringList kCompanies{QStringLiteral("ACME"), QStringLiteral("株式会社テスト"), QString(),
                             QStringLiteral("A & B <Co>"), QStringLiteral("[全受信者数]"),
                             QStringLiteral("絵文字😀 Emoji"),
                             QStringLiteral("lone ") + QChar(0xD83D) + QStringLiteral(" surrogate ") + QChar(0xDE00)};
// "REPORT.PDF" differs from an attached name only in case, "missing.doc" is never attached, and
// the empty value covers a recipient with no file.
const QStringList kFiles{QStringLiteral("report.pdf"), QStringLiteral("photo.jpg"), QStringLiteral("REPORT.PDF"),
                         QStringLiteral("missing.doc"), QString()};

RecipientEntry entry(int i)
{
    QStringList f{kSurnames.at(i % kSurnames.size()),
                  QStringLiteral("user%1@example.com").arg(i),
                  QString::number(i * 7),
                  kGiven.at((i / 2) % kGiven.size()),
                  kCompanies.at((i * 5) % kCompanies.size()),
                  kFiles.at(i % kFiles.size()),                   // [file]
                  kGiven.at((i + 3) % kGiven.size())};            // [name]
    // Pads to 25 columns; only indexes divisible by 3 get a value ("v9", "v12", … "v24"), so 7 and
    // 8 stay empty.
    while (f.size() < 25)
        f << (f.size() % 3 ? QString() : QStringLiteral("v%1").arg(f.size()));
    return entryFromTabbed(f.join(QLatin1Char('\t')));
}

// A line long enough to need soft line breaks, with blanks and dots placed
// near the 76th column.
QString longLine(const QString &lead)
{
    return lead + QStringLiteral(" ここは長い行です。").repeated(6) + QStringLiteral(" end. ")
           + QStringLiteral("x").repeated(70) + QStringLiteral(" . =tail= \t");
}

const QString kPlainBody = QStringLiteral(
    "Dear [氏名] ([name]),\r"
    "[姓] [名] 様、いつもお世話になっております。\r"
    ".a line that starts with a dot\r"
    "<IF [名] = \"Alice\">Hello Alice!<ELSEIF [名] * \"太\">こんにちは<ELSE>Hi there</IF>\r"
    "Company: [会社]  \r\n"
    "Date [日付] [年.月.日.曜日] number [受信者番号]/[全受信者数]\n")
    + longLine(QStringLiteral("[姓]")) + QStringLiteral("\r\r"
    "<IF [file] = \"\">[FALSE]<ELSE>Your file: [file]</IF>\r"
    "Trailing blank line follows\r\r");

const QString kHtmlBody = QStringLiteral(
    "Text part for [name] and [姓]\r"
    "Second line with [会社]\r"
    "<html><head><title>News</title></head><body>\r"
    "<p>Hi [name]</p><BR>\r"
    "<IF [名] = \"Alice\">Alice only<BR>\r<ELSE>Everybody else</IF><BR>\r")
    + QStringLiteral("<p>") + longLine(QStringLiteral("[氏名]")) + QStringLiteral("</p>\r")
    + QStringLiteral("<p>日本語の段落です。[年.月.日]</p></body></html>");

const QString kDoctypeBody = QStringLiteral(
    "<!doctype html>\r<html lang=\"ja\"><body><p>[姓] 様</p>\r<p>")
    + longLine(QString()) + QStringLiteral("</p></BODY></html>");

const QString kHtmlAttrBody = QStringLiteral(
    "\r\r<HTML lang=\"en\"><body><h1>For [name]</h1><p>Words words words, [会社].</p>"
    "<p>more words to wrap around the seventy-second column of the text part, and then more again</p>"
    "</body></HTML>");

const QString kNoMarkerBody = QStringLiteral("Only text for [name]\rand [姓]\r");

const QString kHtmlInlineBody = QStringLiteral(
    "Text part for [name]\r<html><body><p>Hi [name]</p><img src=\"photo.jpg\">"
    "<img src=\"REPORT.pdf\"><p>[file]</p></body></html>");

const QString kInlineTextBody = QStringLiteral(
    "Dear [name],\r{ファイル:\"report.pdf\"}\rAfter the report, [姓].\r{ファイル:\"ghost.doc\"}\r"
    "Middle\r{ファイル:\"photo.jpg\"}tail on the same line\rEnd\r");

const QString kByTagBody = QStringLiteral("Your file, [name]:\r{ファイル:\"[file]\"}\rRegards\r");

const QString kStyledHtml = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"></head><body><p>Styled [name] [姓]</p>\r"
    "<p><b>[会社]</b>&nbsp;様</p><p>")
    + longLine(QStringLiteral("[名]")) + QStringLiteral("</p>\r</body></html>");

// One golden case. The id names the character set, body, attachment state and signature, and it is
// also the key in the golden file and the dump file name.
struct Case
{
    QString id;
    int format;
    QString body;
    QString signature;
    int attach = 0; // 0 none, 1 report.pdf + photo.jpg, 2 also an empty file
    int encoding = EncBase64;
    QString styledHtml;
    int recipients = 16;
};

// With 16 bodies (5 of them needing attachments) and 4 character sets, the first loop gives 27
// cases per set plus 11 unsigned UTF-8 ones, 119 in all. The encoding loop adds 6 × 15, for 209
// cases, and 119 × 16 + 90 × 4 = 2264 messages.
QList<Case> cases()
{
    const QString sig = QStringLiteral("-- \r[name], [会社]\rhttp://example.com/?a=1&b=2");
    struct Body
    {
        const char *name;
        int format;
        QString body;
        QString styled;
        bool inlineRefs; // needs attachments to show its layout
    };
    const QList<Body> bodies{
        {"text", FormatText, kPlainBody, {}, false},
        {"text-inline", FormatText, kInlineTextBody, {}, true},
        {"text-bytag", FormatText, kByTagBody, {}, true},
        {"text-html", FormatTextAndHTML, kHtmlBody, {}, false},
        {"text-html-doctype", FormatTextAndHTML, kDoctypeBody, {}, false},
        {"text-html-generated", FormatTextAndHTML, kHtmlAttrBody, {}, false},
        {"text-html-nomarker", FormatTextAndHTML, kNoMarkerBody, {}, false},
        {"text-html-inline", FormatTextAndHTML, kHtmlInlineBody, {}, true},
        {"html", FormatHTMLOnly, kHtmlBody, {}, false},
        {"html-doctype", FormatHTMLOnly, kDoctypeBody, {}, false},
        {"html-inline", FormatHTMLOnly, kHtmlInlineBody, {}, true},
        {"web", FormatWebPage, {}, {}, false},
        {"styled", FormatStyledText, kPlainBody, kStyledHtml, false},
        {"styled-lowerbody", FormatStyledText, kNoMarkerBody,
         QStringLiteral("<html><body>[name]<p>x</p></body></html>"), false},
        {"styled-nobody", FormatStyledText, kNoMarkerBody, QStringLiteral("<p>No closing tag [name]</p>"), false},
        {"styled-inline", FormatStyledText, kInlineTextBody, kStyledHtml + QStringLiteral("{ファイル:\"photo.jpg\"}"),
         true},
    };
    // Each code given to SetEncoding is paired with the name used as its id prefix; setUpCase maps
    // the prefix back to the code.
    const struct { int code; const char *name; } charsets[] = {
        {24, "utf8"}, {12, "iso2022jp"}, {21, "sjis"}, {0, "latin1"}};

    QList<Case> out;
    for (const auto &cs : charsets) {
        for (const Body &b : bodies) {
            for (int attach = 0; attach <= 1; ++attach) {
                // Bodies with inline references are only tried with attachments, since without
                // them their layout would not appear.
                if (b.inlineRefs && !attach)
                    continue;
                for (bool withSig : {true, false}) {
                    // The unsigned variant is tried only once per body, in UTF-8 and without
                    // attachments, to keep the case count down.
                    if (!withSig && (attach || cs.code != 24))
                        continue;
                    Case c;
                    c.id = QStringLiteral("%1/%2/%3%4")
                               .arg(QLatin1String(cs.name), QLatin1String(b.name),
                                    attach ? QStringLiteral("att") : QStringLiteral("noatt"),
                                    withSig ? QString() : QStringLiteral("/nosig"));
                    c.format = b.format;
                    c.body = b.body;
                    c.styledHtml = b.styled;
                    c.signature = withSig ? sig : QString();
                    c.attach = attach;
                    out << c;
                }
            }
        }
    }
    // Every encoding with attachments, in the layouts that send files.
    const char *const encNames[] = {"base64", "uuencode", "macbinary", "binhex", "applesingle", "appledouble"};
    // encNames is indexed by the encoding value, so the enumerators from EncBase64 to
    // EncAppleDouble must run from 0 to 5 in this order.
    for (int enc = EncBase64; enc <= EncAppleDouble; ++enc) {
        for (const Body &b : bodies) {
            // A web page takes its body from the run rather than from the attachment layouts, so
            // it is left out here.
            if (b.format == FormatWebPage)
                continue;
            Case c;
            c.id = QStringLiteral("utf8/%1/enc-%2").arg(QLatin1String(b.name), QLatin1String(encNames[enc]));
            c.format = b.format;
            c.body = b.body;
            c.styledHtml = b.styled;
            c.signature = sig;
            c.attach = 2;
            c.encoding = enc;
            // Six encodings times fifteen bodies: four recipients each keeps the run short while
            // still varying per-recipient text.
            c.recipients = 4;
            out << c;
        }
    }
    return out;
}

// Deterministic boundaries, in the order the composer asks for them.
struct Boundaries
{
    // Five-digit zero-padded counter: the first call gives "--=BOUNDARY_TEST_00000", the next
    // "…00001".
    int next = 0;
    QString operator()() { return QStringLiteral("--=BOUNDARY_TEST_%1").arg(next++, 5, 10, QLatin1Char('0')); }
};

// The run of a case: character set, tags, headers, boundaries, files and
// texts. False when a step fails.
bool setUpCase(MimeFixture &fx, const Case &c)
{
    // The enc- cases all start with "utf8"; any id without a known prefix falls through to code 0,
    // the latin1 case.
    if (!fx.run.charset.SetEncoding(c.id.startsWith(QLatin1String("utf8")) ? 24
                                       : c.id.startsWith(QLatin1String("iso2022jp")) ? 12
                                       : c.id.startsWith(QLatin1String("sjis")) ? 21 : 0))
        return false;
    // Only the first two of the twenty custom tag names are set; the others stay empty.
    std::array<QString, 20> names;
    names[0] = QStringLiteral("file");
    names[1] = QStringLiteral("name");
    auto ctx = std::make_shared<MergeContext>(names);
    ctx->SMTP_TotalRecipients = c.recipients;
    ctx->Prefs_DeliveryNumber = 41;
    bindMergeTags(fx.run, ctx);
    fx.run.header.replyTo = QStringLiteral("reply@example.com");
    fx.run.header.priorityIndex = 1;
    fx.run.header.customHeaders = {{QStringLiteral("Organization"), QStringLiteral("[会社] 御中")},
                                   {QStringLiteral("X-Recipient"), QStringLiteral("[name] <[メールアドレス]>")}};
    // Held through a shared pointer, so every copy of the newBoundary function draws from one
    // counter and numbering never restarts.
    auto boundaries = std::make_shared<Boundaries>();
    fx.run.newBoundary = [boundaries] { return (*boundaries)(); };

    if (c.attach) {
        // attach == 2 adds a third file of size 0, so an empty attachment goes through each
        // encoding.
        const struct { const char *name; int size; } files[] = {
            {"report.pdf", 3000}, {"photo.jpg", 1234}, {"empty.txt", 0}};
        for (int i = 0; i < (c.attach == 2 ? 3 : 2); ++i) {
            const QString name = QString::fromLatin1(files[i].name);
            const QString path = QDir(fx.dir.path()).filePath(QStringLiteral("src/") + name);
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeFile(path, bytesOf(files[i].size, i + 1));
            AttachmentRow row;
            row.name = name;
            row.sourceRef = path;
            row.size = files[i].size;
            row.sizeText = AttachmentList::sizeText(files[i].size);
            // A fixed content id per row keeps the composed bytes, and so the digest, independent
            // of any generated id.
            row.cid = QStringLiteral("cid%1$42$7@example").arg(i);
            if (fx.list.restoreRow(row) != AttachmentList::AddResult::Added)
                return false;
        }
    }
    // Styled text is prepared as plain text first; then the format is switched and the styled HTML
    // is set, with references resolved against the rows already in the list. The run's attachments
    // are prepared again after that.
    if (c.format == FormatStyledText) {
        fx.prepare(FormatText, c.body, c.signature, c.encoding);
        fx.run.format = FormatStyledText;
        fx.run.StyledTextHTMLCode = AttachmentRefs::Mail_ReplaceAttachmentsWithCIDs(fx.list.rows(), c.styledHtml);
        fx.run.StyledTextSigCode = QStringLiteral("<p>-- [name]<br>[会社]</p>");
        prepareRunAttachments(fx.list, fx.run);
    } else {
        fx.prepare(c.format, c.body, c.signature, c.encoding);
    }
    // The web-page body is set after prepare, so it replaces whatever prepare left in Body.
    if (c.format == FormatWebPage)
        fx.run.Body = QStringLiteral("<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                                     "charset=Shift_JIS\"></head><body>ページ [name]\r")
                      + longLine(QString()) + QStringLiteral("</body></html>");
    return true;
}

} // namespace

class TestComposeGolden : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsRecorded();
    void derivedDataFollowsRunChanges();
    void longRunsReuseNothingPersonal();
};

void TestComposeGolden::sameBytesAsRecorded()
{
    // The clock is pinned to one instant at UTC+9, so date headers and date tags come out the same
    // on every run.
    FixedClock clock(QDateTime(QDate(2026, 12, 6), QTime(9, 5, 3), Qt::OffsetFromUTC, 9 * 3600));
    const QString writeTo = qEnvironmentVariable("QVL_COMPOSE_GOLDEN_WRITE");
    const QString dumpTo = qEnvironmentVariable("QVL_COMPOSE_GOLDEN_DUMP");
    QMap<QString, QString> expected;
    if (writeTo.isEmpty()) {
        const QByteArray golden = readFile(dataPath(QStringLiteral("compose_golden.txt")));
        QVERIFY(!golden.isEmpty());
        // Each line is "id digest"; ids hold no blanks, and lines of any other shape, such as the
        // empty one after the final newline, are ignored.
        for (const QByteArray &line : golden.split('\n')) {
            const QList<QByteArray> f = line.trimmed().split(' ');
            if (f.size() == 2)
                expected.insert(QString::fromUtf8(f.at(0)), QString::fromLatin1(f.at(1)));
        }
    }

    const QList<Case> all = cases();
    QByteArray record;
    QStringList mismatches;
    int messages = 0;
    for (const Case &c : all) {
        MimeFixture fx;
        QVERIFY(setUpCase(fx, c));

        // The attachment bodies are copied from the run's prepared files,
        // whose container headers hold file dates: they stand as
        // placeholders in the digest (tst_sendmessage checks their bytes).
        QList<QPair<QByteArray, QByteArray>> bodies;
        for (int i = 0; i < fx.run.attachments.size(); ++i) {
            const PreparedAttachments::Entry *e = fx.run.prepared ? fx.run.prepared->entry(i) : nullptr;
            if (!e)
                continue;
            // An empty body (empty.txt) has no bytes to stand in for and is skipped.
            if (e->transmit && !e->transmit->bytes().isEmpty())
                bodies.append({e->transmit->bytes().toByteArray(), "<transmit " + QByteArray::number(i) + ">"});
            if (e->sourceB64 && !e->sourceB64->bytes().isEmpty())
                bodies.append({e->sourceB64->bytes().toByteArray(), "<source " + QByteArray::number(i) + ">"});
        }

        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray dump;
        for (int r = 0; r < c.recipients; ++r) {
            // The message id includes the running message count across all cases, so adding,
            // removing or reordering an earlier case changes the digest of every case after it.
            Send_Message m(fx.run, RecipientContext{entry(r), QStringLiteral("<%1.%2@golden>").arg(r).arg(messages)});
            QByteArray out;
            // Odd chunk sizes must give the same stream.
            m.writeAll(out, r % 3 == 0 ? 65536 : r % 3 == 1 ? 1000 : 77);
            QVERIFY(!out.isEmpty());
            // Whole attachment bodies are swapped for short placeholders before hashing, so the
            // date-dependent container headers do not enter the digest.
            for (const auto &[bytes, placeholder] : bodies)
                out.replace(bytes, placeholder);
            hash.addData(out);
            // Two zero bytes after each message keep message boundaries in the hash: bytes moved
            // from the end of one message to the start of the next change the digest.
            hash.addData(QByteArrayView("\0\0", 2));
            if (!dumpTo.isEmpty())
                dump += "=== message " + QByteArray::number(r) + "\n" + out + "\n";
            ++messages;
        }
        const QString digest = QString::fromLatin1(hash.result().toHex());
        if (!dumpTo.isEmpty()) {
            QString file = c.id;
            // Slashes become underscores for the dump file name: "utf8/text/att" is written to
            // utf8_text_att.txt.
            file.replace(QLatin1Char('/'), QLatin1Char('_'));
            QDir().mkpath(dumpTo);
            writeFile(QDir(dumpTo).filePath(file + QStringLiteral(".txt")), dump);
        }
        record += c.id.toUtf8() + ' ' + digest.toLatin1() + '\n';
        if (writeTo.isEmpty() && expected.value(c.id) != digest)
            mismatches << c.id;
    }
    // Recording mode writes the new digests and returns before any comparison.
    if (!writeTo.isEmpty()) {
        writeFile(writeTo, record);
        qInfo("%d cases, %d messages recorded in %s", int(all.size()), messages, qPrintable(writeTo));
        return;
    }
    // The golden file must hold exactly one line per case. A missing id reads back empty and shows
    // up among the mismatches.
    QCOMPARE(expected.size(), all.size());
    QVERIFY2(mismatches.isEmpty(), qPrintable(QStringLiteral("%1 of %2 cases differ: ")
                                                  .arg(mismatches.size())
                                                  .arg(all.size())
                                              + mismatches.join(QLatin1Char(' '))));
}

void TestComposeGolden::derivedDataFollowsRunChanges()
{
    // What the first message derives from the run is reused by the next
    // ones; a run changed in between (its body edited in place or replaced,
    // another format, character set or attachment list) must give what a
    // fresh run gives.
    const RecipientEntry who = entry(1);
    // The fixed boundary and signature make a reused fixture and a fresh one write identical
    // bytes, so any difference comes from stale derived data.
    const auto setUp = [](MimeFixture &fx, int format, const QString &body) {
        fx.run.newBoundary = [] { return QStringLiteral("--=BOUNDARY_FIXED"); };
        fx.prepare(format, body, QStringLiteral("-- [name]"));
    };
    const auto attachPicture = [](MimeFixture &fx) {
        AttachmentRow row;
        row.name = QStringLiteral("photo.jpg");
        row.sourceRef = QDir(fx.dir.path()).filePath(row.name);
        writeFile(row.sourceRef, bytesOf(300, 1));
        row.size = 300;
        row.cid = QStringLiteral("fixed@example");
        QCOMPARE(fx.list.restoreRow(row), AttachmentList::AddResult::Added);
    };
    // A fresh fixture sets the character set and attachments before prepare, which is the order
    // the reused fixture only gets after the fact.
    const auto fresh = [&](int format, const QString &body, int charset, bool attach) {
        MimeFixture fx;
        fx.run.charset.SetEncoding(charset);
        if (attach)
            attachPicture(fx);
        setUp(fx, format, body);
        return fx.compose(who);
    };

    MimeFixture fx;
    setUp(fx, FormatTextAndHTML, kHtmlBody);
    // Composing twice from the same run checks that the reuse in the second call changes nothing.
    QCOMPARE(fx.compose(who), fresh(FormatTextAndHTML, kHtmlBody, 24, false));
    QCOMPARE(fx.compose(who), fresh(FormatTextAndHTML, kHtmlBody, 24, false));

    fx.run.Body = kDoctypeBody; // another marker
    QCOMPARE(fx.compose(who), fresh(FormatTextAndHTML, kDoctypeBody, 24, false));

    QString edited = kDoctypeBody;
    edited.replace(QStringLiteral("<!doctype html>"), QStringLiteral("Text in front\r<HTML lang=\"x\">"));
    // Body is edited in place rather than reassigned, so the change must be noticed even though
    // Body stays the same object. The result must equal a fresh run on the separately built
    // "edited" text.
    fx.run.Body = kDoctypeBody;
    fx.run.Body.replace(QStringLiteral("<!doctype html>"), QStringLiteral("Text in front\r<HTML lang=\"x\">"));
    QCOMPARE(fx.compose(who), fresh(FormatTextAndHTML, edited, 24, false));

    // Only the format changes, without another prepare.
    fx.run.format = FormatHTMLOnly;
    QCOMPARE(fx.compose(who), fresh(FormatHTMLOnly, edited, 24, false));

    // Only the character set changes, again without another prepare.
    QVERIFY(fx.run.charset.SetEncoding(12));
    QCOMPARE(fx.compose(who), fresh(FormatHTMLOnly, edited, 12, false));

    // Attachments: with a picture the HTML refers to, the layout changes.
    const QString withPicture = QStringLiteral("<html><body><img src=\"photo.jpg\"> [name]</body></html>");
    MimeFixture att;
    attachPicture(att);
    setUp(att, FormatHTMLOnly, withPicture);
    Send_Message::Layout layout;
    QByteArray first;
    {
        Send_Message m(att.run, RecipientContext{who, QStringLiteral("<id@example.com>")});
        m.writeAll(first);
        layout = m.layout();
    }
    QCOMPARE(int(layout), int(Send_Message::Send_HTMLWithInlinePictures));
    QCOMPARE(first, fresh(FormatHTMLOnly, withPicture, 24, true));
    att.run.attachments.clear();
    Send_Message plain(att.run, RecipientContext{who, QStringLiteral("<id@example.com>")});
    QByteArray second;
    plain.writeAll(second);
    // With the list cleared the same run must fall back to the plain HTML layout, and nothing of
    // the related multipart may remain.
    QCOMPARE(int(plain.layout()), int(Send_Message::Send_HTML));
    QVERIFY(!second.contains("multipart/related"));
}


void TestComposeGolden::longRunsReuseNothingPersonal()
{
    // A run finds the tags of its texts once and keeps the encoding of the
    // stretches between them for each column they start at. Over a longer
    // run of varied recipients (names of every length, so the stretches meet
    // many columns; brackets, line breaks, blanks, kanji, the wave dash and
    // emoji in values) every message must be what the run writes when each
    // text is personalised whole (a run without the bound merge context).
    FixedClock clock(QDateTime(QDate(2026, 12, 6), QTime(9, 5, 3), Qt::OffsetFromUTC, 9 * 3600));
    const QStringList values{QString(), QStringLiteral("x"), QStringLiteral("山田"), QStringLiteral("髙﨑 〜 ～"),
                             QStringLiteral("Ann "), QStringLiteral(" trailing blank "), QStringLiteral("a\r\nb"),
                             QStringLiteral("[名]"), QStringLiteral("社]"), QStringLiteral("😀😀"),
                             QStringLiteral("=.="), QStringLiteral("\t"), QString(QChar(0xD83D)),
                             QStringLiteral("long ").repeated(17), QStringLiteral("長").repeated(9)};
    // A fixed seed gives the same recipient values on every run, so a failure can be reproduced.
    QRandomGenerator rng(20261214);
    int compared = 0;
    for (const Case &c : cases()) {
        // The character sets and layouts that write quoted-printable text.
        if (c.encoding != EncBase64 || c.format == FormatWebPage || c.id.startsWith(QLatin1String("latin1")))
            continue;
        MimeFixture fast, whole;
        QVERIFY(setUpCase(fast, c));
        QVERIFY(setUpCase(whole, c));
        // Without the merge context, the whole run personalises each text in one piece, giving the
        // reference output.
        whole.run.mergeContext.reset();
        for (int r = 0; r < 60; ++r) {
            QStringList f;
            for (int k = 0; k < 25; ++k)
                f << values.at(int(rng.bounded(quint32(values.size()))));
            // Address and number are fixed per recipient; every other column is drawn from the
            // value list.
            f[1] = QStringLiteral("user%1@example.com").arg(r);
            f[2] = QString::number(r);
            const RecipientEntry who = entryFromTabbed(f.join(QLatin1Char('\t')));
            const RecipientContext ctx{who, QStringLiteral("<%1@long>").arg(r)};
            QByteArray a, b;
            // The fast run alternates chunk sizes, while the reference always writes with the
            // default.
            Send_Message(fast.run, ctx).writeAll(a, r % 2 ? 65536 : 77);
            Send_Message(whole.run, ctx).writeAll(b);
            if (a != b)
                QFAIL(qPrintable(QStringLiteral("%1, recipient %2:\n%3\n---- whole:\n%4")
                                     .arg(c.id)
                                     .arg(r)
                                     .arg(QString::fromUtf8(a), QString::fromUtf8(b))));
            ++compared;
        }
    }
    // Guards against the filter above silently skipping most cases.
    QVERIFY(compared > 1000);
}

QTEST_GUILESS_MAIN(TestComposeGolden)
#include "tst_composegolden.moc"
