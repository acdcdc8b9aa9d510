/*
 * Drives the stored-list popup and the commands behind it. The menu lists the loaded entries'
 * names, then a separator, save-as and remove, and an index chosen there is mapped back to one of
 * these actions. Interface_LoadLists fills m_entries from the folder and must come first. The
 * table's CurrentListRow, CurrentAddressList and Push_UpdateAddrList flag record which list is
 * shown and whether it has unsaved changes. Saving and choosing both go through chooseList, which
 * first asks whether to write back the previous list's changes.
 */
#include "lists/StoredListMenu.h"

#include "app/ErrorLog.h"
#include "app/Prompter.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"

#include <QFile>
#include <QFileInfo>

namespace qvl {

namespace {
// Class name passed to methodAt so guarded can label each command.
const char *const kCls = "StoredListMenu";
}

// A null activity falls back to the member m_silent, so m_activity is never null afterwards.
StoredListMenu::StoredListMenu(MailingDocument &document, Prompter &prompter, ListActivity *activity)
    : m_doc(document)
    , m_prompter(prompter)
    , m_activity(activity ? activity : &m_silent)
{
}

void StoredListMenu::Interface_LoadLists(const QString &folder)
{
    m_folder = folder;
    m_entries = StoredLists::entries(folder);
    // No entry counts as current until one is chosen.
    m_doc.LB_AddrList().CurrentListRow = -1;
}

QStringList StoredListMenu::menuItems() const
{
    QStringList items;
    for (const StoredLists::Entry &e : m_entries)
        items.append(e.name);
    // With n entries, names sit at 0 to n - 1, the separator at n, save-as at n + 1 and remove at
    // n + 2.
    items << QStringLiteral("-") << saveAsItem() << removeItem();
    return items;
}

int StoredListMenu::CurrentListRow() const
{
    return m_doc.LB_AddrList().CurrentListRow;
}

void StoredListMenu::Popup_Mailists_Change(int index, bool merge, const AskListName &askName)
{
    // For example, with 3 entries, index 3 is the separator and does nothing, 4 saves and 5
    // removes.
    const int entries = int(m_entries.size());
    if (index >= 0 && index < entries)
        chooseList(index, merge);
    else if (index == entries + 1)
        List_Save(0, askName);
    else if (index == entries + 2)
        removeCurrentList();
}

int StoredListMenu::askUpdateChanges()
{
    RecipientTable &table = m_doc.LB_AddrList();
    // With no unsaved changes this answers 1, as if updated, without asking.
    if (!table.Push_UpdateAddrList())
        return 1;
    m_activity->beep();
    Prompt p;
    p.id = QStringLiteral("Dlg_AlertUpdateListChanges");
    p.message = QStringLiteral("閉じる前に現在の受信者を更新しますか？");
    p.buttons = {QStringLiteral("更新"), QStringLiteral("更新しない"), QStringLiteral("キャンセル")};
    p.defaultButton = 0;
    p.cancelButton = 2;
    p.type = 1;
    const int answer = m_prompter.ask(p);
    // The update button maps to 1 and don't-update to 0. Cancel, or any other answer, maps to -1.
    const int result = answer == 0 ? 1 : answer == 1 ? 0 : -1;
    if (result == 1)
        List_Update();
    return result;
}

bool StoredListMenu::chooseList(int entry, bool merge)
{
    return guarded(methodAt(kCls, "chooseList"), [&] {
        RecipientTable &table = m_doc.LB_AddrList();
        if (entry < 0 || entry >= m_entries.size() || refusedWhileHeld())
            return false;
        // The update question cancels the whole choice.
        if (askUpdateChanges() == -1) {
            // The previous entry stays shown and its changes unsaved.
            table.setPush_UpdateAddrList(true);
            m_doc.setDocHasChanged(true);
            return false;
        }
        // The entry is copied before the table is emptied and the list is loaded.
        const StoredLists::Entry e = m_entries.at(entry);
        if (!merge)
            emptyTable();
        table.CurrentListRow = entry;
        table.CurrentAddressList = e.path;
        StoredLists::List_Load(m_doc, e.path, false, "UTF-8", m_activity);
        // The table now matches the file, so no changes are pending. The document itself is still
        // marked changed.
        table.setPush_UpdateAddrList(false);
        m_doc.setDocHasChanged(true);
        return true;
    });
}

bool StoredListMenu::refusedWhileHeld()
{
    if (!m_doc.LB_AddrList().isHeldByRun())
        return false;
    m_activity->showStatus(RecipientTable::heldByRunText(), -1);
    return true;
}

void StoredListMenu::emptyTable()
{
    RecipientTable &table = m_doc.LB_AddrList();
    table.Recipient_RemoveAll();
}

bool StoredListMenu::removeCurrentList()
{
    return guarded(methodAt(kCls, "removeCurrentList"), [&] {
        RecipientTable &table = m_doc.LB_AddrList();
        if (refusedWhileHeld())
            return false;
        // A stale or missing current row beeps and is reset instead of deleting anything.
        if (table.CurrentListRow < 0 || table.CurrentListRow >= m_entries.size()) {
            m_activity->beep();
            table.CurrentListRow = -1;
            return false;
        }
        m_activity->beep();
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertDeleteList");
        p.message = QStringLiteral("選択したリストを削除しますか？");
        p.buttons = {QStringLiteral("OK"), QStringLiteral("キャンセル")};
        p.defaultButton = 0;
        p.cancelButton = 1;
        p.type = 1;
        bool deleted = false;
        if (m_prompter.ask(p) == 0) {
            // The entry leaves the menu even if the file could not be removed. The error is
            // recorded only when the file still exists.
            const StoredLists::Entry e = m_entries.takeAt(table.CurrentListRow);
            if (!QFile::remove(e.path) && QFileInfo::exists(e.path))
                m_lastError = QStringLiteral("リストを削除できません：") + e.name;
            emptyTable();
            table.CurrentAddressList.clear();
            table.CurrentListRow = -1;
            deleted = true;
        }
        // Cleared whether the user confirmed or cancelled.
        table.setPush_UpdateAddrList(false);
        return deleted;
    });
}

bool StoredListMenu::List_Save(int which, const AskListName &askName)
{
    return guarded(methodAt(kCls, "List_Save"), [&] {
        RecipientTable &table = m_doc.LB_AddrList();
        // The saved list is loaded back into the table afterwards.
        if (refusedWhileHeld())
            return false;
        ReplaceList = false;
        // askName may set ReplaceList through its reference. Without a callback, the name is empty
        // and the save stops below.
        ListName = askName ? askName(ListName, ReplaceList) : QString();
        const QString path = StoredLists::listPath(m_folder, ListName);
        if (ListName.isEmpty() || path.isEmpty()) {
            // Cancelled (or a name the dialog should have refused): nothing is
            // written and the previous entry shows again.
            ListName.clear();
            return false;
        }
        const StoredLists::Entry existing = StoredLists::findList(m_folder, ListName);
        // An existing list of that name is never overwritten unless replacement was agreed.
        if (!existing.path.isEmpty() && !ReplaceList)
            return false;
        const QString target = existing.path.isEmpty() ? path : existing.path;
        if (!StoredLists::writeList(m_doc, target, which, &m_lastError)) {
            m_activity->showStatus(QStringLiteral("リストを保存できません：") + m_lastError, -1);
            return false;
        }
        int entry = -1;
        // Compared case-insensitively with the written file's name. The last matching entry wins,
        // and a new entry is appended only when none matches.
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries.at(i).name.compare(QFileInfo(target).fileName(), Qt::CaseInsensitive) == 0)
                entry = i;
        if (entry < 0) {
            m_entries.append({QFileInfo(target).fileName(), QFileInfo(target).absoluteFilePath()});
            entry = int(m_entries.size()) - 1;
        }
        // The saved list becomes the current one and the table is reloaded from
        // it (the update question for the previous list comes first). Cancelled
        // there, the window stays on the previous list with its changes unsaved.
        if (chooseList(entry, false))
            table.setPush_UpdateAddrList(false);
        // True once the file is written, even if chooseList was cancelled afterwards.
        return true;
    });
}

