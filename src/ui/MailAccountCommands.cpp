/*
 * Connects a mailing window's account combo box, update button and subject-prefix menu to an
 * AccountMenu and a PrefixMenu, both built on the window's document. The widgets are looked up by
 * object name and may be missing, in which case their wiring and display are skipped. Each user
 * action goes to the menu object first. The widget is then rebuilt from that object's menuItems,
 * so the display follows whatever the object changed. Account actions end by checking for a
 * pending notice about passwords held in the file.
 */
#include "ui/MailAccountCommands.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "document/AccountMenu.h"
#include "document/MailingDocument.h"
#include "document/PrefixMenu.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_NewAccount.h"
#include "ui/Dlg_NewPrefix.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace qvl {

namespace {
const char *const kCls = "Dlg_Mail";
}

MailAccountCommands::MailAccountCommands(Dlg_Mail *window, Prompter *prompter)
    : QObject(window)
    , m_window(window)
    , m_accounts(std::make_unique<AccountMenu>(window->document(), *prompter, &Main::instance().passwords()))
    , m_prefixes(std::make_unique<PrefixMenu>(window->document()))
{
    setObjectName(QStringLiteral("MailAccountCommands"));
    // Beeps requested by either menu object go to the system beep.
    m_accounts->beep = [] { QApplication::beep(); };
    m_prefixes->beep = [] { QApplication::beep(); };
    m_accountMenu = window->findChild<QComboBox *>(QStringLiteral("Pop_accounts"));
    m_update = window->findChild<QPushButton *>(QStringLiteral("Push_Update"));
    m_subjectMenu = window->findChild<QToolButton *>(QStringLiteral("Menu_Subject"));
    // Each slot is wrapped by guardedSlot under an event name made of the Dlg_Mail class name and
    // the control's action.
    if (m_accountMenu)
        connect(m_accountMenu, &QComboBox::activated, this,
                guardedSlot(eventAt(kCls, "Pop_accounts.Change"), [this](int i) { Pop_accounts_Change(i); }));
    if (m_update)
        connect(m_update, &QPushButton::clicked, this,
                guardedSlot(eventAt(kCls, "Push_Update.Action"), [this] { Push_Update(); }));
    // Opening work of the window: prefixes first, then the accounts.
    Interface_LoadPrefixes();
    Interface_LoadAccounts();
}

MailAccountCommands::~MailAccountCommands() = default;

void MailAccountCommands::setPrompter(Prompter *prompter)
{
    m_accounts->setPrompter(*prompter);
}

void MailAccountCommands::Interface_LoadAccounts()
{
    m_accounts->Interface_LoadAccounts(Main::instance().accountsFilePath());
    // After loading, no account row is current and the update button is off.
    m_window->document().setPush_Update(false);
    m_window->document().CurrentAccountRow = -1;
    showAccounts();
    noticePasswordsInFile();
}

void MailAccountCommands::Interface_LoadPrefixes()
{
    m_prefixes->Interface_LoadPrefixes(Main::instance().prefixesFilePath());
    showPrefixes();
}

void MailAccountCommands::showAccounts()
{
    if (!m_accountMenu)
        return;
    const QSignalBlocker block(m_accountMenu);
    m_accountMenu->clear();
    for (const QString &item : m_accounts->menuItems()) {
        // A "-" in menuItems becomes a separator item. A separator takes up an index in a
        // QComboBox, so the combo indices stay equal to the positions in menuItems that
        // Pop_accounts_Change receives.
        if (item == QLatin1String("-"))
            m_accountMenu->insertSeparator(m_accountMenu->count());
        else
            m_accountMenu->addItem(item);
    }
    // The document's Pop_accounts value is the combo index to show.
    m_accountMenu->setCurrentIndex(m_window->document().Pop_accounts());
}

void MailAccountCommands::showPrefixes()
{
    if (!m_subjectMenu || !m_subjectMenu->menu())
        return;
    QMenu *menu = m_subjectMenu->menu();
    menu->clear();
    const QStringList items = m_prefixes->menuItems();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i) == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        // i is the position in menuItems, separators counted, so Menu_Subject_Change receives the
        // same index the prefix list uses.
        connect(menu->addAction(items.at(i)), &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "Menu_Subject.Action"), [this, i] { Menu_Subject_Change(i); }));
    }
}

void MailAccountCommands::Pop_accounts_Change(int index)
{
    // The callback that opens Dlg_NewAccount is handed to the menu object, which decides when to
    // call it.
    m_accounts->Pop_accounts_Change(index, [this] { return Dlg_NewAccount::ask(m_window); });
    showAccounts();
    noticePasswordsInFile();
}

bool MailAccountCommands::selectDefaultAccount(const QString &name)
{
    // An empty name selects nothing and leaves the combo box untouched.
    if (name.isEmpty())
        return false;
    const bool chosen = m_accounts->selectAccount(name);
    showAccounts();
    return chosen;
}

void MailAccountCommands::Push_Update()
{
    m_accounts->Push_Update();
    showAccounts();
    noticePasswordsInFile();
}

void MailAccountCommands::Menu_Subject_Change(int index)
{
    const bool applied = m_prefixes->Menu_Subject_Change(
        index, [this](QString &name, QString &prefix) { return Dlg_NewPrefix::ask(m_window, name, prefix); });
    showPrefixes();
    // Focus moves to the subject only when a prefix was applied.
    if (!applied)
        return;
    if (auto *subject = m_window->findChild<QLineEdit *>(QStringLiteral("ED_Subject"))) {
        subject->setFocus();
        // The cursor goes to the end of the subject with nothing selected.
        subject->end(false);
    }
}

void MailAccountCommands::noticePasswordsInFile()
{
    // With no status sink set, takeInFileNotice is not called at all.
    if (showStatus && Main::instance().passwords().takeInFileNotice())
        showStatus(PasswordVault::inFileNoticeText(), 1);
}

} // namespace qvl
