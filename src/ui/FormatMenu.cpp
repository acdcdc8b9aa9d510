/*
 * Adds a Format menu to a mailing window and carries out its commands on the window's body editor.
 * When the document's PopupFormat choice is kStyledFormat, layout commands align paragraphs.
 * Otherwise they rewrite the plain text with TextEditingCommands and put it back as one undo step.
 * Style commands act only in that styled format and record their undo state in the document.
 * Making plain text converts the body with the font preferences and sets the format choice back to
 * 0.
 */
#include "ui/FormatMenu.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "mime/StyledText.h"
#include "mime/TextEditingCommands.h"
#include "ui/Dlg_Mail.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTextCursor>
#include <QTextEdit>

namespace qvl {

namespace TE = TextEditingCommands;

namespace {

constexpr int kStyledFormat = 4;

// The body is found by object name. When the window has no such editor this returns null, and
// every command then does nothing.
QTextEdit *bodyOf(QMainWindow *window)
{
    return window->findChild<QTextEdit *>(QStringLiteral("ED_Body"));
}

MailingDocument *documentOf(QMainWindow *window)
{
    auto *mail = qobject_cast<Dlg_Mail *>(window);
    // Only a Dlg_Mail has a document; for any other window the commands act on the editor alone.
    return mail ? &mail->document() : nullptr;
}

int formatOf(const MailingDocument *doc)
{
    // Without a document the format counts as 0, so layout takes the plain-text path and style
    // commands do nothing.
    return doc ? doc->choice(ChoiceField::PopupFormat) : 0;
}

// The editors separate lines with CR; QTextEdit's plain text with LF. The
// positions are the same either way.
QString editorText(const QTextEdit *body)
{
    QString t = body->toPlainText();
    // Each LF becomes one CR, so positions from the QTextEdit cursor point to the same characters
    // in this text.
    t.replace(u'\n', u'\r');
    return t;
}

} // namespace

void FormatMenu::applyLayout(QTextEdit *body, MailingDocument *doc, Layout layout)
{
    if (!body)
        return;
    QTextCursor cur = body->textCursor();
    const int start = cur.selectionStart();
    const int end = cur.selectionEnd();
    if (formatOf(doc) == kStyledFormat) {
        // Justify has no branch here, so in styled text it aligns left.
        int alignment = AlignLeft;
        if (layout == Layout::Center)
            alignment = AlignCenter;
        else if (layout == Layout::Right)
            alignment = AlignRight;
        TE::setSelectedParagraphsAlignment(*body->document(), start, end, alignment);
    } else {
        // The Edit holds the text, the selection start and its length, e.g. a selection from 10 to
        // 25 gives {text, 10, 15}.
        const TE::Edit in{editorText(body), start, end - start};
        TE::Edit out;
        switch (layout) {
        case Layout::Left: out = TE::Text_JustifySelectedTextLeft(in); break;
        case Layout::Center: out = TE::Text_JustifySelectedTextCenter(in); break;
        case Layout::Right: out = TE::Text_JustifySelectedTextRight(in); break;
        case Layout::Justify: out = TE::Text_JustifySelectedText(in); break;
        }
        // An unchanged result returns early, so neither the editor's undo history nor the changed
        // flag is touched.
        if (out.text == in.text)
            return;
        QString text = out.text;
        text.replace(u'\r', u'\n');
        // One edit block, so the editor's own undo takes the whole layout back.
        QTextCursor all(body->document());
        all.beginEditBlock();
        all.select(QTextCursor::Document);
        all.insertText(text);
        all.endEditBlock();
        QTextCursor sel(body->document());
        // The new selection is clamped to the new text's length, e.g. a start of 120 in a
        // 100-character text becomes 100.
        sel.setPosition(qBound(0, out.selStart, int(text.size())));
        sel.setPosition(qBound(0, out.selStart + out.selLength, int(text.size())), QTextCursor::KeepAnchor);
        body->setTextCursor(sel);
    }
    if (doc)
        doc->setDocHasChanged(true);
}

void FormatMenu::applyStyle(QTextEdit *body, MailingDocument *doc, Style style)
{
    // Styles apply only in the styled format and only to a non-empty selection.
    if (!body || formatOf(doc) != kStyledFormat)
        return;
    const QTextCursor cur = body->textCursor();
    const int start = cur.selectionStart();
    const int end = cur.selectionEnd();
    if (start == end)
        return;
    TE::UndoState undo;
    switch (style) {
    case Style::Plain: undo = TE::Text_SetPlaintext(*body->document(), start, end); break;
    case Style::Bold: undo = TE::Text_SetBold(*body->document(), start, end); break;
    case Style::Italic: undo = TE::Text_SetItalic(*body->document(), start, end); break;
    case Style::Underline: undo = TE::Text_SetUnderline(*body->document(), start, end); break;
    }
    if (doc) {
        // The undo buffer and styles returned by the command are handed to the document for the
        // body field. Without a document the style is still applied, but this record is not kept.
        doc->keepUndo(TextField::ED_Body, undo.Undo_Buffer, undo.Undo_Styles);
        doc->setDocHasChanged(true);
    }
}

void FormatMenu::makePlainText(QTextEdit *body, MailingDocument *doc)
{
    if (!body)
        return;
    const Preferences &prefs = Main::instance().prefs;
    // Converts the whole body using the character type and size from the preferences.
    const TE::UndoState undo = TE::Text_MakePlainText(*body->document(), prefs.Prefs_CharType, prefs.Prefs_CharSize);
    if (doc) {
        doc->keepUndo(TextField::ED_Body, undo.Undo_Buffer, undo.Undo_Styles);
        // Only a document in the styled format is switched to format 0.
        if (formatOf(doc) == kStyledFormat)
            doc->setChoice(ChoiceField::PopupFormat, 0);
        doc->setDocHasChanged(true);
    }
}

void FormatMenu::install(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    auto *menu = new QMenu(QStringLiteral("フォーマット"), bar);
    menu->setObjectName(QStringLiteral("FormatMenu"));
    // After the Edit menu, as in the menu tree.
    QAction *before = nullptr;
    const QList<QAction *> top = bar->actions();
    // The loop stops one short of the end so that i + 1 is always valid. When the Edit menu is
    // last or absent, before stays null and insertMenu appends the Format menu at the end.
    for (qsizetype i = 0; i + 1 < top.size(); ++i)
        if (top.at(i)->menu() && top.at(i)->menu()->objectName() == QLatin1String("EditMenu"))
            before = top.at(i + 1);
    bar->insertMenu(before, menu);

    // Each command's slot is wrapped by guardedSlot under a Dlg_Mail place name, and it looks up
    // the body and document when triggered, not when the menu is installed.
    auto layout = [window](Layout l) {
        return guardedSlot(eventAt("Dlg_Mail", "FormatMenu.Action"),
                           [window, l] { applyLayout(bodyOf(window), documentOf(window), l); });
    };
    // Rewrap uses the left layout. The window is the connection context, so the connections end
    // when it is destroyed.
    QObject::connect(MenuBar::addItem(menu, "FormatRewrapText", "テキストを再ラップ", "Ctrl+*"), &QAction::triggered,
                     window, layout(Layout::Left));
    QObject::connect(MenuBar::addItem(menu, "FormatRightjustifytext", "右揃え"), &QAction::triggered, window,
                     layout(Layout::Right));
    QObject::connect(MenuBar::addItem(menu, "FormatCentertext", "中央揃え", "Ctrl+="), &QAction::triggered, window,
                     layout(Layout::Center));
    QObject::connect(MenuBar::addItem(menu, "FormatJustifyText", "両端揃え", "Ctrl+J"), &QAction::triggered, window,
                     layout(Layout::Justify));
    menu->addSeparator();

    auto *styles = menu->addMenu(QStringLiteral("スタイル"));
    styles->setObjectName(QStringLiteral("FormatMenuStyle"));
    auto style = [window](Style s) {
        return guardedSlot(eventAt("Dlg_Mail", "FormatMenuStyle.Action"),
                           [window, s] { applyStyle(bodyOf(window), documentOf(window), s); });
    };
    QObject::connect(MenuBar::addItem(styles, "StylePlainTextMenu", "テキスト形式", "Ctrl+T"), &QAction::triggered, window,
                     style(Style::Plain));
    QObject::connect(MenuBar::addItem(styles, "StyleBoldMenu", "ボールド", "Ctrl+B"), &QAction::triggered, window,
                     style(Style::Bold));
    QObject::connect(MenuBar::addItem(styles, "StyleItalicMenu", "イタリック", "Ctrl+I"), &QAction::triggered, window,
                     style(Style::Italic));
    QObject::connect(MenuBar::addItem(styles, "StyleUnderlineMenu", "下線", "Ctrl+U"), &QAction::triggered, window,
                     style(Style::Underline));
    QObject::connect(MenuBar::addItem(menu, "FormatMenuMakePlainText", "テキスト形式にする", "Ctrl+Shift+T"),
                     &QAction::triggered, window,
                     guardedSlot(eventAt("Dlg_Mail", "FormatMenuMakePlainText"),
                                 [window] { makePlainText(bodyOf(window), documentOf(window)); }));
    // Which of these items are on is the window's enabling rules' business.
}

} // namespace qvl
