// POP-before-SMTP from the window against a scripted POP3 peer: every step
// answered "-ERR", a greeting without a timestamp under APOP, a dropped
// connection, STLS before the credentials; only a good login lets the SMTP
// side start, and a refused one gives the send controls back.
#include "delivery/DeliveryRun.h"
#include "delivery/POP3_Socket.h"
#include "delivery/TlsMemory.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/ScriptedStream.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {
// The greeting timestamp used by the APOP rows; kDigest is what the client must send with it.
const QString kTimestamp = QStringLiteral("<1896.697170952@dbc.mtview.ca.us>");
// MD5 of the timestamp followed by "tanstaaf" (RFC 1939).
const QString kDigest = QStringLiteral("c4c9334bac560ecc979e58001b3e22fb");
// The log line whose presence shows that the SMTP side began after the POP3 login; windowLogin
// compares its presence with the smtpStarts column.
const QString kSmtpStarted = QStringLiteral("--> Connecting socket [1]");
} // namespace

class TestPop3Scripted : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the runs so that each call to settings() gets its own preferences subfolder: "1", "2"
    // and so on.
    int m_runs = 0;

    // method goes into the PopAuth choice; the rows pass 1 for USER and PASS and 3 for APOP. Two
    // recipients are added, so a refused login must leave both rows untouched.
    void makeDocument(MailingDocument &doc, int method)
    {
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        // Nothing listens there: the run is cancelled once it has started.
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(freePort()));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\r"));
        doc.setChoice(ChoiceField::PopupFormat, 0);
        doc.setChoice(ChoiceField::PopAuth, method);
        doc.setText(TextField::ED_POPHostAddress, QStringLiteral("pop.test"));
        doc.setText(TextField::ED_POPAccountID, QStringLiteral("bob"));
        doc.setText(TextField::ED_POPPassword, QStringLiteral("tanstaaf"));
        doc.LB_AddrList().appendRecipients(numberedRecipients(2, QStringLiteral("r%1@example.net")));
    }

    // What is remembered of servers' TLS starts empty for every run.
    RunSettings settings()
    {
        RunSettings s;
        s.hostName = QStringLiteral("client.test");
        s.preferencesFolder = m_dir.filePath(QString::number(++m_runs));
        QDir().mkpath(s.preferencesFolder);
        // The report setting is cleared for every run.
        s.prefs.Prefs_DeliveryReport = 0;
        return s;
    }

