/*
 * Drives a mailing window through its own widgets, menus and toolbar, and checks each result both
 * on screen and in the window's MailingDocument. Each test builds a window with newMailWindow and
 * finds controls by object name, so renaming an object or changing how a control writes back to
 * the document fails here. The WindowFixture base supplies freshMain, a directory in m_dir and a
 * scripted m_prompter; queued answers and save paths must be set before the action that asks for
 * them. The delivery tests start a local SmtpPeer, point the document at it with fillMailing, and
 * wait on DeliveryRun's running state with long timeouts.
 */
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "mime/EncodingState.h"
#include "document/RecipientTable.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/AttachmentListWidget.h"
#include "ui/Dlg_AlertEncodingInitFail.h"
#include "ui/Dlg_Mail.h"
#include "ui/DocumentActions.h"
#include "ui/EncodingStatus.h"
#include "ui/MailSettingsPage.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace qvl;

// The pieces a mailing window is assembled from, seen through the window:
// file commands, the encoding status, the styled body, attachments, tags.
class TestMailWindowWiring : public QObject, public test::WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init before every test slot, so each test starts from a fresh Main and a
    // preference changed in one test, such as the default encoding, cannot leak into the next.
    void init() { freshMain(); }

    void encodingStatusShowsTheDefaultAndAChoiceChangesTheDocument()
    {
        // The default is read when a window is created, so it must be set before newMailWindow.
        // The window then starts with code 12 without counting as a change.
        Main::instance().prefs.Prefs_DefaultCharEncoding = 12; // ISO-2022-JP
        auto w = newMailWindow();
        auto *status = w->findChild<EncodingStatus *>(QStringLiteral("ST_CurrentEncoding"));
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("ISO-2022-JP"));
        QCOMPARE(w->document().Prefs_CharEncoding, 12);
        QVERIFY(!w->document().DocHasChanged());

        // The menu has no parent and is owned by the QScopedPointer. Its last action is expected
        // to be x-mac-thai, code 36. Picking it updates the label, the encoding code and the
        // character set together, and marks the document changed.
        QScopedPointer<QMenu> menu(status->createMenu(nullptr));
        menu->actions().last()->trigger(); // x-mac-thai
        QCOMPARE(status->text(), QStringLiteral("x-mac-thai"));
        QCOMPARE(w->document().Prefs_CharEncoding, 36);
        QCOMPARE(w->document().Prefs_CharSet, QStringLiteral("x-mac-thai"));
        QVERIFY(w->document().DocHasChanged());
    }

    // Save on an untitled window asks for a file; the file reopens in a new
    // window with its subject, its character set and its styled body.
    void saveAndReopen()
    {
        const QString file = m_dir.filePath(QStringLiteral("letter.qvl"));
        {
            auto w = newMailWindow();
            w->findChild<QLineEdit *>(QStringLiteral("ED_Subject"))->setText(QStringLiteral("春のご案内"));
            // Index 4 is expected to give SMTP_HTML 4, the styled format. The bold run set below
            // is stored in ED_Body_Style only because the body is styled.
            w->findChild<QComboBox *>(QStringLiteral("PopupFormat"))->setCurrentIndex(4);
            QCOMPARE(w->document().SMTP_HTML(), 4);
            auto *body = w->findChild<QTextEdit *>(QStringLiteral("ED_Body"));
            body->setPlainText(QStringLiteral("Hello world"));
            // Selects positions 6 to 11 of "Hello world", which is "world", and bolds it. After
            // the reopen, position 3 inside "Hello" must stay normal and position 8 inside "world"
            // must be bold.
            QTextCursor c(body->document());
            c.setPosition(6);
            c.setPosition(11, QTextCursor::KeepAnchor);
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            c.mergeCharFormat(bold);
            QScopedPointer<QMenu> menu(w->encodingStatus()->createMenu(nullptr));
            // The menu index (13) and the stored code (12, checked after the reopen) differ, so
            // this relies on the menu's order.
            menu->actions()[13]->trigger(); // ISO-2022-JP
            // The file must exist on disk before addPaths takes it as an attachment.
            QVERIFY(test::writeFile(m_dir.filePath(QStringLiteral("map.pdf")), "%PDF-1.4"));
            w->attachmentWidget()->addPaths({m_dir.filePath(QStringLiteral("map.pdf"))});
            QCOMPARE(w->document().ListAttachments.size(), 1);

            // saveFiles is the path the prompter returns from the save dialog. proposedNames
            // records the name the window offered, which is expected to be the subject.
            m_prompter.saveFiles = {file};
            QAction *save = MenuBar::action(w.get(), QStringLiteral("FileSave"));
            QVERIFY(save);
            save->trigger();
            QCOMPARE(m_prompter.proposedNames, QStringList{QStringLiteral("春のご案内")});
            QVERIFY(QFileInfo::exists(file));
            // A successful save clears the changed flag and writes the body's style data.
            QVERIFY(!w->document().DocHasChanged());
            QVERIFY(!w->document().ED_Body_Style.isEmpty());
        }
        // The first window was destroyed when its scope ended, so everything checked from here on
        // comes from the file alone.
        auto w = newMailWindow();
        QVERIFY(w->loadDocument(file));
        // Mailfile holds the absolute path of the loaded file, whatever form of the path was
        // passed in.
        QCOMPARE(w->Mailfile, QFileInfo(file).absoluteFilePath());
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("ED_Subject"))->text(), QStringLiteral("春のご案内"));
        QCOMPARE(w->encodingStatus()->text(), QStringLiteral("ISO-2022-JP"));
        QCOMPARE(w->encodingState().Prefs_CharEncoding(), 12);
        auto *body = w->findChild<QTextEdit *>(QStringLiteral("ED_Body"));
        QCOMPARE(body->toPlainText(), QStringLiteral("Hello world"));
        QTextCursor c(body->document());
        c.setPosition(3);
        QVERIFY(c.charFormat().fontWeight() < QFont::Bold);
        c.setPosition(8);
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(w->attachmentList().rows().size(), 1);
        QCOMPARE(w->attachmentList().rows().first().name, QStringLiteral("map.pdf"));
        // Loading a file, with its attachment rows, must not itself count as a change.
        QVERIFY(!w->document().DocHasChanged());

        // Removing it is a change of the document.
        w->attachmentWidget()->ListAttachments()->selectAll();
        // The rows were selected just above. Removing them updates the document's list and sets
        // the changed flag.
        w->attachmentWidget()->removeSelected();
        QVERIFY(w->document().ListAttachments.isEmpty());
        QVERIFY(w->document().DocHasChanged());
    }

    // The attachment pane stands on the message page where the plain list
    // stood, and follows the document's encoding choice.
    void attachmentPaneOnTheMessagePage()
    {
        auto w = newMailWindow();
        w->show();
        // Tab 0 is the message page.
        QWidget *page = w->tabPanel()->widget(0);
        QVERIFY(page->isAncestorOf(w->attachmentWidget()));
        QVERIFY(w->attachmentWidget()->isVisible());
        auto *placeholder = page->findChild<QListWidget *>(QStringLiteral("ListAttachments"));
        // The old plain list may be gone entirely or only hidden. Either passes, as long as it is
        // not visible.
        QVERIFY(!placeholder || !placeholder->isVisible());
        // A change of the document's encoding choice is pushed to the attachment widget without
        // any action on the widget itself.
        w->document().setChoice(ChoiceField::PopUp_Encoding, 1);
        QCOMPARE(w->attachmentWidget()->encoding(), 1);
    }

    // The tag button and the Edit menu's tag submenu insert into the body,
    // and both show the document's optional tag names.
    void tagMenusInsertIntoTheBody()
    {
        auto w = newMailWindow();
        w->show();
        // Focus is only given to an active window, and it arrives through events, so both waits
        // are needed before a tag can be inserted at the body's cursor.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto *body = w->findChild<QTextEdit *>(QStringLiteral("ED_Body"));
        body->setFocus();
        QTRY_VERIFY(body->hasFocus());

        auto *button = w->findChild<QToolButton *>(QStringLiteral("PopupTags"));
        QVERIFY(button && button->menu());
        QAction *fullName = nullptr;
        // The tag is found by its visible text, so a relabelled tag breaks this lookup.
        for (QAction *a : button->menu()->actions())
            if (a->text() == QStringLiteral("氏名"))
                fullName = a;
        QVERIFY(fullName);
        fullName->trigger();
        QCOMPARE(body->toPlainText(), QStringLiteral("[氏名]"));
        // The insert reaches the document's ED_Body text as well as the widget, so nothing else
        // has to copy it back.
        QCOMPARE(w->document().text(TextField::ED_Body), QStringLiteral("[氏名]"));

        QAction *company = MenuBar::action(w.get(), QStringLiteral("TagsCompany"));
        QVERIFY(company);
        company->trigger();
        QCOMPARE(body->toPlainText(), QStringLiteral("[氏名][会社]"));

        // Renaming optional tag 1 in the document relabels both the Edit menu item TagsOpt1 and
        // the entry in the button's menu, without rebuilding the window.
        w->document().setTag_Opt(1, QStringLiteral("会員番号"));
        QAction *opt1 = MenuBar::action(w.get(), QStringLiteral("TagsOpt1"));
        QVERIFY(opt1);
        QCOMPARE(opt1->text(), QStringLiteral("会員番号"));
        opt1->trigger();
        QCOMPARE(body->toPlainText(), QStringLiteral("[氏名][会社][会員番号]"));
        bool listed = false;
        for (QAction *a : button->menu()->actions())
            listed = listed || a->text() == QStringLiteral("会員番号");
        QVERIFY(listed);
    }

    // The send button starts a run of the window's document: an empty one
    // fails its checks, shows the page to mend and sends nothing.
    void sendButtonStartsARun()
    {
        auto w = newMailWindow();
        w->show();
        auto *send = w->findChild<QPushButton *>(QStringLiteral("PushSendCancel"));
        QVERIFY(send && send->isVisible());
        // The run object exists before any send, so the spy can be attached before the click.
        QVERIFY(w->deliveryRun());
        QSignalSpy failed(w->deliveryRun(), &DeliveryRun::checkFailed);
        // Switching to page 3 first means the check below only passes if the failed check really
        // moved the window to the page that the signal's first argument names.
        w->tabPanel()->setCurrentIndex(3);
        send->click();
        QCOMPARE(failed.size(), 1);
        // The failure happens before the run starts, so it is not running once the click returns.
        QVERIFY(!w->deliveryRun()->isRunning());
        QCOMPARE(w->tabPanel()->currentIndex(), failed.first().at(0).toInt());
    }

    // A mailing with `rows` recipients whose server is the local peer.
    static void fillMailing(MailingDocument &doc, quint16 port, int rows)
    {
        // Subject and body carry the [姓] tag so that each message is merged per recipient. Body
        // lines end with \r, and the host field names the peer as address:port.
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello [姓]"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(port));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\rThis is the body.\r"));
        doc.setChoice(ChoiceField::PopupFormat, 0);
        doc.setChoice(ChoiceField::PopAuth, 0);
        // Appends `rows` recipients whose addresses come from the numbered pattern. They all end
        // in @example.net, which the checks below rely on.
        doc.LB_AddrList().appendRecipients(test::numberedRecipients(rows, QStringLiteral("r%1@example.net")));
    }

    // Counts the rows whose status text is exactly `status`, for example "Sent".
    static int countStatus(const RecipientTable &t, const QString &status)
    {
        int n = 0;
        for (int r = 0; r < t.rowCount(); ++r)
            n += t.status(r) == status ? 1 : 0;
        return n;
    }

    // The send button, the toolbar items and the Mail menu follow the run;
    // every recipient the server accepted is marked "Sent".
    void sendingFromTheWindow()
    {
        test::SmtpPeer peer;
        QString error;
        // On failure the peer's error text is shown in the test output.
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        auto w = newMailWindow();
        w->show();
        fillMailing(w->document(), peer.port(), 20);

        auto *send = w->findChild<QPushButton *>(QStringLiteral("PushSendCancel"));
        QAction *menuSend = MenuBar::action(w.get(), QStringLiteral("MailSend"));
        auto *toolbar = w->findChild<QToolBar *>(QStringLiteral("Toolbar"));
        QVERIFY(send && menuSend && toolbar);
        QStringList names;
        for (QAction *a : toolbar->actions())
            names << a->objectName();
        // The toolbar order is fixed, and the at(0) and at(1) lookups below depend on Send and
        // Cancel being first.
        QCOMPARE(names, (QStringList{QStringLiteral("ToolbarItem_Send"), QStringLiteral("ToolbarItem_Cancel"),
                                     QStringLiteral("ToolbarItem_Reset"), QStringLiteral("ToolbarItem_Print"),
                                     QStringLiteral("ToolbarItem_Find"), QStringLiteral("ToolbarItem_Preferences"),
                                     QStringLiteral("ToolbarItem_Import")}));
        QAction *toolSend = toolbar->actions().at(0);
        QAction *toolCancel = toolbar->actions().at(1);
        QCOMPARE(menuSend->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
        QVERIFY(toolSend->isEnabled() && !toolCancel->isEnabled());

        QList<bool> menuStates;
        // Runs on each state change and checks that the menu item, the push button, both toolbar
        // items and the settings page all follow the run. A failing QCOMPARE inside the lambda
        // records the failure and returns only from the lambda.
        connect(w->deliveryRun(), &DeliveryRun::runningChanged, this, [&](bool running) {
            menuStates << running;
            QCOMPARE(menuSend->text(), running ? QStringLiteral("キャンセル") : QStringLiteral("送信"));
            QCOMPARE(send->text(), menuSend->text());
            QCOMPARE(toolSend->isEnabled(), !running);
            QCOMPARE(toolCancel->isEnabled(), running);
            QCOMPARE(w->settingsPage()->isEnabled(), !running);
        });
        // The run starts synchronously, so isRunning is already true after trigger returns.
        menuSend->trigger();
        QVERIFY(w->deliveryRun()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!w->deliveryRun()->isRunning(), 60000);
        // Exactly one start and one stop were seen, so the controls did not flicker during the
        // run.
        QCOMPARE(menuStates, (QList<bool>{true, false}));
        const RecipientTable &t = w->document().LB_AddrList();
        // Each of the 20 rows the server accepted ends up marked "Sent".
        QCOMPARE(countStatus(t, QStringLiteral("Sent")), 20);
        // Twenty messages, one per recipient, and the delivery report.
        QVERIFY(peer.waitForMessages(20));
        // Only @example.net addresses are counted, which leaves out the report. Twenty in total
        // with twenty distinct addresses means each recipient got exactly one message.
        QSet<QString> received;
        int toRecipients = 0;
        for (const test::SmtpPeer::Received &m : peer.messages())
            for (const QString &a : m.rcptTos)
                if (a.endsWith(QLatin1String("@example.net"))) {
                    received.insert(a);
                    ++toRecipients;
                }
        QCOMPARE(toRecipients, 20);
        QCOMPARE(received.size(), 20);
        // At the end of the run the title carries the progress count 20/20.
        QVERIFY(w->windowTitle().contains(QStringLiteral("20/20")));

        // The test-mode item switches the document's check box.
        QAction *testMode = MenuBar::action(w.get(), QStringLiteral("MailMenuTestMode"));
        QVERIFY(testMode && !w->document().check(CheckField::CK_TestMode));
        // Each trigger flips the document's check box, so two triggers bring it back to off.
        testMode->trigger();
        QVERIFY(w->document().check(CheckField::CK_TestMode));
        testMode->trigger();
        QVERIFY(!w->document().check(CheckField::CK_TestMode));
    }

    // Closing during a run asks first: "go on" keeps the run and the window;
    // "stop and close" cancels the run and closes once every status the
    // server gave is in the table, with no recipient left claimed.
    void closeDuringARun()
    {
        test::SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        // Ownership moves to a QPointer because the window deletes itself once it closes. w then
        // becomes null, which lets the test wait for the close.
        QPointer<Dlg_Mail> w = newMailWindow().release();
        w->show();
        // 400 recipients keep the run going long enough for the window to be closed while it
        // sends.
        fillMailing(w->document(), peer.port(), 400);
        const RecipientTable &t = w->document().LB_AddrList();
        QStringList sentAtStop;
        // Takes the "Sent" rows at the moment the run reports it stopped, before the window and
        // its table go away.
        connect(w->deliveryRun(), &DeliveryRun::runningChanged, this, [&](bool running) {
            if (running)
                return;
            for (int r = 0; r < t.rowCount(); ++r)
                if (t.status(r) == QLatin1String("Sent"))
                    sentAtStop << t.cell(r, RecipientColumn::Address);
        });
        w->findChild<QPushButton *>(QStringLiteral("PushSendCancel"))->click();
        // Waiting for at least two sends makes sure the close really happens during a run.
        QTRY_VERIFY_WITH_TIMEOUT(countStatus(t, QStringLiteral("Sent")) >= 2, 30000);

        m_prompter.answers = {0}; // go on sending
        // Answer 0 refuses the close, so close returns false and the run goes on.
        QVERIFY(!w->close());
        QCOMPARE(m_prompter.asked.size(), 1);
        QCOMPARE(m_prompter.asked.first().id, QStringLiteral("Dlg_AlertCloseWhileSending"));
        QVERIFY(w && w->deliveryRun()->isRunning());

        // Answers are used in order: 1 to the sending alert stops the run and closes, then 2 to
        // the save question discards the changes.
        m_prompter.answers = {1, 2}; // stop and close, then don't save
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
        // Some rows, but not all 400, were sent, so the stop cut the run short.
        QVERIFY(sentAtStop.size() >= 2 && sentAtStop.size() < 400);
        QCOMPARE(m_prompter.asked.last().message, DocumentActions::saveChangesText());
        // Every row marked "Sent" reached the server. Rows a connection had
        // claimed keep their "*" and go out with the next run.
        QSet<QString> received;
        for (const test::SmtpPeer::Received &m : peer.messages())
            for (const QString &a : m.rcptTos)
                received.insert(a);
        // Every address marked "Sent" must be among the recipients the peer received.
        for (const QString &a : std::as_const(sentAtStop))
            QVERIFY2(received.contains(a), qPrintable(a));
    }

    // Closing a changed document asks; Cancel keeps the window and its
    // document, Don't Save lets it go.
    void closeAsksForAChangedDocument()
    {
        // Same QPointer pattern, so a window that deletes itself after closing can be detected.
        QPointer<Dlg_Mail> w = newMailWindow().release();
        w->show();
        w->findChild<QLineEdit *>(QStringLiteral("ED_Subject"))->setText(QStringLiteral("x"));
        QVERIFY(w->document().DocHasChanged());
        // 1 is Cancel on the save question. The close is refused and the window stays.
        m_prompter.answers = {1}; // Cancel
        QVERIFY(!w->close());
        QCOMPARE(m_prompter.asked.size(), 1);
        QCOMPARE(m_prompter.asked.first().message, DocumentActions::saveChangesText());
        QVERIFY(w);
        m_prompter.answers = {2}; // Don't save
        // 2 is Don't Save. The close goes ahead and the window is deleted soon afterwards, so the
        // test polls for it.
        QVERIFY(w->close());
        QTRY_VERIFY(!w);
    }
};

int main(int argc, char **argv)
{
    // The program's own Application class is built first, so every test runs under it.
    Application app(argc, argv);
    TestMailWindowWiring t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mailwindow_wiring.moc"
