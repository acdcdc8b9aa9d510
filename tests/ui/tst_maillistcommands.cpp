/*
 * Drives a mailing window's list commands the way a user reaches them and checks what they leave
 * behind: menu and toolbar actions, the stored-list popup and its save button, drops on the
 * recipient table, clipboard paste, the import error window and the cancel keys. Before each test,
 * init rebuilds Main through the fixture, and each test opens one or more Dlg_Mail windows with
 * newWindow. Questions go to the shared m_prompter, whose queued answers the tests set and whose
 * recorded questions they inspect. Modal dialogs are answered by a callback registered with
 * test::whenModal before the action that opens them is triggered. Input files are written into the
 * fixture's m_dir by write.
 */
#include "app/ErrorLog.h"
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/StoredListMenu.h"
#include "platform/Fault.h"
#include "support/TestSupport.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/Dlg_Import.h"
#include "ui/Dlg_ImportErrors.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_SaveList.h"
#include "ui/DocumentActions.h"
#include "ui/MailListCommands.h"
#include "ui/MainUi.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// A question that cannot be asked: the state behind it is broken.
class FaultingPrompter final : public Prompter
{
public:
    // Never returns an answer: every call raises an out-of-bounds fault. A command's first
    // question therefore fails, which lets a test see where that fault is caught and logged.
    int ask(const Prompt &) override
    {
        throwFault(FaultKind::OutOfBounds, QStringLiteral("broken question"));
    }
    // Gives no file. Only ask matters to the tests that install this prompter.
    QString chooseFile(const QString &, const QString &) override { return {}; }
};

} // namespace

// The list commands as a user reaches them in a mailing window: menu
// items, the stored-list menu and its save button, drops on the table, the
// error window, the cancel keys.
class TestMailListCommands : public QObject, public test::WindowFixture
{
    Q_OBJECT

