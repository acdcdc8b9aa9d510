#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QComboBox;
class QPushButton;
class QToolButton;

namespace qvl {

class AccountMenu;
class Dlg_Mail;
class PrefixMenu;
class Prompter;

// The account chooser Pop_accounts with Push_Update on the settings page and
// the subject-prefix menu Menu_Subject of a mailing window: fills them from
// the stores when the window opens and passes the user's choices on.
class MailAccountCommands final : public QObject
{
    Q_OBJECT

public:
    MailAccountCommands(Dlg_Mail *window, Prompter *prompter);
    ~MailAccountCommands() override;

    // The delete question goes to `prompter` (tests answer it from a script).
    void setPrompter(Prompter *prompter);

    [[nodiscard]] AccountMenu &accounts() const { return *m_accounts; }
    [[nodiscard]] PrefixMenu &prefixes() const { return *m_prefixes; }

    void Interface_LoadAccounts();
    void Interface_LoadPrefixes();
    // A new document's default account: the first entry of that name is
    // chosen, which loads it. False when there is none.
    bool selectDefaultAccount(const QString &name);
    void Pop_accounts_Change(int index);
    void Push_Update();
    void Menu_Subject_Change(int index);
    // Pop_accounts shows the entries and the document's choice again.
    void showAccounts();

    // The window's status line.
    std::function<void(const QString &text, int kind)> showStatus;

private:
    void showPrefixes();
    void noticePasswordsInFile();

    Dlg_Mail *m_window;
    std::unique_ptr<AccountMenu> m_accounts;
    std::unique_ptr<PrefixMenu> m_prefixes;
    QComboBox *m_accountMenu = nullptr;
    QPushButton *m_update = nullptr;
    QToolButton *m_subjectMenu = nullptr;
};

} // namespace qvl
