/*
 * Keeps the account store, the menu's name list and the document's selection in step. Loading
 * reads the store and moves its passwords into the vault. Choosing a name applies its line to the
 * document. The two commands after the separator append a new line or delete the current one, and
 * Push_Update replaces the selected account's line. Adding, removing and updating each write the
 * store back to the load path, and most handlers run inside guarded, tagged with the class name
 * below.
 */
#include "document/AccountMenu.h"

#include "app/ErrorLog.h"
#include "app/PasswordVault.h"
#include "app/Prompter.h"
#include "document/AccountLine.h"
#include "document/MailingDocument.h"

namespace qvl {

namespace {
// The window class name under which guarded reports failures.
const char *const kCls = "Dlg_Mail";
}

AccountMenu::AccountMenu(MailingDocument &doc, Prompter &prompter, PasswordVault *vault)
    : m_doc(doc)
    , m_prompter(&prompter)
    , m_vault(vault)
{
}

void AccountMenu::Interface_LoadAccounts(const QString &path)
{
    guarded(methodAt(kCls, "Interface_LoadAccounts"), [&] {
        m_path = path;
        m_store.load(path);
        if (m_vault) {
            for (qsizetype i = 0; i < m_store.size(); ++i)
                m_store.setLine(i, AccountLine::movePasswordOut(m_store.lines().at(i), *m_vault));
        }
        const int shown = m_doc.Pop_accounts();
        m_names = m_store.names();
        // The count is the names plus the separator and the two commands; a stored index outside
        // that range shows no entry.
        const int count = int(m_names.size()) + 3;
        showEntry(shown < count ? shown : -1);
    });
}

bool AccountMenu::SaveAccounts()
{
    return guarded(methodAt(kCls, "SaveAccounts"), [&] { return !m_path.isEmpty() && m_store.save(m_path); });
}

QStringList AccountMenu::menuItems() const
{
    return QStringList(m_names) << QStringLiteral("-") << saveAsItem() << removeItem();
}

void AccountMenu::showEntry(int index)
{
    m_doc.setPop_accounts(index, int(m_names.size()));
}

void AccountMenu::Pop_accounts_Change(int index, const AskName &askName)
{
    guarded(eventAt(kCls, "Pop_accounts.Change"), [&] {
        const int n = int(m_names.size()) + 3;
        // With three accounts n is 6: entries 0 to 2 load an account, 3 is the separator (which
        // only re-shows the current account), 4 saves as new and 5 removes.
        if (index == n - 3) { // the separator
            showEntry(m_doc.CurrentAccountRow);
            return;
        }
        if (index < 0 || index >= n)
            return;
        if (index == n - 1)
            removeCurrentAccount();
        else if (index == n - 2)
            saveAsNewAccount(askName);
        else
            loadAccount(index);
    });
}

bool AccountMenu::selectAccount(const QString &name)
{
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            loadAccount(int(i));
            return true;
        }
    }
    return false;
}

void AccountMenu::loadAccount(int index)
{
    const QString name = m_names.at(index);
    // Two accounts of one name: the first in the store is the one loaded.
    AccountLine::apply(m_doc, m_store.line(name), m_vault);
    m_doc.CurrentAccount = name;
    m_doc.CurrentAccountRow = index;
    showEntry(index);
    // The fields now equal the stored line, so there is nothing to update.
    m_doc.setPush_Update(false);
}

void AccountMenu::saveAsNewAccount(const AskName &askName)
{
    const QString name = askName ? askName() : QString();
    // When the name is cancelled or blank, the menu goes back to the entry the document names.
    if (name.isEmpty()) {
        showEntry(m_doc.Pop_accounts());
        return;
    }
    m_names.append(name);
    // The new name is shown at the end of the menu, while CurrentAccount and CurrentAccountRow
    // keep their old values.
    showEntry(int(m_names.size()) - 1);
    m_store.append(AccountLine::build(m_doc, name, m_vault));
    SaveAccounts();
}

void AccountMenu::removeCurrentAccount()
{
    // With no loaded account to remove, it beeps and shows no entry.
    if (m_doc.CurrentAccountRow < 0 || m_doc.CurrentAccountRow >= m_names.size()) {
        if (beep)
            beep();
        showEntry(-1);
        return;
    }
    if (beep)
        beep();
    Prompt p;
    p.id = QStringLiteral("Dlg_AlertDeleteAccount");
    p.message = QStringLiteral("選択したアカウントを削除しますか？");
    p.buttons = {QStringLiteral("OK"), QStringLiteral("キャンセル")};
    p.defaultButton = 0;
    p.cancelButton = 1;
    p.type = 1;
    // Button 0 is OK; any other answer leaves everything as it is and re-shows the current
    // account.
    if (m_prompter->ask(p) != 0) {
        showEntry(m_doc.CurrentAccountRow);
        return;
    }
    // The store is searched by name and the menu list by row; both come from the last loaded
    // account.
    m_store.remove(m_doc.CurrentAccount);
    m_names.removeAt(m_doc.CurrentAccountRow);
    m_doc.CurrentAccountRow = -1;
    showEntry(-1);
    clearAccountFields();
    SaveAccounts();
}

void AccountMenu::clearAccountFields()
{
    for (TextField f : {TextField::ED_AccountID, TextField::ED_SMTPHostAdress, TextField::ED_From,
                        TextField::ED_ReplyTo, TextField::Ed_Name, TextField::ED_Signature,
                        TextField::ED_POPHostAddress, TextField::ED_POPPassword, TextField::ED_POPAccountID,
                        TextField::ED_DefaultToHeader})
        m_doc.setText(f, QString());
    for (ChoiceField f : {ChoiceField::PopAuth, ChoiceField::Pop_Precedence, ChoiceField::Pop_Interval,
                          ChoiceField::Popup_SMTPSSL, ChoiceField::Popup_POPSSL})
        m_doc.setChoice(f, 0);
    // Connections reset to 1 rather than to the first entry, and CheckCustom is on, which is how
    // apply treats a line without that field.
    m_doc.setChoice(ChoiceField::Popup_Connections, 1);
    m_doc.setCheck(CheckField::CheckCustom, true);
}

void AccountMenu::Push_Update()
{
    guarded(eventAt(kCls, "Push_Update.Action"), [&] {
        const int index = m_doc.Pop_accounts();
        // Only a real account entry is updated; the separator, the commands and -1 are ignored.
        if (index < 0 || index >= m_names.size())
            return;
        const QString name = m_names.at(index);
        const QString line = AccountLine::build(m_doc, name, m_vault);
        m_store.remove(name);
        m_store.append(line);
        SaveAccounts();
        m_doc.setPush_Update(false);
    });
}

} // namespace qvl