    QString write(const QString &name, const QByteArray &bytes)
    {
        // Truncate replaces any earlier file of the same name, so a test can rewrite a file by
        // name and start from exactly these bytes. A failed open ends the whole run through qFatal
        // instead of failing a single check.
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

    // Pairs a mailing dialog with its list commands. The unique_ptr owns the dialog, which is
    // destroyed when the Window goes out of scope. commands is not owned here and is only valid
    // while mail lives.
    struct Window
    {
        std::unique_ptr<Dlg_Mail> mail;
        MailListCommands *commands = nullptr;
        // Reaches the recipient table through the document on each call, so the returned reference
        // is only valid while mail lives.
        RecipientTable &table() const { return mail->document().LB_AddrList(); }
        // Looks an action up by object name in the dialog's menu bar. It can return null, so tests
        // check it with QVERIFY before they use it.
        QAction *action(const char *name) const { return MenuBar::action(mail.get(), QString::fromLatin1(name)); }
    };

    // Reuses the MailListCommands the dialog already holds as a child, or else creates one
    // parented to the dialog. In both cases the prompter is set again, so every question from the
    // document actions and the list commands reaches m_prompter. The dialog is shown so that
    // visibility checks on its widgets mean something.
    Window newWindow()
    {
        Window w;
        w.mail = std::make_unique<Dlg_Mail>();
        w.mail->documentActions()->setPrompter(&m_prompter);
        w.commands = w.mail->findChild<MailListCommands *>();
        if (!w.commands)
            w.commands = new MailListCommands(w.mail.get(), &m_prompter);
        w.commands->setPrompter(&m_prompter);
        w.mail->show();
        return w;
    }

    // Reads the Address column from top to bottom, so a comparison checks the order as well as the
    // content.
    static QList<QString> addresses(const RecipientTable &t)
    {
        QList<QString> out;
        for (int r = 0; r < t.rowCount(); ++r)
            out << t.cell(r, C::Address);
        return out;
    }

private Q_SLOTS:
    // Runs before every test function and every data row. Duplicate checking is turned on because
    // the import tests expect a repeated address to be refused. The two static dialog hooks are
    // cleared so that no callback left by an earlier test answers a dialog here.
    void init()
    {
        Main &m = freshMain(Prefs | Lists);
        m.prefs.Prefs_Recipients_DupCheck = 1;
        Dlg_Import::confirmUpdateOnClose = nullptr;
        Dlg_SaveList::askReplace = nullptr;
    }

    // A fault inside a command the user started is logged under the place
    // where it happened, goes no further than the handler, and leaves the
    // window working.
    void faultInACommandIsLoggedWhereItHappened_data()
    {
        // Each row gives the object name to act on and the exact place text the log must contain
        // for the fault.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("place");
        QTest::newRow("menu item") << "ListNewRecipientMenu"
                                   << "[Dlg_Mail] ListNewRecipientMenu (event)";
        QTest::newRow("stored-list command") << "Popup_Mailists"
                                             << "[StoredListMenu] removeCurrentList (method)";
    }

    void faultInACommandIsLoggedWhereItHappened()
    {
        QFETCH(QString, command);
        QFETCH(QString, place);
        // One log folder per data tag keeps the two rows' logs apart, so the single-exception
        // count below holds for each row.
        const QString logs = m_dir.filePath(QStringLiteral("Error Logs ") + QTest::currentDataTag());
        QDir().mkpath(logs);
        ErrorLog::setFolder(logs);
        Window w = newWindow();
        // Page 1 is where the list actions are enabled, as listMenuFollowsThePageAndTheSelection
        // checks.
        w.mail->tabPanel()->setCurrentIndex(1);
        RecipientRecord r;
        r.cells[C::Address] = QStringLiteral("taro@example.jp");
        w.table().appendRecipients({r});
        // Recorded so the test can show that the failing command added no row.
        const int rows = w.table().rowCount();

        FaultingPrompter broken;
        if (command == QLatin1String("Popup_Mailists")) {
            // A saved list becomes the current one: removing it asks first.
            QVERIFY(w.commands->storedLists().List_Save(0, [](const QString &, bool &replace) {
                replace = false;
                return QStringLiteral("顧客");
            }));
            w.commands->Interface_LoadLists();
            // Activating item 0 makes the saved list the current one. That is what makes the
            // removal below ask first and so reach the broken prompter.
            Q_EMIT w.mail->findChild<QComboBox *>(QStringLiteral("Popup_Mailists"))->activated(0);
            QCOMPARE(w.commands->storedLists().CurrentListRow(), 0);
            // The broken prompter goes in only after the list has loaded, so only the removal's
            // question fails.
            w.commands->setPrompter(&broken);
            auto *popup = w.mail->findChild<QComboBox *>(QStringLiteral("Popup_Mailists"));
            // The popup holds the list entries, then a separator and two commands, with the remove
            // command last. With one entry, the items are 0 for the list, 1 for the separator, 2
            // for the first command and 3 for remove, and 1 + 2 = 3.
            Q_EMIT popup->activated(int(w.commands->storedLists().entries().size()) + 2);
            // Nothing was deleted.
            QVERIFY(QFile::exists(QDir(Main::instance().Folder_Lists).filePath(QStringLiteral("顧客"))));
        } else {
            // No list is chosen: a new row asks first.
            w.table().setPrompter(&broken);
            // action takes a const char *, so the data-row name is converted to Latin-1 first.
            QAction *item = w.action(command.toLatin1().constData());
            QVERIFY(item && item->isEnabled());
            item->trigger();
        }
        // The log folder is reset before the log is read, so nothing later in this test writes
        // there.
        ErrorLog::setFolder(QString());

        const QString log =
            QString::fromUtf8(test::readFile(QDir(logs).filePath(ErrorLog::fileName(QDate::currentDate()))));
        QVERIFY2(log.contains(place + QStringLiteral(" - Out of Bounds Exception")), qPrintable(log));
        // A fault caught and logged at more than one level would leave more than one match here.
        QCOMPARE(log.count(QStringLiteral("Exception")), 1); // caught once, where it happened
        QCOMPARE(w.table().rowCount(), rows);

        // The window goes on: the next command works.
        w.table().setPrompter(&m_prompter);
        w.commands->setPrompter(&m_prompter);
        // Queues answer 0 for the question that adding a row asks when no list is chosen. Without
        // it the prompter would have no answer ready.
        m_prompter.answers = {0};
        QVERIFY(w.table().Recipient_Add());
        QCOMPARE(w.table().rowCount(), rows + 1);
    }

    void csvThroughTheFileMenuReportsRefusedAddresses()
    {
        // Four lines: a quoted surname that holds a comma, an empty company field, a refused
        // address, and a case-changed repeat of the first address. The expected result is 2 added,
        // 1 duplicate and 1 invalid.
        const QString file = write(QStringLiteral("会員.csv"),
                                   "\"Yamada, Jr.\",Taro,ACME,taro@example.jp\r\n"
                                   "Sato,Hanako,,hanako@example.jp\r\n"
                                   "Broken,,,someone@example.abcde\r\n"
                                   "Again,,,TARO@example.jp\r\n");
        Window w = newWindow();
        // Stands in for the file dialog, so the menu item imports this file without asking.
        w.commands->chooseImportFile = [file] { return file; };
        QAction *item = w.action("FileMenuImportTextFile");
        QVERIFY(item);
        QVERIFY(item->isEnabled());
        // Registered before the trigger. The callback runs when the mapping dialog opens and
        // closes it by importing.
        test::whenModal<Dlg_Import>([](Dlg_Import *d) {
            d->Popup_FieldDelimiter->setCurrentIndex(1); // コンマ
            d->importClicked();
        });
        item->trigger();

        const RecipientTable &t = w.table();
        QCOMPARE(addresses(t), (QList<QString>{"taro@example.jp", "hanako@example.jp"}));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Yamada, Jr."));
        QCOMPARE(t.cell(0, C::Company), QStringLiteral("ACME"));
        QVERIFY(w.mail->document().DocHasChanged());

        Dlg_ImportErrors *errors = w.commands->errorWindow();
        QVERIFY(errors);
        QVERIFY(errors->isVisible());
        // Error rows keep file order, with the refused address first and the repeat second. Column
        // 0 holds the address as written and column 1 holds the reason label.
        QCOMPARE(errors->LB_Errors->rowCount(), 2);
        QCOMPARE(errors->LB_Errors->item(0, 0)->text(), QStringLiteral("someone@example.abcde"));
        QCOMPARE(errors->LB_Errors->item(0, 1)->text(), QStringLiteral("悪い"));
        QCOMPARE(errors->LB_Errors->item(1, 0)->text(), QStringLiteral("TARO@example.jp"));
        QCOMPARE(errors->LB_Errors->item(1, 1)->text(), QStringLiteral("複写"));
        auto *status = w.mail->findChild<QLabel *>(QStringLiteral("StatusMessage"));
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("アイドル... 2 件追加・1 件重複・1 件無効"));
        // The progress bar must be hidden again once the import has finished.
        QVERIFY(!w.mail->findChild<QProgressBar *>(QStringLiteral("ListProgressBar"))->isVisible());

        // "キャンセル" in the mapping dialog imports nothing; a second import
        // without refusals opens no error window.
        test::whenModal<Dlg_Import>([](Dlg_Import *d) { d->cancelClicked(); });
        item->trigger();
        QCOMPARE(t.rowCount(), 2);
        errors->close();
        // QTRY keeps the event loop running until errorWindow returns null, because the pointer
        // does not clear the moment the window closes.
        QTRY_VERIFY(!w.commands->errorWindow());
        // The toolbar's import menu brings the recipients page first.
        const QString clean = write(QStringLiteral("clean.txt"), "Kato\t\t\tkato@example.jp\n");
        w.commands->chooseImportFile = [clean] { return clean; };
        auto *button = w.mail->findChild<QToolButton *>(QStringLiteral("ToolbarItem_Import"));
        QVERIFY(button);
        QVERIFY(button->menu());
        QCOMPARE(button->menu()->actions().first()->text(), QStringLiteral("テキストファイルから..."));
        // Starts on page 0 to show that the toolbar's menu switches to the recipients page by
        // itself.
        w.mail->tabPanel()->setCurrentIndex(0);
        test::whenModal<Dlg_Import>([](Dlg_Import *d) { d->importClicked(); });
        button->menu()->actions().first()->trigger();
        QCOMPARE(w.mail->tabPanel()->currentIndex(), 1);
        QCOMPARE(t.rowCount(), 3);
        QVERIFY(!w.commands->errorWindow());

        // A cancelled file choice does not open the dialog at all.
        w.commands->chooseImportFile = [] { return QString(); };
        item->trigger();
        QCOMPARE(t.rowCount(), 3);
    }

