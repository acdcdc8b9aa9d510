/*
 * Exercises the styled-text pipeline from several sides: the legacy HTML converter
 * `cStyledtextToHTML` with its hooks, the second converter `StyledTextToHTML`, the HTML stripper,
 * the binary style scrap and alignment records, and the round trip through a QTextDocument and the
 * editing commands. Most tests build a StyledText of text, style runs and per-paragraph
 * alignments, then compare the exact output of one stage. The editor and file tests chain the
 * stages: document to StyledText to scrap and records, back into a fresh document, then to HTML
 * again. Expected strings use CR as the paragraph separator throughout.
 */
#include "app/Main.h"
#include "mime/StyleScrap.h"
#include "mime/StyledText.h"
#include "mime/StyledTextDocument.h"
#include "mime/StyledTextToHTML.h"
#include "mime/String_HTMLToolsLib_v1.h"
#include "mime/TextEditingCommands.h"
#include "mime/cStyledtextToHTML.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace qvl;

namespace {
const RgbColor kBlack{0, 0, 0};
const RgbColor kRed{255, 0, 0};
const RgbColor kBlue{0, 0, 200};

// Converts with the legacy converter and a fixed ISO-2022-JP charset, which is what shows up in
// the full-page META tag; useNew is copied into the hooks so that a test can send the same call to
// the second converter.
QString html(const StyledText &st, bool full = false, int useNew = 0,
             cStyledtextToHTML::Hooks hooks = {})
{
    hooks.useNewConverter = useNew;
    cStyledtextToHTML conv;
    return conv.GenerateHTML(st, full, QStringLiteral("ISO-2022-JP"), hooks);
}

// One black run with no family and size 0; as the alignment test shows, such a run writes no FONT
// tag at all, so the output holds only the text and its structural tags.
StyledText plain(const QString &text)
{
    StyledText st;
    st.text = text;
    st.runs = {StyleRun{0, QString(), 0, 0, kBlack}};
    return st;
}

// A body with every kind of style: bold, italic, underline, colours, sizes,
// a centred and a right-aligned line, Japanese text.
StyledText richBody()
{
    StyledText st;
    // Character offsets: 日本語の is 0-3 and 太字 is 4-5, then " and italic" runs to the CR at 17. 中央の行
    // is 18-21, then "red big underlined" fills 23-40, and 右寄せ starts at 42, which is where the
    // runs below begin.
    st.text = QStringLiteral("日本語の太字 and italic\r中央の行\rred big underlined\r右寄せ");
    st.runs = {
        StyleRun{0, QStringLiteral("Osaka"), 0, 12, kBlack},
        StyleRun{4, QStringLiteral("Osaka"), FaceBold, 12, kBlack},
        StyleRun{6, QStringLiteral("Osaka"), FaceItalic, 12, kBlack},
        StyleRun{18, QStringLiteral("Times"), 0, 24, kBlue},
        StyleRun{23, QStringLiteral("Times"), FaceUnderline | FaceBold, 18, kRed},
        StyleRun{42, QStringLiteral("Osaka"), 0, 10, kBlack},
    };
    // One alignment per CR-separated paragraph, four here for the four lines.
    st.alignments = {AlignDefault, AlignCenter, AlignDefault, AlignRight};
    return st;
}
} // namespace

class tst_styledtext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneStyleIsOneFont();
    void boldThenPlain();
    void alignments();
    void bulletsBlockquotesAndDefinitions();
    void links();
    void startMarkerHeaderAndFooter();
    void progressAndHooks();
    void secondConverter();
    void escapeTable_data();
    void escapeTable();
    void stripHTML_data();
    void stripHTML();
    void scrapLayoutCountsShiftJisBytes();
    void scrapReadsDamagedData();
    void documentRoundTrip();
    void styledBodyThroughEditorAndFile();
    void storedBodyLineEnds_data();
    void storedBodyLineEnds();
    void styleCommands();
};

