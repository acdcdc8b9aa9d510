/*
 * Checks KeyringSecretStore against the desktop keyring by reading items back through the separate
 * secret-tool program. It also checks how PasswordVault moves passwords from an older account
 * store and from a document file into the keyring, and clears them from those files on the next
 * save. The last test builds a fresh store that answers Unavailable, and checks the fallback: the
 * password stays in the saved document, the file is not readable by group or others, and the
 * status line shows the notice only on the first save. Each test makes its own keys from a random
 * user part, so items left in the keyring by another run do not get in the way.
 */
#include "app/KeyringSecretStore.h"
#include "app/Main.h"
#include "app/PasswordVault.h"
#include "document/AccountMenu.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/DocumentActions.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace qvl;

namespace {

// What the desktop's own tool finds for our key (empty when nothing).
QString secretToolLookup(const QString &key)
{
    // Looks up the item by the attributes server = kService and user = key; secret-tool prints the
    // secret without a trailing newline, so its output can be compared directly, and it prints
    // nothing when there is no such item.
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                             QString::fromLatin1(KeyringSecretStore::kService),
                                             QStringLiteral("user"), key});
    // A hung lookup returns a marker text after 20 s, so the comparison fails visibly instead of
    // passing on empty output.
    if (!p.waitForFinished(20000))
        return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Eight hex characters of a random UUID make each run's keys its own.
QString uniqueUser()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace

// The passwords in the desktop keyring (a keyring daemon on a bus of the
// test's own), and in the files when no keyring answers.
class TestKeyring : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // The secret has non-ASCII letters and a character outside the Basic Multilingual Plane; it is
    // checked both through the store and through secret-tool, and after remove both must find
    // nothing.
    void writeReadDelete()
    {
        KeyringSecretStore store;
        const QString key = QStringLiteral("smtp:") + uniqueUser() + QStringLiteral("@smtp.example.com");
        QString secret;
        QCOMPARE(store.read(key, secret), SecretStore::Outcome::NotFound);
        QCOMPARE(store.write(key, QStringLiteral("pässwörd 𠮷")), SecretStore::Outcome::Done);
        QCOMPARE(store.read(key, secret), SecretStore::Outcome::Done);
        QCOMPARE(secret, QStringLiteral("pässwörd 𠮷"));
        QCOMPARE(secretToolLookup(key), QStringLiteral("pässwörd 𠮷"));
        QCOMPARE(store.remove(key), SecretStore::Outcome::Done);
        QCOMPARE(store.read(key, secret), SecretStore::Outcome::NotFound);
        QCOMPARE(secretToolLookup(key), QString());
    }

    void oldStoresAndDocumentsMoveTheirPasswords()
    {
        KeyringSecretStore store;
        PasswordVault vault(&store);
        const QString user = uniqueUser();

        // An account store from before: its password moves into the keyring
        // and leaves the file at the next save.
        const QString accounts = m_dir.filePath(QStringLiteral("Accounts"));
        // One tab-separated account line whose password field holds acc-pw and whose last field is
        // this run's user.
        QVERIFY(test::writeFile(accounts, QStringLiteral("old\t\tsmtp.example.com\tme@example.com\t\t\t\t2\t\tacc-pw\t3\t%1\n")
                                              .arg(user)
                                              .toUtf8()));
        test::ScriptedPrompter prompter;
        MailingDocument doc;
        AccountMenu menu(doc, prompter, &vault);
        menu.Interface_LoadAccounts(accounts);
        // Saving the accounts through the vault puts acc-pw into the keyring and leaves it out of
        // the file.
        QVERIFY(menu.SaveAccounts());
        QVERIFY(!test::readFile(accounts).contains("acc-pw"));
        // The key is built from the auth type, the host, an empty second part and the user; the
        // document below must map to the same key.
        const QString key = PasswordVault::mailKey(AuthESMTP, QStringLiteral("smtp.example.com"), QString(), user);
        QCOMPARE(secretToolLookup(key), QStringLiteral("acc-pw"));
        // Choosing account 0 fills the document's password from the keyring, since the file no
        // longer holds it.
        menu.Pop_accounts_Change(0, {});
        QCOMPARE(doc.text(TextField::ED_POPPassword), QStringLiteral("acc-pw"));

        // A document from another machine, with its password in the file.
        doc.setText(TextField::ED_POPPassword, QStringLiteral("doc-pw"));
        doc.Mailfile = m_dir.filePath(QStringLiteral("old.qvl"));
        // Saved without options, so no vault is involved and the password goes into the file.
        QVERIFY(Document_Save(doc, {}).ok); // as an older version wrote it
        QVERIFY(test::readFile(doc.Mailfile).contains("POPPassword\tdoc-pw\r"));
        MailingDocument back;
        back.Mailfile = doc.Mailfile;
        DocumentLoadOptions load;
        load.passwords = &vault;
        // Loading with the vault moves doc-pw into the keyring under the same key, replacing
        // acc-pw.
        QVERIFY(Document_Load(back, load).opened);
        QCOMPARE(back.text(TextField::ED_POPPassword), QStringLiteral("doc-pw"));
        QCOMPARE(secretToolLookup(key), QStringLiteral("doc-pw"));
        DocumentSaveOptions save;
        save.passwords = &vault;
        // Saving with the vault leaves the password field empty in the file.
        QVERIFY(Document_Save(back, save).ok);
        QVERIFY(test::readFile(back.Mailfile).contains("POPPassword\t\r"));
        // The keyring took the password, so there is no in-file notice waiting to be shown.
        QVERIFY(!vault.takeInFileNotice());
        QVERIFY(store.remove(key) == SecretStore::Outcome::Done);
    }

    void withoutAnyBusPasswordsStayInTheFile()
    {
        Main::resetInstance();
        // A new store on the reset Main instance, so the window built below saves through a
        // keyring that answers Unavailable.
        Main::instance().setSecretStore(std::make_unique<KeyringSecretStore>());
        QString secret;
        QCOMPARE(KeyringSecretStore().read(QStringLiteral("smtp:x@y"), secret), SecretStore::Outcome::Unavailable);

        Dlg_Mail w;
        test::ScriptedPrompter prompter;
        w.documentActions()->setPrompter(&prompter);
        MailingDocument &doc = w.document();
        doc.setChoice(ChoiceField::PopAuth, AuthESMTP);
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("smtp.example.com"));
        doc.setText(TextField::ED_POPAccountID, QStringLiteral("me"));
        doc.setText(TextField::ED_POPPassword, QStringLiteral("kept-pw"));
        const QString file = m_dir.filePath(QStringLiteral("nobus.qvl"));
        w.Mailfile = file;
        doc.Mailfile = file;
        auto *status = w.findChild<QLabel *>(QStringLiteral("StatusMessage"));
        // The first save with no keyring keeps the password in the file, shows the notice, and
        // leaves the file unreadable to group and others.
        QVERIFY(w.documentActions()->FileSave());
        QVERIFY(test::readFile(file).contains("POPPassword\tkept-pw\r"));
        QCOMPARE(status->text(), PasswordVault::inFileNoticeText());
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        status->clear();
        doc.setText(TextField::ED_Subject, QStringLiteral("again"));
        // The Subject edit gives the document a change to save; the password is still written to
        // the file, but the notice is not shown again.
        QVERIFY(w.documentActions()->FileSave());
        QVERIFY(test::readFile(file).contains("POPPassword\tkept-pw\r"));
        QCOMPARE(status->text(), QString()); // said once
        doc.setDocHasChanged(false);
    }
};

int main(int argc, char **argv)
{
    // The program's own Application object, so that the Dlg_Mail window in the last test can be
    // built.
    Application app(argc, argv);
    TestKeyring t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_keyring.moc"
