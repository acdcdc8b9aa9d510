/*
 * Inserts text at the caret of the three Qt text widget kinds, replacing any selection, after
 * checking that the widget is one of them and not read-only. The two-argument form is the
 * three-argument form with caretBack 0.
 */
#include "ui/TextInsertion.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace qvl {

bool isEditableTextField(const QWidget *field)
{
    if (auto *l = qobject_cast<const QLineEdit *>(field))
        return !l->isReadOnly();
    if (auto *t = qobject_cast<const QTextEdit *>(field))
        return !t->isReadOnly();
    if (auto *p = qobject_cast<const QPlainTextEdit *>(field))
        return !p->isReadOnly();
    return false;
}

bool insertIntoTextField(QWidget *field, const QString &text)
{
    return insertIntoTextField(field, text, 0);
}

bool insertIntoTextField(QWidget *field, const QString &text, int caretBack)
{
    if (!isEditableTextField(field))
        return false;
    if (auto *l = qobject_cast<QLineEdit *>(field)) {
        l->insert(text);
        // After insert the caret sits at the end of the new text. Example: inserting "[姓]" with
        // caretBack 1 leaves the caret before "]".
        l->setCursorPosition(l->cursorPosition() - caretBack);
        return true;
    }
    // The cursor is a copy; it must be written back with setTextCursor before the widget's caret
    // moves.
    auto place = [&](QTextCursor c) {
        c.insertText(text);
        c.setPosition(c.position() - caretBack);
        return c;
    };
    if (auto *t = qobject_cast<QTextEdit *>(field))
        t->setTextCursor(place(t->textCursor()));
    else if (auto *p = qobject_cast<QPlainTextEdit *>(field))
        p->setTextCursor(place(p->textCursor()));
    return true;
}

} // namespace qvl