void tst_styledtext::oneStyleIsOneFont()
{
    StyledText st;
    st.text = QStringLiteral("Line one\rLine two");
    st.runs = {StyleRun{0, QStringLiteral("Osaka"), 0, 12, kBlack}};
    // A single run wraps the whole body in one FONT, and each paragraph end is written as BR
    // followed by the CR itself; size 12 becomes SIZE="2".
    QCOMPARE(html(st), QStringLiteral("<FONT SIZE=\"2\" FACE=\"Osaka\">Line one<BR>\rLine two<BR>\r</FONT>"));
}

void tst_styledtext::boldThenPlain()
{
    StyledText st;
    st.text = QStringLiteral("Boldplain");
    // The change of face at offset 4 closes the B and FONT and opens a fresh FONT, so each run
    // carries its own complete tag set.
    st.runs = {StyleRun{0, QStringLiteral("F"), FaceBold, 12, kBlack},
               StyleRun{4, QStringLiteral("F"), 0, 12, kBlack}};
    QCOMPARE(html(st), QStringLiteral("<B><FONT SIZE=\"2\" FACE=\"F\">Bold</FONT></B>"
                                      "<FONT SIZE=\"2\" FACE=\"F\">plain<BR>\r</FONT>"));
    // A colour change closes and reopens the FONT; the run text is not
    // escaped in this converter.
    st.runs = {StyleRun{0, QString(), 0, 0, kRed}, StyleRun{4, QString(), 0, 0, kBlack}};
    st.text = QStringLiteral("Red<b");
    // The black size-0 run after the red one writes no FONT, so only "b" comes out bare.
    QCOMPARE(html(st), QStringLiteral("<FONT COLOR=\"#FF0000\" SIZE=\"1\">Red<</FONT>b<BR>\r"));
}

void tst_styledtext::alignments()
{
    StyledText st = plain(QStringLiteral("a\rb\rc\rd"));
    st.alignments = {AlignDefault, AlignRight, AlignDefault, AlignCenter};
    // A right-aligned line becomes a P that closes before its BR, while CENTER encloses the BR of
    // its line.
    QCOMPARE(html(st), QStringLiteral("a<BR>\r<P ALIGN=right>b</P><BR>\rc<BR>\r<CENTER>d<BR>\r</CENTER>"));
    // The tags go into the run in front of them, so the styles stay on
    // their characters.
    StyledText two;
    two.text = QStringLiteral("x\ry");
    two.runs = {StyleRun{0, QString(), 0, 0, kBlack}, StyleRun{2, QString(), FaceBold, 0, kBlack}};
    two.alignments = {AlignDefault, AlignCenter};
    // The CENTER for the second line opens at the end of the first run, before that run's closing
    // tags, so the bold tags of "y" nest inside it.
    QCOMPARE(html(two), QStringLiteral("x<BR>\r<CENTER><B>y<BR>\r</B></CENTER>"));
}

void tst_styledtext::bulletsBlockquotesAndDefinitions()
{
    // A bullet and tab opens a UL and starts an LI, a tab-bullet-tab after a CR starts the next
    // LI, and a blank line closes the list.
    const QString list = html(plain(QStringLiteral("•\tone\r\t•\ttwo\r\rafter")));
    QCOMPARE(list, QStringLiteral("<UL>\r<LI>\tone\r\t</LI>\r<LI>\ttwo\r\r</LI>\r</UL>after<BR>\r"));
    // The no-break space opens a BLOCKQUOTE in its place and a blank line ends it; the check below
    // confirms that the space itself is consumed.
    const QString quote = html(plain(QStringLiteral("said\u00A0wise words\r\rafter")));
    QCOMPARE(quote, QStringLiteral("said<BLOCKQUOTE>\rwise words<BR>\r\r</BLOCKQUOTE>\rafter<BR>\r"));
    QVERIFY(!quote.contains(QChar::Nbsp));
    // Each NUL character starts a DD inside one DL; the text before the first NUL stays outside
    // the list.
    const QString defs = html(plain(QStringLiteral("term") + QChar(0) + QStringLiteral("one ")
                                    + QChar(0) + QStringLiteral("two")));
    QCOMPARE(defs, QStringLiteral("term<DL>\r<DD>one </DD>\r<DD>two\r</DD>\r</DL>"));
}

