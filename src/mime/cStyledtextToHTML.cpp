/*
 * Converts a StyledText into HTML in fixed stages driven by GenerateHTML. Alignment tags are first
 * inserted into a working copy. The text is then walked run by run, writing B/I/U and FONT tags,
 * or it is handed whole to StyledTextToHTML::ToHTML. FormatBlocks then turns bullet, NUL and
 * non-breaking-space characters into list, definition and quote tags, and FormatLinks wraps
 * addresses in anchors. CleanUp closes whatever is still open. The is* flags record open tags and
 * the Style_Last* fields record the previous run and character, shared across all steps, so Init
 * must run before each conversion.
 */
#include "mime/cStyledtextToHTML.h"


#include "mime/StyledTextToHTML.h"

#include <QStringList>

namespace qvl {

namespace {
// These status texts go to hooks.status when encoding starts and when it ends.
const QString kEncodingStatus = QStringLiteral("スタイルしたテキストをエンコーディング ...");
const QString kIdleStatus = QStringLiteral("アイドル...");
// When this marker appears in the output, only the HTML after it is kept, up to a second marker if
// there is one.
const QString kStartMarker = QStringLiteral("<-- START -->");
const QChar kQuote(u'"');
} // namespace

void cStyledtextToHTML::Init()
{
    // Only the tag flags are reset here; GenerateHTML clears Result itself, and the Style_Last*
    // fields keep their values.
    isBlockQuote = isBold = isBulletList = isCenterAlignment = isColor = isDefinition = false;
    isFont = isItalic = isRightAlignment = isSize = isType = isUnderline = false;
}

void cStyledtextToHTML::closeFont()
{
    // Color, size and face share one FONT tag, so closing it ends all three.
    if (!isFont)
        return;
    Result += QLatin1String("</FONT>");
    isFont = isColor = isSize = isType = false;
}

void cStyledtextToHTML::HandleAlignments(const StyledText &source, StyledText &working)
{
    // `a` is the offset of paragraph k in the source text, and `sum` counts the characters already
    // inserted into `working`, so source offset a maps to a+sum. With "ab" left-aligned and "cd"
    // right-aligned, at k=1 a=3 and sum=0, so "<P ALIGN=right>" goes in at 3 and sum becomes 15.
    int sum = 0;
    int a = 0;
    const QStringList paragraphs = source.text.split(StyledText::kLineBreak);
    for (int k = 0; k < paragraphs.size(); ++k) {
        const int alignment = source.alignmentOf(k);
        // A closing tag goes one character before the paragraph start, ahead of the break that
        // ends the previous paragraph. Closings are handled before openings so they come first.
        if (alignment != AlignRight && isRightAlignment) {
            working.insert(a + sum - 1, QStringLiteral("</P>"));
            isRightAlignment = false;
            sum += 4;
        }
        if (alignment != AlignCenter && isCenterAlignment) {
            working.insert(a + sum - 1, QStringLiteral("</CENTER>"));
            isCenterAlignment = false;
            sum += 9;
        }
        if (alignment == AlignRight && !isRightAlignment) {
            working.insert(a + sum, QStringLiteral("<P ALIGN=right>"));
            isRightAlignment = true;
            sum += 15;
        }
        if (alignment == AlignCenter && !isCenterAlignment) {
            working.insert(a + sum, QStringLiteral("<CENTER>"));
            isCenterAlignment = true;
            sum += 8;
        }
        // The +1 counts the break character that split removed.
        a += int(paragraphs[k].size()) + 1;
    }
}

void cStyledtextToHTML::HandleStyle(int face)
{
    // Each entry pairs a face bit with its tags and a pointer to the member flag that tracks it,
    // so one loop handles all three faces.
    struct Face
    {
        int bit;
        const char *open;
        const char *close;
        bool cStyledtextToHTML::*flag;
    };
    static const Face faces[] = {
        {FaceBold, "<B>", "</B>", &cStyledtextToHTML::isBold},
        {FaceItalic, "<I>", "</I>", &cStyledtextToHTML::isItalic},
        {FaceUnderline, "<U>", "</U>", &cStyledtextToHTML::isUnderline},
    };
    for (const Face &f : faces) {
        const bool set = face & f.bit;
        // FONT is closed before any style tag opens or closes to keep tags nested; in
        // GenerateHTML, HandleFont runs right after and reopens it.
        if (set && !(this->*f.flag)) {
            closeFont();
            Result += QLatin1String(f.open);
            this->*f.flag = true;
        } else if (!set && this->*f.flag) {
            closeFont();
            Result += QLatin1String(f.close);
            this->*f.flag = false;
        }
    }
}

void cStyledtextToHTML::HandleFont(const RgbColor &color, int size, const QString &family)
{
    // An open FONT is closed when the color, size or family differs from the last run (family
    // ignoring case), so that it can be reopened below with the new values.
    if (isFont
        && (!(color == Style_LastColor) || size != Style_LastSize
            || family.compare(Style_LastFont, Qt::CaseInsensitive) != 0))
        closeFont();
    // Black, size 0 and no family is the default, and no FONT tag is written for it.
    if (color.isBlack() && size == 0 && family.isEmpty())
        return;
    // A FONT that is still open here has the same values, and the isColor/isSize checks skip
    // attributes already written, so nothing is appended.
    if (!isFont)
        Result += QLatin1String("<FONT");
    if (!color.isBlack() && !isColor) {
        myRed = StyledTextToHTML::hexPad(color.red);
        myGreen = StyledTextToHTML::hexPad(color.green);
        myBlue = StyledTextToHTML::hexPad(color.blue);
        Result += QLatin1String(" COLOR=") + kQuote + QLatin1Char('#') + myRed + myGreen + myBlue
                  + kQuote;
        isColor = true;
    }
    if (color.isBlack())
        isColor = false;
    // Point sizes map to HTML sizes 1–7: 0 to 11 give 1, 12 gives 2, 18 gives 4, and 41 to 200
    // give 7. Negative sizes and sizes over 200 write no SIZE.
    if (!isSize && size >= 0 && size <= 200) {
        int html = 7;
        if (size <= 11)
            html = 1;
        else if (size <= 14)
            html = 2;
        else if (size <= 16)
            html = 3;
        else if (size <= 22)
            html = 4;
        else if (size <= 27)
            html = 5;
        else if (size <= 40)
            html = 6;
        Result += QLatin1String(" SIZE=") + kQuote + QString::number(html) + kQuote;
        isSize = true;
    }
    // FACE is written only by the call that opens the tag, and the '>' ends the start tag.
    if (!isFont) {
        if (!family.isEmpty()) {
            Result += QLatin1String(" FACE=") + kQuote + family + kQuote;
            isType = true;
        }
        Result += QLatin1Char('>');
        isFont = true;
    }
}

QString cStyledtextToHTML::FormatBlocks(const QString &text)
{
    // This walks the text one character at a time. Style_LastText holds the previous input
    // character and is carried over from earlier calls.
    const QString lb(LB);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        const QChar p = Style_LastText;
        QString s;
        // A bullet opens a UL and the first LI when no list is open; a bullet after a tab starts a
        // new item; a break after a break closes the item and the list. For bullet, 'a', break,
        // break the output is "<UL>", break, "<LI>a", break, then the break followed by "</LI>",
        // break, "</UL>".
        if (c == QChar(0x2022) && !isBulletList) {
            s = QLatin1String("<UL>") + lb + QLatin1String("<LI>");
            isBulletList = true;
        } else if (c == QChar(0x2022) && p == u'\t' && isBulletList) {
            s = QLatin1String("</LI>") + lb + QLatin1String("<LI>");
        } else {
            s = c;
            if (c == LB && p == LB && isBulletList) {
                s = c + QLatin1String("</LI>") + lb + QLatin1String("</UL>");
                isBulletList = false;
            }
        }

        // This stage tests `s`, the output so far, so it acts only when the bullet stage left one
        // character. NUL opens DL/DD, a NUL after a space starts a new DD, and two breaks close
        // the list.
        if (s == QString(QChar(0)) && !isDefinition) {
            s = QLatin1String("<DL>") + lb + QLatin1String("<DD>");
            isDefinition = true;
        } else if (s == QString(QChar(0)) && p == u' ' && isDefinition) {
            s = QLatin1String("</DD>") + lb + QLatin1String("<DD>");
        } else if (s == lb && p == LB && isDefinition) {
            s += QLatin1String("</DD>") + lb + QLatin1String("</DL>");
            isDefinition = false;
        }

        // A non-breaking space opens BLOCKQUOTE; one after a space is dropped; two breaks close
        // the quote.
        if (s == QString(QChar::Nbsp) && !isBlockQuote) {
            s = QLatin1String("<BLOCKQUOTE>") + lb;
            isBlockQuote = true;
        } else if (s == QString(QChar::Nbsp) && p == u' ' && isBlockQuote) {
            s.clear();
        } else if (s == lb && p == LB && isBlockQuote) {
            s += QLatin1String("</BLOCKQUOTE>") + lb;
            isBlockQuote = false;
        }

        // Outside lists and definitions a break becomes "<BR>" plus the break; inside them the
        // break stays bare.
        if (!isBulletList && !isDefinition && s == lb)
            out += QLatin1String("<BR>") + lb;
        else
            out += s;
        // The raw input character is recorded, not its replacement.
        Style_LastText = c;
    }
    return out;
}

