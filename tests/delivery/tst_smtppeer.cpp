// The connection against real servers on 127.0.0.1: aiosmtpd (plain,
// STARTTLS, implicit TLS, AUTH, refusals, drops) and Postfix's smtp-sink.
// What the server stores must be, byte for byte, what the producer built.
#include "delivery/SMTP_Socket.h"
#include "support/RecordingRun.h"
#include "support/SmtpPeer.h"
#include "support/TestProducers.h"

#include <QElapsedTimer>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {

// The sender for every test. It is compared with the MAIL FROM of each stored message and with the
// logged "> MAIL FROM" line.
const QString kFrom = QStringLiteral("sender@example.com");

// The settings the next connection of a test starts with.
RunSettings g_run = RecordingRun::defaultSettings();

// Builds n recipients r0…r(n-1)@example.net, each with a name, a given name and its row index i;
// sentRows, failedRows and rowsWithStatus report these row numbers.
RecipientEntries entries(int n)
{
    RecipientEntries out;
    for (int i = 0; i < n; ++i)
        out << makeEntry(QStringLiteral("Name%1").arg(i), QStringLiteral("r%1@example.net").arg(i), i,
                         QStringLiteral("Given%1").arg(i));
    return out;
}

// Account settings shared by the tests. The password holds a space and a non-ASCII letter, so
// authentication is run with bytes beyond plain ASCII.
cBulkSettings settings(int auth = 0, bool singly = true, int group = 0)
{
    cBulkSettings b;
    b.Sender_Email = kFrom;
    b.Account_Authentication = auth;
    b.Delivery_Singly = singly;
    b.Delivery_Group = group;
    b.Account_UserID = QStringLiteral("tim");
    b.Account_Password = QStringLiteral("s3cret pässword");
    return b;
}

// A socket wired to a RecordingRun, with a copy of its batch. It connects as soon as it is
// constructed.
struct LiveRig
{
    // h copies g_run when the rig is built, so a test has to change g_run before it constructs a
    // LiveRig.
    RecordingRun h{g_run};
    std::unique_ptr<SMTP_Socket> s;
    // The batch is kept so that entryFor can map an address the server received back to the entry
    // whose message was built.
    RecipientEntries batch;

    LiveRig(const cBulkSettings &b, const RecipientEntries &entries, quint16 port, int security = 0)
        : batch(entries)
    {
        s = std::make_unique<SMTP_Socket>(h.shared, h.sink(), b, cMessage{}, 1, batch, security);
        s->setMessageFactory([](SMTP_Socket &, const RecipientEntry &e) {
            // Each message is personalMessage of its entry, given 7 as its second argument.
            // largeMessageInSmallChunks and messageLargerThanSendBuffer set that same slot to 333
            // and 1 << 30.
            return std::make_unique<ByteArrayProducer>(personalMessage(e), 7);
        });
        s->Address = QStringLiteral("127.0.0.1");
        s->Port = port;
        s->Connect();
    }
    // Polls every 20 ms until the recording run has seen a finish or the deadline passes, and
    // reports whether it finished.
    bool waitFinished(int ms = 20000)
    {
        QDeadlineTimer d(ms);
        while (!d.hasExpired() && h.finished == 0)
            QTest::qWait(20);
        return h.finished > 0;
    }
    // Counts sessions by the "Connected" status lines in the log.
    [[nodiscard]] int sessions() const { return int(h.logLines.count(" ~ Status: Connected")); }
    // Linear search of the batch. An unknown address gives a default entry, and the content
    // comparison against it then fails.
    [[nodiscard]] RecipientEntry entryFor(const QString &address) const
    {
        for (const RecipientEntry &e : batch) {
            if (e.address() == address)
                return e;
        }
        return {};
    }
};

// Wrapped in do/while so the macro is a single statement; QFAIL returns from the calling test
// function.
#define START_PEER(peer, options)                                                                  \
    do {                                                                                           \
        QString why;                                                                               \
        if (!(peer).start(options, &why))                                                          \
            QFAIL(qPrintable(QStringLiteral("peer did not start: ") + why));                      \
    } while (0)

} // namespace

class TestSmtpPeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // g_run is reset before each test, so the settings a test changes (tries, time-outs, chunk
    // size, send wait) do not carry over to the next.
    void init()
    {
        g_run = RecordingRun::defaultSettings();
        // Temporary refusals are tried again after pauses short enough for a test.
        g_run.deferDelayMs = 100;
        // Real servers: the commands of a message go out together where the
        // server allows it, as the program does by default.
        g_run.pipelining = true;
    }

    // Personalised and bulk, with and without groups: envelopes, sessions,
    // marking, and the received bytes.
    void modesAndGroups_data()
    {
        QTest::addColumn<bool>("singly");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("envelopes");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("sendWait");
        QTest::addColumn<bool>("pipelining");
        // envelopes lists the recipient count of each stored message in order; sessions is the
        // expected number of "Connected" log lines.
        QTest::newRow("personalised") << true << 0 << 4 << QList<int>{1, 1, 1, 1} << 1 << 0 << 0 << true;
        QTest::newRow("personalised, one command at a time")
            << true << 0 << 4 << QList<int>{1, 1, 1, 1} << 1 << 0 << 0 << false;
        // Five personalised recipients in groups of 2 are expected to use 2 sessions, each
        // recipient with its own envelope.
        QTest::newRow("personalised, groups of 2")
            << true << 2 << 5 << QList<int>{1, 1, 1, 1, 1} << 2 << 0 << 0 << true;
        QTest::newRow("personalised, send wait") << true << 0 << 3 << QList<int>{1, 1, 1} << 1 << 0 << 5 << true;
        QTest::newRow("bulk") << false << 0 << 7 << QList<int>{7} << 1 << 0 << 0 << true;
        // Thirteen bulk recipients in groups of 5 are expected as envelopes of 5, 6 and 2 over 3
        // sessions.
        QTest::newRow("bulk, groups of 5") << false << 5 << 13 << QList<int>{5, 6, 2} << 3 << 0 << 0 << true;
        QTest::newRow("bulk, groups of 5, one command at a time")
            << false << 5 << 13 << QList<int>{5, 6, 2} << 3 << 0 << 0 << false;
        // A 150 ms interval with 2 sessions: one pause is counted and at least 150 ms pass (150 ×
        // (2 − 1)).
        QTest::newRow("bulk, groups of 2, pause") << false << 2 << 5 << QList<int>{2, 3} << 2 << 150 << 0 << true;
    }
    void modesAndGroups()
    {
        QFETCH(bool, singly);
        QFETCH(int, group);
        QFETCH(int, count);
        QFETCH(QList<int>, envelopes);
        QFETCH(int, sessions);
        QFETCH(int, interval);
        QFETCH(int, sendWait);
        QFETCH(bool, pipelining);
        g_run.pipelining = pipelining;
        SmtpPeer peer;
        START_PEER(peer, SmtpPeer::Options{});
        cBulkSettings b = settings(0, singly, group);
        b.Delivery_Interval = interval;
        g_run.sendWaitMs = sendWait;
        QElapsedTimer clock;
        clock.start();
        LiveRig r(b, entries(count), peer.port());
        int pauses = 0;
        // The first hook counts each pause between sessions; the second hook is left empty.
        r.s->setIntervalStatusHooks([&](SMTP_Socket &) { ++pauses; }, {});
        // A send timer exists only when a send wait is set.
        QCOMPARE(r.s->SendTimer != nullptr, sendWait != 0);
        QVERIFY(r.waitFinished());
        // Without an interval no pause is counted; with one, there is one fewer pause than
        // sessions.
        QCOMPARE(pauses, interval ? sessions - 1 : 0);
        QVERIFY(clock.elapsed() >= interval * (sessions - 1));
        QVERIFY(peer.waitForMessages(envelopes.size()));
        const QList<SmtpPeer::Received> got = peer.messages();
        QList<int> sizes;
        QStringList delivered;
        for (const SmtpPeer::Received &m : got) {
            sizes << int(m.rcptTos.size());
            delivered += m.rcptTos;
            QCOMPARE(m.mailFrom, kFrom);
            // Bulk messages are personalised for the last recipient of
            // their envelope.
            QCOMPARE(m.content, personalMessage(r.entryFor(m.rcptTos.last())));
        }
        QCOMPARE(sizes, envelopes);
        QCOMPARE(delivered.size(), count);
        // The set being as large as the count proves that no address was delivered twice.
        QCOMPARE(QSet<QString>(delivered.begin(), delivered.end()).size(), count);
        QCOMPARE(r.h.rowsWithStatus("Sent").size(), count);
        QCOMPARE(r.sessions(), sessions);
        QCOMPARE(r.h.finished, 1);
        QVERIFY(r.h.failedRows.isEmpty());
        // Pipelined, a message's first RCPT is written before the reply to
        // its MAIL FROM comes back.
        const QStringList &log = r.h.logLines;
        // indexOf finds the first MAIL FROM line; if nothing follows it, value() returns an empty
        // string and startsWith is false.
        const qsizetype mail = log.indexOf(QStringLiteral("> MAIL FROM:<%1>").arg(kFrom));
        QCOMPARE(log.value(mail + 1).startsWith(QLatin1String("> RCPT TO:")), pipelining);
    }

    // The peer demands STARTTLS and authentication; the client trusts the server only by an
    // accepted fingerprint.
    void startTlsWithAcceptedCertificate()
    {
        SmtpPeer peer;
        SmtpPeer::Options o;
        o.tls = "starttls";
        o.requireStartTls = true;
        o.user = "tim";
        o.password = "s3cret pässword";
        o.authRequired = true;
        START_PEER(peer, o);
        cBulkSettings b = settings(2);
        b.Account_SMTPAuthType = 1;
        // Typed by a user: upper case with colons.
        QString fp;
        // The fingerprint's hex is upper-cased and joined in pairs by colons, e.g. "ab12cd"
        // becomes "AB:12:CD".
        const QString raw = peer.certificateFingerprint().toUpper();
        for (int i = 0; i < raw.size(); i += 2)
            fp += (i ? ":" : "") + raw.mid(i, 2);
        b.Account_TlsTrust.acceptedFingerprint = fp;
        LiveRig r(b, entries(2), peer.port());
        QVERIFY(r.waitFinished());
        QVERIFY(peer.waitForMessages(2));
        for (const SmtpPeer::Received &m : peer.messages())
            QVERIFY(m.tls);
        // The peer's event shows that PLAIN authentication succeeded over TLS.
        QVERIFY2(peer.events().contains("AUTH PLAIN tim ok=1 tls=1"), qPrintable(peer.events().join('\n')));
        QCOMPARE(r.h.rowsWithStatus("Sent"), (QList<int>{0, 1}));
        QVERIFY(r.h.logged("> STARTTLS"));
        QVERIFY(r.h.logged("> AUTH PLAIN tim ********"));
    }

    // Security 5 with the peer's own certificate added as an extra CA; auth type 0 appears in the
    // peer's events as AUTH LOGIN.
    void implicitTlsWithCompanyCaAndLogin()
    {
        SmtpPeer peer;
        SmtpPeer::Options o;
        o.tls = "implicit";
        o.user = "tim";
        o.password = "s3cret pässword";
        START_PEER(peer, o);
        cBulkSettings b = settings(2);
        b.Account_SMTPAuthType = 0;
        b.Account_TlsTrust.extraCaPem = peer.certificatePem();
        LiveRig r(b, entries(1), peer.port(), 5);
        QVERIFY(r.waitFinished());
        QVERIFY(peer.waitForMessages(1));
        QVERIFY(peer.messages().first().tls);
        QVERIFY2(peer.events().contains("AUTH LOGIN tim ok=1 tls=1"), qPrintable(peer.events().join('\n')));
        QCOMPARE(r.h.rowsWithStatus("Sent"), QList<int>{0});
    }

    // Security 3 with no fingerprint or extra CA: the connection gives up before any AUTH, and no
    // message is stored.
    void untrustedCertificateIsRefused()
    {
        SmtpPeer peer;
        SmtpPeer::Options o;
        o.tls = "implicit";
        o.user = "tim";
        o.password = "s3cret pässword";
        START_PEER(peer, o);
        LiveRig r(settings(2), entries(1), peer.port(), 3);
        QVERIFY(r.waitFinished());
        QTest::qWait(300);
        QVERIFY(peer.messages().isEmpty());
        QVERIFY(!peer.events().join('\n').contains("AUTH"));
        QCOMPARE(r.h.gaveUp, 1);
        bool reported = false;
        for (const QString &l : r.h.logLines)
            reported |= l.startsWith("*** SMTP TLS ERROR - the server certificate is not trusted: ");
        QVERIFY(reported);
        QVERIFY(r.h.sentRows.isEmpty());
    }

    // Types 0, 1 and 2 appear in the peer's events as LOGIN, PLAIN and CRAM-MD5; a 70-byte key
    // exercises CRAM-MD5 with a key over 64 bytes.
    void authentication_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("sent");
        QTest::newRow("LOGIN") << 0 << "s3cret pässword" << "AUTH LOGIN tim ok=1 tls=0" << true;
        QTest::newRow("PLAIN") << 1 << "s3cret pässword" << "AUTH PLAIN tim ok=1 tls=0" << true;
        QTest::newRow("CRAM-MD5") << 2 << "s3cret pässword" << "AUTH CRAM-MD5 tim ok=1 tls=0" << true;
        QTest::newRow("CRAM-MD5, key over 64 bytes")
            << 2 << QString(70, 'k') << "AUTH CRAM-MD5 tim ok=1 tls=0" << true;
        QTest::newRow("wrong password") << 1 << "nope" << "AUTH PLAIN tim ok=0 tls=0" << false;
    }
    void authentication()
    {
        QFETCH(int, type);
        QFETCH(QString, password);
        QFETCH(QString, event);
        QFETCH(bool, sent);
        SmtpPeer peer;
        SmtpPeer::Options o;
        o.user = "tim";
        // Only the row tagged with "64" gives the peer its own password; every other row keeps the
        // default, so the "nope" row fails to authenticate.
        o.password = QString(QTest::currentDataTag()).contains("64") ? password : "s3cret pässword";
        // Lets the peer accept AUTH on a connection without TLS.
        o.authOverPlain = true;
        o.authRequired = true;
        START_PEER(peer, o);
        cBulkSettings b = settings(2);
        b.Account_SMTPAuthType = type;
        b.Account_Password = password;
        LiveRig r(b, entries(1), peer.port());
        QVERIFY(r.waitFinished());
        QTest::qWait(200);
        QVERIFY2(peer.events().contains(event), qPrintable(peer.events().join('\n')));
        QCOMPARE(peer.messages().size(), sent ? 1 : 0);
        QCOMPARE(r.h.sentRows.size(), sent ? 1 : 0);
        QCOMPARE(r.h.gaveUp, sent ? 0 : 1);
        // The password must appear in no log line, including the failed try.
        for (const QString &l : r.h.logLines)
            QVERIFY2(!l.contains(password), qPrintable(l));
    }

    // 550 fails its recipient at once, 451 after its tries (each in a later
    // session); 452 quits and the recipient goes out on the next session.
    // Statuses equal what the server accepted.
    void refusals()
    {
        // Three tries for a temporary refusal: the RCPT count for r2 below is 3.
        g_run.deferTries = 3;
        SmtpPeer peer;
        SmtpPeer::Options o;
        // r1 is refused permanently, r2 temporarily every time, and r3 with a 452 on its first try
        // only.
        o.refuse = QStringList{"r1@example.net=550", "r2@example.net=451", "r3@example.net=452:once"};
        START_PEER(peer, o);
        cBulkSettings b = settings(0);
        b.Account_Password.clear();
        LiveRig r(b, entries(5), peer.port());
        QVERIFY(r.waitFinished());
        QVERIFY(peer.waitForMessages(3));
        QStringList delivered;
        for (const SmtpPeer::Received &m : peer.messages())
            delivered += m.rcptTos;
        // Messages from different sessions arrive in no fixed order, so the addresses are sorted
        // before the comparison.
        delivered.sort();
        QCOMPARE(delivered, (QStringList{"r0@example.net", "r3@example.net", "r4@example.net"}));
        QCOMPARE(r.h.rowsWithStatus("Sent"), (QList<int>{0, 3, 4}));
        QCOMPARE(r.h.rowsWithStatus("Failed"), (QList<int>{1, 2}));
        // Row 2 (r2) is recorded as deferred twice, once for each try before its third, which
        // fails it.
        QCOMPARE(r.h.deferredRows, (QList<int>{2, 2}));
        QCOMPARE(r.h.refusalReplies.last(), QStringLiteral("451 4.3.0 Error in processing"));
        // The 452 ends the first session; the later tries of the 451 go in
        // the sessions after it, whichever is open when each is due.
        int tries = 0;
        for (const QString &l : std::as_const(r.h.logLines))
            tries += l.startsWith(QLatin1String("> RCPT TO:<r2@example.net>")) ? 1 : 0;
        QCOMPARE(tries, 3);
        // The session count depends on when each retry comes due, so a range is checked.
        QVERIFY2(r.sessions() >= 2 && r.sessions() <= 4, qPrintable(QString::number(r.sessions())));
    }

    // The server drops the connection in the middle of a message: after the
    // time-out the connection reconnects and every recipient gets exactly
    // one message.
    void dropMidDataReconnects()
    {
        // Short time-outs let the reconnect after the drop happen within the test's wait.
        g_run.timeOutMs = 800;
        g_run.timeOutAfterReplyMs = 800;
        SmtpPeer peer;
        SmtpPeer::Options o;
        // The peer drops the message for r1 once, in the middle of DATA.
        o.dropData = QStringList{"r1@example.net:once"};
        START_PEER(peer, o);
        LiveRig r(settings(0), entries(3), peer.port());
        QVERIFY(r.waitFinished());
        QVERIFY(peer.waitForMessages(3));
        QStringList delivered;
        for (const SmtpPeer::Received &m : peer.messages()) {
            delivered += m.rcptTos;
            QCOMPARE(m.content, personalMessage(r.entryFor(m.rcptTos.first())));
        }
        delivered.sort();
        QCOMPARE(delivered, (QStringList{"r0@example.net", "r1@example.net", "r2@example.net"}));
        QCOMPARE(r.h.rowsWithStatus("Sent"), (QList<int>{0, 1, 2}));
        QVERIFY(r.h.logged(" ~ Status: Remote server has closed the connection (#102)."));
        // The time-out is logged as 0 or 1 seconds depending on timing.
        QVERIFY(r.h.logged("*** SMTP TIME-OUT 1 - 0 s") || r.h.logged("*** SMTP TIME-OUT 1 - 1 s"));
        QVERIFY(r.h.logged("--> Reconnecting attempt 1 of 5"));
    }

    // Chunks far smaller than the message, dot lines everywhere: the server
    // gets back exactly what was produced.
    void largeMessageInSmallChunks()
    {
        // Chunks of 1000 bytes against a message of over 60000 bytes.
        g_run.chunkSize = 1000;
        QByteArray message = "Subject: big\r\n\r\n";
        // Line i holds i % 97 copies of letter 'a' + i % 26, and every third line starts with a
        // dot. For example, i = 3 gives ".ddd\r\n" and i = 0 gives ".\r\n".
        for (int i = 0; message.size() < 60000; ++i)
            message += (i % 3 == 0 ? QByteArray(".") : QByteArray()) + QByteArray(i % 97, 'a' + i % 26) + "\r\n";
        // Ends with a lone-dot line, a double-dot line, and a last line with no line end.
        message += ".\r\n..\r\nend";
        SmtpPeer peer;
        START_PEER(peer, SmtpPeer::Options{});
        RecordingRun h{g_run};
        SMTP_Socket s(h.shared, h.sink(), settings(0), cMessage{}, 1, entries(1), 0);
        // The factory ignores the entry and hands out the same message with 333 as its second
        // argument.
        s.setMessageFactory([&](SMTP_Socket &, const RecipientEntry &) {
            return std::make_unique<ByteArrayProducer>(message, 333);
        });
        s.Address = "127.0.0.1";
        s.Port = peer.port();
        s.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished == 1, 20000);
        QVERIFY(peer.waitForMessages(1));
        // The producer's last line had no line end; the connection adds it.
        QCOMPARE(peer.messages().first().content, message + "\r\n");
        QCOMPARE(h.sentRows, QList<int>{0});
    }

    // One piece bigger than the kernel takes at once: the part the send
    // leaves over goes out behind it, in order, and the message still ends
    // exactly once.
    void messageLargerThanSendBuffer()
    {
        // A 32 MiB chunk size lets the whole 12 MiB message go out as one piece.
        g_run.chunkSize = 32 * 1024 * 1024;
        QByteArray message = "Subject: huge\r\n\r\n";
        // Each line is the number, 70 'x' characters and CRLF; every fifth line starts with a dot.
        for (int i = 0; message.size() < 12 * 1024 * 1024; ++i)
            message += (i % 5 == 0 ? QByteArray(".") : QByteArray()) + QByteArray::number(i) + QByteArray(70, 'x')
                       + "\r\n";
        SmtpPeer peer;
        START_PEER(peer, SmtpPeer::Options{});
        RecordingRun h{g_run};
        SMTP_Socket s(h.shared, h.sink(), settings(0), cMessage{}, 1, entries(2), 0);
        s.setMessageFactory([&](SMTP_Socket &, const RecipientEntry &) {
            return std::make_unique<ByteArrayProducer>(message, 1 << 30);
        });
        s.Address = "127.0.0.1";
        s.Port = peer.port();
        s.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished == 1, 60000);
        QVERIFY(peer.waitForMessages(2));
        QCOMPARE(peer.messages().size(), 2);
        // Both stored messages must equal the produced bytes exactly.
        for (const auto &m : peer.messages())
            QVERIFY(m.content == message);
        QCOMPARE(h.sentRows, (QList<int>{0, 1}));
    }

    // Postfix's sink: a 421 at RCPT, every time, ends the connection as a
    // fatal error once its tries are used up; a soft refusal every time
    // fails the recipients after theirs.
    void sinkFaults_data()
    {
        // The flags are passed to smtp-sink as given.
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("retries");
        // The retries column is 1000 when the run is expected to give up and 0 otherwise, matching
        // the comparison in sinkFaults.
        QTest::newRow("421 at RCPT") << QStringList{"-Q", "rcpt"} << 0 << 1000;
        QTest::newRow("4xx at RCPT") << QStringList{"-r", "rcpt"} << 3 << 0;
    }
    void sinkFaults()
    {
        QFETCH(QStringList, flags);
        QFETCH(int, failed);
        QFETCH(int, retries);
        SmtpSink sink;
        QString why;
        if (!sink.start(flags, &why))
            QFAIL(qPrintable("smtp-sink did not start: " + why));
        LiveRig r(settings(0), entries(3), sink.port());
        QVERIFY(r.waitFinished());
        QVERIFY(r.h.sentRows.isEmpty());
        QCOMPARE(r.h.failedRows.size(), failed);
        // For example, "-Q rcpt" expects gaveUp > 0, which maps to 1000, and no failed row; "-r
        // rcpt" expects 3 failed rows and no give-up.
        QCOMPARE(r.h.gaveUp > 0 ? 1000 : 0, retries);
    }

    void sinkAcceptsMany()
    {
        SmtpSink sink;
        QString why;
        if (!sink.start({}, &why))
            QFAIL(qPrintable("smtp-sink did not start: " + why));
        // Two hundred personalised recipients are expected to go out in a single session.
        LiveRig r(settings(0), entries(200), sink.port());
        QVERIFY(r.waitFinished(60000));
        QCOMPARE(r.h.rowsWithStatus("Sent").size(), 200);
        QCOMPARE(r.sessions(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSmtpPeer)
#include "tst_smtppeer.moc"