private Q_SLOTS:
    // Each script line is prefixed "S:" for what the peer sends and "C:" for what the client is
    // expected to write. The logged column lists substrings that must appear in the run's log.
    void windowLogin_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("smtpStarts");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("logged");

        // The peer refuses CAPA, so the client goes on to the credentials without learning any
        // capabilities.
        const QStringList noCapa{QStringLiteral("C: CAPA"), QStringLiteral("S: -ERR unknown command")};
        // The log shows the password only as "********" and warns that the credentials go out
        // unencrypted. The client quits after a good login before SMTP starts.
        QTest::newRow("USER and PASS")
            << 1
            << (QStringList{"S: +OK ready", "C: CAPA", "S: +OK", "S: USER", "S: .", "C: USER bob", "S: +OK",
                            "C: PASS tanstaaf", "S: +OK logged in", "C: QUIT", "S: +OK bye"})
            << true << QString()
            << QStringList{"> CAPA", "the credentials are sent without encryption", "> USER bob",
                           "> PASS ********", "> QUIT "};
        QTest::newRow("APOP")
            << 3
            << (QStringList{"S: +OK ready " + kTimestamp} + noCapa
                + QStringList{"C: APOP bob " + kDigest, "S: +OK maildrop ready", "C: QUIT", "S: +OK"})
            << true << QString() << QStringList{"> APOP bob ********", "> QUIT "};
        // After "+OK begin TLS" the client must send USER only once the secure connection is up,
        // and the log must say so.
        QTest::newRow("STLS before the credentials")
            << 1
            << (QStringList{"S: +OK ready", "C: CAPA", "S: +OK", "S: STLS", "S: USER", "S: .", "C: STLS",
                            "S: +OK begin TLS", "TLS", "C: USER bob", "S: +OK", "C: PASS tanstaaf", "S: +OK",
                            "C: QUIT", "S: +OK"})
            << true << QString() << QStringList{"> STLS", "Secure connection established", "> USER bob"};
        // Even after a refused greeting the client still sends QUIT. The status message is the
        // server's own line after "Error - ".
        QTest::newRow("-ERR greeting")
            << 1 << QStringList{"S: -ERR too busy", "C: QUIT", "S: +OK"} << false
            << QStringLiteral("Error - -ERR too busy") << QStringList{"> QUIT "};
        QTest::newRow("-ERR USER")
            << 1
            << (QStringList{"S: +OK ready"} + noCapa
                + QStringList{"C: USER bob", "S: -ERR no such user", "C: QUIT", "S: +OK"})
            << false << QStringLiteral("Error - -ERR no such user") << QStringList{"> USER bob"};
        QTest::newRow("-ERR PASS")
            << 1
            << (QStringList{"S: +OK ready"} + noCapa
                + QStringList{"C: USER bob", "S: +OK", "C: PASS tanstaaf", "S: -ERR [AUTH] Authentication failed.",
                              "C: QUIT", "S: +OK"})
            << false << QStringLiteral("Error - -ERR [AUTH] Authentication failed.") << QStringList{"> PASS ********"};
        QTest::newRow("-ERR APOP")
            << 3
            << (QStringList{"S: +OK ready " + kTimestamp} + noCapa
                + QStringList{"C: APOP bob " + kDigest, "S: -ERR authentication failed", "C: QUIT", "S: +OK"})
            << false << QStringLiteral("Error - -ERR authentication failed") << QStringList{"> APOP bob ********"};
        QTest::newRow("-ERR STLS")
            << 1
            << (QStringList{"S: +OK ready", "C: CAPA", "S: +OK", "S: STLS", "S: .", "C: STLS", "S: -ERR not now",
                            "C: QUIT", "S: +OK"})
            << false << QStringLiteral("Error - -ERR not now") << QStringList{"> STLS"};
        // Under APOP a greeting without a timestamp makes the client quit without sending any
        // credentials.
        QTest::newRow("APOP without a timestamp")
            << 3 << (QStringList{"S: +OK ready"} + noCapa + QStringList{"C: QUIT", "S: +OK"}) << false
            << QStringLiteral("Error - The POP3 server does not offer APOP.")
            << QStringList{"no APOP timestamp", "> QUIT "};
        // The peer closes after CAPA; the status and the log line both carry the error number 102
        // rather than a server reply.
        QTest::newRow("dropped connection")
            << 1 << QStringList{"S: +OK ready", "C: CAPA", "CLOSE"} << false << QStringLiteral("エラー - 102")
            << QStringList{"[POP3 ERROR] 102 - "};
        // "+OK" and "-ERR stray" arrive together after USER. The client acts on the "+OK" and
        // sends PASS, then takes the buffered "-ERR stray" as the answer to PASS. The later "+OK"
        // is never used, so the login fails.
        QTest::newRow("two replies in one chunk: the first is acted on")
            << 1
            << (QStringList{"S: +OK ready"} + noCapa
                + QStringList{"C: USER bob", "S: +OK", "S: -ERR stray", "C: PASS tanstaaf", "S: +OK", "C: QUIT",
                              "S: +OK"})
            << false << QStringLiteral("Error - -ERR stray") << QStringList{"> PASS ********"};
    }
    void windowLogin()
    {
        QFETCH(int, method);
        QFETCH(QStringList, script);
        QFETCH(bool, smtpStarts);
        QFETCH(QString, status);
        QFETCH(QStringList, logged);

        MailingDocument doc;
        makeDocument(doc, method);
        DeliveryRun run(doc, settings());
        ScriptedPeer peer({script});
        // The hook runs on the POP3 socket the run creates and points its stream at the scripted
        // peer instead of the network.
        run.configurePop = [&peer](POP3_Socket &pop) { pop.setStreamFactory(peer.factory()); };
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.Mail_Send(DeliveryRun::ModeSend, true);
        // Waits until the peer has played every step of its script; on a timeout the log is
        // printed for the failure.
        QTRY_VERIFY2(peer.allDone(), qPrintable(run.ED_Log()));
        // Gives any events queued after the last step time to run before the log and state are
        // checked.
        QTest::qWait(20);
        QVERIFY2(peer.failures.isEmpty(), qPrintable(peer.failures.join(QLatin1Char('\n'))));
        const QString log = run.ED_Log();
        QVERIFY2(log.contains(QStringLiteral("--> Connecting socket with pop.test")), qPrintable(log));
        for (const QString &l : logged)
            QVERIFY2(log.contains(l), qPrintable(l + QStringLiteral(" not in\n") + log));
        // Neither the password nor the APOP digest may reach the log in any row.
        QVERIFY2(!log.contains(QStringLiteral("tanstaaf")) && !log.contains(kDigest), qPrintable(log));
        QCOMPARE(log.contains(kSmtpStarted), smtpStarts);
        // When the login succeeds, the SMTP side is left trying an address where nothing listens,
        // so the run is cancelled and must then stop.
        if (smtpStarts) {
            QVERIFY(run.isRunning());
            run.Mail_Cancel();
            QTRY_VERIFY(!run.isRunning());
        } else {
            // The send controls are back and the table is free again.
            QVERIFY(!run.isRunning());
            QCOMPARE(finished.size(), 1);
            QVERIFY(!doc.LB_AddrList().isHeldByRun());
            QCOMPARE(run.StatusMessage(), status);
            // The first recipient keeps an empty status, so a failed login marks no recipient.
            QCOMPARE(doc.LB_AddrList().status(0), QString());
        }
    }

    // A server that offered STLS before and no longer does is someone in
    // between: the password is not given to it.
    void stlsTakenAwayIsRefused()
    {
        const RunSettings s = settings();
        // Records, in this run's preferences folder and before the run starts, that pop.test on
        // port 110 once offered STLS.
        TlsMemory(s.preferencesFolder).rememberStartTls(QStringLiteral("pop.test"), 110);
        MailingDocument doc;
        makeDocument(doc, 1);
        DeliveryRun run(doc, s);
        // CAPA now lists only USER, and the client must quit without sending USER or PASS.
        ScriptedPeer peer({{"S: +OK ready", "C: CAPA", "S: +OK", "S: USER", "S: .", "C: QUIT", "S: +OK"}});
        run.configurePop = [&peer](POP3_Socket &pop) { pop.setStreamFactory(peer.factory()); };
        run.Mail_Send(DeliveryRun::ModeSend, true);
        QTRY_VERIFY(peer.allDone());
        QTest::qWait(20);
        QVERIFY2(peer.failures.isEmpty(), qPrintable(peer.failures.join(QLatin1Char('\n'))));
        QVERIFY(run.ED_Log().contains(QStringLiteral("no longer offers STLS")));
        QVERIFY(!run.ED_Log().contains(kSmtpStarted));
        QVERIFY(!run.isRunning());
    }

    // A cancel while the server has not answered yet closes the login: the
    // SMTP side never starts, even if the answer comes later.
    void cancelDuringTheLogin()
    {
        MailingDocument doc;
        makeDocument(doc, 1);
        DeliveryRun run(doc, settings());
        // The peer expects CAPA and never answers it, so the login stays waiting.
        ScriptedPeer peer({{"C: CAPA"}});
        run.configurePop = [&peer](POP3_Socket &pop) { pop.setStreamFactory(peer.factory()); };
        run.Mail_Send(DeliveryRun::ModeSend, true);
        // Waits until the run has created its POP3 socket, so the cancel lands during the login
        // and not before it.
        QTRY_VERIFY(run.popSocket());
        run.Mail_Cancel();
        QTRY_VERIFY(!run.isRunning());
        // Leaves time for any late event that might start SMTP before the log is checked.
        QTest::qWait(50);
        QVERIFY(!run.ED_Log().contains(kSmtpStarted));
        QVERIFY(run.ED_Log().contains(QStringLiteral(" ~ Status: Canceling process...")));
    }
};

QTEST_GUILESS_MAIN(TestPop3Scripted)
#include "tst_pop3scripted.moc"
