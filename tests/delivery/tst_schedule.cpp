// A send held until its moment, on a fixed clock: it starts at the first
// check at or after the moment and only once, however far the clock jumps;
// a cancel while it waits gives everything back; a moment already past or a
// document that fails its checks schedules nothing.
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "platform/Clock.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {
// kNow is where every test's clock starts, set in init before the run is built; kDue is eight
// minutes later on the same day, so it is still ahead when it is scheduled and is reached only
// through advanceTo.
const QDateTime kNow(QDate(2031, 3, 14), QTime(10, 7));
const QDateTime kDue(QDate(2031, 3, 14), QTime(10, 15));
} // namespace

class TestSchedule : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    SmtpPeer m_smtp;
    std::unique_ptr<MailingDocument> m_doc;
    std::unique_ptr<DeliveryRun> m_run;

    // advanceTo moves the fixed clock and then waits for `checks` ticks of the schedule timer plus
    // 20 ms of slack; with the 10 ms interval set in init and the default of 3 checks, that is a
    // 50 ms wait.
    void advanceTo(const QDateTime &when, int checks = 3)
    {
        Clock::setFixed(when);
        QTest::qWait(m_run->timerSchedule().interval() * checks + 20);
    }

private Q_SLOTS:
    // init builds a fresh peer, document and run for each test; the clock is fixed at kNow before
    // the run exists.
    void init()
    {
        Clock::setFixed(kNow);
        QString error;
        QVERIFY2(m_smtp.start({}, &error), qPrintable(error));
        m_doc = std::make_unique<MailingDocument>();
        MailingDocument &doc = *m_doc;
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        // The host field takes the port of the peer started above, so the peer must be running
        // before this line.
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(m_smtp.port()));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\r"));
        doc.setChoice(ChoiceField::PopupFormat, 0);
        doc.setChoice(ChoiceField::Popup_Connections, 0);
        // Three recipients: the tests wait for 3 stored messages and expect 3 in the end.
        doc.LB_AddrList().appendRecipients(numberedRecipients(3, QStringLiteral("r%1@example.net")));
        RunSettings s;
        s.hostName = QStringLiteral("client.test");
        s.preferencesFolder = m_dir.path();
        s.prefs.Prefs_DeliveryReport = 0;
        // The run is built on a reference to the document, which is why cleanup destroys the run
        // before the document.
        m_run = std::make_unique<DeliveryRun>(doc, s);
        // Checked every few milliseconds instead of every minute.
        m_run->timerSchedule().setInterval(10);
    }

    // cleanup goes in this order: the run, then the document it refers to, then the peer; clearing
    // the fixed clock last means the next test starts from real time until its own init fixes it
    // again.
    void cleanup()
    {
        m_run.reset();
        m_doc.reset();
        m_smtp.stop();
        Clock::clearFixed();
    }

    // Two rows: the clock lands exactly on the moment, or it jumps a whole day past it as after a
    // suspend. Both must end in exactly one run.
    void firesOnceAtItsMoment_data()
    {
        QTest::addColumn<QDateTime>("clockAfter");
        QTest::newRow("the minute itself") << kDue;
        QTest::newRow("a jump of a day (suspend)") << kDue.addDays(1);
    }
    void firesOnceAtItsMoment()
    {
        QFETCH(QDateTime, clockAfter);
        QSignalSpy finished(m_run.get(), &DeliveryRun::runFinished);
        // prepareSchedule has to succeed before Mail_Schedule is called; failedCheckOpensNoDialog
        // shows it returning false.
        QVERIFY(m_run->prepareSchedule());
        QCOMPARE(m_run->Mail_Schedule(kDue), DeliveryRun::ScheduleResult::Scheduled);
        QCOMPARE(m_doc->ScheduleDate, kDue);
        // While it waits, the run counts as running and holds the recipient list.
        QVERIFY(m_run->isScheduled() && m_run->isRunning());
        QVERIFY(m_doc->LB_AddrList().isHeldByRun());
        QVERIFY2(m_run->StatusMessage().startsWith(QStringLiteral("送信予定は ")), qPrintable(m_run->StatusMessage()));
        QVERIFY(m_run->StatusMessage().contains(QStringLiteral(" @ ")));

        // One second short of the moment, after three checks: still waiting, with nothing sent.
        advanceTo(kDue.addSecs(-1));
        QVERIFY(m_run->isScheduled());
        QVERIFY(m_smtp.messages().isEmpty());

        // Five checks leave room for the run to start after the clock moves.
        advanceTo(clockAfter, 5);
        QVERIFY(m_smtp.waitForMessages(3));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QVERIFY(!m_run->isScheduled());
        QVERIFY(!m_run->timerSchedule().isActive());
        QVERIFY(!m_doc->LB_AddrList().isHeldByRun());
        // One run, not one per check the jump skipped.
        QTest::qWait(100);
        QCOMPARE(m_smtp.messages().size(), 3);
        QCOMPARE(finished.size(), 1);
        // A single "Finished" log line shows that no second run began after the first one ended.
        QCOMPARE(m_run->ED_Log().count(QStringLiteral(" ~ Status: Finished.")), 1);
    }

    // Mail_Cancel emits runFinished before it returns; the spy is read straight after the call,
    // with no wait.
    void cancelWhileWaiting()
    {
        QSignalSpy finished(m_run.get(), &DeliveryRun::runFinished);
        QVERIFY(m_run->prepareSchedule());
        QCOMPARE(m_run->Mail_Schedule(kDue), DeliveryRun::ScheduleResult::Scheduled);
        m_run->Mail_Cancel();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!m_run->isScheduled() && !m_run->isRunning());
        QVERIFY(!m_run->timerSchedule().isActive());
        QVERIFY(!m_doc->LB_AddrList().isHeldByRun());
        QCOMPARE(m_run->StatusMessage(), QStringLiteral("操作はユーザーによりキャンセルされました！"));
        // The clock is moved two minutes past the moment and time is given for checks, which shows
        // the timer really stopped.
        advanceTo(kDue.addSecs(120));
        QTest::qWait(200);
        QVERIFY(m_smtp.messages().isEmpty());
    }

    // A moment one minute before kNow is reported as Past, and a default QDateTime as Invalid. The
    // result is kept as an int so it can sit in a test column.
    void refusedMoments_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<int>("result");
        QTest::newRow("a minute ago") << kNow.addSecs(-60) << int(DeliveryRun::ScheduleResult::Past);
        QTest::newRow("no such day") << QDateTime() << int(DeliveryRun::ScheduleResult::Invalid);
    }
    void refusedMoments()
    {
        QFETCH(QDateTime, when);
        QFETCH(int, result);
        QVERIFY(m_run->prepareSchedule());
        QCOMPARE(int(m_run->Mail_Schedule(when)), result);
        // A refused moment leaves nothing held and no timer running.
        QVERIFY(!m_run->isScheduled() && !m_run->isRunning());
        QVERIFY(!m_run->timerSchedule().isActive());
        QVERIFY(!m_doc->LB_AddrList().isHeldByRun());
    }

    // The moment itself is not late yet: it is scheduled and due at once.
    void theCurrentMinuteIsScheduled()
    {
        // A moment equal to the clock is not yet past, so the messages go out without the clock
        // being moved.
        QVERIFY(m_run->prepareSchedule());
        QCOMPARE(m_run->Mail_Schedule(kNow), DeliveryRun::ScheduleResult::Scheduled);
        QVERIFY(m_smtp.waitForMessages(3));
    }

    void failedCheckOpensNoDialog()
    {
        // A subject made only of spaces counts as missing: prepareSchedule fails, the status and
        // the log both show the error, and nothing runs.
        m_doc->setText(TextField::ED_Subject, QStringLiteral("  "));
        QVERIFY(!m_run->prepareSchedule());
        QCOMPARE(m_run->StatusMessage(), QStringLiteral("エラー：件名が指定されていません。"));
        QVERIFY(m_run->ED_Log().contains(QStringLiteral("*** ERROR エラー：件名が指定されていません。")));
        QVERIFY(!m_run->isRunning());
    }
};

// GUI-less main: qWait drives the event loop that runs the schedule timer.
QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
