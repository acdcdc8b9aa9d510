/*
 * Drives the contact and remote-database imports through a real mail window. Each test opens a
 * Dlg_Mail with newWindow, arms a whenModal handler that fills in and answers the dialog a menu or
 * toolbar item will open, then triggers the item and checks the recipient rows. A MariaDB server,
 * started once in initTestCase, holds a two-row people table and a 100,000-row table. init resets
 * the application state and both static dialog hooks before every test. Address-book sources are
 * written to disk as vCard folders and a SQLite address book under the home directory, and the
 * file and folder choosers are replaced with functions returning those paths.
 */
#include "app/Main.h"
#include "app/SecretStore.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/RemoteImport.h"
#include "support/DatabaseServer.h"
#include "support/TestSupport.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Dlg_ImportAddressBook.h"
#include "ui/Dlg_ImportErrors.h"
#include "ui/Dlg_Import_Remote.h"
#include "ui/Dlg_Mail.h"
#include "ui/DocumentActions.h"
#include "ui/MailListCommands.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace qvl;
using test::DatabaseServer;
using test::whenModal;
namespace C = RecipientColumn;

namespace {

// Creates any missing parent folders first, so callers can write deep paths such as a contact
// group's files in one call. A file that cannot be opened aborts the whole run through qFatal.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// Flattens each recipient row to "surname|given name|company|address". An empty cell leaves two
// bars side by side, as in the remote import's rows, where only surname and address are filled.
QStringList rowsOf(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << QStringList{t.cell(r, C::Surname), t.cell(r, C::GivenName), t.cell(r, C::Company),
                           t.cell(r, C::Address)}
                   .join(u'|');
    return out;
}

} // namespace

// The contacts and remote database imports as a user reaches them: the File
// menu and the toolbar's import menu, the real dialogs, a real MariaDB.
class TestContactsAndDatabases : public QObject, public test::WindowFixture
{
    Q_OBJECT
    std::unique_ptr<DatabaseServer> m_maria;

    // One open mail window. The unique_ptr owns the Dlg_Mail, while commands points at a child
    // found inside it, so both go away when the Window value is destroyed.
    struct Window
    {
        std::unique_ptr<Dlg_Mail> mail;
        MailListCommands *commands = nullptr;
        RecipientTable &table() const { return mail->document().LB_AddrList(); }
        QAction *action(const char *name) const
        {
            return MenuBar::action(mail.get(), QString::fromLatin1(name));
        }
    };

    // Both the document actions and the list commands get the fixture's prompter before the window
    // is shown, so questions they ask go to the prompter.
    Window newWindow()
    {
        Window w;
        w.mail = std::make_unique<Dlg_Mail>();
        w.mail->documentActions()->setPrompter(&m_prompter);
        w.commands = w.mail->findChild<MailListCommands *>();
        w.commands->setPrompter(&m_prompter);
        w.mail->show();
        return w;
    }

    // The toolbar's import menu entry with that caption.
    static QAction *toolbarItem(const Window &w, const QString &caption)
    {
        // Finds the import menu by object name and matches captions exactly; a missing button,
        // menu or caption gives nullptr.
        auto *button = w.mail->findChild<QToolButton *>(QStringLiteral("ToolbarItem_Import"));
        if (!button || !button->menu())
            return nullptr;
        for (QAction *a : button->menu()->actions())
            if (a->text() == caption)
                return a;
        return nullptr;
    }

