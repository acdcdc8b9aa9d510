/*
 * Drives the account and subject-prefix menus of mailing windows through keystrokes, clicks and
 * dialog callbacks, and checks both the widgets and the files that Main writes. Each case starts
 * from a fresh Main with an empty preferences folder and an in-memory secret store. A dialog's
 * answer is queued with whenModal before the action that opens it, because the dialog runs its own
 * modal loop and only the timer's callback can answer it. Confirmation prompts are answered by the
 * scripted m_prompter.
 */
#include "app/Main.h"
#include "app/SecretStore.h"
#include "document/AccountMenu.h"
#include "document/MailingDocument.h"
#include "document/PrefixMenu.h"
#include "support/TestSupport.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_NewAccount.h"
#include "ui/Dlg_NewPrefix.h"
#include "ui/MailAccountCommands.h"
#include "ui/MainUi.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace qvl;

namespace {

template<typename W>
W *child(QWidget *w, const char *name)
{
    // Looks up a child by object name; returns null when none has that name and type.
    return w->findChild<W *>(QLatin1String(name));
}

// Chooses entry `index` of a pop-up menu as the user does.
void choose(QComboBox *box, int index)
{
    // setCurrentIndex alone does not emit activated, which a combo box emits only on a user's
    // choice; emitting it makes the window react as it would to a real pick.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

QAction *prefixItem(Dlg_Mail &w, const QString &text)
{
    // Matches the menu item by its visible text; returns null when no item has that text.
    for (QAction *a : child<QToolButton>(&w, "Menu_Subject")->menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList texts(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

// Accounts and subject prefixes as the user reaches them in a mailing
// window: Pop_accounts with its two commands and Push_Update, Menu_Subject
// with its dialog, and a new document's default account.
class TestAccountMenus : public QObject, public test::WindowFixture
{
    Q_OBJECT
    MemorySecretStore *m_secrets = nullptr;

    std::unique_ptr<Dlg_Mail> newWindow()
    {
        auto w = std::make_unique<Dlg_Mail>();
        // Account commands ask m_prompter, so a removal can be confirmed or cancelled by the
        // script.
        w->accountCommands()->setPrompter(&m_prompter);
        w->show();
        return w;
    }

private Q_SLOTS:
    void init()
    {
        Main &m = freshMain();
        auto secrets = std::make_unique<MemorySecretStore>();
        // Main owns the store; the raw pointer is kept so a case can count the secrets it
        // received.
        m_secrets = secrets.get();
        m.setSecretStore(std::move(secrets));
    }

    void accountSavedChosenUpdatedAndKeptOnCancel()
    {
        auto w = newWindow();
        auto *accounts = child<QComboBox>(w.get(), "Pop_accounts");
        auto *update = child<QPushButton>(w.get(), "Push_Update");
        // A new window offers an empty entry, then the save and remove commands, with nothing
        // chosen.
        QCOMPARE(texts(accounts), (QStringList{"", AccountMenu::saveAsItem(), AccountMenu::removeItem()}));
        QCOMPARE(accounts->currentIndex(), -1);

        QTest::keyClicks(child<QLineEdit>(w.get(), "ED_From"), QStringLiteral("me@example.com"));
        child<QComboBox>(w.get(), "PopAuth")->setCurrentIndex(AuthESMTP);
        QTest::keyClicks(child<QLineEdit>(w.get(), "ED_POPPassword"), QStringLiteral("pw"));
        test::whenModal<Dlg_NewAccount>([](Dlg_NewAccount *d) {
            QCOMPARE(d->Ed_AccountName->text(), QString());
            d->Ed_AccountName->setText(QStringLiteral("仕事"));
            child<QPushButton>(d, "PB_Cancel")->click();
        });
        // Index 1 is the save command here; the queued Cancel leaves the list and the stored file
        // unchanged.
        choose(accounts, 1);
        QCOMPARE(accounts->count(), 3);
        QCOMPARE(accounts->currentIndex(), -1);
        // The size of a missing file is also 0, so this holds whether or not the file exists.
        QVERIFY(!QFileInfo(Main::instance().accountsFilePath()).size());

        test::whenModal<Dlg_NewAccount>([](Dlg_NewAccount *d) {
            d->Ed_AccountName->setText(QStringLiteral("仕事"));
            child<QPushButton>(d, "PB_Ok")->click();
        });
        choose(accounts, 1);
        QCOMPARE(texts(accounts).first(), QStringLiteral("仕事"));
        QCOMPARE(accounts->currentIndex(), 0);
        const QByteArray stored = test::readFile(Main::instance().accountsFilePath());
        // The stored line begins with the name, two empty fields and the sender. The password is
        // not in the file; it went to the secret store as its one entry.
        QVERIFY(stored.startsWith("仕事\t\t\tme@example.com"));
        QVERIFY(!stored.contains("\tpw\t"));
        QCOMPARE(m_secrets->secrets.size(), 1);

        // Another window loads it; editing enables the save button, which
        // writes the account back.
        auto other = newWindow();
        auto *otherAccounts = child<QComboBox>(other.get(), "Pop_accounts");
        auto *otherUpdate = child<QPushButton>(other.get(), "Push_Update");
        // The saved account now heads the list at index 0; choosing it fills the fields, including
        // the password taken back from the secret store.
        choose(otherAccounts, 0);
        QCOMPARE(child<QLineEdit>(other.get(), "ED_From")->text(), QStringLiteral("me@example.com"));
        QCOMPARE(child<QLineEdit>(other.get(), "ED_POPPassword")->text(), QStringLiteral("pw"));
        QVERIFY(!otherUpdate->isEnabled());
        QTest::keyClicks(child<QLineEdit>(other.get(), "Ed_Name"), QStringLiteral("Taro"));
        QVERIFY(otherUpdate->isEnabled());
        otherUpdate->click();
        QVERIFY(!otherUpdate->isEnabled());
        QVERIFY(test::readFile(Main::instance().accountsFilePath()).contains("\tTaro\t"));
        QVERIFY(!update->isEnabled()); // the first window is not touched

        // Removing, cancelled: the account stays chosen and stored.
        m_prompter.answers = {1};
        choose(otherAccounts, 3);
        QCOMPARE(m_prompter.asked.size(), 1);
        QCOMPARE(otherAccounts->currentIndex(), 0);
        QCOMPARE(texts(otherAccounts).first(), QStringLiteral("仕事"));
        m_prompter.answers = {0};
        choose(otherAccounts, 3);
        QCOMPARE(otherAccounts->count(), 3);
        QCOMPARE(otherAccounts->currentIndex(), -1);
        QCOMPARE(child<QLineEdit>(other.get(), "ED_From")->text(), QString());
        // Removing the only account leaves an empty accounts file.
        QCOMPARE(test::readFile(Main::instance().accountsFilePath()), QByteArray());
    }

    void subjectPrefixesThroughTheMenu()
    {
        auto w = newWindow();
        auto *subject = child<QLineEdit>(w.get(), "ED_Subject");
        subject->setText(QStringLiteral("春のセール"));
        // A chosen prefix goes in brackets in front of the subject, replacing any prefix already
        // there, and the cursor ends up after the last character.
        prefixItem(*w, QStringLiteral("発表"))->trigger();
        QCOMPARE(subject->text(), QStringLiteral("[発表] 春のセール"));
        prefixItem(*w, QStringLiteral("情報"))->trigger();
        QCOMPARE(subject->text(), QStringLiteral("[情報] 春のセール"));
        QCOMPARE(subject->cursorPosition(), subject->text().size());

        test::whenModal<Dlg_NewPrefix>([](Dlg_NewPrefix *d) {
            // The dialog starts with an empty "[]" prefix; after Cancel the menu's first item is
            // still the existing one.
            QCOMPARE(d->Ed_Prefix->text(), QStringLiteral("[]"));
            QTest::keyClicks(d->Ed_PrefixName, QStringLiteral("x"));
            child<QPushButton>(d, "PB_Cancel")->click();
        });
        prefixItem(*w, PrefixMenu::createItem())->trigger();
        QCOMPARE(child<QToolButton>(w.get(), "Menu_Subject")->menu()->actions().first()->text(),
                 QStringLiteral("ニュース"));

        test::whenModal<Dlg_NewPrefix>([](Dlg_NewPrefix *d) {
            d->Ed_PrefixName->setText(QStringLiteral("セール"));
            d->Ed_Prefix->setText(QStringLiteral("[SALE]"));
            child<QPushButton>(d, "PB_Ok")->click();
        });
        // With Ok the new prefix comes first in the menu, and a name-tab-prefix line is appended
        // to the prefixes file.
        prefixItem(*w, PrefixMenu::createItem())->trigger();
        QAction *first = child<QToolButton>(w.get(), "Menu_Subject")->menu()->actions().first();
        QCOMPARE(first->text(), QStringLiteral("セール"));
        first->trigger();
        QCOMPARE(subject->text(), QStringLiteral("[SALE] 春のセール"));
        QVERIFY(test::readFile(Main::instance().prefixesFilePath()).endsWith("セール\t[SALE]\n"));
    }

    void newDocumentTakesTheDefaultAccountUnchanged()
    {
        QVERIFY(test::writeFile(Main::instance().accountsFilePath(),
                                "a\t\tsmtp.a.example\tA@example.com\nWork\t\tsmtp.w.example\tw@example.com\n"));
        Main::instance().prefs.Prefs_DefaultAccount = QStringLiteral("work");
        MainUi::instance().FileNew();
        Dlg_Mail *w = MainUi::instance().MailDlg();
        QVERIFY(w);
        QCOMPARE(child<QComboBox>(w, "Pop_accounts")->currentIndex(), 1);
        QCOMPARE(w->document().text(TextField::ED_SMTPHostAdress), QStringLiteral("smtp.w.example"));
        // Taking the default account must not count as an edit of the new document.
        QVERIFY(!w->document().DocHasChanged());
        // Cleared again before closing, so the close sees an unchanged document.
        w->document().setDocHasChanged(false);
        w->close();
    }
};

int main(int argc, char **argv)
{
    // The project's Application object is made before any window is.
    Application app(argc, argv);
    TestAccountMenus t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_accountmenus.moc"
