// The check before a send through the mailing window: the Message menu's
// item with its progress and report (jump to the row, uncheck), the send
// button held by a report until the user chooses, a clean send starting at
// once, the cancel keys, and a script's send that only logs.
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/WindowFixture.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_PreflightReport.h"
#include "ui/DocumentActions.h"
#include "ui/MailCommands.h"
#include "ui/MailPreflight.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace qvl;
using namespace qvl::test;
namespace C = RecipientColumn;

namespace {

// Finds a descendant of type T by object name. When none exists it aborts the whole run with
// qFatal, so a renamed widget fails loudly here and not as a null dereference later.
template <typename T> T *child(QObject *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no object %s", name);
    return c;
}

// Turns each report row into "first column|second column". The first column holds a one-based row
// number, so the recipient in table row 1200 appears as "1201|メールアドレス".
QStringList lines(Dlg_PreflightReport *report)
{
    auto *view = child<QTableView>(report, "LB_Problems");
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << view->model()->index(r, 0).data().toString() + QLatin1Char('|') +
                   view->model()->index(r, 1).data().toString();
    return out;
}

void doubleClickLine(Dlg_PreflightReport *report, int line)
{
    auto *view = child<QTableView>(report, "LB_Problems");
    // Column 2 of the line is the cell that is clicked.
    const QModelIndex i = view->model()->index(line, 2);
    // The line may be far down the list. visualRect of an index that is not shown gives no usable
    // point, so the view is scrolled first.
    view->scrollTo(i);
    const QPoint at = view->visualRect(i).center();
    // The first click selects, the second of the pair is the double-click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Runs each test against a local SMTP peer that init starts and cleanup stops. Every test builds
// its own mailing window through newWindow.
class TestPreflightWindow : public QObject, public WindowFixture
{
    Q_OBJECT

    SmtpPeer m_smtp;

    // `rows` recipients r0@example.net ...; the body prints option 1.
    std::unique_ptr<Dlg_Mail> newWindow(int rows)
    {
        auto w = newMailWindow();
        MailingDocument &doc = w->document();
        // The recipient table's questions go to the fixture's prompter.
        doc.LB_AddrList().setPrompter(&m_prompter);
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        // Sends to the local peer, on whatever port it opened in init.
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(m_smtp.port()));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓] [オプション1]\r"));
        doc.setChoice(ChoiceField::PopupFormat, 0);
        doc.setChoice(ChoiceField::Popup_Connections, 0);
        doc.LB_AddrList().appendRecipients(numberedRecipients(rows, QStringLiteral("r%1@example.net")));
        // Clears the changed flag so that later checks of DocHasChanged see only what the test
        // itself does.
        doc.setDocHasChanged(false);
        // Every check in these tests uses a 4000 size limit. A FirstTag of 5000 characters, which
        // the body prints through option 1, is how the tests plant a message the check reports.
        w->preflight()->optionsSource = [] {
            PreflightOptions o;
            o.sizeLimit = 4000;
            return o;
        };
        w->show();
        // A window that never appears only logs a warning here. The checks that follow fail on
        // their own.
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }

private Q_SLOTS:
    void init()
    {
        // A fresh Main with preference and log folders for every test.
        Main &m = freshMain(Prefs | Logs);
        // Turns the delivery report off, so the message counts below count recipient messages
        // only.
        m.prefs.Prefs_DeliveryReport = 0;
        QString error;
        // If the peer cannot listen, the test stops and shows the peer's error text.
        QVERIFY2(m_smtp.start({}, &error), qPrintable(error));
    }

    // Stops the peer so the next init can start a new one.
    void cleanup() { m_smtp.stop(); }

