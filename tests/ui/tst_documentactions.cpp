/*
 * Tests the save, save-as, close and open commands through a DocumentActions bound to its own
 * MailingDocument and a ScriptedPrompter, which answers questions and save dialogs from queued
 * lists and records what was asked. init builds a fresh Main and a registered Dlg_Mail for every
 * test and detaches the window's own save items, so the menu reaches the test's actions. cleanup
 * deletes the window, which takes the actions with it, before the document and prompter go.
 * Data-driven cases cover proposed file names and the close questions; the others check locked and
 * failing saves, lenient loading, and the restoring of delivery statuses from a journal.
 */
#include "app/Main.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "document/StatusJournal.h"
#include "platform/FileCreationDate.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "ui/Dlg_Mail.h"
#include "ui/DocumentActions.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qvl;

namespace {
// Button indexes of the two questions.
enum SaveAnswer { Save = 0, Cancel = 1, DontSave = 2 };
// Answers to the question about updating the stored list, given by button position like
// SaveAnswer. SaveAnswer's order 0, 1, 2 matches the buttons 保存, キャンセル, 保存しない checked in
// closeRequest.
enum UpdateAnswer { Update = 0, DontUpdate = 1, CancelUpdate = 2 };
} // namespace

class TestDocumentActions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created in init and deleted in cleanup, so each test function gets a new window.
    Dlg_Mail *m_window = nullptr;
    std::unique_ptr<MailingDocument> m_doc;
    std::unique_ptr<test::ScriptedPrompter> m_prompter;
    DocumentActions *m_actions = nullptr;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes a separate document that holds only a subject into the temporary folder and returns
    // its path. It returns an empty string when the save fails, so the caller's check catches it.
    QString savedFile(const QString &name, const QString &subject)
    {
        MailingDocument d;
        d.setText(TextField::ED_Subject, subject);
        d.Mailfile = path(name);
        DocumentSaveOptions o;
        if (!Document_Save(d, o).ok)
            return {};
        return d.Mailfile;
    }

