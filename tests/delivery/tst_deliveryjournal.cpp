// Runs that end badly, against aiosmtpd on 127.0.0.1: a run killed half-way
// and resumed after reopening its document, a cancel while answers are on
// their way, and temporary refusals tried again. What the server accepted is
// the measure: nobody gets a message twice unless the user chose so.
#include "delivery/DeliveryRun.h"
#include "delivery/RunSettings.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "document/StatusJournal.h"
#include "platform/PrivateTempDir.h"
#include "support/ScriptedPrompter.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {

int connectionsIndex(int n)
{
    return int(DocumentFields::entries(ChoiceField::Popup_Connections).indexOf(QString::number(n)));
}

void setUp(MailingDocument &doc, quint16 port, int rows, int connections)
{
    doc.setText(TextField::ED_Subject, QStringLiteral("Hello [姓]"));
    doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
    doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
    doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(port));
    doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\rThis is the body.\r"));
    doc.setChoice(ChoiceField::PopupFormat, 0);
    doc.setChoice(ChoiceField::PopAuth, 0);
    doc.setChoice(ChoiceField::Popup_Connections, connectionsIndex(connections));
    doc.setCheck(CheckField::CheckCustom, true);
    doc.Prefs_CharEncoding = 24; // UTF-8
    doc.LB_AddrList().appendRecipients(numberedRecipients(rows, QStringLiteral("r%1@example.net")));
}

// Messages received per address (lower case).
QHash<QString, int> receipts(const SmtpPeer &peer)
{
    QHash<QString, int> n;
    for (const SmtpPeer::Received &m : peer.messages())
        for (const QString &a : m.rcptTos)
            ++n[a.toLower()];
    return n;
}

int stored(const SmtpPeer &peer)
{
    return int(QDir(peer.spoolDir()).entryList({QStringLiteral("*.json")}, QDir::Files).size());
}

#define START_PEER(peer, options)                                                                            \
    do {                                                                                                     \
        QString why_;                                                                                        \
        if (!(peer).start(options, &why_))                                                                   \
            QFAIL(qPrintable("the SMTP peer did not start: " + why_));                                       \
    } while (0)

} // namespace

class TestDeliveryJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    RunSettings m_settings;

    [[nodiscard]] QString path(const QString &name) const { return QDir(m_work.path()).filePath(name); }