    // Enough rows to need the progress window; two recipients at fault.
    void menuItemShowsProgressThenReportThatJumpsAndUnchecks()
    {
        // 4000 rows is enough for the check to show its progress window.
        auto w = newWindow(4000);
        RecipientTable &t = w->document().LB_AddrList();
        // The space makes the address invalid. Table row 1200 is reported as line "1201".
        t.setCell(1200, C::Address, QStringLiteral("bad address@example.net"));
        t.setCell(3900, C::FirstTag, QString(5000, QLatin1Char('x')));
        MailPreflight *preflight = w->preflight();

        trigger(*w, "MailMenuPreflight");
        auto *progress = child<Dlg_FileProgress>(w.get(), "Dlg_PreflightProgress");
        // The check is still running when trigger returns, so the progress window can be seen.
        QVERIFY(preflight->isChecking());
        QVERIFY(progress->isVisible());
        // Allows up to two minutes for 4000 rows.
        QTRY_VERIFY_WITH_TIMEOUT(preflight->reportWindow() && preflight->reportWindow()->isVisible(), 120000);
        QVERIFY(!progress->isVisible());
        Dlg_PreflightReport *report = preflight->reportWindow();
        QCOMPARE(lines(report),
                 (QStringList{QStringLiteral("1201|メールアドレス"), QStringLiteral("3901|メッセージ")}));
        // A check started from the menu has no send waiting, so the report offers no send-anyway
        // button.
        QVERIFY(!report->findChild<QPushButton *>(QStringLiteral("PB_SendAnyway")));

        // Sorted meanwhile: the report follows the recipients to their rows.
        t.sort(C::Address, Qt::DescendingOrder);
        // Problems keep recipient ids, not rows. rowOfId finds where the planted recipient sits
        // after the sort, and its address r3900 confirms that it is the same recipient.
        const int badRow = t.rowOfId(report->problems().at(1).id);
        QCOMPARE(t.cell(badRow, C::Address), QStringLiteral("r3900@example.net"));
        doubleClickLine(report, 1);
        // The double-click switches to tab 1 and selects exactly that recipient's row.
        QCOMPARE(w->tabPanel()->currentIndex(), 1);
        QCOMPARE(t.selectedRows(), QList<int>{badRow});
        // The report's line number follows the new row, one-based.
        QCOMPARE(lines(report).at(1), QStringLiteral("%1|メッセージ").arg(badRow + 1));

        w->document().setDocHasChanged(false); // the sort changed the document
        const int checked = t.gCheckedRecipients();
        // Uncheck affects exactly the two recipients at fault, and the document counts as changed
        // again.
        child<QPushButton>(report, "PB_Uncheck")->click();
        QCOMPARE(t.gCheckedRecipients(), checked - 2);
        QVERIFY(!t.isChecked(badRow));
        QVERIFY(w->document().DocHasChanged());
    }

    // A report before the send: going back starts nothing; sending anyway
    // after unchecking the one at fault sends to the others only.
    void sendHeldByReportUntilTheUserChooses()
    {
        auto w = newWindow(3);
        RecipientTable &t = w->document().LB_AddrList();
        // Row 1 is at fault, so the report shows line "2".
        t.setCell(1, C::FirstTag, QString(5000, QLatin1Char('x')));
        DeliveryRun *run = w->deliveryRun();
        auto *send = child<QPushButton>(w.get(), "PushSendCancel");

        // A report exists, so the send button opens it instead of starting the run.
        send->click();
        QTRY_VERIFY(w->preflight()->reportWindow() && w->preflight()->reportWindow()->isVisible());
        Dlg_PreflightReport *report = w->preflight()->reportWindow();
        QCOMPARE(lines(report), QStringList{QStringLiteral("2|メッセージ")});
        QVERIFY(!run->isRunning());
        child<QPushButton>(report, "PB_Cancel")->click();
        // Gives any queued start a moment to happen before the check that nothing runs.
        QTest::qWait(50);
        QVERIFY(!run->isRunning());
        // The button still reads as a send button, not a cancel button.
        QCOMPARE(send->text(), QStringLiteral("送信"));

        // Waits until the old report window is gone, so the lookup after the second click cannot
        // find the old one.
        QTRY_VERIFY(!w->preflight()->reportWindow());
        send->click();
        QTRY_VERIFY(w->preflight()->reportWindow() && w->preflight()->reportWindow()->isVisible());
        report = w->preflight()->reportWindow();
        // The spy is made before the send so it cannot miss runFinished.
        QSignalSpy finished(run, &DeliveryRun::runFinished);
        // Unchecks row 1 first. The run that follows therefore sends to rows 0 and 2 only.
        child<QPushButton>(report, "PB_Uncheck")->click();
        child<QPushButton>(report, "PB_SendAnyway")->click();
        QVERIFY(run->isRunning());
        QVERIFY(finished.wait(30000));
        QVERIFY(m_smtp.waitForMessages(2));
        QStringList to;
        // Gathers the RCPT TO addresses of every received message. The sort removes any dependence
        // on delivery order.
        for (const SmtpPeer::Received &m : m_smtp.messages())
            to << m.rcptTos;
        to.sort();
        QCOMPARE(to, (QStringList{QStringLiteral("r0@example.net"), QStringLiteral("r2@example.net")}));
    }