void tst_styledtext::links()
{
    const auto links = [](const QString &s) { return cStyledtextToHTML::FormatLinks(s); };
    // The trailing full stop stays part of the URL, and the BR after it ends the link.
    QCOMPARE(links(QStringLiteral("Visit http://example.com/a.<BR>\rnext")),
             QStringLiteral("Visit <A HREF=\"http://example.com/a.\">http://example.com/a.</A><BR>\rnext"));
    // A mailto link shows only the address as its visible text.
    QCOMPARE(links(QStringLiteral("write mailto:joe@example.com now")),
             QStringLiteral("write <A HREF=\"mailto:joe@example.com\">joe@example.com</A> now"));
    // An existing anchor is kept, with the space after HREF= removed.
    QCOMPARE(links(QStringLiteral("<A HREF= \"http://x.com/\">x</A>")),
             QStringLiteral("<A HREF=\"http://x.com/\">x</A>"));
    QCOMPARE(links(QStringLiteral("s https://secure.example/p and ftp://files.example/f")),
             QStringLiteral("s <A HREF=\"https://secure.example/p\">https://secure.example/p</A> and "
                            "<A HREF=\"ftp://files.example/f\">ftp://files.example/f</A>"));
    // A repeated URL is linked at each occurrence, not only the first.
    QCOMPARE(links(QStringLiteral("http://a.jp http://b.jp http://a.jp")),
             QStringLiteral("<A HREF=\"http://a.jp\">http://a.jp</A> <A HREF=\"http://b.jp\">http://b.jp</A> "
                            "<A HREF=\"http://a.jp\">http://a.jp</A>"));
    QCOMPARE(links(QStringLiteral("end http://last.example")),
             QStringLiteral("end <A HREF=\"http://last.example\">http://last.example</A>"));

    cStyledtextToHTML::Hooks hooks;
    // When cancellation is requested, the input comes back with no links added.
    hooks.cancelRequested = [] { return true; };
    QCOMPARE(cStyledtextToHTML::FormatLinks(QStringLiteral("see http://a.jp"), hooks),
             QStringLiteral("see http://a.jp"));
    hooks.cancelRequested = {};
    QString seen;
    // The merge hook receives the whole text, and in this call asks for HTML; the test records
    // what it saw to check that below.
    hooks.hyperlinkMerge = [&](const QString &t, bool asHtml) -> QString {
        seen = t;
        return asHtml ? QString(t).replace(QLatin1String("<<Shop>>"), QLatin1String("<A HREF=\"s\">Shop</A>")) : t;
    };
    QCOMPARE(cStyledtextToHTML::FormatLinks(QStringLiteral("go <<Shop>>"), hooks),
             QStringLiteral("go <A HREF=\"s\">Shop</A>"));
    QCOMPARE(seen, QStringLiteral("go <<Shop>>"));
    // Without a hook no hyperlink tag is touched.
    QCOMPARE(cStyledtextToHTML::FormatLinks(QStringLiteral("go <<shop>>")), QStringLiteral("go <<shop>>"));
}

void tst_styledtext::startMarkerHeaderAndFooter()
{
    // Everything up to and including the START marker is dropped, and the LF in the kept part
    // comes out as CR in the output.
    StyledText st = plain(QStringLiteral("ignored<-- START -->kept\nline"));
    st.background = {255, 238, 204};
    // The full form adds the HTML/HEAD/META header, the charset from the helper and a BODY tag; a
    // non-white background becomes BGCOLOR in uppercase hex.
    const QString full = html(st, true);
    QCOMPARE(full, QStringLiteral("<HTML>\r<HEAD>\r<TITLE>HTML Message</TITLE>\r"
                                  "<META NAME=GENERATOR CONTENT=Advanced HTML parser v2>\r"
                                  "<META http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-2022-JP\">\r"
                                  "</HEAD>\r<BODY BGCOLOR=\"#FFEECC\">\r"
                                  "kept\rline<BR>\r</BODY>\r</HTML>\r"));
    // A white background gives a BODY with no attributes, and the body-only form writes no BODY at
    // all.
    st.background = {255, 255, 255};
    QVERIFY(html(st, true).contains(QLatin1String("</HEAD>\r<BODY>\r")));
    QVERIFY(!html(st, false).contains(QLatin1String("<BODY")));
    // Each conversion of one converter object yields its own source alone.
    cStyledtextToHTML conv;
    cStyledtextToHTML::Hooks hooks;
    hooks.useNewConverter = 0;
    // Two calls on the same converter object: the second output must hold its own text once and
    // nothing of the first.
    const QString body = conv.GenerateHTML(plain(QStringLiteral("BODY")), true, QStringLiteral("UTF-8"), hooks);
    const QString sig = conv.GenerateHTML(plain(QStringLiteral("SIG")), true, QStringLiteral("UTF-8"), hooks);
    QVERIFY(!sig.contains(QLatin1String("BODY<")));
    QCOMPARE(sig.count(QLatin1String("SIG")), 1);
    QVERIFY(body.contains(QLatin1String("BODY<BR>")));
}

