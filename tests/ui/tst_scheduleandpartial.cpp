// The Mail menu's schedule and partial sending, and POP-before-SMTP set up
// on the settings page, driven through a mailing window with its real
// dialogs: what the user chooses reaches a real server, or does not.
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "delivery/POP3_Socket.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "platform/Clock.h"
#include "support/DovecotPeer.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_PartialSending.h"
#include "ui/Dlg_Schedule.h"
#include "ui/DocumentActions.h"
#include "ui/MailCommands.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace qvl;

namespace {
// Fixed clock moment for the schedule tests; at 10:07 it falls between quarter hours, so the
// dialog proposes 10:15, as the "10:07" row of the proposals table also expects.
const QDateTime kNow(QDate(2031, 3, 14), QTime(10, 7));
} // namespace

// m_smtp is started in init and stopped in cleanup, so each test function gets its own running
// SMTP peer whose messages begin empty.
class TestScheduleAndPartial : public QObject, public test::WindowFixture
{
    Q_OBJECT

    test::SmtpPeer m_smtp;

    std::unique_ptr<Dlg_Mail> newWindow(int rows)
    {
        auto w = newMailWindow();
        MailingDocument &doc = w->document();
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        // The port comes from the running peer, so init must already have started it when a test
        // builds a window.
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(m_smtp.port()));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\r"));
        doc.setChoice(ChoiceField::PopupFormat, 0);
        doc.setChoice(ChoiceField::Popup_Connections, 0);
        doc.LB_AddrList().appendRecipients(test::numberedRecipients(rows, QStringLiteral("r%1@example.net")));
        w->show();
        // A window that is never exposed only logs a warning here; the test goes on and fails on
        // its own later checks.
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }

    static QAction *action(Dlg_Mail &w, const char *name) { return MenuBar::action(&w, QString::fromLatin1(name)); }
    template<typename T>
    static T *child(QWidget *w, const char *name)
    {
        // Looks a child up by object name; findChild returns null when no child has that name, so
        // callers that use the result at once depend on the name existing.
        return w->findChild<T *>(QString::fromLatin1(name));
    }

    // Opens the schedule dialog from the Mail menu and lets `answer` work it.
    static void schedule(Dlg_Mail &w, std::function<void(Dlg_Schedule *)> answer)
    {
        // The handler is armed before the menu item fires, because that call opens the dialog
        // modally and the handler must already be waiting to work it.
        test::whenModal<Dlg_Schedule>(std::move(answer));
        trigger(w, "MailMenuSchedule");
    }

