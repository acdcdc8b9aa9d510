#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

// The body editing commands of the mailing window, without the window: each
// takes the body and its selection and gives back the new body and the
// selection to show. The window applies the result, sets DocHasChanged and
// refreshes the alignment buttons.
namespace qvl::TextEditingCommands {

struct Edit
{
    QString text;
    int selStart = 0;
    int selLength = 0;
};

// Plain formats (0 to 3): the selection, or the whole body when nothing is
// selected, replaced by its layout; the result is selected.
[[nodiscard]] Edit Text_JustifySelectedTextLeft(const Edit &body);   // hard wrap
[[nodiscard]] Edit Text_JustifySelectedTextCenter(const Edit &body); // wrap + centre
[[nodiscard]] Edit Text_JustifySelectedTextRight(const Edit &body);  // wrap + right
[[nodiscard]] Edit Text_JustifySelectedText(const Edit &body);       // wrap + justify

// Which of PushLeftJustify, PushCenter, PushRight, PushJustify are enabled.
struct AlignmentButtons
{
    bool left = false, center = false, right = false, justify = false;
};
[[nodiscard]] AlignmentButtons Interface_EnableAlignmentButtons(bool hasSelection, int format);

// The styled format (4): the editor's document and selection [start, end).
// What the window keeps to undo a style command (Undo_Buffer, Undo_Styles).
struct UndoState
{
    QString Undo_Buffer;
    QByteArray Undo_Styles;
};
// Alignment commands of the styled format: the paragraphs touched by the
// selection (or all of them without one) get the alignment.
void setSelectedParagraphsAlignment(QTextDocument &doc, int selStart, int selEnd, int alignment);
[[nodiscard]] UndoState Text_SetBold(QTextDocument &doc, int selStart, int selEnd);
[[nodiscard]] UndoState Text_SetItalic(QTextDocument &doc, int selStart, int selEnd);
[[nodiscard]] UndoState Text_SetUnderline(QTextDocument &doc, int selStart, int selEnd);
[[nodiscard]] UndoState Text_SetPlaintext(QTextDocument &doc, int selStart, int selEnd);
// The whole body in the preferences' font and size, no faces, black on
// white. The caller switches PopupFormat from 4 to 0.
[[nodiscard]] UndoState Text_MakePlainText(QTextDocument &doc, const QString &family, int size);

} // namespace qvl::TextEditingCommands