    // A spreadsheet's export as it comes: commas, a row of Japanese column
    // names in an order of their own, a tag column, a refused address and a
    // repeated one. The dialog opens ready; "インポート" alone does it.
    void csvWithHeaderRowImportsByColumnNames()
    {
        // The file starts with the UTF-8 byte order mark, and its header names the columns in an
        // order of their own. Of the five data lines, the third has no at sign and the fifth
        // repeats the first address in capitals, so 3 are added, 1 is a duplicate and 1 is
        // invalid.
        const QString file = write(QStringLiteral("顧客.csv"),
                                   "\xEF\xBB\xBF姓,名,ＭＡＩＬ,会社名,部署\r\n"
                                   "山田,太郎,taro@example.jp,ACME,営業\r\n"
                                   "佐藤,花子,hanako@example.jp,,\r\n"
                                   "鈴木,一郎,ichiro.example.jp,XYZ,総務\r\n"
                                   "\"Tanaka, Jr.\",次郎,jiro@example.jp,株式会社テスト,開発\r\n"
                                   "山田,太郎,TARO@example.jp,ACME,営業\r\n");
        Window w = newWindow();
        // Naming tag 1 the same as the last header column lets that column map to tag 1, as the
        // check on forTag(1) below expects.
        w.mail->document().setTag_Opt(1, QStringLiteral("部署"));
        w.commands->chooseImportFile = [file] { return file; };
        QString delimiter;
        bool header = false;
        QStringList shown;
        // Copies the dialog's state as it opened before clicking import. The values are compared
        // once trigger has returned.
        test::whenModal<Dlg_Import>([&](Dlg_Import *d) {
            delimiter = d->Popup_FieldDelimiter->currentText();
            header = d->CK_FirstRowHeader->isChecked();
            shown = d->currentFields();
            d->importClicked();
        });
        w.action("FileMenuImportTextFile")->trigger();
        QCOMPARE(delimiter, QStringLiteral("コンマ"));
        QVERIFY(header);
        QCOMPARE(shown.value(0), QStringLiteral("山田")); // browsing starts below the names

        const RecipientTable &t = w.table();
        QCOMPARE(addresses(t), (QList<QString>{"taro@example.jp", "hanako@example.jp", "jiro@example.jp"}));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("山田"));
        QCOMPARE(t.cell(0, C::GivenName), QStringLiteral("太郎"));
        QCOMPARE(t.cell(0, C::Company), QStringLiteral("ACME"));
        QCOMPARE(t.cell(0, C::forTag(1)), QStringLiteral("営業"));
        QCOMPARE(t.cell(2, C::Surname), QStringLiteral("Tanaka, Jr."));
        QCOMPARE(t.cell(2, C::Company), QStringLiteral("株式会社テスト"));

