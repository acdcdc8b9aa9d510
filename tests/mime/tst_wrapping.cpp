/*
 * Exercises the wrapping and alignment routines and the editing commands built on them, with lines
 * split by a bare CR. Hard wrapping fills lines greedily to a 72-character width. Centring and
 * right alignment pad with spaces against that width, and justification widens lines that are
 * already wrapped. The editing commands take an Edit of text and selection and return the
 * rewritten text with a matching selection.
 */
#include "mime/HalvernWrapingLib_v3.h"
#include "mime/TextEditingCommands.h"

#include <QTest>

using namespace qvl;
using namespace qvl::HalvernWrapingLib_v3;

namespace {
QStringList linesOf(const QString &s)
{
    return s.split(QLatin1Char('\r'));
}

// Cycles through ten words of 1 to 7 letters, so lines break at varied places.
QString words(int count)
{
    static const char *const pool[] = {"alpha", "be", "gamma", "delta", "e", "phi", "kappa",
                                       "lambda", "mu", "omicron"};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QLatin1String(pool[i % 10]);
    return out.join(QLatin1Char(' '));
}
} // namespace

class tst_wrapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hardwrapParagraphs();
    void hardwrapKeepsBlankLinesAtTheEnds();
    void hardwrapLongWord();
    void hardwrapWhiteSpace_data();
    void hardwrapWhiteSpace();
    void centreAndRight_data();
    void centreAndRight();
    void justify();
    void lineHelpers_data();
    void lineHelpers();
    void longWordsCutBetweenCharacters_data();
    void longWordsCutBetweenCharacters();
    void editingCommands();
    void alignmentButtons();
};

void tst_wrapping::hardwrapParagraphs()
{
    const QString para1 = words(40);
    const QString para2 = words(25);
    // The paragraphs are joined by LF pairs, yet the output uses CR and keeps exactly one empty
    // line between them.
    const QString out = Text_Hardwrap(para1 + QStringLiteral("\n\n") + para2);
    const QStringList lines = linesOf(out);
    int empty = 0;
    for (const QString &l : lines) {
        QVERIFY2(l.size() <= 72, qPrintable(l));
        QVERIFY2(!l.endsWith(QLatin1Char(' ')), qPrintable(l));
        if (l.isEmpty())
            ++empty;
    }
    QCOMPARE(empty, 1);
    // Nothing lost, nothing reordered; lines are filled greedily.
    QString rejoined = out;
    // Restoring the blanks and the paragraph break must give back the input, so wrapping only
    // swapped blanks for CRs.
    rejoined.replace(QStringLiteral("\r\r"), QStringLiteral("|"));
    rejoined.replace(QLatin1Char('\r'), QLatin1Char(' '));
    QCOMPARE(rejoined, para1 + QLatin1Char('|') + para2);
    // The line buffer counts the blank behind the last word, so a word
    // moves on once the line with it would pass 71 characters.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].isEmpty() && !lines[i + 1].isEmpty())
            QVERIFY(lines[i].size() + 1 + lines[i + 1].section(QLatin1Char(' '), 0, 0).size() > 71);
}

void tst_wrapping::hardwrapKeepsBlankLinesAtTheEnds()
{
    // Outer CRs stay, CRLF becomes CR and a blank-only line becomes empty; input of only blanks
    // and one CR comes back unchanged.
    QCOMPARE(Text_Hardwrap(QStringLiteral("\r\rHello world\r")), QStringLiteral("\r\rHello world\r"));
    QCOMPARE(Text_Hardwrap(QStringLiteral("\r\n  \r\nHi\r\n\r\n")), QStringLiteral("\r\rHi\r\r"));
    QCOMPARE(Text_Hardwrap(QString()), QString());
    QCOMPARE(Text_Hardwrap(QStringLiteral(" \r ")), QStringLiteral(" \r "));
}

void tst_wrapping::hardwrapLongWord()
{
    // The 19-character prefix plus 61 x's makes an 80-character word.
    const QString url = QStringLiteral("http://example.com/") + QString(61, QLatin1Char('x'));
    QCOMPARE(url.size(), 80);
    const QString out = Text_Hardwrap(QStringLiteral("see ") + url + QStringLiteral(" and more words"));
    // The word stays after 'see ' and is cut after its own 72nd character: a 76-character first
    // line, then 8 characters on the next.
    QCOMPARE(linesOf(out), (QStringList{QStringLiteral("see ") + url.left(72), url.mid(72),
                                        QStringLiteral("and more words")}));
}

void tst_wrapping::longWordsCutBetweenCharacters_data()
{
    QTest::addColumn<QString>("word");
    // 80 emoji are 160 UTF-16 units, all surrogate pairs, so a cut at an odd offset would split a
    // pair.
    QString emoji;
    for (int i = 0; i < 80; ++i)
        emoji += QStringLiteral("😀");
    QTest::newRow("emoji") << emoji;
    // The leading letter shifts every pair by one unit, so a plain cut after 72 units would end a
    // line on a high surrogate.
    QTest::newRow("emoji after one letter") << QStringLiteral("a") + emoji;
    // Each e carries U+0301, a non-spacing mark, which must not start a line apart from its e.
    QTest::newRow("combining marks") << QStringLiteral("a") + QStringLiteral("e\u0301").repeated(50);
    // A BMP kanji alternates with a supplementary-plane one, giving three units per repeat.
    QTest::newRow("kanji from the supplementary plane") << QStringLiteral("髙𠮷").repeated(40);
}

