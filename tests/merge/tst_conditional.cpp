/*
 * Qt Test cases for ConditionalStatements_v3: a table of single comparisons, AND/OR grouping,
 * whole-text selection with its blank-line and HTML <BR> rules, merge tags followed by selection,
 * and a timing check on hostile input. Each *_data slot fills named rows, and Qt Test runs the
 * slot of the same name once per row, which fetches the columns and compares one call.
 */
#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"
#include "merge/RecipientEntry.h"

#include <QElapsedTimer>
#include <QTest>

using namespace qvl;
using CS = ConditionalStatements_v3;

namespace {

// Statements are written with «» for the double quotes to keep the tables
// readable.
QString q(const char *s)
{
    return QString::fromUtf8(s).replace(u'«', u'"').replace(u'»', u'"');
}

} // namespace

class TestConditional : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operators_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("tested");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expected");
        // Columns are filled in order: operator, tested text, value, expected result.
        auto row = [](const char *name, const char *op, const char *t, const char *v, bool e) {
            QTest::newRow(name) << QString::fromUtf8(op) << QString::fromUtf8(t) << QString::fromUtf8(v) << e;
        };
        row("contains, any case", "*", "Tokyo Office", "OFFICE", true);
        row("contains not", "*", "Tokyo", "Osaka", false);
        row("does not contain", "!*", "Tokyo", "Osaka", true);
        row("equals, any case", "=", "山田", "山田", true);
        row("equals latin case", "=", "yamada", "YAMADA", true);
        row("equals empty", "=", "", "", true);
        row("differs", "<>", "山田", "田中", true);
        row("differs from empty", "<>", "x", "", true);
        row("starts with #?", "#?", "Tokyo Office", "tokyo", true);
        // These rows expect !# and #! to act like #? and ?#, as starts-with and ends-with.
        row("starts with !#", "!#", "Tokyo Office", "tokyo", true);
        row("starts with, no", "#?", "Tokyo Office", "office", false);
        row("ends with ?#", "?#", "report.pdf", ".PDF", true);
        row("ends with #!", "#!", "report.pdf", "pdf", true);
        row("ends with, longer value", "?#", "pdf", "a.pdf", false);
        row("numbers", ">", "10", "9", true);
        // Numbers followed by text compare by their leading numbers: 9 < 10 holds here, whereas "9
        // apples" would sort after "10 pears" as text.
        row("numbers with text after", "<", "9 apples", "10 pears", true);
        row("decimal numbers", ">=", "2.5", "2.50", true);
        row("negative numbers", "<", "-3", "2", true);
        row("text", ">", "abc", "abd", false);
        row("text any case", "<=", "ABC", "abc", true);
        row("zero makes text: '5' > '0'", ">", "5", "0", true);
        // Expected false: as text "10" would sort before "9x", so the row shows the leading number
        // 9 being compared.
        row("numbers: '10' < '9x'", "<", "10", "9x", false);
        row("zero value compares as text", "<", "10", "0", false);
        row("dates", "<", "2026/01/05", "2026/1/10", true);
        row("dates, not text order", ">", "2026/1/10", "2026/01/05", true);
        row("dates equal", "<=", "2026/1/5", "2026/01/05", true);
        // As text the first difference is '3' against '/', and a digit sorts after the slash, so <
        // is false.
        row("bad date compares as text", "<", "2026/13/40", "2026/1/10", false);
        row("two fields: numbers", ">", "2026/1", "2025/12", true);
        // An empty or unrecognised operator never matches, even on equal texts.
        row("empty operator", "", "a", "a", false);
        row("unknown operator", "==", "a", "a", false);
    }

    void operators()
    {
        QFETCH(QString, op);
        QFETCH(QString, tested);
        QFETCH(QString, value);
        QFETCH(bool, expected);
        QCOMPARE(CS::SelectText_Condition(op, tested, value), expected);
    }

    void grouping_data()
    {
        QTest::addColumn<QString>("conditions");
        QTest::addColumn<bool>("expected");
        // [t] = «t» is true, [f] = «t» is false.
        const QString T = QStringLiteral("[t] = \"t\""), F = QStringLiteral("[f] = \"t\"");
        const QString A = QStringLiteral(" <AND> "), O = QStringLiteral(" <OR> ");
        QTest::newRow("A") << T << true;
        QTest::newRow("A and B") << T + A + F << false;
        QTest::newRow("A and B both") << T + A + T << true;
        QTest::newRow("A or B") << F + O + T << true;
        QTest::newRow("A or B neither") << F + O + F << false;
        QTest::newRow("(A or B) and C, C false") << T + O + F + A + F << false;
        QTest::newRow("(A or B) and C") << F + O + T + A + T << true;
        // Though pieces between AND are joined by AND, this row and the next expect true, so an OR
        // group is joined to what precedes it by OR.
        QTest::newRow("A and B or C: A, B false, C true") << F + A + F + O + T << true;
        QTest::newRow("A and B or C: A true, B, C false") << T + A + F + O + F << true;
        QTest::newRow("A and B and C") << T + A + T + A + F << false;
        QTest::newRow("lower-case keywords") << F + QStringLiteral(" <or> ") + T << true;
        // Without blanks the whole text is read as one condition, and the expected true matches
        // its first comparison alone.
        QTest::newRow("no blanks round AND is no keyword") << T + QStringLiteral("<AND>") + F << true;
    }

    void grouping()
    {
        QFETCH(QString, conditions);
        QFETCH(bool, expected);
        QCOMPARE(CS::SelectText_EvalExpression(conditions), expected);
    }

    void selectText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("true IF") << q("<IF [山田] = «山田»>Yes</IF>") << QStringLiteral("Yes");
        // A false IF with no ELSE leaves nothing.
        QTest::newRow("false IF") << q("<IF [田中] = «山田»>Yes</IF>") << QString();
        QTest::newRow("ELSE") << q("<IF [田中] = «山田»>Yes<ELSE>No</IF>") << QStringLiteral("No");
        QTest::newRow("ELSEIF chain")
            << q("<IF [b] = «a»>A<ELSEIF [b] = «x»>X<ELSEIF [b] = «b»>B<ELSE>E</IF>") << QStringLiteral("B");
        QTest::newRow("ELSEIF none: ELSE")
            << q("<IF [c] = «a»>A<ELSEIF [c] = «b»>B<ELSE>E</IF>") << QStringLiteral("E");
        QTest::newRow("blank IF content falls through")
            << q("<IF [a] = «a»>  <ELSEIF [a] * «a»>second<ELSE>else</IF>") << QStringLiteral("second");
        // The statement is trimmed before its branches are cut, so blank ELSE content at its end
        // disappears while inner blanks stay.
        QTest::newRow("ELSE content ends where the statement is trimmed")
            << q("x<IF [a] = «b»>A<ELSE> \t</IF>y") << QStringLiteral("xy");
        QTest::newRow("ELSE content keeps inner blanks") << q("<IF [a] = «b»>A<ELSE>\t no</IF>") << QStringLiteral("\t no");
        QTest::newRow("[FALSE] ELSE content is dropped")
            << q("<IF [a] = «b»>A<ELSE>[FALSE]</IF>") << QString();
        QTest::newRow("keywords in any case") << q("<if [a] = «A»>yes<else>no</if>") << QStringLiteral("yes");
        QTest::newRow("content kept untrimmed") << q("<IF [a] = «a»> spaced <ELSE>no</IF>") << QStringLiteral(" spaced ");
        QTest::newRow("surrounding text and tails")
            << q("Dear <IF [m] = «m»>Sir<ELSE>Madam</IF>, hello\r<IF [x] = «y»>no</IF> bye")
            << QStringLiteral("Dear Sir, hello\r bye");
        // Blank text between two statements is dropped; text with any visible character keeps its
        // line breaks.
        QTest::newRow("blank text between statements disappears")
            << q("<IF [a] = «a»>A</IF>\r\r  \r<IF [b] = «b»>B</IF>") << QStringLiteral("AB");
        QTest::newRow("text between statements stays with its breaks")
            << q("<IF [a] = «a»>A</IF>\r-\r<IF [b] = «b»>B</IF>") << QStringLiteral("A\r-\rB");
        // Selection would give the leading line break twice, once before the statement and once
        // from its tail; restoring the ends puts back the input's single one.
        QTest::newRow("first blank line kept once")
            << q("\r<IF [a] = «b»>A</IF>\rWorld") << QStringLiteral("\rWorld");
        QTest::newRow("last blank lines restored")
            << q("Top\r<IF [a] = «b»>A</IF>\r\r") << QStringLiteral("Top\r\r");
        QTest::newRow("no statement: unchanged") << QStringLiteral("\r \r  Hello\r\n\t\r\n") << QStringLiteral("\r \r  Hello\r\n\t\r\n");
        QTest::newRow("IF without closing: unchanged")
            << q("\r<IF [a] = «a»>A and more") << q("\r<IF [a] = «a»>A and more");
        // With no quote before '>' the whole clause is the condition: [a>Yes] = "a>Yes tests a>Yes
        // against a>Yes, true, and the content starts at the clause's second character.
        QTest::newRow("missing closing quote: content from the second character")
            << q("<IF [a>Yes] = «a>Yes</IF>") << q("a>Yes] = «a>Yes");
        // With no operator the condition is false and the ELSE branch is taken.
        QTest::newRow("missing operator is false") << q("<IF [a] «a»>Yes<ELSE>No</IF>") << QStringLiteral("No");
        // Only the text up to the second </IF> of a piece is kept, so C is lost.
        QTest::newRow("text after a second </IF> of the piece is dropped")
            << q("<IF [a] = «a»>A</IF>B</IF>C") << QStringLiteral("AB");
        // The <BR> and line break before the statement and the line break and <BR> after it are
        // removed before selection, joining the lines around it.
        QTest::newRow("HTML: statement on its own line")
            << q("Hello<BR>\r<IF [a] = «b»>Yes</IF>\r<BR>World") << QStringLiteral("HelloWorld");
        QTest::newRow("HTML: CR LF and lower case")
            << q("Hello<br>\r\n<IF [a] = «a»>Yes<br>\r\n<ELSE>No</IF>\r\n<BR>World") << QStringLiteral("HelloYesWorld");
        QTest::newRow("HTML: ELSEIF on its own line")
            << q("<IF [a] = «b»>A<BR>\n<ELSEIF [a] = «a»>B</IF>") << QStringLiteral("B");
        // These tags only resemble keywords: <I> lacks the blank of "<IF " and <Elsewhere> lacks
        // the '>' of <ELSE>, so nothing is selected.
        QTest::newRow("HTML without a statement: unchanged")
            << q("<html><body>\r<p>a</p><I>b</I><em>c</em><br>\r<Elsewhere><img src=x><é></body></html>\r")
            << q("<html><body>\r<p>a</p><I>b</I><em>c</em><br>\r<Elsewhere><img src=x><é></body></html>\r");
        QTest::newRow("HTML: statement after many tags")
            << q("<p>x</p><b>y</b><br>\r<if [a] = «a»>Z</IF>") << QStringLiteral("<p>x</p><b>y</b>Z");
        // Only a <BR> directly followed by a line break and <IF is removed; the first one stays.
        QTest::newRow("HTML: <BR> without a statement after it stays")
            << q("a<BR>\rb<BR>\r<IF [a] = «a»>c</IF>") << QStringLiteral("a<BR>\rbc");
    }

    void selectText()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(CS::SelectText(input), expected);
    }

    void afterMergeTags()
    {
        // Double brackets name the value the condition tests; single ones
        // print it.
        MergeContext ctx(MergeContext().tagNames());
        std::array<QString, 20> n = ctx.tagNames();
        n[0] = QStringLiteral("性別");
        // Tag 1 is renamed so the statement's [[性別]] and [性別] read it.
        ctx.setTagNames(n);
        const QString body = q("<IF [[性別]] = «男» <AND> [[姓]] <> «»>こんにちは[姓]さん！"
                               "<ELSEIF [[性別]] = «女» <AND> [[姓]] <> «»>[姓]様"
                               "<ELSE>春の洋服のカタログをお送りします。</IF>");
        auto forRow = [&](const char *surname, const char *gender) {
            // 28 empty cells; the expected outputs show cell 1 filling [姓] and cell 4 filling the
            // renamed tag.
            QStringList cells(28);
            cells[1] = QString::fromUtf8(surname);
            cells[4] = QString::fromUtf8(gender);
            const RecipientEntry entry = RecipientEntry::fromCells(1, 0, cells);
            // Tags are replaced before selection, so the values become part of the statement text.
            return CS::SelectText(MergeTags::Mail_ProcessTags(body, &entry, ctx));
        };
        QCOMPARE(forRow("山田", "男"), QStringLiteral("こんにちは山田さん！"));
        QCOMPARE(forRow("佐藤", "女"), QStringLiteral("佐藤様"));
        QCOMPARE(forRow("", "女"), QStringLiteral("春の洋服のカタログをお送りします。"));
        // A value holding statement text is evaluated like the rest (the tags
        // come first), and a broken one does no harm.
        QCOMPARE(forRow("<IF", "男"), QStringLiteral("こんにちは<IFさん！"));
        QCOMPARE(forRow("\"", "男"), QStringLiteral("こんにちは\"さん！"));
    }

    void badInputEnds()
    {
        // Many openings with no closing, one huge unterminated statement, and
        // a huge text of empty statements: each must finish quickly.
        QElapsedTimer t;
        t.start();
        const QString opens = QStringLiteral("<IF ").repeated(200000);
        // Without any </IF> the text is returned unchanged.
        QCOMPARE(CS::SelectText(opens), opens);
        const QString huge = q("<IF [a] = «a»>") + QString(2000000, u'x') + QStringLiteral("</IF>");
        // One statement with two million characters of content, all of it kept.
        QCOMPARE(CS::SelectText(huge).size(), 2000000);
        const QString many = q("<IF [a] = «a»>x</IF>").repeated(100000) + QStringLiteral("</IF>");
        // 100000 true statements plus a stray closing keyword; each statement yields one x.
        QCOMPARE(CS::SelectText(many), QString(100000, u'x'));
        const QString quotes = QString(100000, u'"') + QStringLiteral("<IF ") + QString(100000, u'[')
            + QStringLiteral(" <AND> ").repeated(10000) + QStringLiteral("</IF>");
        (void)CS::SelectText(quotes);
        // One 20-second limit covers all four inputs together.
        QVERIFY2(t.elapsed() < 20000, "bad input took too long");
    }
};

// The main needs no GUI; the moc include is required because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(TestConditional)
#include "tst_conditional.moc"
