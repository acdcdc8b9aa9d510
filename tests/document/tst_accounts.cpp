/*
 * Exercises the keyed line store behind the account and prefix files, the TAB-separated account
 * line that carries one account's settings, the password vault that moves passwords between a file
 * and a secret store, and the menus that drive these against a document. Each slot builds its own
 * document, store, vault and scripted prompter, so the slots do not depend on one another's order.
 * The only shared state is the temporary directory, whose files freshPath deletes before use. The
 * helpers fill a document with non-default account settings and flatten every account field to
 * text, so that two documents can be compared whole.
 */
#include "app/KeyedLineStore.h"
#include "app/PasswordVault.h"
#include "app/SecretStore.h"
#include "document/AccountLine.h"
#include "document/AccountMenu.h"
#include "document/DocumentFields.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/PrefixMenu.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;

namespace {

// Reads the file as UTF-8 and splits it at LF. One trailing LF is dropped first so that a file
// ending in a line break gives no empty last entry. An empty file gives an empty list rather than
// a list holding one empty string.
QStringList fileLines(const QString &path)
{
    QString text = QString::fromUtf8(test::readFile(path));
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Gives the position of a menu entry's text among the field's entries, or -1 when the text is
// absent. This lets the tests pick entries by their visible text instead of by a bare index.
int choiceIndex(ChoiceField f, const char *text)
{
    return int(DocumentFields::entries(f).indexOf(QString::fromUtf8(text)));
}

// Sets each account setting to a value that is not its default. The signature has CR breaks and a
// character outside the BMP, so a round trip that drops or mangles any field shows up in the
// comparison.
void fillAccount(MailingDocument &doc)
{
    doc.setText(TextField::ED_AccountID, QStringLiteral("id7"));
    doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("smtp.example.com:587"));
    doc.setText(TextField::ED_From, QStringLiteral("me@example.com"));
    doc.setText(TextField::ED_ReplyTo, QStringLiteral("reply@example.com"));
    doc.setText(TextField::Ed_Name, QStringLiteral("山田 太郎"));
    doc.setText(TextField::ED_Signature, QStringLiteral("--\r山田\r𠮷野家"));
    doc.setChoice(ChoiceField::PopAuth, AuthAPOP);
    doc.setText(TextField::ED_POPHostAddress, QStringLiteral("pop.example.com"));
    doc.setText(TextField::ED_POPAccountID, QStringLiteral("taro"));
    doc.setText(TextField::ED_POPPassword, QStringLiteral("s3cr\u00e9t"));
    doc.setChoice(ChoiceField::Popup_Connections, 5);
    // The bulk and interval menus are set by entry text. The account line stores codes for these
    // menus rather than indices, as accountLineRoundTrip checks.
    doc.setChoice(ChoiceField::Pop_BulkNum, choiceIndex(ChoiceField::Pop_BulkNum, "300"));
    doc.setChoice(ChoiceField::Pop_Interval, choiceIndex(ChoiceField::Pop_Interval, "00:04"));
    doc.setChoice(ChoiceField::Pop_Precedence, 2);
    doc.setCheck(CheckField::CheckCustom, false);
    doc.setText(TextField::ED_DefaultToHeader, QStringLiteral("Friends <list@example.com>"));
    doc.setChoice(ChoiceField::Popup_SMTPSSL, 6);
    doc.setChoice(ChoiceField::Popup_POPSSL, 5);
    doc.setChoice(ChoiceField::Popup_ESMTPAuth, 2);
}

// Every account field of two documents, as text.
QStringList accountFields(const MailingDocument &doc)
{
    QStringList out;
    // Covers every text field except subject, body and log. LF is rewritten as CR so that the
    // comparison does not depend on which line break a field came back with.
    for (int i = 0; i < kTextFieldCount; ++i)
        if (i != int(TextField::ED_Subject) && i != int(TextField::ED_Body) && i != int(TextField::ED_Log)) {
            QString t = doc.text(TextField(i));
            out << t.replace(QStringLiteral("\n"), QStringLiteral("\r"));
        }
    // Only the choice fields that DocumentFields marks as account fields are included, and
    // CheckCustom is the one check field added.
    for (int i = 0; i < kChoiceFieldCount; ++i)
        if (DocumentFields::isAccountField(ChoiceField(i)))
            out << QString::number(doc.choice(ChoiceField(i)));
    out << QString::number(doc.check(CheckField::CheckCustom));
    return out;
}

} // namespace