// A word longer than a line is cut between whole characters: no line ends
// in half a surrogate pair or begins with a combining mark, and nothing is
// lost. Both wrapping commands that cut words.
void tst_wrapping::longWordsCutBetweenCharacters()
{
    QFETCH(QString, word);
    for (const QString &out : {Text_Hardwrap(word), Text_Justify(word, {})}) {
        const QStringList lines = linesOf(out);
        QVERIFY(lines.size() >= 2);
        for (const QString &l : lines) {
            if (l.isEmpty())
                continue;
            QVERIFY2(l.size() <= 72, qPrintable(l));
            QVERIFY2(!l.back().isHighSurrogate() && !l.front().isLowSurrogate(), qPrintable(l));
            QVERIFY2(l.front().category() != QChar::Mark_NonSpacing, qPrintable(l));
        }
        QCOMPARE(lines.join(QString()), word);
    }
}

void tst_wrapping::hardwrapWhiteSpace_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Tab and no-break space become blanks, and runs collapse to one. A lone CR between text
    // becomes a blank, while a blank-only line stays a break.
    QTest::newRow("tab and nbsp") << QStringLiteral("a\tb\u00A0c") << QStringLiteral("a b c");
    QTest::newRow("ten blanks") << QStringLiteral("a          b") << QStringLiteral("a b");
    QTest::newRow("thirty-eight blanks") << (QStringLiteral("a") + QString(38, QLatin1Char(' ')) + QStringLiteral("b"))
                                         << QStringLiteral("a b");
    QTest::newRow("blank at line start") << QStringLiteral("a\r b") << QStringLiteral("a b");
    QTest::newRow("blank line with a blank") << QStringLiteral("a\r \rb") << QStringLiteral("a\r\rb");
}

void tst_wrapping::hardwrapWhiteSpace()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(Text_Hardwrap(in), out);
}

void tst_wrapping::centreAndRight_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<QString>("out");
    const QString ten = QStringLiteral("0123456789");
    // Centring pads with (72 - length) / 2 spaces rounded down: 31 for ten characters, 35 for
    // 'ab', 34 for 'abc'. Right alignment pads with 72 - length, here 62.
    QTest::newRow("centre 10") << ten << true << QString(31, QLatin1Char(' ')) + ten;
    QTest::newRow("right 10") << ten << false << QString(62, QLatin1Char(' ')) + ten;
    QTest::newRow("centre keeps empty line and ends")
        << QStringLiteral("\rab\r\rabc\r") << true
        << QStringLiteral("\r") + QString(35, QLatin1Char(' ')) + QStringLiteral("ab\r\r")
               + QString(34, QLatin1Char(' ')) + QStringLiteral("abc\r");
    // A line of 80 is past the width, so it gets no padding and is not cut.
    QTest::newRow("right full line") << QString(80, QLatin1Char('z')) << false << QString(80, QLatin1Char('z'));
}

void tst_wrapping::centreAndRight()
{
    QFETCH(QString, in);
    QFETCH(bool, centre);
    QFETCH(QString, out);
    QCOMPARE(centre ? Text_Center(in) : Text_RightJustify(in), out);
}

void tst_wrapping::justify()
{
    // Six nine-letter words make 59 characters; one more letter gives a 60-character line.
    const QString sixty = QStringLiteral("aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff");
    QCOMPARE(sixty.size(), 59);
    const QString line60 = sixty + QLatin1Char('g');
    // 60 characters stay as they are, while the 65-character line below gains 7 blanks to reach
    // 72.
    QCOMPARE(Text_Justify(line60), line60);
    const QString line65 = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmmm");
    QCOMPARE(line65.size(), 65);
    const QString widened = Text_Justify(line65);
    QCOMPARE(widened.size(), 72);
    QCOMPARE(widened.simplified(), line65);
    QVERIFY(widened.startsWith(QLatin1String("aaaa bbbb")));
    // A long line with few blanks is cut; a line whose blanks the windows
    // never reach stops instead of looping.
    const QString longLine = QString(100, QLatin1Char('q'));
    // A 100-character word with no blank is cut at 72 with a CR, leaving 28 characters on the next
    // line.
    QCOMPARE(Text_Justify(longLine), longLine.left(72) + QLatin1Char('\r') + longLine.mid(72));
    const QString unreachable = QString(59, QLatin1Char('x')) + QStringLiteral(" a b  ");
    QCOMPARE(unreachable.size(), 65);
    // That line is only trimmed of its two trailing blanks, and the following line passes through
    // untouched.
    QCOMPARE(Text_Justify(unreachable + QStringLiteral("\rnext")),
             unreachable.trimmed() + QStringLiteral("\rnext"));
    // The cancel key stops the widening.
    QCOMPARE(Text_Justify(line65, [] { return true; }), line65);
}