void tst_styledtext::progressAndHooks()
{
    StyledText st;
    // 25 runs, one per word, bold on odd i: indices 1, 3 … 23 give the 12 B pairs checked below.
    for (int i = 0; i < 25; ++i) {
        st.runs.append(StyleRun{int(st.text.size()), QString(), i % 2 ? FaceBold : 0, 0, kBlack});
        st.text += QStringLiteral("w%1 ").arg(i);
    }
    QStringList status;
    int yields = 0;
    cStyledtextToHTML::Hooks hooks;
    hooks.status = [&](const QString &s) { status << s; };
    hooks.yield = [&] { ++yields; };
    const QString out = html(st, false, 0, hooks);
    QCOMPARE(out.count(QLatin1String("<B>")), 12);
    QCOMPARE(out.count(QLatin1String("</B>")), 12);
    // The yield hook runs once per style run.
    QCOMPARE(yields, 25);
    // Status messages come at the start, at 40% and 80% of the runs, and then a final idle
    // message; 25 runs give no 20% or 60% step in this output.
    QCOMPARE(status, (QStringList{QStringLiteral("スタイルしたテキストをエンコーディング ..."),
                                  QStringLiteral("スタイルしたテキストをエンコーディング  40%"),
                                  QStringLiteral("スタイルしたテキストをエンコーディング  80%"),
                                  QStringLiteral("アイドル...")}));
}

void tst_styledtext::secondConverter()
{
    StyledText st;
    // The second converter writes lowercase tags, omits a FONT for the default run, and escapes &
    // and é by name.
    st.text = QStringLiteral("plain boldbig&é");
    st.runs = {StyleRun{0, QString(), 0, 12, kBlack}, StyleRun{6, QString(), FaceBold, 12, kBlack},
               StyleRun{10, QStringLiteral("Times"), 0, 18, kRed}};
    QCOMPARE(StyledTextToHTML::ToHTML(st),
             QStringLiteral("plain <b>bold</b><font face='Times' size='4' color='#FF0000'>big&amp;&eacute;</font>"));
    // The preference picks it inside the full conversion, and text
    // without style data is still written.
    QCOMPARE(html(st, false, 1), StyledTextToHTML::ToHTML(st));
    StyledText bare;
    bare.text = QStringLiteral("no styles");
    // A StyledText with no runs at all still has its text written, unchanged.
    QCOMPARE(html(bare), QStringLiteral("no styles"));
    // Points map to HTML sizes 1-7: 12 and below give 1, 13 gives 2, 38 gives 6 and 39 gives 7.
    QCOMPARE(StyledTextToHTML::PointsToHTMLSize(12), 1);
    QCOMPARE(StyledTextToHTML::PointsToHTMLSize(13), 2);
    QCOMPARE(StyledTextToHTML::PointsToHTMLSize(38), 6);
    QCOMPARE(StyledTextToHTML::PointsToHTMLSize(39), 7);
    QCOMPARE(StyledTextToHTML::hexPad(10), QStringLiteral("0A"));
}

