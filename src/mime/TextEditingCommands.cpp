/*
 * Runs the mailing window's body commands on plain text or on the editor's QTextDocument. The
 * plain layouts go through apply. It takes the selection, or the whole body when there is none,
 * runs a wrap function on it, and splices the result back in as the new selection. The styled
 * commands capture an UndoState through StyledTextDocument, then change character or block formats
 * through cursors from selection, which clamps positions to the document. The UndoState returned
 * is the body as it was before the command, and it is captured even when nothing changes.
 */
#include "mime/TextEditingCommands.h"

#include "mime/HalvernWrapingLib_v3.h"
#include "mime/StyledTextDocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace qvl::TextEditingCommands {

namespace W = HalvernWrapingLib_v3;

namespace {
// Clamps the selection to the text. For example, with length 10, selStart 3 and selLength 20,
// start is 3 and count is 7. A count of 0, whether given or reached by clamping, lays out the
// whole body instead.
template<typename Layout>
Edit apply(const Edit &body, Layout layout)
{
    const int len = int(body.text.size());
    int start = qBound(0, body.selStart, len);
    int count = qBound(0, body.selLength, len - start);
    if (count == 0) {
        start = 0;
        count = len;
    }
    const QString result = layout(body.text.mid(start, count));
    Edit out;
    out.text = body.text.left(start) + result + body.text.mid(start + count);
    out.selStart = start;
    out.selLength = int(result.size());
    return out;
}

// The text and encoded style data as they are at the call, taken before any change so undo can
// restore the earlier body.
UndoState undoStateOf(const QTextDocument &doc)
{
    const StyledText styled = StyledTextDocument::fromDocument(doc);
    return {styled.text, StyledTextDocument::styleData(doc)};
}

QTextCursor selection(QTextDocument &doc, int selStart, int selEnd)
{
    // characterCount() includes the document's final paragraph separator, so the last cursor
    // position is one less; both ends are clamped to [0, last].
    const int last = qMax(doc.characterCount() - 1, 0);
    QTextCursor c(&doc);
    c.setPosition(qBound(0, selStart, last));
    c.setPosition(qBound(0, selEnd, last), QTextCursor::KeepAnchor);
    return c;
}

// Whether every character of the selection has the face.
bool selectionHas(QTextDocument &doc, int selStart, int selEnd, int face)
{
    if (selEnd <= selStart)
        return false;
    for (int pos = selStart; pos < selEnd; ++pos) {
        // A one-character selection makes charFormat() report the format of that character.
        QTextCursor c = selection(doc, pos, pos + 1);
        const QTextCharFormat f = c.charFormat();
        const bool has = face == FaceBold     ? f.fontWeight() >= QFont::Bold
                         : face == FaceItalic ? f.fontItalic()
                                              : f.fontUnderline();
        // Block boundaries read as U+2029 in selectedText and carry no face, so they are skipped
        // rather than counted as lacking it.
        if (!has && c.selectedText() != QString(QChar::ParagraphSeparator))
            return false;
    }
    return true;
}

UndoState toggle(QTextDocument &doc, int selStart, int selEnd, int face)
{
    UndoState undo = undoStateOf(doc);
    if (selEnd <= selStart)
        return undo;
    // If every character already has the face, it is removed; otherwise it is set on the whole
    // selection. mergeCharFormat leaves the other properties alone.
    const bool set = !selectionHas(doc, selStart, selEnd, face);
    QTextCharFormat f;
    if (face == FaceBold)
        f.setFontWeight(set ? QFont::Bold : QFont::Normal);
    else if (face == FaceItalic)
        f.setFontItalic(set);
    else
        f.setFontUnderline(set);
    selection(doc, selStart, selEnd).mergeCharFormat(f);
    return undo;
}
} // namespace

Edit Text_JustifySelectedTextLeft(const Edit &body)
{
    return apply(body, [](const QString &x) { return W::Text_Hardwrap(x); });
}

Edit Text_JustifySelectedTextCenter(const Edit &body)
{
    return apply(body, [](const QString &x) { return W::Text_Center(W::Text_Hardwrap(x)); });
}

