// POP-before-SMTP against real peers: Dovecot's POP3 server (USER/PASS,
// APOP, STLS, implicit TLS) and aiosmtpd. The SMTP run goes ahead only
// after a good login, and a connection logs in again before each later
// session.
#include "delivery/DeliveryRun.h"
#include "delivery/POP3_Socket.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/DovecotPeer.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

// The Dovecot POP peer lives for the whole test case and its log keeps growing, so tests compare
// login counts taken before and after a run. The SMTP peer is restarted around each test, so its
// messages start empty. m_dir is the preferences folder shared by every run.
class TestPop3Live : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DovecotPeer m_pop;
    SmtpPeer m_smtp;

    // A nonzero popSsl selects Dovecot's TLS port and a zero selects the plain one. method goes
    // straight into PopAuth. Every document uses one connection and the account "bob".
    void makeDocument(MailingDocument &doc, int method, const QString &password, int popSsl, int recipients)
    {
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(m_smtp.port()));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\r"));
        doc.setChoice(ChoiceField::PopupFormat, 0);
        doc.setChoice(ChoiceField::Popup_Connections, 0); // one connection
        doc.setChoice(ChoiceField::PopAuth, method);
        doc.setChoice(ChoiceField::Popup_POPSSL, popSsl);
        doc.setText(TextField::ED_POPHostAddress,
                    QStringLiteral("127.0.0.1:%1").arg(popSsl ? m_pop.tlsPort() : m_pop.port()));
        doc.setText(TextField::ED_POPAccountID, QStringLiteral("bob"));
        doc.setText(TextField::ED_POPPassword, password);
        doc.LB_AddrList().appendRecipients(numberedRecipients(recipients, QStringLiteral("r%1@example.net")));
    }

    std::unique_ptr<DeliveryRun> makeRun(MailingDocument &doc)
    {
        RunSettings s;
        s.hostName = QStringLiteral("client.test");
        s.preferencesFolder = m_dir.path();
        s.prefs.Prefs_DeliveryReport = 0;
        auto run = std::make_unique<DeliveryRun>(doc, s);
        const QByteArray ca = m_pop.certificatePem();
        // The POP socket gets Dovecot's certificate as an extra CA, so the TLS handshake accepts
        // it. The PEM is captured by value, so the hook does not read the peer later.
        run->configurePop = [ca](POP3_Socket &pop) { pop.trust.extraCaPem = ca; };
        return run;
    }

    int logins(const QString &method)
    {
        // method is joined into the pattern unescaped. That works for "PLAIN" and "APOP", which
        // contain no regex characters.
        return int(m_pop.log().count(QRegularExpression(QStringLiteral("Login: user=<bob>, method=") + method)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips every test in the case.
        if (!DovecotPeer::available())
            QSKIP("dovecot-pop3d is not installed (scripts/install-deps)");
        QString error;
        QVERIFY2(m_pop.start({}, &error), qPrintable(error));
    }

    void init()
    {
        QString error;
        QVERIFY2(m_smtp.start({}, &error), qPrintable(error));
    }

    void cleanup() { m_smtp.stop(); }

    void goodLoginsLetTheRunThrough_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("popSsl");
        QTest::addColumn<QString>("dovecotMethod");
        QTest::addColumn<QString>("logged");
        // The last column is a line the run's own log must hold. The password appears there only
        // as asterisks.
        QTest::newRow("USER/PASS after STLS") << 1 << 0 << "PLAIN" << "> STLS";
        QTest::newRow("APOP after STLS") << 3 << 0 << "APOP" << "> APOP bob ********";
        QTest::newRow("USER/PASS, implicit TLS") << 1 << 5 << "PLAIN" << "> PASS ********";
    }
    void goodLoginsLetTheRunThrough()
    {
        QFETCH(int, method);
        QFETCH(int, popSsl);
        QFETCH(QString, dovecotMethod);
        QFETCH(QString, logged);
        // Taken before the run, because Dovecot's log already holds earlier tests' logins.
        const int before = logins(dovecotMethod);
        MailingDocument doc;
        makeDocument(doc, method, QStringLiteral("s3cret"), popSsl, 2);
        auto run = makeRun(doc);
        QSignalSpy finished(run.get(), &DeliveryRun::runFinished);
        run->Mail_Send(DeliveryRun::ModeSend, true);
        // Waits for the two messages first and prints the whole log if they never arrive.
        QVERIFY2(m_smtp.waitForMessages(2, 20000), qPrintable(run->ED_Log()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        const QString log = run->ED_Log();
        QVERIFY2(log.contains(logged), qPrintable(log));
        // The password must never reach the log, not even in the USER/PASS or APOP lines.
        QVERIFY(!log.contains(QStringLiteral("s3cret")));
        // The login came first: the POP lines stand before the SMTP connection's.
        QVERIFY(log.indexOf(QStringLiteral("> QUIT ")) < log.indexOf(QStringLiteral("--> Connecting socket [1]")));
        // A CAPA line appears only on the plain port, where STLS follows. Implicit TLS (popSsl 5)
        // sends none.
        QCOMPARE(log.contains(QStringLiteral("> CAPA")), popSsl == 0);
        // Two recipients over one connection in one session need exactly one login.
        QCOMPARE(logins(dovecotMethod), before + 1);
        QCOMPARE(doc.LB_AddrList().status(0), QStringLiteral("Sent"));
        QCOMPARE(doc.LB_AddrList().status(1), QStringLiteral("Sent"));
    }

    void badPasswordStopsBeforeSmtp_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("USER/PASS") << 1;
        QTest::newRow("APOP") << 3;
    }
    void badPasswordStopsBeforeSmtp()
    {
        QFETCH(int, method);
        MailingDocument doc;
        makeDocument(doc, method, QStringLiteral("wrong"), 0, 2);
        auto run = makeRun(doc);
        QSignalSpy finished(run.get(), &DeliveryRun::runFinished);
        run->Mail_Send(DeliveryRun::ModeSend, true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QVERIFY(!run->isRunning());
        // The status carries the server's -ERR reply after "Error - ".
        QVERIFY2(run->StatusMessage().startsWith(QStringLiteral("Error - -ERR")), qPrintable(run->StatusMessage()));
        // The failed login ends the run before the SMTP connection is opened.
        QVERIFY(!run->ED_Log().contains(QStringLiteral("--> Connecting socket [1]")));
        QTest::qWait(300);
        QVERIFY(m_smtp.messages().isEmpty());
        // Row 0 was never tried, so its status stays empty.
        QCOMPARE(doc.LB_AddrList().status(0), QString());
    }

    // Groups of five: the connection logs in again before its second session.
    void connectionLogsInBeforeEachSession()
    {
        const int before = logins(QStringLiteral("PLAIN"));
        MailingDocument doc;
        makeDocument(doc, 1, QStringLiteral("s3cret"), 0, 6);
        // Six recipients at five per session make two sessions, 5 and then 1. Hence two PLAIN
        // logins and two USER lines below.
        doc.setChoice(ChoiceField::Pop_BulkNum, 1); // 5 per session
        auto run = makeRun(doc);
        QSignalSpy finished(run.get(), &DeliveryRun::runFinished);
        run->Mail_Send(DeliveryRun::ModeSend, true);
        QVERIFY2(m_smtp.waitForMessages(6, 30000), qPrintable(run->ED_Log()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(logins(QStringLiteral("PLAIN")), before + 2);
        QCOMPARE(run->ED_Log().count(QStringLiteral("> USER bob")), 2);
        for (int r = 0; r < 6; ++r)
            QCOMPARE(doc.LB_AddrList().status(r), QStringLiteral("Sent"));
    }
};

QTEST_GUILESS_MAIN(TestPop3Live)
#include "tst_pop3live.moc"
