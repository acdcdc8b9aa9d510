/*
 * Lays plain text out in 72-unit lines: hard wrapping, justifying by doubling blanks, centring and
 * right alignment, plus helpers for trimming and counting blank lines. Every entry point first
 * turns line endings into CR and trims outer white space. It then rebuilds the text line by line
 * and passes the result through finish(), which strips trailing blanks and restores as many
 * leading and trailing blank lines as the input had. Grapheme-aware cutting (cutIntoLines) handles
 * words longer than a line.
 */
#include "mime/HalvernWrapingLib_v3.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace qvl::HalvernWrapingLib_v3 {

namespace {
const QChar CR(u'\r');
const QString CRCR = QStringLiteral("\r\r");

bool isWhite(QChar c)
{
    // CR and LF count as white space here, so trimming and blank-line tests also remove line
    // breaks.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QString trimWhite(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && isWhite(s[a]))
        ++a;
    while (b > a && isWhite(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

bool isBlankLine(const QString &line)
{
    return trimWhite(line).isEmpty();
}

// Trailing white space of one line, and then the blank lines of the end;
// then as many blank lines in front and behind as the original had.
QString finish(const QString &laidOut, const QString &original, bool trimLines)
{
    // The blank-line counts come from the untouched input, so the surrounding blank lines survive
    // layout unchanged; for example "\r\rabc\r" gets two in front and one behind.
    QString s = trimLines ? RemoveTrailingSpaces(laidOut) : laidOut;
    s = RemoveTrailingLineBreaks(s);
    s = AddHeadingLineBreaks(s, CountHeadingLineBreaks(original));
    return AddTrailingLineBreaks(s, CountTrailingLineBreaks(original));
}
} // namespace

QString toCR(const QString &text)
{
    QString s = text;
    // CR LF is handled before lone LF so that it becomes one CR, not two.
    s.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    s.replace(QLatin1Char('\n'), CR);
    return s;
}

QString RemoveTrailingSpaces(const QString &text)
{
    QStringList lines = toCR(text).split(CR);
    for (QString &l : lines) {
        qsizetype n = l.size();
        while (n > 0 && isWhite(l[n - 1]))
            --n;
        l.truncate(n);
    }
    return lines.join(CR);
}

QString RemoveHeadingSpaces(const QString &text)
{
    QStringList lines = toCR(text).split(CR);
    for (QString &l : lines) {
        qsizetype n = 0;
        while (n < l.size() && isWhite(l[n]))
            ++n;
        l.remove(0, n);
    }
    return lines.join(CR);
}

QString RemoveTrailingLineBreaks(const QString &text)
{
    QStringList lines = toCR(text).split(CR);
    // Only whole blank lines are dropped; spaces at the end of the last non-blank line stay.
    while (!lines.isEmpty() && isBlankLine(lines.last()))
        lines.removeLast();
    return lines.join(CR);
}

int CountHeadingLineBreaks(const QString &text)
{
    // An empty text has no lines at all, blank or not.
    if (text.isEmpty())
        return 0;
    const QStringList lines = toCR(text).split(CR);
    int n = 0;
    while (n < lines.size() && isBlankLine(lines[n]))
        ++n;
    return n;
}

int CountTrailingLineBreaks(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QStringList lines = toCR(text).split(CR);
    int n = 0;
    // Counts from the end; "abc\r\r" splits into "abc", "", "" and gives 2. A text of white space
    // alone counts every line.
    while (n < lines.size() && isBlankLine(lines[lines.size() - 1 - n]))
        ++n;
    return n;
}

QString AddHeadingLineBreaks(const QString &text, int n)
{
    return QString(qMax(n, 0), CR) + text;
}

QString AddTrailingLineBreaks(const QString &text, int n)
{
    return text + QString(qMax(n, 0), CR);
}

// `text` cut into pieces of at most kLineWidth units, each ending with a
// line break. Cuts fall between whole characters: a surrogate pair or a
// letter with its combining marks is never split (one that alone is longer
// than a line stays whole).
QString cutIntoLines(const QString &text)
{
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype last = 0; // the last boundary that still fits
    // toNextBoundary returns -1 after the last boundary, which ends the loop. With 150 single-unit
    // characters the cuts fall at 72 and 144, giving lines of 72, 72 and 6.
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        // last > start keeps a single grapheme longer than the line from producing an empty piece;
        // it is emitted whole on the next cut.
        if (pos - start > kLineWidth && last > start) {
            out += QStringView(text).sliced(start, last - start) + CR;
            start = last;
        }
        last = pos;
    }
    if (last > start)
        out += QStringView(text).sliced(start, last - start) + CR;
    return out;
}

QString Text_Hardwrap(const QString &text)
{
    QString s = toCR(trimWhite(text));
    // A text of white space alone has nothing to lay out; counting its
    // blank lines at both ends would double them.
    if (s.isEmpty())
        return text;
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QChar(0xA0), QLatin1Char(' '));
    // Runs are collapsed from longest to shortest; seven spaces become three after the 5-run pass
    // and one after the 3-run pass.
    for (int run = 5; run >= 2; --run)
        s.replace(QString(run, QLatin1Char(' ')), QStringLiteral(" "));
    // A line holding only a space becomes a paragraph break; after that, a space opening a line is
    // dropped.
    s.replace(QLatin1String("\r \r"), CRCR);
    s.replace(QLatin1String("\r "), QLatin1String("\r"));

    const QStringList paragraphs = s.split(CRCR);
    QString out;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QString para = paragraphs[p];
        para.replace(CR, QLatin1Char(' '));
        QString line;
        for (const QString &word : para.split(QLatin1Char(' '))) {
            // A word longer than a line is cut by graphemes and ends with CR, so the next word
            // starts a fresh line.
            if (word.size() > kLineWidth) {
                out += cutIntoLines(word);
                line.clear();
            } else if (out.isEmpty()) {
                out = line = word + QLatin1Char(' ');
            } else if (line.size() + word.size() + 1 <= kLineWidth) {
                line += word + QLatin1Char(' ');
                out += word + QLatin1Char(' ');
            } else {
                out += CR + word + QLatin1Char(' ');
                line = word + QLatin1Char(' ');
            }
        }
        if (p + 1 < paragraphs.size())
            out += CRCR;
    }
    return finish(out, text, true);
}