// The account and prefix stores, the account line, and where the passwords
// of accounts and documents go.
class TestAccounts : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Several slots reuse the name Accounts, so any file an earlier slot left at that path is
    // removed and each slot starts with no file there.
    QString freshPath(const char *name)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile::remove(path);
        return path;
    }

private Q_SLOTS:
    void storeReadsEveryLineEndingSkipsEmptyLinesAndFindsTheFirstKey()
    {
        const QString path = freshPath("Accounts");
        // The input mixes CR LF, lone CR and LF endings, includes blank lines, and ends with a
        // line 'c' that has no TAB. The default content passed to load is expected to go unused
        // because the file exists.
        QVERIFY(test::writeFile(path, "A\tone\r\n\r\nb\ttwo\rB\tthree\n\nc\n"));
        KeyedLineStore store;
        QVERIFY(store.load(path, {QStringLiteral("never\tused")}));
        QCOMPARE(store.lines(), (QStringList{"A\tone", "b\ttwo", "B\tthree", "c"}));
        QCOMPARE(store.names(), (QStringList{"A", "b", "B", "c"}));
        // Lookup ignores case and returns the first matching key. Asking for 'B' finds 'b\ttwo',
        // which comes before 'B\tthree'.
        QCOMPARE(store.line(QStringLiteral("B")), QStringLiteral("b\ttwo"));
        QCOMPARE(store.indexOf(QStringLiteral("a")), 0);
        // Removal matches the same way, so removing 'B' drops 'b\ttwo'. After that, 'b' finds
        // 'B\tthree'.
        QVERIFY(store.remove(QStringLiteral("B")));
        QCOMPARE(store.line(QStringLiteral("b")), QStringLiteral("B\tthree"));
        QVERIFY(store.save(path));
        QCOMPARE(fileLines(path), (QStringList{"A\tone", "B\tthree", "c"}));
        // The saved file must not be readable by group or others.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void accountLineRoundTrip()
    {
        MailingDocument doc;
        fillAccount(doc);
        // The account name goes first, followed by one value per TAB-separated field.
        const QString line = AccountLine::build(doc, QStringLiteral("仕事"));
        const QStringList f = line.split(u'\t');
        QCOMPARE(f.size(), AccountLine::kFieldCount);
        QCOMPARE(f.at(0), QStringLiteral("仕事"));
        // The CR breaks in the signature become \x01, so the line itself holds no line break.
        QCOMPARE(f.at(6), QStringLiteral("--\x01山田\x01𠮷野家"));
        QCOMPARE(f.at(7), QStringLiteral("3"));  // APOP
        QCOMPARE(f.at(9), QStringLiteral("s3cr\u00e9t"));
        QCOMPARE(f.at(12), QStringLiteral("50")); // "300"
        QCOMPARE(f.at(15), QStringLiteral("0"));
        QCOMPARE(f.at(16), QStringLiteral("51")); // "00:04"

        MailingDocument back;
        // Applying the line to a fresh document must restore every account field, compared through
        // accountFields.
        AccountLine::apply(back, line);
        QCOMPARE(accountFields(back), accountFields(doc));
        // The signature comes back with CR separators: its two breaks give three pieces.
        QCOMPARE(back.text(TextField::ED_Signature).split(u'\r').size(), 3);
    }

    void shortLineLeavesTheRestAtItsDefaults()
    {
        MailingDocument doc;
        fillAccount(doc);
        // This line has eight fields, so every field from index 8 on is absent. The checks below
        // show that missing text fields and most choices go to their defaults, while
        // Popup_Connections keeps the value fillAccount gave it.
        AccountLine::apply(doc, QStringLiteral("old\tid\thost\tfrom@example.com\t\t\t\t7"));
        QCOMPARE(doc.text(TextField::ED_SMTPHostAdress), QStringLiteral("host"));
        QCOMPARE(doc.text(TextField::ED_Signature), QString());
        QCOMPARE(doc.text(TextField::ED_POPPassword), QString());
        QCOMPARE(doc.choice(ChoiceField::PopAuth), 0); // "7" is no method
        QCOMPARE(doc.choice(ChoiceField::Popup_Connections), 5); // kept: no field 11
        QCOMPARE(doc.choice(ChoiceField::Pop_BulkNum), 0);
        QCOMPARE(doc.choice(ChoiceField::Popup_SMTPSSL), 0);
        QVERIFY(doc.check(CheckField::CheckCustom)); // on: no field 16
    }

    void vaultKeepsPasswordsOutOfFilesWhileTheKeyringAnswers()
    {
        // An in-memory secret store whose secrets hash and available flag the test reads and flips
        // directly.
        MemorySecretStore store;
        PasswordVault vault(&store);
        // For ESMTP authentication the key uses the SMTP host; for POP it uses the POP host. Both
        // keys have the form scheme:user@host.
        const QString key = PasswordVault::mailKey(AuthESMTP, QStringLiteral("smtp.example.com"),
                                                   QStringLiteral("pop.example.com"), QStringLiteral("u"));
        QCOMPARE(key, QStringLiteral("smtp:u@smtp.example.com"));
        QCOMPARE(PasswordVault::mailKey(AuthPOP, QStringLiteral("s"), QStringLiteral("p"), QStringLiteral("u")),
                 QStringLiteral("pop:u@p"));

        // fieldFor returns what the file's field should hold. While the keyring is available it
        // stores the password there and returns an empty field.
        QCOMPARE(vault.fieldFor(key, QStringLiteral("pw")), QString());
        QCOMPARE(store.secrets.value(key), QStringLiteral("pw"));
        // When the file's field is empty, passwordFor reads the password from the keyring.
        QCOMPARE(vault.passwordFor(key, QString()), QStringLiteral("pw"));
        // A file that still carries one: read as it is and moved.
        QCOMPARE(vault.passwordFor(key, QStringLiteral("older")), QStringLiteral("older"));
        QCOMPARE(store.secrets.value(key), QStringLiteral("older"));
        // A password emptied by the user does not come back from the keyring.
        QCOMPARE(vault.fieldFor(key, QString()), QString());
        QVERIFY(!store.secrets.contains(key));
        // No notice is pending while the keyring answers.
        QVERIFY(!vault.takeInFileNotice());

        // With the keyring unavailable, the password stays in the file and passwordFor returns the
        // file's value. The first such use raises a notice that takeInFileNotice reports only
        // once.
        store.available = false;
        QCOMPARE(vault.fieldFor(key, QStringLiteral("pw")), QStringLiteral("pw"));
        QCOMPARE(vault.passwordFor(key, QStringLiteral("pw2")), QStringLiteral("pw2"));
        QVERIFY(vault.takeInFileNotice());
        QCOMPARE(vault.fieldFor(key, QStringLiteral("pw")), QStringLiteral("pw"));
        QVERIFY(!vault.takeInFileNotice()); // said once
    }

    void accountMenuSaveChooseUpdateRemove()
    {
        const QString path = freshPath("Accounts");
        MemorySecretStore secrets;
        PasswordVault vault(&secrets);
        test::ScriptedPrompter prompter;
        MailingDocument doc;
        AccountMenu menu(doc, prompter, &vault);
        int beeps = 0;
        menu.beep = [&beeps] { ++beeps; };
        // Loading a missing file creates it, and the menu then holds only the separator and the
        // two commands.
        menu.Interface_LoadAccounts(path);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(menu.menuItems(), (QStringList{"-", AccountMenu::saveAsItem(), AccountMenu::removeItem()}));

        // Removing with no account chosen only beeps.
        menu.Pop_accounts_Change(2, {});
        QCOMPARE(beeps, 1);
        QVERIFY(prompter.asked.isEmpty());

        fillAccount(doc);
        // Item 1 is the save-as command. The callback supplies the new account's name, and an
        // empty name cancels.
        menu.Pop_accounts_Change(1, [] { return QString(); }); // cancelled: nothing changes
        QCOMPARE(menu.accountCount(), 0);
        menu.Pop_accounts_Change(1, [] { return QStringLiteral("仕事"); });
        doc.setText(TextField::ED_From, QStringLiteral("other@example.com"));
        // With one account listed, the commands shift down by one, so index 2 is now save-as. The
        // second account is saved with the changed From address.
        menu.Pop_accounts_Change(2, [] { return QStringLiteral("private"); });
        QCOMPARE(menu.menuItems().mid(0, 2), (QStringList{"仕事", "private"}));
        // Saving selects the new account, so Pop_accounts reports the row of 'private'.
        QCOMPARE(doc.Pop_accounts(), 1);
        QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 2);
        // Field 9 holds the password. It is empty in the file because the vault filed it in the
        // keyring under a key derived from the line.
        QCOMPARE(lines.at(0).section(u'\t', 9, 9), QString()); // the keyring holds it
        QCOMPARE(secrets.secrets.value(AccountLine::passwordKey(lines.at(0))), QStringLiteral("s3cr\u00e9t"));

        // Choosing loads every field, password from the keyring, and leaves
        // Push_Update off until a field changes.
        MailingDocument fresh;
        AccountMenu other(fresh, prompter, &vault);
        other.Interface_LoadAccounts(path);
        // Index 0 chooses the first account, 仕事.
        other.Pop_accounts_Change(0, {});
        MailingDocument expected;
        fillAccount(expected);
        QCOMPARE(accountFields(fresh), accountFields(expected));
        QCOMPARE(fresh.CurrentAccount, QStringLiteral("仕事"));
        QCOMPARE(fresh.CurrentAccountRow, 0);
        QVERIFY(!fresh.Push_Update());
        fresh.setText(TextField::ED_ReplyTo, QStringLiteral("new@example.com"));
        QVERIFY(fresh.Push_Update());

        // Updating moves the account to the end of the store; the menu keeps
        // its order.
        other.Push_Update();
        QVERIFY(!fresh.Push_Update());
        lines = fileLines(path);
        // The updated line now follows 'private' in the file.
        QCOMPARE(KeyedLineStore::keyOf(lines.at(1)), QStringLiteral("仕事"));
        QCOMPARE(lines.at(1).section(u'\t', 4, 4), QStringLiteral("new@example.com"));
        QCOMPARE(other.menuItems().first(), QStringLiteral("仕事"));

        // Removing asks; Cancel keeps everything, OK clears the fields.
        prompter.answers = {1, 0};
        // With two accounts, the separator and save-as, the remove command sits at index 4.
        other.Pop_accounts_Change(4, {});
        QCOMPARE(prompter.asked.last().message, QStringLiteral("選択したアカウントを削除しますか？"));
        QCOMPARE(fresh.Pop_accounts(), 0);
        QCOMPARE(fileLines(path).size(), 2);
        other.Pop_accounts_Change(4, {});
        QCOMPARE(fileLines(path).size(), 1);
        QCOMPARE(other.menuItems().first(), QStringLiteral("private"));
        QCOMPARE(fresh.Pop_accounts(), -1);
        QCOMPARE(fresh.CurrentAccountRow, -1);
        QCOMPARE(fresh.text(TextField::ED_From), QString());
        // Clearing resets the fields to their defaults, for example Popup_Connections to 1 and
        // CheckCustom to on.
        QCOMPARE(fresh.choice(ChoiceField::Popup_Connections), 1);
        QCOMPARE(fresh.choice(ChoiceField::PopAuth), 0);
        QVERIFY(fresh.check(CheckField::CheckCustom));
    }

    void sameNameLoadsTheFirstAndOldPasswordsMoveToTheKeyring()
    {
        const QString path = freshPath("Accounts");
        QVERIFY(test::writeFile(path, "dup\t\tfirst.example.com\t\t\t\t\t2\t\tplain\t\tuser\n"
                                      "DUP\t\tsecond.example.com\n"));
        MemorySecretStore secrets;
        PasswordVault vault(&secrets);
        test::ScriptedPrompter prompter;
        MailingDocument doc;
        AccountMenu menu(doc, prompter, &vault);
        menu.Interface_LoadAccounts(path);
        // Index 1 is the second menu item, yet the first file line is loaded. Lookup by name takes
        // the first case-insensitive match.
        menu.Pop_accounts_Change(1, {});
        QCOMPARE(doc.text(TextField::ED_SMTPHostAdress), QStringLiteral("first.example.com"));
        QCOMPARE(doc.text(TextField::ED_POPPassword), QStringLiteral("plain"));
        QCOMPARE(secrets.secrets.value(QStringLiteral("smtp:user@first.example.com")), QStringLiteral("plain"));
        // The file still has it until the store is written next.
        QVERIFY(test::readFile(path).contains("plain"));
        // Rewriting the store drops the password from the file; the keyring now holds it.
        menu.SaveAccounts();
        QVERIFY(!test::readFile(path).contains("plain"));
    }

    void prefixesReplaceOneAnotherAndAreCreatedAndRemoved()
    {
        const QString path = freshPath("Prefixes");
        MailingDocument doc;
        PrefixMenu menu(doc);
        int beeps = 0;
        menu.beep = [&beeps] { ++beeps; };
        // A missing prefix file is created with the default lines. These fill the menu ahead of
        // the separator and the create and remove commands.
        menu.Interface_LoadPrefixes(path);
        QCOMPARE(menu.menuItems(), (QStringList{"ニュース", "発表", "情報", "プレスリリース", "-",
                                                PrefixMenu::createItem(), PrefixMenu::removeItem()}));
        QCOMPARE(fileLines(path), PrefixMenu::defaultLines());

        doc.setText(TextField::ED_Subject, QStringLiteral("春の[発表]会"));
        // Choosing a prefix puts '[name] ' before the subject. A bracketed word already inside the
        // subject is left as it is.
        QVERIFY(menu.Menu_Subject_Change(1, {}));
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("[発表] 春の[発表]会"));
        // Choosing another prefix replaces the leading one rather than adding a second.
        QVERIFY(menu.Menu_Subject_Change(2, {}));
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("[情報] 春の[発表]会"));
        QCOMPARE(doc.CurrentPrefix, QStringLiteral("情報"));

        QVERIFY(!menu.Menu_Subject_Change(4, {})); // the separator
        // Index 5 is the create command. A callback that returns false cancels, and one that
        // returns true supplies the name and prefix text. The call returns false either way, as it
        // does for the separator and the remove command.
        QVERIFY(!menu.Menu_Subject_Change(5, [](QString &, QString &) { return false; }));
        QVERIFY(!menu.Menu_Subject_Change(5, [](QString &n, QString &p) {
            n = QStringLiteral("セール");
            p = QStringLiteral("[SALE]");
            return true;
        }));
        // The new prefix goes first in the menu but is appended at the end of the file.
        QCOMPARE(menu.menuItems().first(), QStringLiteral("セール"));
        QCOMPARE(fileLines(path).last(), QStringLiteral("セール\t[SALE]"));
        QCOMPARE(doc.CurrentPrefixRow, 3); // "情報" moved down one entry

        // Removing the current prefix, then once more with none current.
        QVERIFY(!menu.Menu_Subject_Change(7, {}));
        QCOMPARE(menu.menuItems().mid(0, 4), (QStringList{"セール", "ニュース", "発表", "プレスリリース"}));
        QVERIFY(!fileLines(path).contains(QStringLiteral("情報\t[情報]")));
        QCOMPARE(beeps, 0);
        // After the removal, index 6 is the remove command. With no prefix current it only beeps.
        QVERIFY(!menu.Menu_Subject_Change(6, {}));
        QCOMPARE(beeps, 1);
        QCOMPARE(menu.Prefixes().size(), 4);
    }

    void documentFileKeepsItsPasswordFieldEmptyWhenTheKeyringHoldsIt()
    {
        MemorySecretStore secrets;
        PasswordVault vault(&secrets);
        MailingDocument doc;
        fillAccount(doc);
        doc.Mailfile = freshPath("doc.qvl");
        DocumentSaveOptions save;
        save.passwords = &vault;
        // With a vault given, saving moves the POP password to the keyring and writes an empty
        // POPPassword record.
        QVERIFY(Document_Save(doc, save).ok);
        QVERIFY(test::readFile(doc.Mailfile).contains("POPPassword\t\r"));

        MailingDocument back;
        back.Mailfile = doc.Mailfile;
        DocumentLoadOptions load;
        load.passwords = &vault;
        // Loading fills the empty field from the keyring without marking the document changed.
        QVERIFY(Document_Load(back, load).opened);
        QCOMPARE(back.text(TextField::ED_POPPassword), QStringLiteral("s3cr\u00e9t"));
        QVERIFY(!back.DocHasChanged());

        // Without a keyring the file keeps it, as it always did.
        secrets.available = false;
        QVERIFY(Document_Save(back, save).ok);
        QVERIFY(test::readFile(doc.Mailfile).contains("POPPassword\ts3cr\xc3\xa9t\r"));
        // Writing the password into the file raises the notice.
        QVERIFY(vault.takeInFileNotice());
    }
};

QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
