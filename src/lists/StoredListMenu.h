#pragma once

#include "lists/ListActivity.h"
#include "lists/StoredLists.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvl {

class MailingDocument;
class Prompter;

// The window's side of Popup_Mailists without widgets: its entries, the
// current list, and the load, save, update, new and delete paths. The
// window shows the entries, passes the user's choice here and shows the
// entry CurrentListRow() names (none when -1) after each call.
class StoredListMenu
{
public:
    // Answers the save dialog Dlg_SaveList: given the proposed name, returns
    // the chosen name ("" when cancelled) and sets `replace` when the user
    // agreed to overwrite an existing list.
    using AskListName = std::function<QString(const QString &proposed, bool &replace)>;

    StoredListMenu(MailingDocument &document, Prompter &prompter, ListActivity *activity = nullptr);

    // Builds the entries from the Lists folder `folder`; no entry chosen.
    void Interface_LoadLists(const QString &folder);
    [[nodiscard]] const QList<StoredLists::Entry> &entries() const { return m_entries; }
    // The texts of the menu: the entries, "-", and the two commands.
    [[nodiscard]] QStringList menuItems() const;
    [[nodiscard]] static QString saveAsItem() { return QStringLiteral("現在のリストを別名で保存..."); }
    [[nodiscard]] static QString removeItem() { return QStringLiteral("現在のリストを取り除く"); }
    [[nodiscard]] static QString helpText()
    {
        return QStringLiteral("このポップアップメニューを使用してリストを選択または保存");
    }
    [[nodiscard]] int CurrentListRow() const;

    // Popup_Mailists_Change for the item at `index` of menuItems(). `merge`:
    // Command or Shift held, the list is appended instead of replacing the
    // table.
    void Popup_Mailists_Change(int index, bool merge, const AskListName &askName);

    // A list entry chosen: update question, then load. False when the user
    // cancelled the update question.
    bool chooseList(int entry, bool merge);
    // "現在のリストを取り除く". True when the list was deleted.
    bool removeCurrentList();
    // Asks for a name and writes a new list; which 0 every recipient row, 1
    // the selected ones. True when a list was written.
    bool List_Save(int which, const AskListName &askName);
    // Push_UpdateAddrList: writes the table into the current list.
    bool List_Update();
    // Writes every recipient row into a new list `name` and makes it the
    // current list, the table staying as it is (the script command). False,
    // writing nothing, when a list of that name exists or the name cannot
    // be a file name.
    bool saveAsNewList(const QString &name);
    // ListNewListMenu: update question, empty table, List_Save(1).
    bool ListNewListMenu(const AskListName &askName);
    // ListNewListfromSelection.
    bool ListNewListfromSelection(const AskListName &askName) { return List_Save(1, askName); }
    // The update question (Dlg_AlertUpdateListChanges) when the current list
    // has unsaved changes: 1 update (written), 0 don't, -1 cancel. 1 when
    // there was nothing to ask. On closing, the window keeps the answer as
    // its SaveOnExit.
    int askUpdateChanges();

    // The name typed in the save dialog (empty when cancelled) and whether
    // an existing list was replaced.
    QString ListName;
    bool ReplaceList = false;
    [[nodiscard]] QString lastError() const { return m_lastError; }

private:
    void emptyTable();
    // True, with the reason in the status line, when a run holds the table:
    // loading, emptying and the save that reloads are refused then.
    [[nodiscard]] bool refusedWhileHeld();

    MailingDocument &m_doc;
    Prompter &m_prompter;
    ListActivity m_silent;
    ListActivity *m_activity;
    QString m_folder;
    QList<StoredLists::Entry> m_entries;
    QString m_lastError;
};

} // namespace qvl