Edit Text_JustifySelectedTextRight(const Edit &body)
{
    return apply(body, [](const QString &x) { return W::Text_RightJustify(W::Text_Hardwrap(x)); });
}

Edit Text_JustifySelectedText(const Edit &body)
{
    return apply(body, [](const QString &x) { return W::Text_Justify(W::Text_Hardwrap(x)); });
}

AlignmentButtons Interface_EnableAlignmentButtons(bool hasSelection, int format)
{
    AlignmentButtons b;
    // The styled format (4) enables left, centre and right even without a selection. Justify is
    // only for plain formats 0–3, so (true, 4) enables three buttons and (false, 2) enables none.
    if (hasSelection || format == 4) {
        b.left = b.center = b.right = true;
        b.justify = format >= 0 && format <= 3;
    }
    return b;
}

void setSelectedParagraphsAlignment(QTextDocument &doc, int selStart, int selEnd, int alignment)
{
    QTextCursor c = selEnd > selStart ? selection(doc, selStart, selEnd)
                                      : selection(doc, 0, doc.characterCount() - 1);
    QTextBlockFormat f;
    switch (alignment) {
    case AlignCenter:
        f.setAlignment(Qt::AlignHCenter);
        break;
    case AlignRight:
        f.setAlignment(Qt::AlignRight);
        break;
    case AlignLeft:
        f.setAlignment(Qt::AlignLeft);
        break;
    default:
        break;
    }
    // The default alignment is the absence of one, so set formats block
    // by block instead of merging.
    QTextBlock block = doc.findBlock(c.selectionStart());
    // Every block from the one holding the selection start to the one holding its end is changed,
    // both included.
    const QTextBlock last = doc.findBlock(c.selectionEnd());
    for (; block.isValid(); block = block.next()) {
        QTextCursor bc(block);
        QTextBlockFormat bf = block.blockFormat();
        if (alignment == AlignDefault)
            bf.clearProperty(QTextFormat::BlockAlignment);
        else
            bf.setAlignment(f.alignment());
        bc.setBlockFormat(bf);
        if (block == last)
            break;
    }
}

UndoState Text_SetBold(QTextDocument &doc, int selStart, int selEnd)
{
    return toggle(doc, selStart, selEnd, FaceBold);
}

UndoState Text_SetItalic(QTextDocument &doc, int selStart, int selEnd)
{
    return toggle(doc, selStart, selEnd, FaceItalic);
}

UndoState Text_SetUnderline(QTextDocument &doc, int selStart, int selEnd)
{
    return toggle(doc, selStart, selEnd, FaceUnderline);
}

UndoState Text_SetPlaintext(QTextDocument &doc, int selStart, int selEnd)
{
    UndoState undo = undoStateOf(doc);
    // Only the faces are reset; family, size and colour stay.
    if (selEnd > selStart) {
        QTextCharFormat f;
        f.setFontWeight(QFont::Normal);
        f.setFontItalic(false);
        f.setFontUnderline(false);
        selection(doc, selStart, selEnd).mergeCharFormat(f);
    }
    return undo;
}

UndoState Text_MakePlainText(QTextDocument &doc, const QString &family, int size)
{
    UndoState undo = undoStateOf(doc);
    QTextCharFormat f;
    f.setFontFamilies(QStringList{family});
    if (size > 0)
        f.setFontPointSize(size);
    f.setFontWeight(QFont::Normal);
    f.setFontItalic(false);
    f.setFontUnderline(false);
    f.setForeground(QColor(Qt::black));
    QTextCursor all(&doc);
    all.select(QTextCursor::Document);
    // setCharFormat replaces the whole format instead of merging. A size of 0 or less leaves the
    // size unset, so the document default applies.
    all.setCharFormat(f);
    QTextFrameFormat ff = doc.rootFrame()->frameFormat();
    ff.clearProperty(QTextFormat::BackgroundBrush);
    doc.rootFrame()->setFrameFormat(ff);
    return undo;
}

} // namespace qvl::TextEditingCommands