private Q_SLOTS:
    void init()
    {
        m_settings = RunSettings();
        m_settings.hostName = QStringLiteral("client.test");
        m_settings.prefs.Prefs_DeliveryReport = 0;
        m_settings.prefs.Prefs_ReconnectOnConnectionDrop = 0;
        m_settings.journalFolder = path(QStringLiteral("Journals"));
        m_settings.connectionLogFolder = path(QStringLiteral("logs"));
        QDir().mkpath(m_settings.connectionLogFolder);
    }

    // kill -9 at about 30 % of 1,000 recipients on 5 connections, reopen,
    // resume: every accepted recipient comes back "Sent" or, at most one per
    // connection, "Unconfirmed"; only those the user sends again arrive
    // twice; the dead run's private folder goes at the next start.
    void killedRunResumes()
    {
        SmtpPeer peer;
        START_PEER(peer, SmtpPeer::Options());
        const QString file = path(QStringLiteral("killed.qvl"));
        {
            MailingDocument doc;
            setUp(doc, peer.port(), 1000, 5);
            const QString attachment = path(QStringLiteral("note.txt"));
            QFile a(attachment);
            QVERIFY(a.open(QIODevice::WriteOnly));
            a.write("an attachment makes the run prepare its private folder\n");
            a.close();
            doc.ListAttachments.append({QStringLiteral("note.txt"), attachment});
            doc.Mailfile = file;
            QVERIFY(Document_Save(doc, DocumentSaveOptions()).ok);
        }
        const QString tmp = path(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(QVL_JOURNAL_DRIVER),
                    {file, m_settings.journalFolder, m_settings.connectionLogFolder});
        QVERIFY(child.waitForStarted(10000));
        const qint64 childPid = child.processId();
        QTRY_VERIFY_WITH_TIMEOUT(stored(peer) >= 300 || child.state() == QProcess::NotRunning, 180000);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill(); // SIGKILL: nothing of the run is saved
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QTest::qWait(500); // what the server was still storing
        const QHash<QString, int> before = receipts(peer);
        QVERIFY2(before.size() >= 300 && before.size() < 1000, qPrintable(QString::number(before.size())));
        for (int n : before)
            QCOMPARE(n, 1);

        // The next start sweeps the dead run's private folder.
        const QStringList left = QDir(tmp).entryList({QStringLiteral("quorvel-run-*")}, QDir::Dirs);
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().startsWith(QStringLiteral("quorvel-run-%1-").arg(childPid)),
                 qPrintable(left.first()));
        QCOMPARE(PrivateTempDir::removeStale(tmp), 1);
        QVERIFY(QDir(tmp).entryList({QStringLiteral("quorvel-run-*")}, QDir::Dirs).isEmpty());

        // Reopening restores what the file does not know.
        MailingDocument doc;
        doc.Mailfile = file;
        QVERIFY(Document_Load(doc, DocumentLoadOptions()).opened);
        RecipientTable &t = doc.LB_AddrList();
        for (int r = 0; r < t.rowCount(); ++r)
            QCOMPARE(t.status(r), QString());
        const StatusJournal::Restored restored =
            StatusJournal::restore(t, m_settings.journalFolder, file, QFileInfo(file).lastModified());
        QStringList unconfirmed;
        int sent = 0;
        for (int r = 0; r < t.rowCount(); ++r) {
            const QString a = t.cell(r, RecipientColumn::Address).toLower();
            const QString s = t.status(r);
            if (s == QLatin1String("Unconfirmed"))
                unconfirmed << a;
            else if (s == QLatin1String("Sent"))
                ++sent;
            else
                QVERIFY2(s.isEmpty(), qPrintable(s));
            if (before.contains(a))
                QVERIFY2(!s.isEmpty(), qPrintable(a + " was accepted but comes back unsent"));
            if (s == QLatin1String("Sent"))
                QVERIFY2(before.contains(a), qPrintable(a + " comes back Sent but was never accepted"));
        }
        qInfo("accepted before the kill %d, restored Sent %d, unconfirmed %d", int(before.size()), sent,
              int(unconfirmed.size()));
        QVERIFY2(unconfirmed.size() <= 5, qPrintable(unconfirmed.join(' ')));
        QCOMPARE(restored.rows, sent + int(unconfirmed.size()));
        QCOMPARE(restored.unconfirmed, int(unconfirmed.size()));

        // Resume: the unconfirmed ones are sent again, as the user chose.
        ScriptedPrompter prompter;
        prompter.answers = {DeliveryRun::SendAgain};
        m_settings.scriptDriven = true;
        DeliveryRun run(doc, m_settings, &prompter);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.Mail_Send(DeliveryRun::ModeSend, false);
        QVERIFY(finished.wait(240000));
        QCOMPARE(prompter.asked.size(), unconfirmed.isEmpty() ? 0 : 1);
        if (!unconfirmed.isEmpty()) {
            QCOMPARE(prompter.asked.first().id, QStringLiteral("Dlg_AlertUnconfirmed"));
            QCOMPARE(prompter.asked.first().message,
                     DeliveryRun::unconfirmedQuestionText(int(unconfirmed.size())));
        }
        QCOMPARE(run.SMTP_TotalRecipients, 1000 - sent);
        const QHash<QString, int> after = receipts(peer);
        QCOMPARE(after.size(), 1000);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (it.value() > 1)
                QVERIFY2(unconfirmed.contains(it.key()) && it.value() == 2, qPrintable(it.key()));
        }
        for (int r = 0; r < t.rowCount(); ++r)
            QCOMPARE(t.status(r), QStringLiteral("Sent"));
    }

    // A cancel while a message's answer is on its way: the run waits for it
    // (up to its time-out) and records it; one that never comes leaves the
    // row "Unconfirmed", which the report lists and the next run asks about.
    void cancelAwaitsAnswers_data()
    {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("afterCancel");
        QTest::addColumn<QString>("afterNextRun");
        QTest::addColumn<int>("deliveredAgain");

        QTest::newRow("late answer recorded") << "r1@example.net=1.5" << -1 << "Sent"
                                              << "Sent" << 0;
        QTest::newRow("no answer, then send again")
            << "r1@example.net=30:once" << int(DeliveryRun::SendAgain) << "Unconfirmed"
            << "Sent" << 1;
        QTest::newRow("no answer, then mark as sent")
            << "r1@example.net=30:once" << int(DeliveryRun::MarkAsSent) << "Unconfirmed"
            << "Sent" << 0;
        QTest::newRow("no answer, then skip")
            << "r1@example.net=30:once" << int(DeliveryRun::Skip) << "Unconfirmed"
            << "Unconfirmed" << 0;
    }
    void cancelAwaitsAnswers()
    {
        QFETCH(QString, delay);
        QFETCH(int, answer);
        QFETCH(QString, afterCancel);
        QFETCH(QString, afterNextRun);
        QFETCH(int, deliveredAgain);
        SmtpPeer peer;
        SmtpPeer::Options o;
        o.delayData = {delay};
        START_PEER(peer, o);
        m_settings.timeOutMs = 3000;
        m_settings.timeOutAfterReplyMs = 3000;
        m_settings.prefs.Prefs_DeliveryReport = 1;
        m_settings.prefs.Prefs_DeliveryReportType = 1;
        MailingDocument doc;
        setUp(doc, peer.port(), 3, 1);
        doc.setCheck(CheckField::CheckLogOutput, true);
        ScriptedPrompter prompter;
        DeliveryRun run(doc, m_settings, &prompter);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        const QString events = QDir(peer.spoolDir()).filePath(QStringLiteral("events.log"));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(events).contains("HOLD r1@example.net"), 30000);
        run.Mail_Cancel();
        QVERIFY(finished.wait(30000));
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.status(0), QStringLiteral("Sent"));
        QCOMPARE(t.status(1), afterCancel);
        QCOMPARE(t.status(2), QString());
        QCOMPARE(receipts(peer).value(QStringLiteral("r2@example.net")), 0);
        const bool unanswered = afterCancel == QLatin1String("Unconfirmed");
        QCOMPARE(run.Report_UnconfirmedCount, unanswered ? 1 : 0);
        QCOMPARE(
            run.Report_Body.contains(QStringLiteral("未確認: 1受信者[サーバーの返事が届かなかった]\r\n")),
            unanswered);
        QVERIFY(run.Report_Body.contains(QStringLiteral("中では: 1配信せず[ユーザーでキャンセルした]\r\n")));
        QCOMPARE(run.ED_Log().contains(QStringLiteral(
                     " ~ Status: The reply to the last message was lost; it is unconfirmed [2/3]")),
                 unanswered);
        if (!unanswered)
            QCOMPARE(receipts(peer).value(QStringLiteral("r1@example.net")), 1);
        // The report mail (something was sent) lists the unconfirmed one.
        QTRY_VERIFY_WITH_TIMEOUT(receipts(peer).value(QStringLiteral("sender@example.com")) == 1, 10000);
        QByteArray report;
        for (const SmtpPeer::Received &m : peer.messages())
            if (m.rcptTos == QStringList{QStringLiteral("sender@example.com")})
                report = m.content;
        QCOMPARE(report.contains("  Unconfirmed: r1@example.net"), unanswered);

        // The next run.
        const int r1Before = receipts(peer).value(QStringLiteral("r1@example.net"));
        if (answer >= 0)
            prompter.answers = {answer};
        run.pushSend();
        QVERIFY(finished.wait(60000));
        QCOMPARE(prompter.asked.size(), unanswered ? 1 : 0);
        if (unanswered) {
            const Prompt &p = prompter.asked.first();
            QCOMPARE(p.buttons, (QStringList{"もう一度送信", "送信済みにする", "スキップ"}));
            QCOMPARE(p.defaultButton, int(DeliveryRun::Skip));
            QCOMPARE(p.message, DeliveryRun::unconfirmedQuestionText(1));
        }
        QCOMPARE(t.status(1), afterNextRun);
        QCOMPARE(t.status(2), QStringLiteral("Sent"));
        QCOMPARE(receipts(peer).value(QStringLiteral("r1@example.net")) - r1Before, deliveredAgain);
        QCOMPARE(receipts(peer).value(QStringLiteral("r0@example.net")), 1);
        QCOMPARE(receipts(peer).value(QStringLiteral("r2@example.net")), 1);
    }

    // Recipients refused for now (451, 450 once) go out later in the same
    // run, once each; one refused every time fails with the last reply after
    // its tries; the report counts both.
    void temporaryRefusalsRetried()
    {
        SmtpPeer peer;
        SmtpPeer::Options o;
        o.refuse = {"r2@example.net=451:once", "r5@example.net=451:once", "r7@example.net=450:once",
                    "r9@example.net=451"};
        START_PEER(peer, o);
        m_settings.deferDelayMs = 300;
        m_settings.deferTries = 3;
        MailingDocument doc;
        setUp(doc, peer.port(), 10, 2);
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        QVERIFY(finished.wait(60000));
        const RecipientTable &t = doc.LB_AddrList();
        for (int r = 0; r < 10; ++r)
            QCOMPARE(t.status(r), r == 9 ? QStringLiteral("Failed") : QStringLiteral("Sent"));
        const QHash<QString, int> got = receipts(peer);
        QCOMPARE(got.size(), 9);
        for (int n : got)
            QCOMPARE(n, 1);
        QCOMPARE(run.DeliveryStatus, QStringLiteral("9/1/10"));
        QCOMPARE(run.Report_DeferredSentCount, 3);
        QCOMPARE(run.Report_DeferredFailedCount, 1);
        QVERIFY(run.Report_Body.contains(QStringLiteral("一時エラー後: 3送信, 1失敗\r\n")));
        const QString log = run.ED_Log();
        QCOMPARE(log.count(QStringLiteral("> RCPT TO:<r9@example.net>")), 3);
        QVERIFY(log.contains(QStringLiteral(" ~ Status: Temporary refusal 3 of 3, giving up")));
        QVERIFY(!run.unsentAlert());
    }
};

QTEST_GUILESS_MAIN(TestDeliveryJournal)
#include "tst_deliveryjournal.moc"