    // Fills the remote dialog for the test server.
    void fillServer(Dlg_Import_Remote *d, const QString &password = QStringLiteral("read-pw"))
    {
        // The server type is set before the port because choosing a type rewrites the port field,
        // as the preset test shows when index 1 turns it into 5432.
        d->Popup_ServerType->setCurrentIndex(0);
        d->ED_Host->setText(QStringLiteral("localhost"));
        d->ED_Port->setText(QString::number(m_maria->port()));
        d->ED_AccountID->setText(QStringLiteral("reader"));
        d->ED_Password->setText(password);
        d->ED_Table->setText(QStringLiteral("shop"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A missing server makes QSKIP in initTestCase skip every test of the class instead of
        // failing them.
        if (const QString why = DatabaseServer::missing(DatabaseServer::Kind::MariaDB); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_maria = std::make_unique<DatabaseServer>(DatabaseServer::Kind::MariaDB);
        QVERIFY2(m_maria->start(), qPrintable(m_maria->error()));
        // One script sets up both fixtures: a people table with two rows for the mapping test, and
        // a table named big with ids 1 to 100,000 taken from MariaDB's sequence engine for the
        // cancellation test. The reader account may only SELECT, and only from 127.0.0.1.
        QVERIFY2(
            m_maria->run("CREATE DATABASE shop CHARACTER SET utf8mb4;\n"
                         "CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'read-pw';\n"
                         "GRANT SELECT ON shop.* TO 'reader'@'127.0.0.1';\nUSE shop;\n"
                         "CREATE TABLE people (sei VARCHAR(50), mail VARCHAR(100)) CHARACTER SET utf8mb4;\n"
                         "INSERT INTO people VALUES ('髙橋', '髙橋 <takahashi@example.jp>'), ('Ueda', "
                         "'ken@example.com');\n"
                         "CREATE TABLE big AS SELECT seq AS id, CONCAT('user', seq, '@example.com') AS mail "
                         "FROM seq_1_to_100000;\n"),
            qPrintable(m_maria->error()));
    }

    void cleanupTestCase() { m_maria.reset(); }

    void init()
    {
        // Each test starts from fresh preferences and lists, with duplicate checking and error
        // reports switched on.
        Main &m = freshMain(Prefs | Lists);
        m.prefs.Prefs_Recipients_DupCheck = 1;
        m.prefs.Prefs_CreateErrorReport = 1;
        // Passwords saved with presets go to an in-memory store, which the preset test reads back.
        m.setSecretStore(std::make_unique<MemorySecretStore>());
        // Both static hooks are cleared because the preset test sets them, and a leftover lambda
        // would answer a later test's dialog.
        Dlg_Import_Remote::askPresetName = nullptr;
        Dlg_Import_Remote::confirmUpdateOnClose = nullptr;
    }

    // "アドレスブックから..." reads the folder of the preferences; a group
    // chosen with one address per contact, and the contact without one
    // reported in the error window.
    void addressBookGroupFromTheFileMenu()
    {
        const QString root = m_dir.filePath(QStringLiteral("contacts"));
        // The folder named work holds a displayname file, so its group is listed as 仕事 rather than
        // as work.
        write(root + QStringLiteral("/work/displayname"), "仕事");
        write(root + QStringLiteral("/work/a.vcf"),
              "BEGIN:VCARD\nVERSION:3.0\nN:Abe;Aki\nEMAIL;TYPE=WORK:aki@example.jp\nEMAIL;TYPE=HOME:aki@home."
              "example\nEND:VCARD\n");
        // This contact has no EMAIL line; it becomes the error checked below.
        write(root + QStringLiteral("/work/b.vcf"), "BEGIN:VCARD\nVERSION:3.0\nN:Mori;Yui\nEND:VCARD\n");
        write(root + QStringLiteral("/family/c.vcf"),
              "BEGIN:VCARD\nN:Ono;Jun\nEMAIL;X:jun@example.jp\nEND:VCARD\n");
        Main::instance().prefs.Prefs_ContactsFolder = root;
        Window w = newWindow();

        QStringList menu;
        // The handler is armed before the trigger because the trigger returns only once the modal
        // dialog has closed. It records the chooser's entries, then picks the group and accepts.
        whenModal<Dlg_ImportAddressBook>([&menu](Dlg_ImportAddressBook *d) {
            for (int i = 0; i < d->PopupMenu1->count(); ++i)
                menu << d->PopupMenu1->itemText(i);
            d->PopupMenu1->setCurrentIndex(d->PopupMenu1->findText(QStringLiteral("仕事")));
            d->CK_AllAddresses->setChecked(true);
            d->PB_Ok->click();
        });
        QAction *item = w.action("FileMenuImportAddressBook");
        QVERIFY(item && item->isEnabled());
        item->trigger();
        // The expected chooser holds the all-groups entry, an empty entry, then the groups, with
        // the work folder shown under its display name.
        QCOMPARE(menu, (QStringList{QStringLiteral("すべて"), QString(), QStringLiteral("family"),
                                    QStringLiteral("仕事")}));
        // Only the group's contact that has an address becomes a row, carrying the first of its
        // two addresses.
        QCOMPARE(rowsOf(w.table()), QStringList{QStringLiteral("Abe|Aki||aki@example.jp")});
        // QTRY_VERIFY keeps the event loop running until the error window exists or the timeout
        // passes.
        QTRY_VERIFY(w.commands->errorWindow());
        QCOMPARE(w.commands->errorWindow()->LB_Errors->item(0, 1)->text(),
                 QStringLiteral("E-mail address not found"));
        QVERIFY(w.mail->document().DocHasChanged());

        // Cancelled: nothing more.
        whenModal<Dlg_ImportAddressBook>([](Dlg_ImportAddressBook *d) { d->PB_Cancel->click(); });
        item->trigger();
        QCOMPARE(w.table().rowCount(), 1);
    }

    // The toolbar's other contact sources: the mail program's address book
    // (Thunderbird under HOME), a vCard file and a contact manager's
    // folder.
    void otherContactSourcesFromTheToolbar()
    {
        const QString home = QDir::homePath();
        const QString profile = home + QStringLiteral("/.thunderbird/p1.default-release");
        // IsRelative=1 and Path point at the profile folder created next, which holds the address
        // book.
        write(home + QStringLiteral("/.thunderbird/profiles.ini"),
              "[Profile0]\nName=default\nIsRelative=1\nPath=p1.default-release\nDefault=1\n");
        {
            QDir().mkpath(profile);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tb"));
            db.setDatabaseName(profile + QStringLiteral("/abook.sqlite"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE properties (card TEXT, name TEXT, value TEXT)")));
            // The card is stored whole, as vCard 4.0 text with CRLF line ends, in the _vCard
            // property of card c1.
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO properties VALUES ('c1', '_vCard', "
                "'BEGIN:VCARD\r\nVERSION:4.0\r\nN:小野;美咲;;;\r\nEMAIL:ono@example.jp\r\nEND:VCARD\r\n')")));
            db.close();
        }
        // Both db and q have gone out of scope by here, because removeDatabase expects no
        // QSqlDatabase object to still be using the connection.
        QSqlDatabase::removeDatabase(QStringLiteral("tb"));
        const QString card = m_dir.filePath(QStringLiteral("export.vcf"));
        write(card, "BEGIN:VCARD\nN:Ito;Ken\nEMAIL;INTERNET:ken@example.com\nEND:VCARD\n");
        const QString folder = m_dir.filePath(QStringLiteral("manager"));
        write(folder + QStringLiteral("/people/x.vcf"),
              "BEGIN:VCARD\nN:Kato;Rin\nEMAIL:rin@example.jp\nEND:VCARD\n");

        Window w = newWindow();
        // The choosers are replaced so any command that asks for a vCard file or a contacts folder
        // gets the test's paths.
        w.commands->chooseVCardFile = [card] { return card; };
        w.commands->chooseContactsFolder = [folder] { return folder; };
        // Starting on tab 0 lets the later check show that the imports switch the window to tab 1.
        w.mail->tabPanel()->setCurrentIndex(0);
        for (const char *caption : {"アップルメールから...", "新しい連絡先..."}) {
            // Each of the first two captions opens the group chooser, which is answered with OK on
            // its default selection. The third item is triggered with no handler armed, so the
            // test expects it to open no modal dialog.
            whenModal<Dlg_ImportAddressBook>([](Dlg_ImportAddressBook *d) { d->PB_Ok->click(); });
            QAction *a = toolbarItem(w, QString::fromUtf8(caption));
            QVERIFY(a);
            a->trigger();
        }
        toolbarItem(w, QStringLiteral("Microsoft Entourageから..."))->trigger();
        QCOMPARE(w.mail->tabPanel()->currentIndex(), 1);
        // The three rows are expected in the order the items were triggered.
        QCOMPARE(rowsOf(w.table()), (QStringList{QStringLiteral("小野|美咲||ono@example.jp"),
                                                 QStringLiteral("Kato|Rin||rin@example.jp"),
                                                 QStringLiteral("Ito|Ken||ken@example.com")}));
        // The address book lives under the real home path, so it is removed again here.
        QDir(home + QStringLiteral("/.thunderbird")).removeRecursively();
    }

    // The remote dialog end to end: a refused password leaves the dialog
    // open with the server's text shown; then the mapping exchanged and
    // the rows imported; the dialog closes.
    void remoteDatabaseThroughTheDialog()
    {
        Window w = newWindow();
        QAction *item = w.action("FileMenuImportmySQL");
        QVERIFY(item && item->isEnabled());
        QString shown;
        bool stayedOpen = false;
        whenModal<Dlg_Import_Remote>([&](Dlg_Import_Remote *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("リモートデータベースをインポート"));
            // Before anything is chosen, the port is 3306.
            QCOMPARE(d->ED_Port->text(), QStringLiteral("3306"));
            QCOMPARE(d->ED_Query->toPlainText(), Dlg_Import_Remote::defaultQuery());
            // The mapping table has 24 rows by default. "Email" starts in row 3's third column,
            // row 1 is labelled field number 2, and row 2's label is empty.
            QCOMPARE(d->LB_Import->rowCount(), 24);
            QCOMPARE(d->LB_Import->item(3, 2)->text(), QStringLiteral("Email"));
            QCOMPARE(d->LB_Import->item(1, 0)->text(), QStringLiteral("フィールド #2"));
            QCOMPARE(d->LB_Import->item(2, 0)->text(), QString());
            fillServer(d, QStringLiteral("wrong"));
            d->ED_Query->setPlainText(QStringLiteral("SELECT sei, mail\nFROM people"));
            // This box shows the server's refusal. Reading d->isVisible() while it is up proves
            // the dialog was still open.
            whenModal<QMessageBox>([&](QMessageBox *box) {
                shown = box->text();
                stayedOpen = d->isVisible();
                box->accept();
                // Next try: right password, "Email" onto the second column.
                whenModal<Dlg_Import_Remote>([&](Dlg_Import_Remote *again) {
                    again->ED_Password->setText(QStringLiteral("read-pw"));
                    // Swapping rows 3 and 1 moves "Email" to row 1, which takes the query's second
                    // column, mail. The expected rows show the first column, sei, landing in the
                    // surname.
                    again->exchangeRows(3, 1);
                    QCOMPARE(again->LB_Import->item(1, 2)->text(), QStringLiteral("Email"));
                    again->PB_Import->click();
                });
            });
            d->PB_Import->click();
        });
        item->trigger();
        QVERIFY2(shown.contains(QStringLiteral("Access denied")), qPrintable(shown));
        QVERIFY(stayedOpen);
        // The first person's stored "name <address>" value is expected to arrive as the bare
        // address.
        QCOMPARE(rowsOf(w.table()), (QStringList{QStringLiteral("髙橋|||takahashi@example.jp"),
                                                 QStringLiteral("Ueda|||ken@example.com")}));
        // No modal widget left means the dialog closed after the successful import.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Escape during a 100,000-row import stops it; the rows so far stay,
    // the window kept turning while they came, and the dialog closes as
    // after a complete import.
    void escapeStopsALargeImport()
    {
        Window w = newWindow();
        int ticks = 0;
        QTimer ticker;
        // ticks counts a 10 ms timer's firings, and it can only grow while the event loop keeps
        // turning during the import.
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        bool closed = false;
        whenModal<Dlg_Import_Remote>([&](Dlg_Import_Remote *d) {
            fillServer(d);
            d->ED_Query->setPlainText(QStringLiteral("SELECT id, mail FROM big ORDER BY id"));
            d->exchangeRows(3, 1);
            // Parented to the dialog so it goes away with it; it checks the row count every 5 ms.
            auto *poll = new QTimer(d);
            poll->setInterval(5);
            // Escape only once the window has shown it keeps its loop
            // turning while rows arrive; the import must still be running.
            connect(poll, &QTimer::timeout, d, [d, poll, &w, &ticks] {
                // Waiting for both 3000 rows and three ticks puts the Escape in the middle of a
                // 100,000-row run, after the loop has been shown to turn.
                if (w.table().rowCount() >= 3000 && ticks >= 3) {
                    poll->stop();
                    QTest::keyClick(d, Qt::Key_Escape);
                }
            });
            poll->start();
            ticker.start(10);
            d->PB_Import->click();
            // Read right after the click returns, so it reflects the dialog's state after the
            // stopped import.
            closed = !d->isVisible();
        });
        w.action("FileMenuImportmySQL")->trigger();
        ticker.stop();
        QVERIFY(closed);
        const int rows = w.table().rowCount();
        // Between 3000 and 99,999 rows means the import stopped part way and kept what had
        // arrived.
        QVERIFY2(rows >= 3000 && rows < 100000, qPrintable(QString::number(rows)));
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        auto *status = w.mail->findChild<QLabel *>(QStringLiteral("StatusMessage"));
        QCOMPARE(status->text(), QStringLiteral("アイドル..."));
    }

    // A preset keeps every setting; its password goes to the keyring and
    // never into the preferences file. Choosing it restores the server
    // kind before the port.
    void presetRoundTripThroughTheDialog()
    {
        Window w = newWindow();
        // The hook supplies the preset name instead of asking the user.
        Dlg_Import_Remote::askPresetName = [](QWidget *) { return QStringLiteral("顧客DB"); };
        whenModal<Dlg_Import_Remote>([&](Dlg_Import_Remote *d) {
            d->Popup_ServerType->setCurrentIndex(1);
            QCOMPARE(d->ED_Port->text(), QStringLiteral("5432"));
            d->ED_Host->setText(QStringLiteral("db.example.jp"));
            d->ED_Port->setText(QStringLiteral("6000"));
            d->ED_AccountID->setText(QStringLiteral("reader"));
            d->ED_Password->setText(QStringLiteral("pw-秘密"));
            d->ED_Table->setText(QStringLiteral("shop"));
            // Setting 26 columns grows the mapping table to 26 rows, and the new last row has no
            // field.
            d->ED_Columns->setText(QStringLiteral("26"));
            QCOMPARE(d->LB_Import->rowCount(), 26);
            QCOMPARE(d->LB_Import->item(25, 2)->text(), QString());
            d->Popup_Encoding->setCurrentIndex(20);
            d->CK_CheckForDuplicates->setChecked(false);
            // Moves "Email" to the last row, 25, so the round trip checks a row that exists only
            // because of the column count.
            d->exchangeRows(3, 25);
            // Emitted as a user's pick would be. The entry second from the end is expected to save
            // a new preset under the hook's name, which the popup then shows.
            Q_EMIT d->Popup_ImportPresets->activated(d->Popup_ImportPresets->count() - 2);
            QCOMPARE(d->Popup_ImportPresets->currentText(), QStringLiteral("顧客DB"));
            d->PB_Cancel->click();
        });
        w.action("FileMenuImportmySQL")->trigger();
        const QByteArray file = test::readFile(Main::instance().prefsFilePath());
        // The preset is stored under the Import_Preset_mySQL key. The password is checked to be
        // absent both as UTF-8 and as base64, so it is not merely encoded in the file.
        QVERIFY(file.contains("\\Import_Preset_mySQL="));
        QVERIFY(!file.contains(QStringLiteral("pw-秘密").toUtf8()));
        QVERIFY(!file.contains(QStringLiteral("pw-秘密").toUtf8().toBase64()));

        // The preferences as read back from the file.
        Main::instance().prefs = Preferences();
        QVERIFY(Main::instance().Prefs_Load().existed);
        whenModal<Dlg_Import_Remote>([&](Dlg_Import_Remote *d) {
            QCOMPARE(d->ED_Port->text(), QStringLiteral("3306"));
            // Index 0 is the preset saved above.
            Q_EMIT d->Popup_ImportPresets->activated(0);
            // The kind comes back as 1, and the port stays 6000 rather than that kind's default
            // 5432.
            QCOMPARE(d->Popup_ServerType->currentIndex(), 1);
            QCOMPARE(d->ED_Port->text(), QStringLiteral("6000"));
            QCOMPARE(d->ED_Host->text(), QStringLiteral("db.example.jp"));
            QCOMPARE(d->ED_Password->text(), QStringLiteral("pw-秘密"));
            QCOMPARE(d->Popup_Encoding->currentIndex(), 20);
            QVERIFY(!d->CK_CheckForDuplicates->isChecked());
            QCOMPARE(d->LB_Import->item(25, 2)->text(), QStringLiteral("Email"));
            // Update stays disabled until a field differs from the chosen preset.
            QVERIFY(!d->PB_Update->isEnabled());
            d->ED_Host->setText(QStringLiteral("other.example.jp"));
            QVERIFY(d->PB_Update->isEnabled());
            d->PB_Cancel->click();
        });
        // This session starts at the next trigger, using the handler armed above. Cancelling after
        // the host was changed asks whether to update the preset, and this hook answers no.
        Dlg_Import_Remote::confirmUpdateOnClose = [](QWidget *) { return false; };
        w.action("FileMenuImportmySQL")->trigger();
    }
};

QTEST_MAIN(TestContactsAndDatabases)
#include "tst_contactsanddatabases.moc"