void tst_styledtext::escapeTable_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // & is escaped before < and >, so the entities these produce are not escaped a second time.
    QTest::newRow("amp first") << QStringLiteral("a&b<c>") << QStringLiteral("a&amp;b&lt;c&gt;");
    QTest::newRow("numeric rows") << QStringLiteral("‘x’ “y” √ • ™ – —")
                                  << QStringLiteral("&#145;x&#146; &#147;y&#148; &#8730; &#149; &#153; &#150; &#151;");
    // Some characters map to plain-text look-alikes rather than entities; ≠ becomes a literal "<>"
    // that is left unescaped.
    QTest::newRow("odd rows") << QStringLiteral("≠ ≤ ≥ … ﬁ ﬂ") << QStringLiteral("<> &lt;= &gt;= ... fi fl");
    QTest::newRow("named") << QStringLiteral("Äé\u00A0€¯") << QStringLiteral("&Auml;&eacute;&nbsp;&euro;&macr;");
    // CR, LF and a CR LF pair each become a single br.
    QTest::newRow("line ends") << QStringLiteral("a\rb\nc\r\nd") << QStringLiteral("a<br>b<br>c<br>d");
}

void tst_styledtext::escapeTable()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(StyledTextToHTML::HTMLescape(in), out);
}

void tst_styledtext::stripHTML_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Dropped tags leave nothing behind except P, which adds two CRs on each side, and entities
    // are decoded.
    QTest::newRow("paragraph") << QStringLiteral("<HTML><BODY><P>A &amp; B</P>word")
                               << QStringLiteral("\r\rA & B\r\rword");
    // Outside PRE, every line break, a CR LF pair included, becomes one space.
    QTest::newRow("no tags") << QStringLiteral("a\r\nb\nc\rd") << QStringLiteral("a b c d");
    QTest::newRow("pre keeps breaks") << QStringLiteral("<pre class=x>x\ny\r\nz</PRE>\nw")
                                      << QStringLiteral("x\ry\rz w");
    // A PRE with no closing tag keeps line breaks up to the end of the input.
    QTest::newRow("unclosed pre") << QStringLiteral("a<pre>b\nc") << QStringLiteral("ab\rc");
    // A tag still open at the end is dropped together with the rest of the input.
    QTest::newRow("unfinished tag") << QStringLiteral("keep<b drop") << QStringLiteral("keep");
    // A TR adds two CRs only when a closing tag came before it; the first TR adds nothing.
    QTest::newRow("tr after a closing tag") << QStringLiteral("<tr>a<tr>b</tr><tr>c")
                                            << QStringLiteral("ab\r\rc");
    QTest::newRow("hr, headings, li, br")
        << QStringLiteral("<h2>T</h2><hr><li>i<br>j<table>")
        << QStringLiteral("\rT\r\r----------------\r\ri\rj\r");
    // Entities are decoded twice, so &amp;lt; ends as <.
    QTest::newRow("double escaped") << QStringLiteral("&amp;lt; &quot;q&quot;") << QStringLiteral("< \"q\"");
}

void tst_styledtext::stripHTML()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(String_HTMLToolsLib_v1::stripHTML(in), out);
}