void tst_wrapping::lineHelpers_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("noTrailing");
    QTest::addColumn<QString>("noHeading");
    QTest::addColumn<QString>("noTrailingBreaks");
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("trailing");
    // The columns are, in order: trailing blanks removed per line, leading blanks removed per
    // line, trailing breaks removed, then the leading and trailing break counts. LF comes back as
    // CR, and two bare CRs count 3 both ways.
    QTest::newRow("mixed") << QStringLiteral(" \r a \r\r b\t\r \r")
                           << QStringLiteral("\r a\r\r b\r\r") << QStringLiteral("\ra \r\rb\t\r\r")
                           << QStringLiteral(" \r a \r\r b\t") << 1 << 2;
    QTest::newRow("lf endings") << QStringLiteral("x\n\ny\n") << QStringLiteral("x\r\ry\r")
                                << QStringLiteral("x\r\ry\r") << QStringLiteral("x\r\ry") << 0 << 1;
    QTest::newRow("blank only") << QStringLiteral("\r\r") << QStringLiteral("\r\r")
                                << QStringLiteral("\r\r") << QString() << 3 << 3;
}

void tst_wrapping::lineHelpers()
{
    QFETCH(QString, in);
    QFETCH(QString, noTrailing);
    QCOMPARE(RemoveTrailingSpaces(in), noTrailing);
    QFETCH(QString, noHeading);
    QFETCH(QString, noTrailingBreaks);
    QFETCH(int, heading);
    QFETCH(int, trailing);
    QCOMPARE(RemoveHeadingSpaces(in), noHeading);
    QCOMPARE(RemoveTrailingLineBreaks(in), noTrailingBreaks);
    QCOMPARE(CountHeadingLineBreaks(in), heading);
    QCOMPARE(CountTrailingLineBreaks(in), trailing);
    QCOMPARE(AddHeadingLineBreaks(QStringLiteral("t"), 2), QStringLiteral("\r\rt"));
    QCOMPARE(AddTrailingLineBreaks(QStringLiteral("t"), 3), QStringLiteral("t\r\r\r"));
}

void tst_wrapping::editingCommands()
{
    using namespace TextEditingCommands;
    const QString head = QStringLiteral("Title\r");
    const QString para = words(30);
    // An Edit holds text, selection start and selection length; here the selection is the
    // paragraph after the title line.
    Edit body{head + para, int(head.size()), int(para.size())};
    const Edit left = Text_JustifySelectedTextLeft(body);
    QVERIFY(left.text.startsWith(head));
    QCOMPARE(left.selStart, int(head.size()));
    // Only the selection is hard-wrapped, and the selection is resized to the wrapped text, which
    // ends the whole text.
    QCOMPARE(left.text.mid(left.selStart, left.selLength), Text_Hardwrap(para));
    QCOMPARE(left.text.size(), head.size() + left.selLength);

    // An empty selection at 0 still centres the line, and the selection grows over all 37
    // characters.
    const Edit centre = Text_JustifySelectedTextCenter(Edit{QStringLiteral("abc"), 0, 0});
    QCOMPARE(centre.text, QString(34, QLatin1Char(' ')) + QStringLiteral("abc"));
    QCOMPARE(centre.selStart, 0);
    QCOMPARE(centre.selLength, 37);
    const Edit right = Text_JustifySelectedTextRight(Edit{QStringLiteral("x\rabc"), 2, 3});
    // Selecting 'abc' right-aligns only the second line, with 72 - 3 = 69 spaces.
    QCOMPARE(right.text, QStringLiteral("x\r") + QString(69, QLatin1Char(' ')) + QStringLiteral("abc"));
    const Edit just = Text_JustifySelectedText(Edit{words(14), 0, 0});
    QCOMPARE(just.text, Text_Justify(Text_Hardwrap(words(14))));
}

void tst_wrapping::alignmentButtons()
{
    using namespace TextEditingCommands;
    const auto b = [](bool sel, int fmt) {
        const AlignmentButtons x = Interface_EnableAlignmentButtons(sel, fmt);
        return QList<bool>{x.left, x.center, x.right, x.justify};
    };
    QCOMPARE(b(false, 0), (QList<bool>{false, false, false, false}));
    QCOMPARE(b(true, 0), (QList<bool>{true, true, true, true}));
    QCOMPARE(b(true, 3), (QList<bool>{true, true, true, true}));
    // Format 4 enables the three alignments with or without a selection and keeps justify off.
    QCOMPARE(b(false, 4), (QList<bool>{true, true, true, false}));
    QCOMPARE(b(true, 4), (QList<bool>{true, true, true, false}));
}

QTEST_GUILESS_MAIN(tst_wrapping)
#include "tst_wrapping.moc"