bool StoredListMenu::List_Update()
{
    return guarded(methodAt(kCls, "List_Update"), [&] {
        RecipientTable &table = m_doc.LB_AddrList();
        bool ok = true;
        if (!table.CurrentAddressList.isEmpty()) {
            // Without a current path there is nothing to write, and the result stays true.
            ok = StoredLists::writeList(m_doc, table.CurrentAddressList, 0, &m_lastError);
            if (!ok)
                m_activity->showStatus(QStringLiteral("リストを保存できません：") + m_lastError, -1);
        }
        // A failed write keeps the changes marked unsaved.
        table.setPush_UpdateAddrList(!ok);
        return ok;
    });
}

bool StoredListMenu::saveAsNewList(const QString &name)
{
    return guarded(methodAt(kCls, "saveAsNewList"), [&] {
        RecipientTable &table = m_doc.LB_AddrList();
        const QString path = StoredLists::listPath(m_folder, name);
        // Refuses a name that has no path, whose file already exists or that findList knows.
        // Unlike List_Save, nothing is asked or reloaded.
        if (path.isEmpty() || QFileInfo::exists(path) || !StoredLists::findList(m_folder, name).path.isEmpty())
            return false;
        if (!StoredLists::writeList(m_doc, path, 0, &m_lastError)) {
            m_activity->showStatus(QStringLiteral("リストを保存できません：") + m_lastError, -1);
            return false;
        }
        m_entries.append({QFileInfo(path).fileName(), QFileInfo(path).absoluteFilePath()});
        // The new file becomes the current list directly, since the table already holds what was
        // written.
        table.CurrentListRow = int(m_entries.size()) - 1;
        table.CurrentAddressList = QFileInfo(path).absoluteFilePath();
        table.setPush_UpdateAddrList(false);
        return true;
    });
}

bool StoredListMenu::ListNewListMenu(const AskListName &askName)
{
    // The previous list's changes are settled before the table is emptied. If the name is
    // cancelled in List_Save, the table stays empty with no current path.
    if (refusedWhileHeld() || askUpdateChanges() == -1)
        return false;
    m_doc.LB_AddrList().Recipient_RemoveAll();
    m_doc.LB_AddrList().CurrentAddressList.clear();
    return List_Save(1, askName);
}

} // namespace qvl