void tst_styledtext::scrapLayoutCountsShiftJisBytes()
{
    StyledText st;
    st.text = QStringLiteral("日本語Bold");
    st.runs = {StyleRun{0, QStringLiteral("Osaka"), 0, 12, kBlack},
               StyleRun{3, QStringLiteral("Times"), FaceBold | FaceItalic, 18, RgbColor{255, 128, 1}}};
    // The scrap holds a two-byte run count and then one 20-byte record per run, so the second
    // record starts at offset 22.
    const QByteArray scrap = StyleScrap::encode(st);
    QCOMPARE(scrap.size(), 2 + 2 * 20);
    const QByteArray second = scrap.mid(22);
    QCOMPARE(second.left(4), QByteArray::fromHex("00000006")); // three 2-byte characters
    QCOMPARE(second.mid(8, 2), QByteArray::fromHex("0014"));   // Times
    QCOMPARE(second.mid(10, 2), QByteArray::fromHex("0300"));  // face, filler
    QCOMPARE(second.mid(12, 2), QByteArray::fromHex("0012"));  // 18 points
    QCOMPARE(second.mid(14, 6), QByteArray::fromHex("FFFF80800101"));
    QCOMPARE(scrap.mid(2, 4), QByteArray::fromHex("00000000"));
    QCOMPARE(scrap.mid(10, 2), QByteArray::fromHex("4000"));   // Osaka
    // Decoding with the same text gives back the runs as written, and the hex form survives a
    // round trip.
    QCOMPARE(StyleScrap::decode(scrap, st.text), st.runs);
    QCOMPARE(StyleScrap::fromHex(QString::fromLatin1(StyleScrap::toHex(scrap))), scrap);
    QVERIFY(StyleScrap::toHex(scrap).startsWith("00020000000000"));
    // Half-width katakana is one byte, a surrogate pair two (substituted).
    QCOMPARE(StyleScrap::legacyByteOffset(QStringLiteral("ｱｲ漢x"), 3), 4);
    // Offsets count legacy bytes: ｱ and ｲ take one byte each and 漢 takes two, so x, at position 3,
    // sits at byte 4.
    QCOMPARE(StyleScrap::positionOfLegacyOffset(QStringLiteral("ｱｲ漢x"), 4), 3);
    // A byte offset that falls inside a two-byte character maps to the position after that
    // character.
    QCOMPARE(StyleScrap::positionOfLegacyOffset(QStringLiteral("ｱｲ漢x"), 3), 3); // inside 漢
}

void tst_styledtext::scrapReadsDamagedData()
{
    const QString text = QStringLiteral("abc");
    // The header claims five runs, but only one full 20-byte record follows and the second is cut
    // off; decoding keeps only the complete record.
    QByteArray scrap = QByteArray::fromHex("0005"); // claims five runs
    scrap += QByteArray::fromHex("00000000" "0010" "000C" "0015" "01" "00" "000C" "0000" "0000" "0000");
    scrap += QByteArray::fromHex("000000FF" "0010"); // cut short
    const QList<StyleRun> runs = StyleScrap::decode(scrap, text);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].family, QStringLiteral("Helvetica"));
    QCOMPARE(runs[0].face, int(FaceBold));
    // A scrap too short even for its count gives no runs.
    QVERIFY(StyleScrap::decode(QByteArray("\x00", 1), text).isEmpty());
    // Offsets past the end, or going backwards, are held in the text.
    QByteArray wild = QByteArray::fromHex("0002");
    wild += QByteArray::fromHex("00000000" "0010000C0015" "0000" "000C" "000000000000");
    wild += QByteArray::fromHex("00FFFFFF" "0010000C0015" "0100" "000C" "000000000000");
    // The second record's huge start offset is clamped to the text length, 3, and kept as a second
    // run.
    const QList<StyleRun> w = StyleScrap::decode(wild, text);
    QCOMPARE(w.size(), 2);
    QCOMPARE(w[1].start, 3);
    // The first field is the record tag; fields that are not two integers, such as "junk" and
    // "x,y", are skipped.
    QCOMPARE(StyleScrap::parseAlignmentRecord(QStringLiteral("/alignment\t1,2\tjunk\t3,3\tx,y")),
             (QList<QPair<int, int>>{{1, 2}, {3, 3}}));
    // Pairs are paragraph index and alignment, for 3 paragraphs: {9,3} is past the end and {0,7}
    // carries 7, so both leave the default 0.
    QCOMPARE(StyleScrap::alignmentsFromPairs({{1, 2}, {9, 3}, {0, 7}}, 3), (QList<int>{0, 2, 0}));
}