    // Nothing found: the click starts the run itself, with no window between.
    void cleanSendStartsAtOnce()
    {
        auto w = newWindow(3);
        DeliveryRun *run = w->deliveryRun();
        QSignalSpy finished(run, &DeliveryRun::runFinished);
        // With nothing found, the click alone starts the run before control returns.
        child<QPushButton>(w.get(), "PushSendCancel")->click();
        QVERIFY(run->isRunning());
        QVERIFY(!w->preflight()->reportWindow());
        QVERIFY(finished.wait(30000));
        // All three recipients are sent to.
        QVERIFY(m_smtp.waitForMessages(3));
    }

    void escapeCancelsTheCheck()
    {
        // 30000 rows keep the check running long enough for Escape to land in the middle of it.
        auto w = newWindow(30000);
        trigger(*w, "MailMenuPreflight");
        auto *progress = child<Dlg_FileProgress>(w.get(), "Dlg_PreflightProgress");
        QVERIFY(progress->isVisible());
        PreflightCheck *check = w->preflight()->currentCheck();
        // Waits for some progress, so the cancel is a real interruption and not a cancel before
        // the start.
        QTRY_VERIFY(check->done() > 0);
        QTest::keyClick(w.get(), Qt::Key_Escape); // the keyboard still with the mailing window
        QTRY_VERIFY(check->isFinished());
        QVERIFY(check->isCancelled());
        // Fewer rows done than the total proves the check stopped early.
        QVERIFY(check->done() < check->total());
        QVERIFY(!progress->isVisible());
        QVERIFY(!w->preflight()->reportWindow());
        // The status line shows the cancellation message.
        QCOMPARE(child<QLabel>(w.get(), "StatusMessage")->text(),
                 QStringLiteral("操作はユーザーによりキャンセルされました！"));
    }

    // A script's send neither waits nor asks: the findings go to the log.
    void scriptDrivenSendLogsFindings()
    {
        auto w = newWindow(3);
        // Marks the send as script-driven. The flag is reset at the end of the test.
        Main::instance().isAEVDriven = true;
        // Table row 2 is at fault, and the log names it as row 3.
        w->document().LB_AddrList().setCell(2, C::FirstTag, QString(5000, QLatin1Char('x')));
        DeliveryRun *run = w->deliveryRun();
        QSignalSpy finished(run, &DeliveryRun::runFinished);
        child<QPushButton>(w.get(), "PushSendCancel")->click();
        // The run starts at once even though a row is at fault.
        QVERIFY(run->isRunning());
        QVERIFY(finished.wait(30000));
        // The check may finish only after the run starts, so the test waits for it before reading
        // the log.
        QTRY_VERIFY(w->preflight()->currentCheck() && w->preflight()->currentCheck()->isFinished());
        QVERIFY(!w->preflight()->reportWindow());
        // The finding goes to the run's log, and no report window is shown. On failure the whole
        // log is printed.
        QVERIFY2(run->ED_Log().contains(QStringLiteral("*** Pre-send check, row 3, メッセージ: ")),
                 qPrintable(run->ED_Log()));
        Main::instance().isAEVDriven = false;
    }
};

QTEST_MAIN(TestPreflightWindow)
#include "tst_preflight.moc"
