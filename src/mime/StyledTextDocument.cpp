#include "mime/StyledTextDocument.h"

#include "mime/HalvernWrapingLib_v3.h"
#include "mime/StyleScrap.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace qvl::StyledTextDocument {

namespace {
// Every field gets a concrete value. With no family the default font's family is used. With no
// point size the default font's size is used, clamped at 0 because pointSize() is -1 for a
// pixel-sized font. With no foreground brush the colour stays black. Any weight from Bold up
// counts as bold.
StyleRun runOf(const QTextCharFormat &f, const QFont &defaultFont)
{
    StyleRun r;
    const QStringList families = f.fontFamilies().toStringList();
    r.family = !families.isEmpty() ? families.first() : defaultFont.family();
    if (f.fontWeight() >= QFont::Bold)
        r.face |= FaceBold;
    if (f.fontItalic())
        r.face |= FaceItalic;
    if (f.fontUnderline())
        r.face |= FaceUnderline;
    const qreal pt = f.fontPointSize();
    r.size = pt > 0 ? qRound(pt) : qMax(defaultFont.pointSize(), 0);
    if (f.foreground().style() != Qt::NoBrush) {
        const QColor c = f.foreground().color();
        r.color = {c.red(), c.green(), c.blue()};
    }
    return r;
}

bool sameStyle(const StyleRun &a, const StyleRun &b)
{
    return a.family == b.family && a.face == b.face && a.size == b.size && a.color == b.color;
}

// A block with no alignment property reads as AlignDefault. Centre is tested before right, and any
// other horizontal alignment, justify included, reads as AlignLeft.
int alignmentOf(const QTextBlockFormat &f)
{
    if (!f.hasProperty(QTextFormat::BlockAlignment))
        return AlignDefault;
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        return AlignCenter;
    if (a & Qt::AlignRight)
        return AlignRight;
    return AlignLeft;
}

// Weight, italic, underline and colour are always set, so inserted text never keeps a face or
// colour from the cursor. Family and size are set only when known; otherwise the document default
// applies.
QTextCharFormat formatOf(const StyleRun &r)
{
    QTextCharFormat f;
    if (!r.family.isEmpty())
        f.setFontFamilies(QStringList{r.family});
    f.setFontWeight(r.face & FaceBold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.face & FaceItalic);
    f.setFontUnderline(r.face & FaceUnderline);
    if (r.size > 0)
        f.setFontPointSize(r.size);
    f.setForeground(QColor(r.color.red, r.color.green, r.color.blue));
    return f;
}

void setAlignment(QTextBlockFormat &f, int alignment)
{
    switch (alignment) {
    case AlignLeft:
        f.setAlignment(Qt::AlignLeft);
        break;
    case AlignCenter:
        f.setAlignment(Qt::AlignHCenter);
        break;
    case AlignRight:
        f.setAlignment(Qt::AlignRight);
        break;
    default:
        f.clearProperty(QTextFormat::BlockAlignment);
        break;
    }
}
} // namespace

StyledText fromDocument(const QTextDocument &doc)
{
    StyledText out;
    const QFont defaultFont = doc.defaultFont();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block != doc.begin())
            out.text += StyledText::kLineBreak; // styled like the character in front
        out.alignments.append(alignmentOf(block.blockFormat()));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            StyleRun r = runOf(frag.charFormat(), defaultFont);
            r.start = int(out.text.size());
            QString t = frag.text();
            // Line separators inside a block become CR as well, so they count as paragraph breaks
            // in the text.
            t.replace(QChar::LineSeparator, StyledText::kLineBreak);
            out.text += t;
            if (out.runs.isEmpty() || !sameStyle(out.runs.last(), r))
                out.runs.append(r);
        }
    }
    // Keeps the first run at 0 even when the text begins with the CRs of empty blocks. Text made
    // only of such CRs has no fragments, so it gets one run from the first block's format.
    if (!out.runs.isEmpty())
        out.runs.first().start = 0;
    else if (!out.text.isEmpty())
        out.runs.append(runOf(doc.begin().charFormat(), defaultFont));
    const QTextFrameFormat ff = doc.rootFrame()->frameFormat();
    if (ff.hasProperty(QTextFormat::BackgroundBrush) && ff.background().style() != Qt::NoBrush) {
        const QColor c = ff.background().color();
        out.background = {c.red(), c.green(), c.blue()};
    }
    return out;
}

void toDocument(const StyledText &styled, QTextDocument &doc)
{
    doc.clear();
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    const QString text = HalvernWrapingLib_v3::toCR(styled.text);
    // Each CR in a piece starts a new block carrying f. For example, "ab\rc" inserts "ab", then a
    // block, then "c". Empty lines insert no text, so an empty paragraph keeps only the block char
    // format.
    auto insertRun = [&](const QString &piece, const QTextCharFormat &f) {
        const QStringList lines = piece.split(StyledText::kLineBreak);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(QTextBlockFormat(), f);
            if (!lines[i].isEmpty())
                cursor.insertText(lines[i], f);
        }
    };
    // Text in front of the first run, which is all of it when there are no runs, is inserted first
    // in the first run's format or a plain one.
    const int firstStart = styled.runs.isEmpty() ? int(text.size())
                                                 : qBound(0, styled.runs.first().start, int(text.size()));
    if (firstStart > 0) {
        const QTextCharFormat plain = styled.runs.isEmpty() ? QTextCharFormat()
                                                            : formatOf(styled.runs.first());
        insertRun(text.left(firstStart), plain);
    }
    for (int i = 0; i < styled.runs.size(); ++i) {
        const int from = qBound(0, styled.runs[i].start, int(text.size()));
        const int to = i + 1 < styled.runs.size()
                           ? qBound(from, styled.runs[i + 1].start, int(text.size()))
                           : int(text.size());
        const QTextCharFormat f = formatOf(styled.runs[i]);
        // The first block's own char format is set too, so an empty first paragraph still carries
        // the first run's style.
        if (i == 0 && from == 0)
            cursor.setBlockCharFormat(f);
        insertRun(text.mid(from, to - from), f);
    }
    int n = 0;
    // Alignments are applied once all blocks exist, counting from 0. Paragraphs past the end of
    // the list get the default.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next(), ++n) {
        QTextCursor c(b);
        QTextBlockFormat bf = b.blockFormat();
        setAlignment(bf, styled.alignmentOf(n));
        c.setBlockFormat(bf);
    }
    QTextFrameFormat ff = doc.rootFrame()->frameFormat();
    // White clears the property, which fromDocument reads back as white.
    if (styled.background.isWhite())
        ff.clearProperty(QTextFormat::BackgroundBrush);
    else
        ff.setBackground(QColor(styled.background.red, styled.background.green,
                                styled.background.blue));
    doc.rootFrame()->setFrameFormat(ff);
    cursor.endEditBlock();
}

QByteArray styleData(const QTextDocument &doc)
{
    return StyleScrap::encode(fromDocument(doc));
}

void load(QTextDocument &doc, const QString &text, const QByteArray &scrap,
          const QList<QPair<int, int>> &alignmentPairs)
{
    toDocument(StyleScrap::styledText(text, scrap, alignmentPairs), doc);
}

} // namespace qvl::StyledTextDocument