void tst_styledtext::documentRoundTrip()
{
    const StyledText st = richBody();
    QTextDocument doc;
    StyledTextDocument::toDocument(st, doc);
    QCOMPARE(doc.blockCount(), 4);
    QCOMPARE(doc.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QTextCursor c(&doc);
    // Position 5 is the second character of 太字, the bold run.
    c.setPosition(5);
    QVERIFY(c.charFormat().fontWeight() >= QFont::Bold);
    // Reading back must give exactly the same runs and alignments, so the document has to keep
    // family, face, size and colour on every character.
    const StyledText back = StyledTextDocument::fromDocument(doc);
    QCOMPARE(back.text, st.text);
    QCOMPARE(back.runs, st.runs);
    QCOMPARE(back.alignments, st.alignments);
}

void tst_styledtext::styledBodyThroughEditorAndFile()
{
    // Styled in the editor, converted, saved as the file keeps it, loaded
    // into a fresh editor: the same HTML again.
    QTextDocument editor;
    StyledTextDocument::toDocument(richBody(), editor);
    const StyledText fromEditor = StyledTextDocument::fromDocument(editor);
    const QString before = html(fromEditor, true);
    // Alignment tags take the style of the text in front of them.
    QCOMPARE(before.section(QLatin1String("<BODY>\r"), 1),
             QStringLiteral("<FONT SIZE=\"2\" FACE=\"Osaka\">日本語の</FONT>"
                            "<B><FONT SIZE=\"2\" FACE=\"Osaka\">太字</FONT></B>"
                            "<I><FONT SIZE=\"2\" FACE=\"Osaka\"> and italic<BR>\r<CENTER></FONT></I>"
                            "<FONT COLOR=\"#0000C8\" SIZE=\"5\" FACE=\"Times\">中央の行</CENTER><BR>\r</FONT>"
                            "<B><U><FONT COLOR=\"#FF0000\" SIZE=\"4\" FACE=\"Times\">red big underlined<BR>\r"
                            "<P ALIGN=right></FONT></B></U>"
                            "<FONT SIZE=\"1\" FACE=\"Osaka\">右寄せ<BR>\r</FONT></P></BODY>\r</HTML>\r"));

    // The file keeps the styles as a hex string after the 7-character "/style" tag and tab, which
    // mid(7) strips again on loading.
    const QString styleRecord = QStringLiteral("/style\t")
                                + QString::fromLatin1(StyleScrap::toHex(StyledTextDocument::styleData(editor)));
    const QString alignRecord = StyleScrap::alignmentRecord(fromEditor);
    // Only non-default paragraphs are listed, each as index and alignment: paragraph 1 is centre
    // (2) and paragraph 3 is right (3).
    QCOMPARE(alignRecord, QStringLiteral("/alignment\t1,2\t3,3"));
    QCOMPARE(StyleScrap::alignmentPairs(fromEditor), (QList<QPair<int, int>>{{1, 2}, {3, 3}}));

    QTextDocument reopened;
    // Loading rebuilds the document from plain text, scrap bytes and alignment pairs, the three
    // things the file keeps.
    StyledTextDocument::load(reopened, fromEditor.text, StyleScrap::fromHex(styleRecord.mid(7)),
                             StyleScrap::parseAlignmentRecord(alignRecord));
    const StyledText again = StyledTextDocument::fromDocument(reopened);
    QCOMPARE(again.runs, fromEditor.runs);
    QCOMPARE(again.alignments, fromEditor.alignments);
    QCOMPARE(html(again, true), before);
}

void tst_styledtext::storedBodyLineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("CR") << QStringLiteral("a\rb\rc");
    QTest::newRow("LF") << QStringLiteral("a\nb\nc");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\nc");
}

// What the document keeps of a styled body, whatever its line ends: every
// paragraph ends in a BR, the runs stay on their characters and the centred
// paragraph is centred.
void tst_styledtext::storedBodyLineEnds()
{
    QFETCH(QString, text);
    StyledText kept;
    kept.text = QStringLiteral("a\rb\rc");
    kept.runs = {StyleRun{0, QStringLiteral("F"), 0, 12, kBlack},
                 StyleRun{2, QStringLiteral("F"), FaceBold, 12, kBlack},
                 StyleRun{3, QStringLiteral("F"), 0, 12, kBlack}};
    // The stored runs use offsets in the CR-only text; each line-end style must collapse to one
    // CR, or the bold run at 2 would land on the wrong character for CR LF.
    const StyledText st = StyleScrap::styledText(text, StyleScrap::encode(kept), {{1, AlignCenter}});
    QCOMPARE(st.text, kept.text);
    QCOMPARE(st.runs, kept.runs);
    // The pair {1, AlignCenter} fills a full list of one alignment per paragraph, with default
    // elsewhere.
    QCOMPARE(st.alignments, (QList<int>{AlignDefault, AlignCenter, AlignDefault}));
    QCOMPARE(html(st), QStringLiteral("<FONT SIZE=\"2\" FACE=\"F\">a<BR>\r<CENTER></FONT>"
                                      "<B><FONT SIZE=\"2\" FACE=\"F\">b</CENTER></FONT></B>"
                                      "<FONT SIZE=\"2\" FACE=\"F\"><BR>\rc<BR>\r</FONT>"));
}

