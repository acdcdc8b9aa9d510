// The connection against servers that misbehave on purpose (the small peer
// of tests/support/hostile_peer.py on 127.0.0.1): STARTTLS taken away or
// refused, endless lines, replies cut into bytes or run together, servers
// that close or fall silent. What reached the wire is read from the peer's
// transcript.
#include "delivery/SMTP_Socket.h"
#include "support/RecordingRun.h"
#include "support/SmtpPeer.h"
#include "support/TestProducers.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {

RecipientEntries entries(int n)
{
    RecipientEntries out;
    for (int i = 0; i < n; ++i)
        out << makeEntry(QStringLiteral("Name%1").arg(i), QStringLiteral("r%1@example.net").arg(i), i);
    return out;
}

cBulkSettings settings(int auth)
{
    cBulkSettings b;
    b.Sender_Email = QStringLiteral("sender@example.com");
    b.Account_Authentication = auth;
    b.Account_SMTPAuthType = 1;
    b.Account_UserID = QStringLiteral("tim");
    b.Account_Password = QStringLiteral("s3cret");
    return b;
}

struct Rig
{
    RecordingRun h;
    std::unique_ptr<SMTP_Socket> s;

    Rig(const RunSettings &run, const cBulkSettings &b, const RecipientEntries &batch, quint16 port, int security)
        : h(run)
    {
        s = std::make_unique<SMTP_Socket>(h.shared, h.sink(), b, cMessage{}, 1, batch, security);
        s->setMessageFactory([](SMTP_Socket &, const RecipientEntry &e) {
            return std::make_unique<ByteArrayProducer>(personalMessage(e));
        });
        s->Address = QStringLiteral("127.0.0.1");
        s->Port = port;
    }
    bool runToEnd(int ms = 20000)
    {
        s->Connect();
        QDeadlineTimer d(ms);
        while (!d.hasExpired() && h.finished == 0)
            QTest::qWait(20);
        return h.finished > 0;
    }
};

// The verbs a client sent, in order ("EHLO", "STARTTLS", "AUTH", ...).
QStringList verbs(const QStringList &transcript)
{
    QStringList out;
    for (const QString &l : transcript)
        out << l.section(QLatin1Char(' '), 1, 1).section(QLatin1Char(':'), 0, 0).toUpper();
    return out;
}

RunSettings quickRun(int timeOutMs = 120000)
{
    RunSettings r = RecordingRun::defaultSettings();
    r.timeOutMs = timeOutMs;
    r.timeOutAfterReplyMs = timeOutMs;
    return r;
}

#define START_HOSTILE(peer, args)                                                                  \
    do {                                                                                           \
        QString why;                                                                               \
        if (!(peer).start(args, &why))                                                             \
            QFAIL(qPrintable(QStringLiteral("peer did not start: ") + why));                      \
    } while (0)

} // namespace

class TestSmtpHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without the upgrade it was told to have, or one a server once offered,
    // the connection ends before any credential or envelope.
    void startTlsPolicy_data()
    {
        QTest::addColumn<int>("security");
        QTest::addColumn<int>("auth");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("offeredBefore");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("status");
        const QString notOffered = " ~ Status: The server does not offer STARTTLS";
        const QString refused = " ~ Status: STARTTLS refused by the server";
        const QString noTls = "エラー - サーバーはSTARTTLSに対応していません";
        const QString tlsRefused = "エラー - サーバーがSTARTTLSを拒否しました";
        const QStringList startTls{"EHLO", "STARTTLS"};
        QTest::newRow("required, not offered")
            << 6 << 0 << QStringList{"--ehlo", "AUTH PLAIN"} << false << QStringList{"EHLO"} << notOffered << noTls;
        QTest::newRow("required, not offered, with authentication")
            << 6 << 2 << QStringList{"--ehlo", "AUTH PLAIN"} << false << QStringList{"EHLO"} << notOffered << noTls;
        QTest::newRow("required, answered 250")
            << 6 << 0 << QStringList{"--ehlo", "STARTTLS", "--starttls-reply", "250 ok"} << false << startTls
            << refused << tlsRefused;
        QTest::newRow("off, answered 454")
            << 0 << 2 << QStringList{"--ehlo", "STARTTLS", "--ehlo", "AUTH PLAIN"} << false << startTls << refused
            << tlsRefused;
        QTest::newRow("off, answered 530 STARTTLS")
            << 0 << 2
            << QStringList{"--ehlo", "STARTTLS", "--starttls-reply", "530 5.7.0 Must issue a STARTTLS command first"}
            << false << startTls << refused << tlsRefused;
        QTest::newRow("off, offered before, now taken out")
            << 0 << 2 << QStringList{"--ehlo", "AUTH PLAIN"} << true << QStringList{"EHLO"}
            << " ~ Status: The server no longer offers STARTTLS; it did before" << noTls;
    }
    void startTlsPolicy()
    {
        QFETCH(int, security);
        QFETCH(int, auth);
        QFETCH(QStringList, args);
        QFETCH(bool, offeredBefore);
        QFETCH(QStringList, sent);
        QFETCH(QString, logLine);
        QFETCH(QString, status);
        HostilePeer peer;
        START_HOSTILE(peer, args);
        Rig r(quickRun(), settings(auth), entries(2), peer.port(), security);
        if (offeredBefore)
            r.h.shared->tls.rememberStartTls(QStringLiteral("127.0.0.1"), peer.port());
        QVERIFY(r.runToEnd());
        QTest::qWait(200);
        QCOMPARE(verbs(peer.transcript()), sent);
        QCOMPARE(r.h.gaveUp, 1);
        QVERIFY2(r.h.logged(logLine), qPrintable(r.h.logLines.join('\n')));
        QVERIFY(r.h.statusLines.contains(qMakePair(status, -1)));
        QVERIFY(r.h.sentRows.isEmpty() && r.h.failedRows.isEmpty());
        // A server seen offering STARTTLS is remembered.
        QCOMPARE(r.h.shared->tls.offeredStartTls("127.0.0.1", peer.port()),
                 offeredBefore || args.contains("STARTTLS"));
    }

    // A server that offers no STARTTLS gets the credentials in the clear
    // when "SSL off" was chosen: said once per run, however many sessions.
    void clearAuthenticationSaidOncePerRun()
    {
        HostilePeer peer;
        START_HOSTILE(peer, (QStringList{"--ehlo", "AUTH PLAIN"}));
        cBulkSettings b = settings(2);
        b.Delivery_Group = 1;
        Rig r(quickRun(), b, entries(2), peer.port(), 0);
        QVERIFY(r.runToEnd());
        QCOMPARE(r.h.sentRows, (QList<int>{0, 1}));
        QCOMPARE(r.h.logLines.count(" ~ Status: Connected"), 2);
        QCOMPARE(verbs(peer.transcript()).count("AUTH"), 2);
        QCOMPARE(r.h.logLines.count(
                     " ~ Status: The server offers no STARTTLS: the credentials are sent without encryption"),
                 1);
        QVERIFY(r.h.logged("> AUTH PLAIN tim ********"));
    }

    // Endless input ends the connection at once as a protocol error, said
    // once with the start of what came; the log stays small.
    void floods_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("what");
        QTest::newRow("endless greeting") << QStringList{"--endless-line", "greeting"}
                                          << "a reply line longer than 65536 bytes: " + QString(200, 'x');
        QTest::newRow("endless line after EHLO") << QStringList{"--endless-line", "ehlo"}
                                                 << "a reply line longer than 65536 bytes: " + QString(200, 'x');
        QTest::newRow("reply of 1,001 lines") << QStringList{"--long-reply", "1001"}
                                              << "a reply of more than 1000 lines: 250-x999";
    }
    void floods()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, what);
        HostilePeer peer;
        START_HOSTILE(peer, args);
        QElapsedTimer clock;
        clock.start();
        Rig r(quickRun(), settings(2), entries(1), peer.port(), 0);
        QVERIFY(r.runToEnd());
        QVERIFY(clock.elapsed() < 15000);
        QCOMPARE(r.h.logLines.filter("*** SMTP PROTOCOL ERROR").size(), 1);
        QVERIFY2(r.h.logged("*** SMTP PROTOCOL ERROR - " + what), qPrintable(r.h.logLines.join('\n').right(500)));
        QVERIFY(r.h.statusLines.contains(qMakePair(QString("エラー - サーバーの応答が不正です"), -1)));
        QCOMPARE(r.h.gaveUp, 1);
        qsizetype logged = 0;
        for (const QString &l : std::as_const(r.h.logLines))
            logged += l.size();
        QVERIFY2(logged < 20000, qPrintable(QString::number(logged)));
        QVERIFY(!verbs(peer.transcript()).contains("AUTH"));
    }

    // Every reply written one byte per segment: the dialogue is the same,
    // and each reply is logged whole.
    void oneByteSegments()
    {
        HostilePeer peer;
        START_HOSTILE(peer, (QStringList{"--byte-by-byte", "--ehlo", "AUTH PLAIN"}));
        Rig r(quickRun(), settings(2), entries(2), peer.port(), 0);
        QVERIFY(r.runToEnd(60000));
        QCOMPARE(r.h.sentRows, (QList<int>{0, 1}));
        QCOMPARE(verbs(peer.transcript()).count("DATA"), 2);
        QVERIFY(r.h.logged("250-hostile.test\n250 AUTH PLAIN"));
        QCOMPARE(r.h.logLines.count("250 2.1.5 ok"), 2);
    }

    // "250" and "421" in one write: the message is recorded as accepted,
    // then the connection ends.
    void acceptanceThenClosing()
    {
        HostilePeer peer;
        START_HOSTILE(peer, (QStringList{"--after-dot", "250 2.0.0 queued\\n421 4.3.2 closing"}));
        RunSettings run = quickRun();
        run.deferTries = 1; // no second try: the 421 ends the run here
        Rig r(run, settings(0), entries(2), peer.port(), 0);
        QVERIFY(r.runToEnd());
        QCOMPARE(r.h.sentRows, QList<int>{0});
        QCOMPARE(r.h.gaveUp, 1);
        QVERIFY(r.h.statusLines.contains(qMakePair(QString("Error - Service not available."), -1)));
        QCOMPARE(verbs(peer.transcript()).count("DATA"), 1);
    }

    // A server that closes after RCPT or in the middle of a message: the
    // connection comes back after the time-out, and each recipient gets one
    // message.
    void closesAndComesBack_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("messages");
        QTest::newRow("close after RCPT") << QStringList{"--close-after-rcpt", "1"} << 2;
        QTest::newRow("close in the middle of DATA") << QStringList{"--close-mid-data", "1"} << 2;
    }
    void closesAndComesBack()
    {
        QFETCH(QStringList, args);
        QFETCH(int, messages);
        HostilePeer peer;
        START_HOSTILE(peer, args);
        Rig r(quickRun(800), settings(0), entries(2), peer.port(), 0);
        QVERIFY(r.runToEnd());
        QCOMPARE(r.h.rowsWithStatus("Sent"), (QList<int>{0, 1}));
        QVERIFY(r.h.failedRows.isEmpty());
        QVERIFY(r.h.logged(" ~ Status: Remote server has closed the connection (#102)."));
        QVERIFY(r.h.logged("--> Reconnecting attempt 1 of 5"));
        // Only whole messages count: the one cut short is sent again.
        int ended = 0;
        for (const QString &l : peer.transcript())
            ended += l.section(QLatin1Char(' '), 1) == QLatin1String(".");
        QCOMPARE(ended, messages);
    }

    // Silence: the time-outs, each said, then the connection gives up.
    void silence()
    {
        HostilePeer peer;
        START_HOSTILE(peer, QStringList{"--silent"});
        RunSettings run = quickRun(300);
        run.retries = 2;
        Rig r(run, settings(0), entries(1), peer.port(), 0);
        QVERIFY(r.runToEnd());
        QVERIFY(r.h.logged("*** SMTP TIME-OUT 3 - 0 s"));
        QVERIFY(r.h.logged("--> Reconnecting attempt 2 of 2"));
        QVERIFY(r.h.sentRows.isEmpty());
        QVERIFY(peer.transcript().isEmpty());
    }

    // A connection that cannot be made is said at once, not after twelve
    // minutes of time-outs; the time-out still reconnects later.
    void failuresToConnectAreSaidAtOnce_data()
    {
        QTest::addColumn<int>("security");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("status");
        QTest::newRow("refused") << 0 << false << "*** SMTP ERROR -3260 - Connection refused (!!)." << "エラー - -3260";
        QTest::newRow("implicit TLS to a plain server")
            << 5 << true << "*** SMTP ERROR -3269 - kEPROTOErr (??)." << "エラー - -3269";
    }
    void failuresToConnectAreSaidAtOnce()
    {
        QFETCH(int, security);
        QFETCH(bool, listening);
        QFETCH(QString, logLine);
        QFETCH(QString, status);
        HostilePeer peer;
        quint16 port = freePort();
        if (listening) {
            START_HOSTILE(peer, QStringList{});
            port = peer.port();
        }
        Rig r(quickRun(), settings(0), entries(1), port, security);
        r.s->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(r.h.logged(logLine), 10000);
        QVERIFY(r.h.statusLines.contains(qMakePair(status, -1)));
        QCOMPARE(r.h.finished, 0);
        QVERIFY(r.s->TimeOut->isActive());
    }

    // Only an address goes between the brackets of MAIL FROM and RCPT TO;
    // whatever else a row holds fails that row, and a bad sender ends the
    // connection before MAIL FROM.
    void onlyAddressesReachTheEnvelope()
    {
        HostilePeer peer;
        START_HOSTILE(peer, QStringList{});
        RecipientEntries batch = entries(4);
        batch[0] = makeEntry("Evil", "a@example.net> NOTIFY=SUCCESS ORCPT=rfc822;evil@evil.example", 0);
        batch[2] = makeEntry("Long", QString(65, 'l') + "@example.net", 2);
        Rig r(quickRun(), settings(0), batch, peer.port(), 0);
        QVERIFY(r.runToEnd());
        QCOMPARE(r.h.failedRows, (QList<int>{0, 2}));
        QCOMPARE(r.h.sentRows, (QList<int>{1, 3}));
        QVERIFY(r.h.logged("*** Address refused, it is not a valid address [1/4]"));
        const QString wire = peer.transcript().join('\n');
        QVERIFY(!wire.contains("NOTIFY") && !wire.contains("evil") && !wire.contains("lllll"));

        HostilePeer second;
        START_HOSTILE(second, QStringList{});
        cBulkSettings b = settings(0);
        b.Sender_Email = "sender@example.com> BODY=8BITMIME RET=FULL ENVID=x";
        Rig bad(quickRun(), b, entries(1), second.port(), 0);
        QVERIFY(bad.runToEnd());
        QCOMPARE(bad.h.gaveUp, 1);
        QVERIFY(bad.h.logged("*** The sender address is not a valid address; it is not sent"));
        QCOMPARE(verbs(second.transcript()), QStringList{"HELO"});
    }
};

QTEST_GUILESS_MAIN(TestSmtpHostile)
#include "tst_smtphostile.moc"