        Dlg_ImportErrors *errors = w.commands->errorWindow();
        QVERIFY(errors);
        QCOMPARE(errors->LB_Errors->rowCount(), 2);
        QCOMPARE(errors->LB_Errors->item(0, 0)->text(), QStringLiteral("ichiro.example.jp"));
        QCOMPARE(errors->LB_Errors->item(0, 1)->text(), QStringLiteral("悪い"));
        QCOMPARE(errors->LB_Errors->item(1, 0)->text(), QStringLiteral("TARO@example.jp"));
        QCOMPARE(errors->LB_Errors->item(1, 1)->text(), QStringLiteral("複写"));
        QCOMPARE(w.mail->findChild<QLabel *>(QStringLiteral("StatusMessage"))->text(),
                 QStringLiteral("アイドル... 3 件追加・1 件重複・1 件無効"));

        // The names are data when the user says so: the first row is then
        // read as a recipient (and refused, having no address).
        errors->close();
        QTRY_VERIFY(!w.commands->errorWindow());
        // Empties the table so the rows from the second import can be counted on their own.
        w.table().Recipient_RemoveAll();
        test::whenModal<Dlg_Import>([](Dlg_Import *d) {
            d->CK_FirstRowHeader->setChecked(false);
            d->importClicked();
        });
        w.action("FileMenuImportTextFile")->trigger();
        // Still 3 rows, because the header line, now read as data, is refused alongside the
        // earlier invalid address. Its ＭＡＩＬ cell shows up as the first refused address.
        QCOMPARE(t.rowCount(), 3);
        QVERIFY(w.commands->errorWindow());
        QCOMPARE(w.commands->errorWindow()->LB_Errors->item(0, 0)->text(), QStringLiteral("ＭＡＩＬ"));
    }

    void clipboardAndExport()
    {
        Window w = newWindow();
        w.mail->tabPanel()->setCurrentIndex(1);
        // Three lines: a header-style line with a display name and an angle-bracket address, a
        // bare address, and one that must be refused. Two rows and one error row are expected.
        QApplication::clipboard()->setText(QStringLiteral("From: Ann Lee <ann@example.com>\nbob@example.com\nbad@x.abcdef\n"));
        QAction *special = w.action("EditPasteSpecial");
        QVERIFY(special);
        // QTRY waits for the action to become enabled, since its state may only update once events
        // have run after the clipboard changes.
        QTRY_VERIFY(special->isEnabled());
        special->trigger();
        QCOMPARE(addresses(w.table()), (QList<QString>{"ann@example.com", "bob@example.com"}));
        QVERIFY(w.commands->errorWindow());
        QCOMPARE(w.commands->errorWindow()->LB_Errors->rowCount(), 1);

        const QString out = m_dir.filePath(QStringLiteral("export.txt"));
        QString proposed;
        // Records the name the export proposes and returns a fixed path instead of asking for one.
        w.commands->chooseExportFile = [&](const QString &p) {
            proposed = p;
            return out;
        };
        // Row 1, bob, is unchecked before the export. Its line is the last one, and the test
        // checks its trailing field.
        w.table().setChecked(1, false);
        w.action("FileMenuExportRecipients")->trigger();
        // The proposed name is the one used for a document that has never been saved.
        QCOMPARE(proposed, QStringLiteral("無題"));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // SkipEmptyParts drops the empty piece after the final newline, so 3 means the header and
        // two rows.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("姓\t名\t会社\tメールアドレス\t")));
        QVERIFY(lines.at(1).contains(QStringLiteral("ann@example.com")));
        QVERIFY(lines.at(2).endsWith(QStringLiteral("\tX")));

        // Paste Special belongs to the recipients page.
        w.mail->tabPanel()->setCurrentIndex(0);
        QVERIFY(!special->isEnabled());
    }

    // A new document starts with the list the preferences name, and counts
    // as unchanged; a name that matches no list leaves the table empty.
    void newDocumentLoadsTheDefaultList()
    {
        {
            Window w = newWindow();
            QList<RecipientRecord> recs;
            for (int i = 0; i < 3; ++i) {
                RecipientRecord r;
                r.cells[C::Surname] = QStringLiteral("Name%1").arg(i);
                r.cells[C::Address] = QStringLiteral("d%1@example.net").arg(i);
                recs << r;
            }
            w.table().appendRecipients(recs);
            QVERIFY(w.commands->storedLists().List_Save(0, [](const QString &, bool &replace) {
                replace = false;
                return QStringLiteral("既定のリスト");
            }));
        }
        Main::instance().prefs.Prefs_DefaultList = QStringLiteral("既定のリスト");
        MainUi::instance().FileNew();
        // The test wraps the dialog returned by MailDlg in a unique_ptr and deletes it itself when
        // that pointer goes out of scope.
        std::unique_ptr<Dlg_Mail> fresh(MainUi::instance().MailDlg());
        QVERIFY(fresh);
        // QTRY allows the default list to finish loading after FileNew returns.
        QTRY_COMPARE(addresses(fresh->document().LB_AddrList()),
                     (QList<QString>{QStringLiteral("d0@example.net"), QStringLiteral("d1@example.net"),
                                     QStringLiteral("d2@example.net")}));
        QVERIFY(!fresh->document().DocHasChanged());
        auto *popup = fresh->findChild<QComboBox *>(QStringLiteral("Popup_Mailists"));
        QVERIFY(popup);
        QCOMPARE(popup->currentText(), QStringLiteral("既定のリスト"));

        Main::instance().prefs.Prefs_DefaultList = QStringLiteral("ないリスト");
        MainUi::instance().FileNew();
        std::unique_ptr<Dlg_Mail> other(MainUi::instance().MailDlg());
        // Requires a second, distinct window, so the empty table is not read from the first one.
        QVERIFY(other && other.get() != fresh.get());
        QCOMPARE(other->document().LB_AddrList().rowCount(), 0);
    }

    void storedListFromSelectionAppearsInThePopupAndLoadsBack()
    {
        Window w = newWindow();
        RecipientTable &t = w.table();
        QList<RecipientRecord> recs;
        // Five rows. Row 3 is unchecked, and rows 1 and 3 are selected. The saved list should hold
        // r1 and r3 in that order, with r3, now at index 1, still unchecked.
        for (int i = 0; i < 5; ++i) {
            RecipientRecord r;
            r.cells[C::Surname] = QStringLiteral("Name%1").arg(i);
            r.cells[C::Address] = QStringLiteral("r%1@example.net").arg(i);
            r.cells[C::Company] = QStringLiteral("Co%1").arg(i);
            recs << r;
        }
        t.appendRecipients(recs);
        t.setChecked(3, false);
        t.setSelected(1, true);
        t.setSelected(3, true);
        w.mail->tabPanel()->setCurrentIndex(1);
        QAction *fromSelection = w.action("ListNewListfromSelection");
        QVERIFY(fromSelection);
        QVERIFY(fromSelection->isEnabled());

        // Names the list in the save dialog and saves it while the dialog runs modally.
        test::whenModal<Dlg_SaveList>([](Dlg_SaveList *d) {
            d->Ed_ListName->setText(QStringLiteral("顧客"));
            d->save();
        });
        fromSelection->trigger();
        QVERIFY(QFile::exists(QDir(Main::instance().Folder_Lists).filePath(QStringLiteral("顧客"))));
        auto *popup = w.mail->findChild<QComboBox *>(QStringLiteral("Popup_Mailists"));
        QVERIFY(popup);
        QCOMPARE(popup->itemText(0), QStringLiteral("顧客"));
        // The remove command is always the popup's last item, after the list entries.
        QCOMPARE(popup->itemText(popup->count() - 1), StoredListMenu::removeItem());
        QCOMPARE(popup->currentIndex(), 0);
        // The table now holds the saved rows only, the unchecked one still
        // unchecked.
        QCOMPARE(addresses(t), (QList<QString>{"r1@example.net", "r3@example.net"}));
        QVERIFY(!t.isChecked(1));
        QCOMPARE(t.cell(1, C::Company), QStringLiteral("Co3"));

        // An edit enables the save button; pressing it writes the list.
        auto *update = w.mail->findChild<QPushButton *>(QStringLiteral("Push_UpdateAddrList"));
        QVERIFY(update);
        QCOMPARE(update->text(), QStringLiteral("保存"));
        QVERIFY(!update->isEnabled());
        QVERIFY(t.commitCellEdit(0, C::Surname, QStringLiteral("Changed")));
        QVERIFY(update->isEnabled());
        // Closing with the change unsaved asks first; "キャンセル" keeps
        // the window and the change.
        m_prompter.answers = {2};
        QVERIFY(w.commands->cancelCloseForList());
        QCOMPARE(m_prompter.asked.last().id, QStringLiteral("Dlg_AlertUpdateListChanges"));
        QVERIFY(update->isEnabled());
        update->click();
        QVERIFY(!update->isEnabled());
        // After the save there is nothing to ask about, so closing is not cancelled.
        QVERIFY(!w.commands->cancelCloseForList());

        // Emptied and chosen again from the popup: the rows come back from
        // the file.
        t.Recipient_RemoveAll();
        QCOMPARE(t.rowCount(), 0);
        popup->activated(0);
        QCOMPARE(addresses(t), (QList<QString>{"r1@example.net", "r3@example.net"}));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Changed"));
        QCOMPARE(popup->currentIndex(), 0);

        // A new window lists it too.
        Window other = newWindow();
        auto *otherPopup = other.mail->findChild<QComboBox *>(QStringLiteral("Popup_Mailists"));
        QCOMPARE(otherPopup->itemText(0), QStringLiteral("顧客"));
        // A new window shows the stored list but has none chosen, so its index is -1.
        QCOMPARE(otherPopup->currentIndex(), -1);

        // Removing the current list asks, deletes the file and empties the
        // table.
        m_prompter.answers = {0};
        popup->activated(popup->count() - 1);
        QCOMPARE(m_prompter.asked.last().id, QStringLiteral("Dlg_AlertDeleteList"));
        QVERIFY(!QFile::exists(QDir(Main::instance().Folder_Lists).filePath(QStringLiteral("顧客"))));
        QCOMPARE(t.rowCount(), 0);
        QCOMPARE(popup->currentIndex(), -1);
        // With the only list gone, the separator and the two commands are all that remain.
        QCOMPARE(popup->count(), 3); // separator and the two commands
    }

    void droppedFilesAndTextImport()
    {
        // Set before the window opens, so that recipient names are taken from the dropped text.
        Main::instance().prefs.Prefs_ExtractRecipientName = 1;
        Window w = newWindow();
        RecipientTable &t = w.table();
        // Both lines share one address, so the second line is refused as a duplicate and only Mori
        // is added.
        const QString tabbed = write(QStringLiteral("dropped.txt"), "Mori\tmori@example.jp\nUeda\tmori@example.jp\n");
        const QString vcard = write(QStringLiteral("card.vcf"),
                                    "BEGIN:VCARD\nN:Sato;Jiro\nEMAIL;TYPE=WORK:jiro@example.jp\nEND:VCARD\n");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(tabbed)});
        // A row and column of -1 drop onto the table as a whole rather than onto a given row.
        QVERIFY(t.dropMimeData(&files, Qt::CopyAction, -1, -1, {}));
        // Dropped content is imported after the drop returns, so the row count is polled.
        QTRY_COMPARE(t.rowCount(), 1);
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Mori"));
        QVERIFY(t.isSelected(0)); // the last row
        QTRY_VERIFY(w.commands->errorWindow());
        QCOMPARE(w.commands->errorWindow()->LB_Errors->item(0, 1)->text(), QStringLiteral("複写"));

        QMimeData card;
        card.setUrls({QUrl::fromLocalFile(vcard)});
        QVERIFY(t.dropMimeData(&card, Qt::CopyAction, -1, -1, {}));
        QTRY_COMPARE(t.rowCount(), 2);
        QCOMPARE(t.cell(1, C::Surname), QStringLiteral("Sato"));
        QCOMPARE(t.cell(1, C::Address), QStringLiteral("jiro@example.jp"));
        QVERIFY(t.isSelected(1));

        QMimeData text;
        // A header-style Cc line. Only the angle-bracket address should land in the Address
        // column.
        text.setText(QStringLiteral("Cc: \"Kimura\" <kimura@example.jp>"));
        QVERIFY(t.dropMimeData(&text, Qt::CopyAction, -1, -1, {}));
        QTRY_COMPARE(t.rowCount(), 3);
        QCOMPARE(t.cell(2, C::Address), QStringLiteral("kimura@example.jp"));
    }

    void cancelKeyStopsAnImportAndKeepsRows_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+.") << int(Qt::Key_Period) << int(Qt::ControlModifier);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    }

    void cancelKeyStopsAnImportAndKeepsRows()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QByteArray big;
        // Large enough that the import is still running when the queued key events are handled.
        const int lines = 60000;
        for (int i = 0; i < lines; ++i)
            big += "Name" + QByteArray::number(i) + "\tuser" + QByteArray::number(i) + "@example.com\n";
        const QString file = write(QStringLiteral("big.txt"), big);
        Window w = newWindow();
        RecipientTable &t = w.table();
        // A shortcut of the window must not start while the import runs.
        QAction *newRecipient = w.action("ListNewRecipientMenu");
        // Counts triggers of the new-recipient action. The Ctrl+Alt+N press posted below must not
        // start it.
        QSignalSpy started(newRecipient, &QAction::triggered);
        // The key waits in the queue until the import's first turn.
        QCoreApplication::postEvent(w.mail.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_N,
                                                                 Qt::ControlModifier | Qt::AltModifier));
        QCoreApplication::postEvent(w.mail.get(),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers)));
        // Returns once the cancel key has stopped the import, leaving fewer rows than lines.
        w.commands->importDroppedFiles({file});
        QVERIFY(t.rowCount() < lines);
        auto *status = w.mail->findChild<QLabel *>(QStringLiteral("StatusMessage"));
        QCOMPARE(status->text(), QStringLiteral("操作はユーザーによりキャンセルされました！"));
        QCOMPARE(started.size(), 0);
        QVERIFY(!w.commands->isBusy());
        // An empty string from checkInvariants means the rows the import kept are consistent.
        QCOMPARE(t.checkInvariants(), QString());
    }

    void listMenuFollowsThePageAndTheSelection()
    {
        Window w = newWindow();
        RecipientTable &t = w.table();
        // Appends a blank record, then gives it an address, so the table has one row to select and
        // mark.
        t.appendRecipients({RecipientRecord{}});
        t.setCell(0, C::Address, QStringLiteral("a@example.com"));
        QMenu *list = MenuBar::menu(w.mail.get(), QStringLiteral("ListMenu"));
        QVERIFY(list);
        w.mail->tabPanel()->setCurrentIndex(0);
        // On page 0 every list command in this array must be disabled.
        for (const char *name : {"ListNewListMenu", "ListNewRecipientMenu", "ListNewListfromSelection",
                                 "MarkAsSentMenu", "ListEdit", "SelectSentRecipientsMenu"})
            QVERIFY2(!w.action(name)->isEnabled(), name);
        w.mail->tabPanel()->setCurrentIndex(1);
        QVERIFY(w.action("ListNewListMenu")->isEnabled());
        QVERIFY(w.action("SelectFailedRecipientsMenu")->isEnabled());
        // Marking as sent needs a selected row, so it stays disabled until row 0 is selected.
        QVERIFY(!w.action("MarkAsSentMenu")->isEnabled());
        t.setSelected(0, true);
        QVERIFY(w.action("MarkAsSentMenu")->isEnabled());
        w.action("MarkAsSentMenu")->trigger();
        QCOMPARE(t.status(0), QStringLiteral("Sent"));
        // Row 0 is now marked as sent, so selecting the unsent rows leaves nothing selected.
        w.action("SelectUnsentRecipientsMenu")->trigger();
        QCOMPARE(t.selectedCount(), 0);
        w.action("MailMenuResetAllStatus")->trigger();
        QCOMPARE(t.status(0), QString());
    }
};

int main(int argc, char **argv)
{
    // main is written out so the program's own Application object runs the tests, and it is
    // created before any widget.
    Application app(argc, argv);
    TestMailListCommands tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_maillistcommands.moc"