QString Text_Justify(const QString &text, const std::function<bool()> &cancelRequested)
{
    const QString s = toCR(trimWhite(text));
    if (s.isEmpty())
        return text;
    QString out;
    for (const QString &para : s.split(CRCR)) {
        for (QString line : para.split(CR)) {
            const qsizetype blanks = line.count(QLatin1Char(' '));
            const qsizetype len = line.size();
            // Lines over the width with few blanks are cut; lines of 61 to 72 units with at least
            // four blanks are widened to 72.
            if (len > kLineWidth && blanks <= 3) {
                out += cutIntoLines(line);
            } else if (len >= 61 && len <= kLineWidth && blanks >= 4) {
                qsizetype p = line.size();
                bool widenedThisPass = false;
                while (line.size() < kLineWidth) {
                    if (cancelRequested && cancelRequested())
                        break;
                    // The scan walks back from the end in steps of 5 and doubles the first blank
                    // in the five units around p. The p + 5 < size test skips the first step, so
                    // the last few units of a line are never widened.
                    if (p >= 2 && p + 5 < line.size()) {
                        const qsizetype at = line.mid(p - 1, 5).indexOf(QLatin1Char(' '));
                        if (at >= 0) {
                            line.insert(p - 1 + at, QLatin1Char(' '));
                            widenedThisPass = true;
                        }
                    }
                    p -= 5;
                    if (p < 1) {
                        // A whole pass that found no blank to double would
                        // repeat for ever.
                        if (!widenedThisPass)
                            break;
                        widenedThisPass = false;
                        p = line.size();
                    }
                }
                out += line + CR;
            } else {
                out += line + CR;
            }
        }
        // Each paragraph gets a CR after its last line, restoring the empty line between
        // paragraphs.
        out += CR;
    }
    return finish(out, text, true);
}

namespace {
QString alignLines(const QString &text, bool centre)
{
    const QString s = toCR(trimWhite(text));
    if (s.isEmpty())
        return text;
    const QStringList lines = s.split(CR);
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.isEmpty()) {
            out += CR;
            continue;
        }
        // A 60-unit line has room 12: centring puts 6 spaces in front, right alignment 12. Lines
        // of 72 or more get none.
        const qsizetype room = qMax<qsizetype>(kLineWidth - line.size(), 0);
        out += QString(centre ? room / 2 : room, QLatin1Char(' ')) + line;
        if (i + 1 < lines.size())
            out += CR;
    }
    // Trailing spaces are kept as built, since alignment only adds spaces in front.
    return finish(out, text, false);
}
} // namespace

QString Text_Center(const QString &text)
{
    return alignLines(text, true);
}

QString Text_RightJustify(const QString &text)
{
    return alignLines(text, false);
}

} // namespace qvl::HalvernWrapingLib_v3