private Q_SLOTS:
    void init()
    {
        // Each test starts from a fresh Main with preferences and logs, then changes one
        // preference before the SMTP peer starts.
        Main &m = freshMain(Prefs | Logs);
        m.prefs.Prefs_DeliveryReport = 0;
        QString error;
        // A peer that fails to start fails the test with the peer's own error text.
        QVERIFY2(m_smtp.start({}, &error), qPrintable(error));
    }

    void cleanup()
    {
        // The fixed clock is released in cleanup, which QtTest runs after every test function, so
        // a moment set by one test does not reach the next.
        Clock::clearFixed();
        m_smtp.stop();
    }

    // The proposal rounds up to the next quarter hour and keeps an exact quarter: 10:16 becomes
    // 10:30, 10:45 stays 10:45, and 23:50 rolls over to midnight of the next day.
    void proposals_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QDateTime>("proposed");
        const QDate d(2031, 3, 14);
        QTest::newRow("10:00") << QTime(10, 0) << QDateTime(d, QTime(10, 15));
        QTest::newRow("10:07") << QTime(10, 7) << QDateTime(d, QTime(10, 15));
        QTest::newRow("10:15") << QTime(10, 15) << QDateTime(d, QTime(10, 15));
        QTest::newRow("10:16") << QTime(10, 16) << QDateTime(d, QTime(10, 30));
        QTest::newRow("10:45") << QTime(10, 45) << QDateTime(d, QTime(10, 45));
        QTest::newRow("10:52") << QTime(10, 52) << QDateTime(d, QTime(11, 0));
        QTest::newRow("23:50, next day") << QTime(23, 50) << QDateTime(d.addDays(1), QTime(0, 0));
    }
    void proposals()
    {
        QFETCH(QTime, now);
        QFETCH(QDateTime, proposed);
        // proposal is static, so it is checked without building a window or a dialog.
        QCOMPARE(Dlg_Schedule::proposal(QDateTime(QDate(2031, 3, 14), now)), proposed);
    }

    // Like every small dialog: the fields, then "キャンセル", then the default
    // "OK", in the row and in the tab order; Escape cancels.
    void buttonRow_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("schedule") << QStringLiteral("Dlg_Schedule");
        QTest::newRow("partial sending") << QStringLiteral("Dlg_PartialSending");
    }
    void buttonRow()
    {
        QFETCH(QString, dialog);
        auto w = newWindow(1);
        std::unique_ptr<QDialog> d;
        // The schedule dialog is built from the window's delivery run, document and prompter; the
        // partial-sending dialog needs only its parent.
        if (dialog == QLatin1String("Dlg_Schedule"))
            d = std::make_unique<Dlg_Schedule>(*w->deliveryRun(), w->document(), &m_prompter, w.get());
        else
            d = std::make_unique<Dlg_PartialSending>(w.get());
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        auto *ok = child<QPushButton>(d.get(), "PB_Ok");
        auto *cancel = child<QPushButton>(d.get(), "PB_Cancel");
        QVERIFY(ok && cancel);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
        QVERIFY(ok->isDefault());
        // Cancel must sit to the left of OK, compared by x position.
        QVERIFY(cancel->x() < ok->x());

        QList<QWidget *> tabOrder;
        // Walks the focus chain from the dialog until it comes back to the dialog, keeping only
        // widgets that take Tab focus and are visible within the dialog, so hidden children do not
        // count.
        for (QWidget *c = d->nextInFocusChain(); c != d.get(); c = c->nextInFocusChain())
            if ((c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(d.get()))
                tabOrder << c;
        // More than two entries means at least one field comes before the two buttons, which must
        // close the order as Cancel and then OK.
        QVERIFY(tabOrder.size() > 2);
        QCOMPARE(tabOrder.mid(tabOrder.size() - 2), (QList<QWidget *>{cancel, ok}));

        // Escape goes through QDialog's reject, so the dialog hides and its result is Rejected.
        QTest::keyClick(d.get(), Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }

    // Schedule, see the window wait in its sending look, cancel it; schedule
    // again and let the clock reach the moment.
    void scheduleFromTheMenu()
    {
        // With the clock fixed at kNow, the dialog offers 10:15, shows 15 in the minutes popup and
        // 2031 as the year.
        Clock::setFixed(kNow);
        auto w = newWindow(2);
        DeliveryRun *run = w->deliveryRun();
        // A 10 ms interval makes the schedule timer fire often, so the run starts soon after the
        // fixed clock is moved to the chosen moment.
        run->timerSchedule().setInterval(10);
        auto *send = child<QPushButton>(w.get(), "PushSendCancel");
        QDateTime shown;
        // The chosen moment is read inside the handler, before OK closes the dialog, and compared
        // once the modal call has returned.
        schedule(*w, [&shown](Dlg_Schedule *d) {
            shown = d->chosen();
            QCOMPARE(child<QComboBox>(d, "PopupMinutes")->currentText(), QStringLiteral("15"));
            QCOMPARE(child<QLineEdit>(d, "ED_Year")->text(), QStringLiteral("2031"));
            child<QPushButton>(d, "PB_Ok")->click();
        });
        QCOMPARE(shown, QDateTime(kNow.date(), QTime(10, 15)));
        QVERIFY(run->isScheduled());
        QCOMPARE(send->text(), QStringLiteral("キャンセル"));
        QVERIFY(!child<QAction>(w.get(), "ToolbarItem_Send")->isEnabled());
        QVERIFY(child<QLabel>(w.get(), "StatusMessage")->text().startsWith(QStringLiteral("送信予定は ")));
        // Menu state is refreshed before it is read; while the run waits, both the schedule and
        // the partial-sending items are off.
        w->commands()->EnableMenuItems();
        QVERIFY(!action(*w, "MailMenuSchedule")->isEnabled());
        QVERIFY(!action(*w, "MailMenuPartialSending")->isEnabled());

        // While scheduled, PushSendCancel acts as cancel: the schedule ends and the button reads
        // 送信 again and stays enabled.
        send->click();
        QVERIFY(!run->isScheduled());
        QCOMPARE(send->text(), QStringLiteral("送信"));
        QVERIFY(send->isEnabled());

        // The spy is created before the second schedule so that it catches the runFinished of the
        // run started below.
        QSignalSpy finished(run, &DeliveryRun::runFinished);
        schedule(*w, [](Dlg_Schedule *d) { child<QPushButton>(d, "PB_Ok")->click(); });
        QVERIFY(run->isScheduled());
        // Moving the fixed clock to the proposed 10:15 is what starts the delivery; the two
        // messages are one for each recipient row.
        Clock::setFixed(QDateTime(kNow.date(), QTime(10, 15)));
        QVERIFY(m_smtp.waitForMessages(2));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(send->text(), QStringLiteral("送信"));
    }

    // A moment already past is refused with a message and the dialog stays
    // for a better one; its cancel button takes the schedule back to 2000.
    void pastMomentRefused()
    {
        Clock::setFixed(kNow);
        auto w = newWindow(1);
        bool stayed = false;
        schedule(*w, [&stayed](Dlg_Schedule *d) {
            // An hour index that puts the moment before kNow, so OK must be refused.
            child<QComboBox>(d, "PopupHour")->setCurrentIndex(9);
            child<QPushButton>(d, "PB_Ok")->click();
            // Visibility is read right after OK and before Cancel closes the dialog; only then
            // does it show that the dialog stayed open.
            stayed = d->isVisible();
            child<QPushButton>(d, "PB_Cancel")->click();
        });
        QVERIFY(stayed);
        // Exactly one alert is expected, with the past-moment id and the dialog's own text.
        QCOMPARE(m_prompter.asked.size(), 1);
        QCOMPARE(m_prompter.asked.first().id, QStringLiteral("Dlg_AlertSchedulePast"));
        QCOMPARE(m_prompter.asked.first().message, Dlg_Schedule::pastText());
        QVERIFY(!w->deliveryRun()->isScheduled());
        QCOMPARE(w->document().ScheduleDate, QDateTime(QDate(2000, 1, 1), QTime(1, 1)));
    }

    // Closing a window that waits asks first: keeping the delivery keeps the
    // window and its schedule, stopping it cancels and closes.
    void closeWhileScheduled()
    {
        Clock::setFixed(kNow);
        auto w = newWindow(1);
        schedule(*w, [](Dlg_Schedule *d) { child<QPushButton>(d, "PB_Ok")->click(); });
        QVERIFY(w->deliveryRun()->isScheduled());
        m_prompter.answers = {0};
        QVERIFY(!w->close());
        QCOMPARE(m_prompter.asked.last().id, QStringLiteral("Dlg_AlertCloseWhileSending"));
        QVERIFY(w->deliveryRun()->isScheduled());
        m_prompter.answers = {1};
        w->document().setDocHasChanged(false); // no question about saving
        w->close();
        // QTRY waits because the window may hide only after further event processing.
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!w->deliveryRun()->isScheduled());
        // Cancelling on close also stops the schedule timer, not only the scheduled flag.
        QVERIFY(!w->deliveryRun()->timerSchedule().isActive());
    }

    // The last row sent named by its address: it and the rows before it are
    // marked, the next send takes only the rest, and the text stays for the
    // next opening of the dialog.
    void partialSendingThenSend()
    {
        auto w = newWindow(5);
        RecipientTable &t = w->document().LB_AddrList();
        // Puts a second candidate for the search in row 3, after row 2's address, so the test can
        // show which match is taken.
        t.setCell(3, RecipientColumn::Company, QStringLiteral("Acme R2@EXAMPLE"));
        // Arms a handler that optionally records the text already selected in the search field,
        // types the new text and presses OK. Menu items are refreshed first so the partial-sending
        // action is enabled when it is triggered.
        auto partial = [&](const QString &text, QString *shown = nullptr) {
            test::whenModal<Dlg_PartialSending>([text, shown](Dlg_PartialSending *d) {
                auto *field = child<QLineEdit>(d, "ED_Find");
                if (shown)
                    *shown = field->selectedText();
                field->setText(text);
                child<QPushButton>(d, "PB_Ok")->click();
            });
            w->commands()->EnableMenuItems();
            action(*w, "MailMenuPartialSending")->trigger();
        };
        auto statuses = [&t] {
            QStringList s;
            for (int r = 0; r < t.rowCount(); ++r)
                s << t.status(r);
            return s;
        };
        // Text that matches no row and empty text both leave every status empty.
        partial(QStringLiteral("nothing like it"));
        QCOMPARE(statuses(), QStringList(5, QString()));
        partial(QString());
        QCOMPARE(statuses(), QStringList(5, QString()));
        // Found in row 2's address before row 3's company: the first match wins.
        partial(QStringLiteral("r2@example"));
        // Rows 0 to 2 are marked Sent; the selection moves to row 2 alone, and row 0 shows the
        // sent icon.
        QCOMPARE(statuses(), (QStringList{"Sent", "Sent", "Sent", "", ""}));
        QCOMPARE(t.firstSelectedRow(), 2);
        QCOMPARE(t.selectedCount(), 1);
        QCOMPARE(t.picture(0), RecipientPicture::IconSent);
        QString shown;
        // The field opens with the previous search selected, and the new text is stored in Main's
        // Find_String.
        partial(QStringLiteral("Name0"), &shown);
        QCOMPARE(shown, QStringLiteral("r2@example"));
        QCOMPARE(Main::instance().Find_String, QStringLiteral("Name0"));

        QSignalSpy finished(w->deliveryRun(), &DeliveryRun::runFinished);
        child<QPushButton>(w.get(), "PushSendCancel")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QStringList to;
        // Recipients are gathered from every message and sorted, so the check does not depend on
        // delivery order; only rows 3 and 4 were still unsent.
        for (const auto &m : m_smtp.messages())
            to += m.rcptTos;
        to.sort();
        QCOMPARE(to, (QStringList{"r3@example.net", "r4@example.net"}));
    }

    // POP-before-SMTP chosen on the settings page: the send logs in at the
    // POP server first, and a wrong password keeps the mail back.
    void popSettingsLeadToARun()
    {
        // The test is skipped, not failed, when the local POP server program cannot be found.
        if (!test::DovecotPeer::available())
            QSKIP("dovecot-pop3d is not installed (scripts/install-deps)");
        test::DovecotPeer pop;
        QString error;
        QVERIFY2(pop.start({}, &error), qPrintable(error));
        auto w = newWindow(2);
        w->tabPanel()->setCurrentIndex(2);
        child<QComboBox>(w.get(), "PopAuth")->setCurrentIndex(1);
        child<QLineEdit>(w.get(), "ED_POPHostAddress")->setText(QStringLiteral("127.0.0.1:%1").arg(pop.port()));
        child<QLineEdit>(w.get(), "ED_POPAccountID")->setText(QStringLiteral("bob"));
        auto *password = child<QLineEdit>(w.get(), "ED_POPPassword");
        password->setText(QStringLiteral("wrong"));
        DeliveryRun *run = w->deliveryRun();
        const QByteArray ca = pop.certificatePem();
        // The run's POP hook adds the peer's CA certificate to the socket's trust, so the POP
        // connection accepts the peer's certificate.
        run->configurePop = [ca](POP3_Socket &p) { p.trust.extraCaPem = ca; };
        // A single spy covers both sends, so it counts 1 after the refused run and 2 after the
        // successful one.
        QSignalSpy finished(run, &DeliveryRun::runFinished);
        auto *send = child<QPushButton>(w.get(), "PushSendCancel");

        send->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(send->text(), QStringLiteral("送信"));
        QVERIFY(send->isEnabled());
        const QString status = child<QLabel>(w.get(), "StatusMessage")->text();
        // The POP server's -ERR reply appears in the status line, and nothing reaches SMTP,
        // because the login fails before sending.
        QVERIFY2(status.startsWith(QStringLiteral("Error - -ERR")), qPrintable(status));
        QVERIFY(m_smtp.messages().isEmpty());

        password->setText(QStringLiteral("s3cret"));
        send->click();
        // Waits up to 20 seconds for both messages, since this run logs in at the POP server
        // before it connects to SMTP.
        QVERIFY(m_smtp.waitForMessages(2, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 15000);
        // The run's log records the USER command sent for the account.
        QVERIFY(run->ED_Log().contains(QStringLiteral("> USER bob")));
    }
};

QTEST_MAIN(TestScheduleAndPartial)
#include "tst_scheduleandpartial.moc"
