#pragma once

#include <QString>

class QWidget;

namespace qvl {

// Puts text in place of the selection of an editable text field (one-line
// or multi-line), as the tag, statement and hyperlink commands do. Returns
// false, changing nothing, for anything else (a list, a button, a read-only
// field). The field's own change signal tells the document it changed.
bool insertIntoTextField(QWidget *field, const QString &text);

// The same, leaving the caret `caretBack` characters before the end of the
// inserted text.
bool insertIntoTextField(QWidget *field, const QString &text, int caretBack);

// True for an editable QLineEdit, QTextEdit or QPlainTextEdit.
[[nodiscard]] bool isEditableTextField(const QWidget *field);

} // namespace qvl
