#pragma once

#include "ui/ListPrinter.h"
#include "ui/MenuEnabling.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QPoint;
class QTextEdit;
class QTimer;
class QWidget;

namespace qvl {

class Dlg_Mail;
class MailingDocument;
class MailSpamCheck;
class SpellChecker;
class Speaker;

// The mailing window's own commands of the menu bar and the toolbar (print,
// the Edit menu, find, spelling, speech, help) and the enabling rules of its
// items, re-evaluated before a menu opens and whenever focus, page, run or
// undo state change, so that a shortcut finds its item in the right state.
class MailCommands : public QObject
{
    Q_OBJECT

public:
    explicit MailCommands(Dlg_Mail *window);
    ~MailCommands() override;

    // The focus as the rules see it (the window's focus widget).
    [[nodiscard]] MenuContext::Focus focus() const;
    [[nodiscard]] MenuContext context() const;
    // Applies the rules now.
    void EnableMenuItems();

    // The commands.
    void EditUndo();
    void EditCut();
    void EditCopy();
    void EditPaste();
    void EditClear();
    void EditSelectAll();
    void EditFind();
    void EditFindNext();
    void FilePrint();
    // The tag-renaming dialog, modal.
    void EditRenameTags();
    // The preferences window, modal; windows re-apply fonts and menus at
    // their next activation.
    void EditPreferences();
    // The Mail menu's schedule (the document checked first) and partial
    // sending.
    void MailMenuSchedule();
    void MailMenuPartialSending();
    void HelpHomePageMenu();
    void HelpSupportMenu();
    void StartSpeaking();
    void StopSpeaking();

    [[nodiscard]] SpellChecker *spellChecker() const { return m_spelling; }
    [[nodiscard]] Speaker *speaker() const { return m_speaker; }
    [[nodiscard]] MailSpamCheck *spamCheck() const { return m_spamCheck; }
    // The head of the printed list: the stored list's name, the document's
    // or the window's, and the count.
    [[nodiscard]] ListPrinter::Head listPrintHead() const;
    // The body's context menu, built each time it opens.
    [[nodiscard]] QMenu *Interface_BuildBodyCM(const QPoint &pos);

    // Items of the menu tree whose feature this build does not have yet:
    // shown, never enabled.
    [[nodiscard]] static const QStringList &unavailableItems();

private:
    void installEditMenu();
    void installMailMenu();
    void installHelp();
    void installToolbar();
    void installSpelling();
    void scheduleEnabling();
    [[nodiscard]] QAction *item(const char *name) const;
    void connectItem(const char *name, void (MailCommands::*command)());
    [[nodiscard]] QWidget *focusWidget() const;
    [[nodiscard]] QTextEdit *body() const;
    bool findInText(QWidget *field, bool fromStart);
    // Where Find looks on a page other than the recipients.
    [[nodiscard]] QWidget *findTarget(int page) const;
    // Selects the first row from `first` on whose search text holds the
    // text looked for; false when none does.
    bool List_FindFrom(int first);

    Dlg_Mail *m_window;
    MailingDocument &m_doc;
    QTimer *m_enableTimer = nullptr;
    SpellChecker *m_spelling = nullptr;
    Speaker *m_speaker = nullptr;
    MailSpamCheck *m_spamCheck = nullptr;
};

} // namespace qvl
