#include "ui/MenuEnabling.h"

#include "mime/TextEditingCommands.h"

namespace qvl::MenuEnabling {

namespace {
constexpr int kMessagePage = 0;
constexpr int kSettingsPage = 2;
constexpr int kStyledFormat = 4;
const QString kTestSuffix = QStringLiteral(" | テストモード");
} // namespace

QHash<QString, MenuItemState> compute(const MenuContext &c)
{
    using F = MenuContext::Focus;
    QHash<QString, MenuItemState> s;
    auto set = [&s](const char *name, bool enabled, std::optional<bool> checked = std::nullopt) {
        s.insert(QString::fromLatin1(name), MenuItemState{enabled, checked});
    };
    const bool idle = !c.running;
    const bool messageField = c.focus == F::Body || c.focus == F::Subject || c.focus == F::Signature;
    const bool textField = messageField || c.focus == F::OtherText || c.focus == F::CellEditor;

    // Blocked while a run goes on.
    set("EditSelectAll", idle);
    set("EditClear", idle);
    set("MailMenuSchedule", idle);
    set("MailMenuPartialSending", idle);
    set("MailMenuTestMode", idle, c.testMode);
    set("MessageMenuSpamChecker", idle);
    set("SpamCheckerApplyRules", idle);
    set("MailMenuPreflight", idle);
    set("EditRenameTags", idle);
    set("EditPreferences", idle);
    set("EditMenuSpelling", true);
    set("SpellingMenuSpelling", idle && c.spellingAvailable);
    set("SpellingMenuCheckSpelling", idle && c.spellingAvailable);
    set("SpellingMenuCheckSpellingasYouType", idle && c.spellingAvailable, c.spellAsYouType);
    set("FormatMenuMakePlainText", idle && c.page == kMessagePage);

    set("EditUndo", c.undoAvailable);
    set("FileSave", !c.fileLocked);
    set("FileSaveas", true);
    set("FileClose", true);
    set("FilePrint", true);
    set("MailSend", true);

    // Cut and copy need a selection in a text; the table copies its rows.
    // Paste needs a field that takes text, and a cell being edited text on
    // the clipboard.
    set("EditCut", textField && c.focusedHasSelection);
    set("EditCopy", (textField || c.focus == F::Log || c.focus == F::Table) && c.focusedHasSelection);
    set("EditPaste", textField && (c.focus != F::CellEditor || c.clipboardHasText));

    // Style: only the styled body with the focus, and a selection.
    const bool styled = c.page == kMessagePage && c.focus == F::Body && c.format == kStyledFormat;
    set("FormatMenuStyle", styled);
    const bool styleItems = styled && c.focusedHasSelection;
    set("StylePlainTextMenu", styleItems);
    set("StyleBoldMenu", styleItems, styleItems && c.selectionBold);
    set("StyleItalicMenu", styleItems, styleItems && c.selectionItalic);
    set("StyleUnderlineMenu", styleItems, styleItems && c.selectionUnderline);

    // Alignment follows the buttons of the body.
    const TextEditingCommands::AlignmentButtons b =
        TextEditingCommands::Interface_EnableAlignmentButtons(c.focusedHasSelection, c.format);
    const bool body = c.focus == F::Body;
    set("FormatRewrapText", body && b.left);
    set("FormatCentertext", body && b.center);
    set("FormatRightjustifytext", body && b.right);
    set("FormatJustifyText", body && b.justify);

    // Tags go into the message's own texts.
    set("EditMenuTags", messageField);

    set("EditFind", c.page != kSettingsPage);
    set("EditFindNext", c.page != kSettingsPage && c.findNext);

    set("EditMenuSpeech", true);
    set("SpeechMenuStartSpeaking", c.speechAvailable && messageField && c.focusedHasText);
    set("SpeechMenuStopSpeaking", c.speechAvailable && c.speaking);
    return s;
}

QString windowTitle(const QString &current, bool testMode)
{
    QString title = current;
    // A run's progress after " – " stays behind the document title.
    QString progress;
    const qsizetype dash = title.indexOf(QStringLiteral(" – "));
    if (dash >= 0) {
        progress = title.mid(dash);
        title.truncate(dash);
    }
    const qsizetype mark = title.indexOf(kTestSuffix);
    if (mark >= 0)
        title.truncate(mark);
    if (testMode)
        title += kTestSuffix;
    return title + progress;
}

} // namespace qvl::MenuEnabling
