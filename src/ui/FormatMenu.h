#pragma once

class QMainWindow;
class QTextEdit;

namespace qvl {

class MailingDocument;

// The Format menu of a mailing window: rewrap, centre, right-align and
// justify the selected body text (plain formats) or set the paragraphs'
// alignment and the character styles (styled format).
class FormatMenu
{
public:
    static void install(QMainWindow *window);

    // The commands, on the given body editor and document.
    enum class Layout { Left, Center, Right, Justify };
    static void applyLayout(QTextEdit *body, MailingDocument *doc, Layout layout);
    enum class Style { Plain, Bold, Italic, Underline };
    static void applyStyle(QTextEdit *body, MailingDocument *doc, Style style);
    static void makePlainText(QTextEdit *body, MailingDocument *doc);
};

} // namespace qvl
