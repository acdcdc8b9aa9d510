/*
 * Filters typed keys in a one-line address field. Key presses with Control or Meta pass untouched,
 * and the listed editing and navigation keys pass too. Any other key passes only if it yields
 * exactly one character that MailParsingLib_v1_Lite::isAddressChar accepts.
 */
#include "ui/cEmailEditField.h"

#include "document/MailParsing.h"

#include <QKeyEvent>

namespace qvl {

cEmailEditField::cEmailEditField(QWidget *parent)
    : QLineEdit(parent)
{
}

bool cEmailEditField::acceptsKey(int key, const QString &text)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    // A key with no text, or several characters at once such as a composed string, is refused.
    return text.size() == 1 && MailParsingLib_v1_Lite::isAddressChar(text.at(0));
}

void cEmailEditField::keyPressEvent(QKeyEvent *event)
{
    // Shortcuts (copy, paste, select all) pass; they are not typed keys.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!acceptsKey(event->key(), event->text())) {
        // Accepting the event without passing it to QLineEdit swallows it, so the field never sees
        // it and it does not propagate to the parent.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace qvl