QString cStyledtextToHTML::FormatLinks(const QString &text, const Hooks &hooks)
{
    QString result = text;
    const QString protect = QStringLiteral("_http%b:/!");
    for (const char *attr : {"=\"http://", "= \"http://", "=  \"http://"})
        result.replace(QLatin1String(attr), protect, Qt::CaseInsensitive);

    struct Scheme
    {
        const char *scheme;
        const char *m1;
        const char *m2;
    };
    // Each new anchor holds m1 in its HREF and m2 in its text in place of the scheme, so later
    // passes cannot match it again. The markers are turned back afterwards; the mailto m2 becomes
    // "", so the link text shows the bare address.
    static const Scheme schemes[] = {
        {"http://", "_w%b:/!", "_w%b:/!"},
        {"https://", "_w%bs:/!", "_w%bs:/!"},
        {"ftp://", "_f%p:!", "_f%p:!"},
        {"mailto:", "_ma%2:!", "_ma%1:!"},
    };
    for (const Scheme &sc : schemes) {
        const QString scheme = QLatin1String(sc.scheme);
        // The split only supplies the text after each occurrence of the scheme; piece k starts
        // right after occurrence k.
        const QStringList pieces = result.split(scheme, Qt::KeepEmptyParts, Qt::CaseInsensitive);
        qsizetype searchFrom = 0;
        for (qsizetype k = 1; k < pieces.size(); ++k) {
            if (hooks.cancelRequested && hooks.cancelRequested())
                break;
            QString piece = pieces[k];
            // The first '<' and the first '>' become spaces, so an address ends at a tag or a
            // blank. "a.b/c<BR>" becomes "a.b/c BR ", and the address is "a.b/c".
            const qsizetype lt = piece.indexOf(QLatin1Char('<'));
            if (lt >= 0)
                piece[lt] = u' ';
            const qsizetype gt = piece.indexOf(QLatin1Char('>'));
            if (gt >= 0)
                piece[gt] = u' ';
            const qsizetype blank = piece.indexOf(QLatin1Char(' '));
            const QString address = blank >= 0 ? piece.left(blank) : piece;
            if (address.isEmpty())
                continue; // a scheme with nothing behind it is no link
            const QString found = scheme + address;
            // The search starts after the previous inserted link, because replacing shifts
            // positions and the same address may appear again.
            const qsizetype at = result.indexOf(found, searchFrom, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            const QString link = QLatin1String("<A HREF=") + kQuote + QLatin1String(sc.m1) + address
                                 + kQuote + QLatin1Char('>') + QLatin1String(sc.m2) + address
                                 + QLatin1String("</A>");
            result.replace(at, found.size(), link);
            searchFrom = at + link.size();
            if (hooks.yield)
                hooks.yield();
        }
    }
    result.replace(QLatin1String("_w%b:/!"), QLatin1String("http://"));
    result.replace(QLatin1String("_w%bs:/!"), QLatin1String("https://"));
    result.replace(QLatin1String("_f%p:!"), QLatin1String("ftp://"));
    result.replace(QLatin1String("_ma%1:!"), QString());
    result.replace(QLatin1String("_ma%2:!"), QLatin1String("mailto:"));
    result.replace(protect, QLatin1String("=\"http://"));
    // The merge hook sees the text after every marker has been turned back.
    if (hooks.hyperlinkMerge)
        result = hooks.hyperlinkMerge(result, true);
    return result;
}

void cStyledtextToHTML::CleanUp()
{
    // FONT closes first, then B, U and I, then the list, definition, quote and alignment tags.
    // This runs after FormatBlocks and FormatLinks, so these closing tags are not rewritten.
    const QString lb(LB);
    closeFont();
    if (isBold)
        Result += QLatin1String("</B>");
    if (isUnderline)
        Result += QLatin1String("</U>");
    if (isItalic)
        Result += QLatin1String("</I>");
    isBold = isUnderline = isItalic = false;
    if (isBulletList)
        Result += QLatin1String("</LI>") + lb + QLatin1String("</UL>");
    if (isDefinition)
        Result += QLatin1String("</DD>") + lb + QLatin1String("</DL>");
    if (isBlockQuote)
        Result += QLatin1String("</BLOCKQUOTE>");
    if (isCenterAlignment)
        Result += QLatin1String("</CENTER>");
    if (isRightAlignment)
        Result += QLatin1String("</P>");
    isBulletList = isDefinition = isBlockQuote = isCenterAlignment = isRightAlignment = false;
}

QString cStyledtextToHTML::CreateHeader(const StyledText &working, bool fullDocument,
                                        const QString &charset)
{
    // With fullDocument false, header and footer are empty and GenerateHTML returns the inner
    // HTML.
    if (!fullDocument)
        return {};
    const QString lb(LB);
    QString h = QLatin1String("<HTML>") + lb + QLatin1String("<HEAD>") + lb
                + QLatin1String("<TITLE>HTML Message</TITLE>") + lb
                + QLatin1String("<META NAME=GENERATOR CONTENT=Advanced HTML parser v2>") + lb
                + QLatin1String("<META http-equiv=") + kQuote + QLatin1String("Content-Type") + kQuote
                + QLatin1String(" content=") + kQuote + QLatin1String("text/html; charset=") + charset
                + kQuote + QLatin1Char('>') + lb + QLatin1String("</HEAD>") + lb;
    // A white background writes a plain BODY; any other color becomes BGCOLOR.
    if (working.background.isWhite())
        h += QLatin1String("<BODY>") + lb;
    else
        h += QLatin1String("<BODY BGCOLOR=") + kQuote + QLatin1Char('#')
             + StyledTextToHTML::ColorToString(working.background) + kQuote + QLatin1Char('>') + lb;
    return h;
}

QString cStyledtextToHTML::CreateFooter(bool fullDocument)
{
    if (!fullDocument)
        return {};
    return QLatin1String("</BODY>") + QString(LB) + QLatin1String("</HTML>") + QString(LB);
}

QString cStyledtextToHTML::GenerateHTML(const StyledText &source, bool fullDocument,
                                        const QString &charset, const Hooks &hooks)
{
    if (hooks.status)
        hooks.status(kEncodingStatus);
    Init();
    // Result is cleared so that output from an earlier call on the same object is not carried
    // over.
    Result.clear();

    StyledText working = source;
    HandleAlignments(source, working);

    // The run loop is used only when there are runs and the preference is 0 or unset; otherwise
    // ToHTML converts the whole text.
    const int useNew = hooks.useNewConverter.value_or(0);
    if (!working.runs.isEmpty() && useNew == 0) {
        const QString &T = working.text;
        int g = 0;
        const int count = int(working.runs.size());
        for (int i = 0; i < count; ++i) {
            const StyleRun &run = working.runs[i];
            // The start is held between g and the text length, so a backwards or out-of-range
            // start copies nothing twice and never goes past the end: with g=10 and start 4,
            // nothing is copied.
            const int start = qBound(g, run.start, int(T.size()));
            Result += T.mid(g, start - g);
            g = start;
            HandleStyle(run.face);
            const QString family = GetFontFamilyName(run);
            HandleFont(run.color, run.size, family);
            // Style_Last* are updated after HandleFont, so HandleFont compares each run against
            // the one before it.
            Style_LastColor = run.color;
            Style_LastSize = run.size;
            Style_LastFont = family;
            // Progress is reported every tenth run: i=20 of 50 reports 40%.
            if (i > 0 && i % 10 == 0 && hooks.status)
                hooks.status(QStringLiteral("スタイルしたテキストをエンコーディング  ")
                             + QString::number(i * 100 / count) + QLatin1Char('%'));
            if (hooks.yield)
                hooks.yield();
        }
        // The text after the last run is added here, ending with a break.
        Result += T.mid(g) + LB;
    } else {
        Result = StyledTextToHTML::ToHTML(working);
    }

    // Blocks come before links, and CleanUp then appends its closing tags to Result.
    Result = FormatBlocks(Result);
    Result = FormatLinks(Result, hooks);
    CleanUp();

    if (hooks.status)
        hooks.status(kIdleStatus);

    const qsizetype marker = Result.indexOf(kStartMarker);
    if (marker >= 0) {
        const qsizetype from = marker + kStartMarker.size();
        const qsizetype second = Result.indexOf(kStartMarker, from);
        Result = second >= 0 ? Result.mid(from, second - from) : Result.mid(from);
    }

    QString html = CreateHeader(working, fullDocument, charset) + Result + CreateFooter(fullDocument);
    // Any '\n' left, for example from ToHTML or the hooks, becomes LB.
    html.replace(QLatin1Char('\n'), LB);
    return html;
}

} // namespace qvl
