// A run of the web-page format: the page is fetched once from Python's
// http.server before the connections open, and every recipient gets it with
// its BASE address; a page the server does not have ends the run before any
// connection, with the HTTP error in the status line and the log.
#include "delivery/RunSettings.h"
#include "delivery/DeliveryRun.h"
#include "document/DocumentFields.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvl;
using namespace qvl::test;

// Runs whole web-page mailings against two local peers: a Python http.server that is started once
// for the test case and serves the webpage data folder, and a fresh SmtpPeer in each test. Both
// tests share m_settings and m_httpPort, so initTestCase must run before fill builds any body URL.
class TestDeliveryWebPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_http;
    // Stays 0 until initTestCase picks a free port. A document filled before that would point its
    // body at port 0.
    quint16 m_httpPort = 0;

    void fill(MailingDocument &doc, quint16 smtpPort, const QString &page, int rows)
    {
        doc.setText(TextField::ED_Subject, QStringLiteral("Newsletter"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(smtpPort));
        doc.setText(TextField::ED_Body,
                    QStringLiteral("http://127.0.0.1:%1/%2\r").arg(m_httpPort).arg(page));
        doc.setChoice(ChoiceField::PopupFormat, 3);
        doc.setChoice(ChoiceField::PopAuth, 0);
        doc.Prefs_CharEncoding = 24;
        doc.LB_AddrList().appendRecipients(test::numberedRecipients(rows, QStringLiteral("w%1@example.net")));
    }

    // The text/html part of a message, decoded by Python's email package.
    static QString htmlPartOf(const QByteArray &message)
    {
        // Without an html part the script writes nothing, so the result is empty and the caller's
        // contains checks fail with the empty text printed.
        QProcess py;
        py.start(systemPython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import email, email.policy, sys\n"
                                 "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
                                 "p = m.get_body(('html',))\n"
                                 "sys.stdout.buffer.write(p.get_content().encode('utf-8') if p else b'')\n")});
        py.write(message);
        // Closing stdin lets the script's read() reach end of input. Without it the script would
        // block until the 30 s wait ran out.
        py.closeWriteChannel();
        // If Python fails or times out, whatever it printed so far is returned, possibly nothing.
        // No error is raised here.
        py.waitForFinished(30000);
        return QString::fromUtf8(py.readAllStandardOutput());
    }

    // Set once in initTestCase and shared by both tests. Fields left unset keep RunSettings'
    // defaults.
    RunSettings m_settings;

private Q_SLOTS:
    void initTestCase()
    {
        m_settings.hostName = QStringLiteral("client.test");
        m_settings.prefs.Prefs_DeliveryReport = 0;
        m_httpPort = freePort();
        // The server's working directory is the data folder, so the URL path "/sjis.html" maps to
        // a file in that folder.
        m_http.setWorkingDirectory(dataPath(QStringLiteral("webpage")));
        m_http.start(systemPython(), {"-m", "http.server", QString::number(m_httpPort), "--bind", "127.0.0.1"});
        QVERIFY(m_http.waitForStarted());
        // waitForStarted only proves the process is running, not that it listens. This polls a
        // fresh socket, waiting up to 200 ms per try, for up to 10 s until a connect succeeds.
        QTRY_VERIFY_WITH_TIMEOUT(([this] {
                                     QTcpSocket s;
                                     s.connectToHost(QHostAddress::LocalHost, m_httpPort);
                                     return s.waitForConnected(200);
                                 }()),
                                 10000);
    }

    void cleanupTestCase()
    {
        // Without stopping it, the Python server would outlive the test binary.
        m_http.terminate();
        m_http.waitForFinished(5000);
    }

    void pageSentToEveryRecipient()
    {
        SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        MailingDocument doc;
        fill(doc, peer.port(), QStringLiteral("sjis.html"), 6);
        DeliveryRun run(doc, m_settings);
        QStringList log;
        connect(&run, &DeliveryRun::logAppended, this, [&](const QString &line) { log << line; });
        run.Mail_Send(DeliveryRun::ModeSend, true);
        // The run works asynchronously; QTRY keeps the event loop turning until the run stops or
        // 60 s pass.
        QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), 60000);
        for (int r = 0; r < doc.LB_AddrList().rowCount(); ++r)
            QCOMPARE(doc.LB_AddrList().status(r), QStringLiteral("Sent"));
        QVERIFY(peer.waitForMessages(6));
        const QList<SmtpPeer::Received> msgs = peer.messages();
        QCOMPARE(msgs.size(), 6);
        const QString base = QStringLiteral("<BASE HREF=\"http://127.0.0.1:%1/\">").arg(m_httpPort);
        for (const SmtpPeer::Received &m : msgs) {
            // The page arrives decoded from Shift_JIS, written in the
            // mailing's charset, with the base address in front of </HEAD>.
            const QString html = htmlPartOf(m.content);
            QVERIFY2(html.contains(QStringLiteral("こんにちは")), qPrintable(html));
            // escape makes the tag's dots and quotes literal, \s* allows a line break before the
            // closing tag, and the option lets </HEAD> match as well.
            const QRegularExpression beforeHead(QRegularExpression::escape(base) + QStringLiteral("\\s*</head>"),
                                                QRegularExpression::CaseInsensitiveOption);
            QVERIFY2(html.contains(beforeHead), qPrintable(html));
        }
        // The lines are joined without a separator, since only contained substrings are checked.
        // The #200 status shows the page was fetched.
        QVERIFY(log.join(QString()).contains(QStringLiteral(" ~ Status: #200: ")));
    }

    void missingPageEndsTheRunBeforeConnecting()
    {
        SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        MailingDocument doc;
        fill(doc, peer.port(), QStringLiteral("no-such-page.html"), 3);
        DeliveryRun run(doc, m_settings);
        QStringList log;
        QStringList statuses;
        connect(&run, &DeliveryRun::logAppended, this, [&](const QString &line) { log << line; });
        connect(&run, &DeliveryRun::statusMessageChanged, this,
                [&](const QString &text, int, bool) { statuses << text; });
        run.Mail_Send(DeliveryRun::ModeSend, true);
        QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), 30000);
        QVERIFY(statuses.join(QLatin1Char('\n')).contains(QStringLiteral("エラー #404: Not Found")));
        const QString all = log.join(QString());
        QVERIFY2(all.contains(QStringLiteral(" ~ Status: HTTP Error #404: Not Found")), qPrintable(all));
        QVERIFY(all.contains(QStringLiteral(" ~ Status: Error in document.")));
        // No connecting line means the HTTP error stopped the run before any SMTP socket opened.
        QVERIFY(!all.contains(QStringLiteral("--> Connecting socket")));
        // No row was tried, so every status stays empty rather than "Failed".
        for (int r = 0; r < doc.LB_AddrList().rowCount(); ++r)
            QVERIFY(doc.LB_AddrList().status(r).isEmpty());
        // Gives a late connection 300 ms to deliver, so the empty-inbox check is not passed merely
        // by checking too soon.
        QTest::qWait(300);
        QCOMPARE(peer.messages().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDeliveryWebPage)
#include "tst_deliverywebpage.moc"
