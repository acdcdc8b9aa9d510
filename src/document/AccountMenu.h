#pragma once

#include "app/KeyedLineStore.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qvl {

class MailingDocument;
class PasswordVault;
class Prompter;

// The window's side of Pop_accounts without widgets: the account store
// (SMTP_Accounts), the menu's entries, choosing, saving as a new account,
// removing, and Push_Update. The window shows menuItems() and, after each
// call, the entry the document's Pop_accounts() names (none when -1).
class AccountMenu
{
public:
    // Dlg_NewAccount: the typed name, empty when cancelled.
    using AskName = std::function<QString()>;

    AccountMenu(MailingDocument &doc, Prompter &prompter, PasswordVault *vault = nullptr);

    // Interface_LoadAccounts: reads the store at `path` (created empty when
    // missing) and rebuilds the entries; the shown entry stays when it still
    // exists. Passwords still in the file move into the keyring.
    void Interface_LoadAccounts(const QString &path);
    // SaveAccounts: writes the store.
    bool SaveAccounts();

    [[nodiscard]] const KeyedLineStore &SMTP_Accounts() const { return m_store; }
    // The account names in the menu, then "-" and the two commands.
    [[nodiscard]] QStringList menuItems() const;
    [[nodiscard]] qsizetype accountCount() const { return m_names.size(); }
    [[nodiscard]] static QString saveAsItem() { return QStringLiteral("新規アカウントを別名で保存..."); }
    [[nodiscard]] static QString removeItem() { return QStringLiteral("現在のアカウントを取り除く"); }

    // A choice in the menu (index into menuItems(), -1 for none).
    void Pop_accounts_Change(int index, const AskName &askName);
    // Selects the first account named `name` (ignoring case), which loads
    // it; false when there is none.
    bool selectAccount(const QString &name);
    // Stores the current fields into the selected account.
    void Push_Update();

    void setPrompter(Prompter &prompter) { m_prompter = &prompter; }
    std::function<void()> beep;

private:
    void showEntry(int index);
    void loadAccount(int index);
    void saveAsNewAccount(const AskName &askName);
    void removeCurrentAccount();
    void clearAccountFields();

    MailingDocument &m_doc;
    Prompter *m_prompter;
    PasswordVault *m_vault;
    QString m_path;
    KeyedLineStore m_store;
    // The names as the menu shows them: an updated account moves to the end
    // of the store but keeps its place here until the window is reopened.
    QStringList m_names;
};

} // namespace qvl