void tst_styledtext::styleCommands()
{
    using namespace TextEditingCommands;
    QTextDocument doc;
    StyledTextDocument::toDocument(plain(QStringLiteral("one two\rthree")), doc);
    const QByteArray stylesBefore = StyledTextDocument::styleData(doc);

    // "one two" has "two" at 4-6 and the CR at 7; the undo state holds the text and style data
    // from before the change.
    UndoState undo = Text_SetBold(doc, 4, 7);
    QCOMPARE(undo.Undo_Buffer, QStringLiteral("one two\rthree"));
    QCOMPARE(undo.Undo_Styles, stylesBefore);
    // The line break takes the style of the character in front of it.
    StyledText st = StyledTextDocument::fromDocument(doc);
    QCOMPARE(st.runs.size(), 3);
    QCOMPARE(st.runs[1].start, 4);
    QCOMPARE(st.runs[1].face, int(FaceBold));
    // "three" starts at 8, so the plain run begins there and the CR at 7 stays bold.
    QCOMPARE(st.runs[2].start, 8);
    // Bold again on a partly bold selection sets it; on a bold one clears it.
    (void)Text_SetBold(doc, 2, 7);
    // Bold over 2-7 extends the bold run back to offset 2.
    QCOMPARE(StyledTextDocument::fromDocument(doc).runs[1].start, 2);
    (void)Text_SetBold(doc, 2, 7);
    // Applied again to a selection that is now all bold, bold is cleared and the text merges into
    // one run.
    QCOMPARE(StyledTextDocument::fromDocument(doc).runs.size(), 1);

    (void)Text_SetItalic(doc, 0, 3);
    (void)Text_SetUnderline(doc, 0, 3);
    QCOMPARE(StyledTextDocument::fromDocument(doc).runs[0].face, FaceItalic | FaceUnderline);
    (void)Text_SetPlaintext(doc, 0, 13);
    QCOMPARE(StyledTextDocument::fromDocument(doc).runs.size(), 1);

    // Offsets 9-10 lie inside "three", so only the second paragraph becomes centred (2).
    setSelectedParagraphsAlignment(doc, 9, 10, AlignCenter);
    QCOMPARE(StyledTextDocument::fromDocument(doc).alignments, (QList<int>{0, 2}));
    setSelectedParagraphsAlignment(doc, 0, 0, AlignRight);
    QCOMPARE(StyledTextDocument::fromDocument(doc).alignments, (QList<int>{3, 3}));
    // A selection over 0-1 touches only the first paragraph, which goes back to default, while the
    // second stays right-aligned.
    setSelectedParagraphsAlignment(doc, 0, 1, AlignDefault);
    QCOMPARE(StyledTextDocument::fromDocument(doc).alignments, (QList<int>{0, 3}));

    (void)Text_SetBold(doc, 0, 3);
    // The undo styles hold two run records, from the bold run at 0-2 and the plain run after it;
    // afterwards the whole body is one black Osaka run of size 10.
    undo = Text_MakePlainText(doc, QStringLiteral("Osaka"), 10);
    QCOMPARE(undo.Undo_Styles.size(), 2 + 2 * 20);
    const StyledText flat = StyledTextDocument::fromDocument(doc);
    QCOMPARE(flat.runs, (QList<StyleRun>{StyleRun{0, QStringLiteral("Osaka"), 0, 10, kBlack}}));
    // Making the text plain also leaves a white background.
    QVERIFY(flat.background.isWhite());
}

QTEST_MAIN(tst_styledtext)
#include "tst_styledtext.moc"