private Q_SLOTS:
    void init()
    {
        // Main is rebuilt and its preferences folder set to the temporary folder before the window
        // registers with it.
        Main::resetInstance();
        Main::instance().Folder_Prefs = m_dir.path();
        m_window = new Dlg_Mail();
        QString title;
        // registerWindow returns the window's number and fills in its title. closeRequest later
        // checks that this entry's title follows the saved file.
        m_window->MailWindowNumber = Main::instance().registerWindow(m_window, title);
        m_window->setWindowTitle(title);
        m_doc = std::make_unique<MailingDocument>();
        m_prompter = std::make_unique<test::ScriptedPrompter>();
        // The window's own file commands stand aside: these tests drive a
        // set of their own on a document of their own.
        for (const char *item : {"FileSave", "FileSaveas"})
            QObject::disconnect(MenuBar::action(m_window, QLatin1String(item)), nullptr,
                                m_window->documentActions(), nullptr);
        m_actions = new DocumentActions(m_window, m_doc.get(), m_prompter.get());
        // Progress windows stay off for every test except progressWindows.
        m_actions->showProgress = false;
    }
    void cleanup()
    {
        delete m_window; // owns the actions
        m_doc.reset();
        m_prompter.reset();
    }

    // Worked cases: "A/B" becomes "A-B"; a blank subject falls back to the title, where "Campaign
    // | list [Sent 3]" keeps only "Campaign"; "Letter [draft]" drops the bracket; "無題 2" drops the
    // number; and nothing at all gives 無題.
    void proposedNames_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("subject") << "春のご案内" << "無題" << "春のご案内";
        QTest::newRow("subject with slash") << "A/B" << "" << "A-B";
        QTest::newRow("blank subject, title parts") << "  " << "Campaign | list [Sent 3]" << "Campaign";
        QTest::newRow("title bracket only") << "" << "Letter [draft]" << "Letter";
        QTest::newRow("untitled window") << "" << "無題 2" << "無題";
        QTest::newRow("nothing") << "" << "" << "無題";
    }
    void proposedNames()
    {
        QFETCH(QString, subject);
        QFETCH(QString, title);
        QFETCH(QString, proposed);
        QCOMPARE(DocumentActions::proposedFileName(subject, title), proposed);
    }

    void closeRequest_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("saveDialog"); // answers of the save dialog
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("saveDialogs");
        QTest::addColumn<bool>("written");
        QTest::newRow("unchanged closes") << false << false << QList<int>{} << QStringList{} << false << 0 << 0 << false;
        // Don't save: one question, nothing written, and the document still closes.
        QTest::newRow("don't save") << true << false << QList<int>{DontSave} << QStringList{} << false << 1 << 0 << false;
        QTest::newRow("cancel") << true << true << QList<int>{Cancel} << QStringList{} << true << 1 << 0 << false;
        // An empty path answers the save dialog as cancelled, which cancels the close as well.
        QTest::newRow("save new, dialog cancelled")
            << true << false << QList<int>{Save} << QStringList{QString()} << true << 1 << 1 << false;
        QTest::newRow("save new, file chosen")
            << true << false << QList<int>{Save} << QStringList{QStringLiteral("new.qvl")} << false << 1 << 1 << true;
        QTest::newRow("save existing") << true << true << QList<int>{Save} << QStringList{} << false << 1 << 0 << true;
    }
    void closeRequest()
    {
        QFETCH(bool, changed);
        QFETCH(bool, hasFile);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, saveDialog);
        QFETCH(bool, cancelled);
        QFETCH(int, questions);
        QFETCH(int, saveDialogs);
        QFETCH(bool, written);

        QString target;
        QDateTime created;
        if (hasFile) {
            target = savedFile(QStringLiteral("existing.qvl"), QStringLiteral("old"));
            QVERIFY(!target.isEmpty());
            m_doc->Mailfile = target;
            created = FileAttributes::creationDate(target);
        }
        // Non-empty names become paths in the temporary folder and set the file expected to be
        // written; empty entries stay empty.
        for (QString &f : saveDialog)
            if (!f.isEmpty())
                f = target = path(f);
        m_doc->setText(TextField::ED_Subject, QStringLiteral("件名"));
        m_doc->setDocHasChanged(changed);
        m_prompter->answers = answers;
        m_prompter->saveFiles = saveDialog;

        // CancelClose returns true when the close was stopped.
        QCOMPARE(m_actions->CancelClose(), cancelled);
        QCOMPARE(m_prompter->asked.size(), questions);
        if (questions) {
            const Prompt &p = m_prompter->asked.first();
            QCOMPARE(p.id, QStringLiteral("Dlg_AlertSaveChanges"));
            QCOMPARE(p.message, QStringLiteral("現在の文書を閉じる前に保存しますか？"));
            QCOMPARE(p.buttons, QStringList({"保存", "キャンセル", "保存しない"}));
        }
        QCOMPARE(m_prompter->proposedNames.size(), saveDialogs);
        if (saveDialogs)
            QCOMPARE(m_prompter->proposedNames.first(), QStringLiteral("件名"));
        // The changed flag survives only a cancelled close; Save and Don't save both clear it.
        QCOMPARE(m_doc->DocHasChanged(), cancelled);
        if (written) {
            MailingDocument back;
            back.Mailfile = target;
            Document_Load(back, {});
            QCOMPARE(back.text(TextField::ED_Subject), QStringLiteral("件名"));
            QCOMPARE(m_window->windowTitle(), QFileInfo(target).fileName());
            QCOMPARE(Main::instance().windowEntries().constLast().title, QFileInfo(target).fileName());
            QVERIFY(Main::instance().prefs.recent.contains(target));
            // Only the existing-file row has a valid date: saving over the file must keep its
            // creation date.
            if (created.isValid())
                QCOMPARE(FileAttributes::creationDate(target), created);
        }
    }

    void closeWhenScriptDriven()
    {
        // With isAEVDriven set, a changed document closes without any question.
        Main::instance().isAEVDriven = true;
        m_doc->setDocHasChanged(true);
        QVERIFY(!m_actions->CancelClose());
        QVERIFY(m_prompter->asked.isEmpty());
    }

    void closeWithChangedList_data()
    {
        QTest::addColumn<bool>("docChanged");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("writtenBack");
        QTest::addColumn<int>("questions");
        // Update, then Don't save: two questions, the list written back once, and the close goes
        // ahead.
        QTest::newRow("update, then don't save") << true << QList<int>{Update, DontSave} << false << true << 2;
        QTest::newRow("don't update, unchanged doc") << false << QList<int>{DontUpdate} << false << false << 1;
        QTest::newRow("cancel, unchanged doc") << false << QList<int>{CancelUpdate} << true << false << 1;
        QTest::newRow("cancel, changed doc") << true << QList<int>{CancelUpdate} << true << false << 1;
    }
    void closeWithChangedList()
    {
        QFETCH(bool, docChanged);
        QFETCH(QList<int>, answers);
        QFETCH(bool, cancelled);
        QFETCH(bool, writtenBack);
        QFETCH(int, questions);
        // Marks the recipient list as having changes to write back, which raises the update
        // question first.
        m_doc->LB_AddrList().setPush_UpdateAddrList(true);
        m_doc->setDocHasChanged(docChanged);
        int writes = 0, pageShown = 0;
        // The write-back and page switch are replaced by counters.
        m_actions->updateStoredList = [&] { ++writes; return true; };
        m_actions->showRecipientsPage = [&] { ++pageShown; };
        m_prompter->answers = answers;
        QCOMPARE(m_actions->CancelClose(), cancelled);
        QCOMPARE(m_prompter->asked.size(), questions);
        QCOMPARE(m_prompter->asked.first().id, QStringLiteral("Dlg_AlertUpdateListChanges"));
        QCOMPARE(m_prompter->asked.first().message, QStringLiteral("閉じる前に現在の受信者を更新しますか？"));
        // The recipients page is shown once in every row, even when the close is cancelled.
        QCOMPARE(pageShown, 1);
        QCOMPARE(writes, writtenBack ? 1 : 0);
        // The list's pending-update flag is cleared only by a write-back.
        QCOMPARE(m_doc->LB_AddrList().Push_UpdateAddrList(), !writtenBack);
    }

    // A file found locked when it was opened cannot take the save: the
    // close asks for another place.
    void closeLockedFileAsksForPlace()
    {
        m_doc->Mailfile = savedFile(QStringLiteral("locked.qvl"), QStringLiteral("x"));
        // The lock flag forces a save dialog although Mailfile is set; after the save elsewhere
        // the flag is cleared.
        m_doc->Status_DocumentFileLocked = true;
        m_doc->setDocHasChanged(true);
        m_prompter->answers = {Save};
        m_prompter->saveFiles = {path(QStringLiteral("elsewhere.qvl"))};
        QVERIFY(!m_actions->CancelClose());
        QCOMPARE(m_doc->Mailfile, path(QStringLiteral("elsewhere.qvl")));
        QVERIFY(QFileInfo::exists(m_doc->Mailfile));
        QVERIFY(!m_doc->Status_DocumentFileLocked);
    }

    void saveCommands()
    {
        // Save of a new document asks, with the subject as name; the menu
        // item runs it.
        m_doc->setText(TextField::ED_Subject, QStringLiteral("お知らせ"));
        m_prompter->saveFiles = {path(QStringLiteral("first.qvl"))};
        // The menu item reaches m_actions because init disconnected the window's own handlers.
        QAction *save = MenuBar::action(m_window, QStringLiteral("FileSave"));
        QVERIFY(save);
        save->trigger();
        QCOMPARE(m_prompter->proposedNames, QStringList{QStringLiteral("お知らせ")});
        QCOMPARE(m_doc->Mailfile, path(QStringLiteral("first.qvl")));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("first.qvl"));
        QVERIFY(!m_doc->DocHasChanged());

        // Saving again asks nothing.
        m_doc->setText(TextField::ED_Subject, QStringLiteral("二回目"));
        // The file is known now, so no dialog opens and proposedNames still holds one name.
        QVERIFY(m_actions->FileSave());
        QCOMPARE(m_prompter->proposedNames.size(), 1);

        // Save As cancelled keeps the file.
        QVERIFY(!m_actions->FileSaveAs());
        QCOMPARE(m_doc->Mailfile, path(QStringLiteral("first.qvl")));
        // Save As to another file.
        m_prompter->saveFiles = {path(QStringLiteral("second.qvl"))};
        MenuBar::action(m_window, QStringLiteral("FileSaveas"))->trigger();
        QCOMPARE(m_doc->Mailfile, path(QStringLiteral("second.qvl")));
        QVERIFY(QFileInfo::exists(m_doc->Mailfile));
    }

    // The progress window of a save and of a load, shown for real.
    void progressWindows()
    {
        m_actions->showProgress = true;
        QString body;
        for (int i = 0; i < 500; ++i)
            body += QStringLiteral("line %1\r").arg(i);
        m_doc->setText(TextField::ED_Body, body);
        m_prompter->saveFiles = {path(QStringLiteral("shown.qvl"))};
        QVERIFY(m_actions->FileSave());
        MailingDocument other;
        // A second DocumentActions with its own document reads the file, sharing the prompter.
        DocumentActions reader(m_window, &other, m_prompter.get());
        QVERIFY(reader.loadDocument(path(QStringLiteral("shown.qvl"))).opened);
        QCOMPARE(other.text(TextField::ED_Body), body);
    }

    void saveFailures()
    {
        // A locked file: the alert, nothing written.
        const QString locked = savedFile(QStringLiteral("ro.qvl"), QStringLiteral("before"));
        // With the owner's write permission removed, the save fails with the Dlg_AlertCantSaveFile
        // alert and the document stays changed.
        QFile::setPermissions(locked, QFileDevice::ReadOwner);
        m_doc->Mailfile = locked;
        m_doc->setText(TextField::ED_Subject, QStringLiteral("after"));
        QVERIFY(!m_actions->FileSave());
        QCOMPARE(m_prompter->asked.size(), 1);
        QCOMPARE(m_prompter->asked.at(0).id, QStringLiteral("Dlg_AlertCantSaveFile"));
        QCOMPARE(m_prompter->asked.at(0).message,
                 QStringLiteral("ファイルを保存できません。ファイルがロックされている可能性があります。"));
        QCOMPARE(m_prompter->asked.at(0).buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(m_doc->DocHasChanged());
        // Write permission is given back before the Save As below.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // A place that cannot be written: the error by code, and the
        // document keeps the file it had.
        m_prompter->saveFiles = {QStringLiteral("/proc/nowhere.qvl")};
        QVERIFY(!m_actions->FileSaveAs());
        QCOMPARE(m_prompter->asked.size(), 2);
        QCOMPARE(m_prompter->asked.at(1).id, QStringLiteral("Dlg_AlertSaveError"));
        QVERIFY(m_prompter->asked.at(1).message.startsWith(
            QStringLiteral("Error 102 Unable to save file.\n\nReason: Destination directory '/proc'")));
        // A failed Save As leaves both the file and the window title as they were.
        QCOMPARE(m_doc->Mailfile, locked);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("ro.qvl"));
    }

    void loadShowsWhatWasSkipped()
    {
        const QString file = path(QStringLiteral("odd.qvl"));
        // Tab-separated lines ending in CR, among them an unknown Bogus key and a width of 99999.
        QVERIFY(test::writeFile(file, "FileVersion\t2\rSubject\tok\rWindowWidth\t99999\rWindowHeight\t500\r"
                                      "Bogus\t1\r/recip\ta\tb@example.jp\r"));
        const DocumentLoadResult r = m_actions->loadDocument(file);
        QVERIFY(r.opened);
        QCOMPARE(m_doc->text(TextField::ED_Subject), QStringLiteral("ok"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("odd.qvl"));
        // Exactly one unreadable line is reported in the status bar.
        QVERIFY(m_window->statusBar()->currentMessage().contains(QStringLiteral("読み込めない行 1")));
        // The stored width of 99999 is not applied as read.
        QVERIFY(m_window->width() < 99999);
        // Loading, even with skipped lines, leaves the document unchanged.
        QVERIFY(!m_doc->DocHasChanged());
    }

    // A run that could not save its statuses left them in its journal:
    // opening the document brings them back and says so; saving it makes the
    // journal unnecessary.
    void journalRestoredOnOpenGoneOnSave()
    {
        const QString journals = path(QStringLiteral("Journals"));
        Main::instance().Folder_Journals = journals;
        const QString file = path(QStringLiteral("journalled.qvl"));
        {
            MailingDocument d;
            d.setText(TextField::ED_Subject, QStringLiteral("s"));
            QList<RecipientRecord> recs;
            // Three recipients, rows 0 to 2.
            for (const char *a : {"a@x.jp", "b@x.jp", "c@x.jp"}) {
                RecipientRecord r;
                r.cells[RecipientColumn::Surname] = QStringLiteral("N");
                r.cells[RecipientColumn::Address] = QString::fromLatin1(a);
                recs << r;
            }
            d.LB_AddrList().appendRecipients(recs);
            d.Mailfile = file;
            QVERIFY(Document_Save(d, DocumentSaveOptions()).ok);
        }
        QTest::qWait(20); // the journal's records come after the file
        {
            StatusJournal j(journals, file);
            // The journal marks row 0 as sent and row 2 as written.
            j.append(StatusJournal::Mark::Sent, 0, QStringLiteral("a@x.jp"));
            j.append(StatusJournal::Mark::Written, 2, QStringLiteral("c@x.jp"));
        }
        QVERIFY(m_actions->loadDocument(file).opened);
        const RecipientTable &t = m_doc->LB_AddrList();
        // Sent comes back as "Sent", Written comes back as "Unconfirmed", and row 1 is untouched,
        // so the message counts 2 restored with 1 unconfirmed.
        QCOMPARE(t.status(0), QStringLiteral("Sent"));
        QCOMPARE(t.status(1), QString());
        QCOMPARE(t.status(2), QStringLiteral("Unconfirmed"));
        QCOMPARE(m_window->statusBar()->currentMessage(),
                 QStringLiteral("前回の送信記録から 2 件の配信状況を復元しました（うち未確認 1 件）"));
        // The restored statuses are not yet in the file, so the document counts as changed.
        QVERIFY(m_doc->DocHasChanged());
        const QString journal = StatusJournal::pathFor(journals, file);
        QVERIFY(QFileInfo::exists(journal));
        // Saving writes the statuses into the file and removes the journal.
        QVERIFY(m_actions->FileSave());
        QVERIFY(!QFileInfo::exists(journal));
        // What the file now holds is what the journal said.
        MailingDocument reread;
        reread.Mailfile = file;
        QVERIFY(Document_Load(reread, DocumentLoadOptions()).opened);
        QCOMPARE(reread.LB_AddrList().status(2), QStringLiteral("Unconfirmed"));
    }
};

QTEST_MAIN(TestDocumentActions)
#include "tst_documentactions.moc"
