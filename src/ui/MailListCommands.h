#pragma once

#include "lists/ListActivity.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qvl {

class ContactsStore;
class Dlg_ImportErrors;
class Dlg_Mail;
class MailingDocument;
class Prompter;
class StoredListMenu;

// The list commands of a mailing window: importing (text file, clipboard,
// plain text, dropped files and text), exporting, the error window, the
// stored-list menu Popup_Mailists with Push_UpdateAddrList, and the List
// menu. It is also the window's ListActivity: status line, progress bar,
// title, and the cancel keys (Ctrl+. and Escape) while an operation runs.
//
// An operation runs inside the user's command and lets the event loop run
// between slices of work, so the window repaints and the bar moves. While it
// runs, other input is held back (a second command started from inside the
// first would work on a table that is half filled); the cancel keys and a
// close of the window stop it instead.
class MailListCommands final : public QObject, public ListActivity
{
    Q_OBJECT

public:
    MailListCommands(Dlg_Mail *window, Prompter *prompter);
    ~MailListCommands() override;

    // Questions go to `prompter` (tests answer them from a script).
    void setPrompter(Prompter *prompter);

    // ---- Import and export -------------------------------------------
    // FileMenuImportTextFile: choose a file, map its fields, import.
    void List_ImportRecipients();
    // FileMenuImportClipboard and EditPasteSpecial.
    void importClipboard();
    // FileMenuImportPlainText.
    void List_ImportPlainText();
    // FileMenuImportAddressBook: the address book (the vdir tree of the
    // preferences) through Dlg_ImportAddressBook; returns the error list,
    // which the menu command shows.
    QString List_ImportAddressBook();
    // The same dialog and import over any contacts store.
    QString importContactsStore(ContactsStore &store);
    // FileMenuImportAppleMail: the mail program's address books
    // (Thunderbird's, of the default profile).
    void importMailProgramContacts();
    // FileMenuImportEntourage: a vCard file exported by another program.
    void importVCardFile();
    // FileMenuImportNowContact: a contact manager's vdir tree chosen by
    // the user.
    void importContactFolder();
    // Reads a vCard file (List_ImportVCFFile) and shows its errors.
    void List_ImportVCFFile(const QString &file);
    // FileMenuImportmySQL: Dlg_Import_Remote.
    void openRemoteImport();
    // FileMenuExportRecipients: every recipient row, UTF-8.
    void List_ExportRecipients();
    // The toolbar's import menu: recipients page first, then the command of
    // the item with that caption.
    void Interface_ImportMenuHandler(const QString &item);
    // Files and text dropped on the recipient table.
    void importDroppedFiles(const QStringList &paths);
    void importDroppedText(const QString &text);
    // Shows refused addresses in a new error window (nothing when the error
    // report is off or the list is empty).
    void List_ImportErrors(const QString &errors, bool clearFirst);
    // The error window opened last (null when none is open).
    [[nodiscard]] Dlg_ImportErrors *errorWindow() const;
    // The one error window that collects the refusals of every script-driven
    // import, whichever window they came from (null until the first).
    [[nodiscard]] static Dlg_ImportErrors *sharedErrorWindow();

    // File choices; replaceable in tests. Empty: cancelled.
    std::function<QString()> chooseImportFile;
    std::function<QString(const QString &proposedName)> chooseExportFile;
    std::function<QString()> chooseVCardFile;
    std::function<QString()> chooseContactsFolder;

    // ---- Stored lists -------------------------------------------------
    [[nodiscard]] StoredListMenu &storedLists() const { return *m_lists; }
    // Fills Popup_Mailists from the Lists folder (Interface_LoadLists).
    void Interface_LoadLists();
    // A new document's default list (Prefs_DefaultList): the first stored
    // list of that name is chosen, which loads it. False when there is none.
    bool selectDefaultList(const QString &name);
    // A choice in Popup_Mailists (index into its items).
    void Popup_Mailists_Change(int index);
    void ListNewListMenu();
    void ListNewListfromSelection();
    void List_Update();
    // Popup_Mailists shows the entries and the current list again (after a
    // command that changed them without the menu).
    void showListEntry();
    // Closing the window with unsaved list changes: the update question.
    // True when the window must stay open ("キャンセル" while the document
    // itself has unsaved changes).
    [[nodiscard]] bool cancelCloseForList();

    // ---- State ----------------------------------------------------------
    [[nodiscard]] bool isBusy() const { return m_busy > 0; }
    // Asks a running operation to stop after its current step.
    void requestCancel() { m_cancelRequested = true; }
    // Runs `work` as one list operation of the window (other input held
    // back, the cancel keys stop it at its next giveTurn()).
    void runOperation(const std::function<void()> &work);
    // The longest time between two turns of the event loop in the last
    // operation, in milliseconds.
    [[nodiscard]] qint64 longestGapMs() const { return m_longestGap; }
    // Menu items, toolbar entry and buttons follow the page, the selection,
    // the clipboard and whether a delivery run holds the table.
    void updateEnabling();

    // ---- ListActivity ---------------------------------------------------
    void showStatus(const QString &text, int kind) override;
    void showProgress(int maximum) override;
    void setProgress(int value) override;
    void hideProgress() override;
    void cutTitleAt(const QString &separator) override;
    [[nodiscard]] bool giveTurn() override;
    void beep() override;

    // The captions of the import menu (toolbar and File menu), in order; "-"
    // is a separator.
    [[nodiscard]] static QStringList importMenuItems();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Busy;
    void installMenus();
    void installToolbarButton();
    void installRecipientsPage();
    void fillImportMenu(QMenu *menu);
    // Runs the import command of a menu caption.
    void runImportItem(const QString &caption);
    [[nodiscard]] QString askListName(const QString &proposed, bool &replace);
    [[nodiscard]] QString importFile(const QString &path, bool checkDuplicates, bool automatic,
                                     const QString &order, const QString &delimiter,
                                     const QByteArray &encoding, bool skipFirstRecord = false);
    [[nodiscard]] bool onRecipientsPage() const;
    // True, with the reason in the status line and a beep, when a run holds
    // the table: a command reached by a way the enabling does not cover
    // (a script, a queued drop) stops there.
    [[nodiscard]] bool refusedWhileHeld();

    Dlg_Mail *m_window;
    MailingDocument &m_doc;
    Prompter *m_prompter;
    std::unique_ptr<Prompter> m_forward;
    std::unique_ptr<StoredListMenu> m_lists;
    QHash<QString, QAction *> m_actions;
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    QComboBox *m_listMenu = nullptr;
    QPushButton *m_updateButton = nullptr;
    QToolButton *m_toolbarImport = nullptr;
    QPointer<Dlg_ImportErrors> m_errors;
    int m_busy = 0;
    bool m_cancelRequested = false;
    QElapsedTimer m_sinceTurn;
    qint64 m_longestGap = 0;
};

} // namespace qvl
