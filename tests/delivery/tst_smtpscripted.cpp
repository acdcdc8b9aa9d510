// The connection's state machine driven by written dialogues: the corners of
// the reply table that real servers rarely show on demand.
#include "delivery/SMTP_Socket.h"
#include "support/RecordingRun.h"
#include "support/ScriptedStream.h"
#include "support/TestProducers.h"

#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {

// The sender address; it is also the recipient of test sends and report mail below.
const QString kFrom = QStringLiteral("sender@example.com");

// auth goes to Account_Authentication; singly true sends one personalised message per recipient,
// false one envelope for the batch. The credentials are the ones the scripted AUTH lines expect.
cBulkSettings settings(int auth = 0, bool singly = true)
{
    cBulkSettings b;
    b.Sender_Email = kFrom;
    b.Account_Authentication = auth;
    b.Delivery_Singly = singly;
    b.Account_UserID = QStringLiteral("tim");
    b.Account_Password = QStringLiteral("tanstaaftanstaaf");
    return b;
}

// Row i gets address r<i>@example.net, the address sendOne(i) expects in its RCPT line.
RecipientEntries entries(int n)
{
    RecipientEntries out;
    for (int i = 0; i < n; ++i)
        out << makeEntry(QStringLiteral("Name%1").arg(i), QStringLiteral("r%1@example.net").arg(i), i,
                         QStringLiteral("Given%1").arg(i));
    return out;
}

// h records what the connection reports, peer plays the scripted server, and s is the connection
// under test. s is declared last because it is built from h and peer and must be destroyed before
// them.
struct Rig
{
    RecordingRun h;
    ScriptedPeer peer;
    std::unique_ptr<SMTP_Socket> s;

    Rig(QList<QStringList> sessions, const cBulkSettings &b, const RecipientEntries &batch, int security = 0,
        const RunSettings &rs = RecordingRun::defaultSettings())
        : h(rs)
        , peer(std::move(sessions))
    {
        // The 3 is the connection number that every log line is expected to carry; security 0 is a
        // plain connection.
        s = std::make_unique<SMTP_Socket>(h.shared, h.sink(), b, cMessage{}, 3, batch, security, peer.factory());
        // Each recipient gets a ByteArrayProducer over its own personalised message.
        s->setMessageFactory([](SMTP_Socket &, const RecipientEntry &e) {
            return std::make_unique<ByteArrayProducer>(personalMessage(e));
        });
        s->Address = QStringLiteral("127.0.0.1");
        s->Port = 25;
        // Connect() is called here, but the dialogue only advances once the event loop is spun in
        // run(), so tests can still swap factories or lock rows after construction.
        s->Connect();
    }
    // Runs the loop until the script is used up and the connection settled.
    void run(int ms = 300)
    {
        // Waits up to 5 s for every scripted step to be used, then qWait lets the closing and
        // finish reports arrive.
        QTRY_VERIFY_WITH_TIMEOUT(peer.allDone(), 5000);
        QTest::qWait(ms);
    }
};

// The lines of a personalised message of `entry` as the client writes them.
QStringList sendOne(int i)
{
    // "C: <DATA>" stands for the stuffed message body, which the peer captures into its messages
    // list.
    return {QStringLiteral("C: RCPT TO:<r%1@example.net>").arg(i), QStringLiteral("S: 250 OK"),
            QStringLiteral("C: DATA"), QStringLiteral("S: 354 go"), QStringLiteral("C: <DATA>"),
            QStringLiteral("S: 250 queued")};
}

} // namespace

class TestSmtpScripted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With authentication off the connection greets with HELO, and each recipient gets its own
    // MAIL FROM.
    void personalisedSessionWithHelo()
    {
        QStringList s{"S: 220 mail.example ESMTP", "C: HELO client.test", "S: 250 hello",
                      "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        // After the first message the second opens a new envelope with MAIL FROM; QUIT follows the
        // last 250.
        s << sendOne(0) << "C: MAIL FROM:<sender@example.com>" << "S: 250 OK" << sendOne(1)
          << "C: QUIT" << "S: 221 bye";
        Rig r({s}, settings(), entries(2));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, (QList<int>{0, 1}));
        QCOMPARE(r.h.finished, 1);
        QCOMPARE(r.peer.messages.size(), 2);
        // The connection stuffed the producer's dot lines.
        QVERIFY(r.peer.messages[0].contains("\r\n..\r\n..leading dot\r\n...two dots\r\n"));
        QVERIFY(r.peer.messages[0].endsWith("last line\r\n.\r\n"));
        // Recipient lines carry [index/count]; QUIT is logged with a trailing blank.
        QCOMPARE(r.h.commandLines(),
                 (QStringList{"> HELO client.test", "> MAIL FROM:<sender@example.com>",
                              "> RCPT TO:<r0@example.net> [1/2]", "> MAIL FROM:<sender@example.com>",
                              "> RCPT TO:<r1@example.net> [2/2]", "> QUIT "}));
        QVERIFY(r.h.logged(" ~ Status: Connected"));
        QVERIFY(r.h.logged(" ~ Status: Stage 3 dispatch done [3/2]"));
        QVERIFY(r.h.logged(" ~ Status: Stage 4 dispatch done [3/2]"));
        // Every log line carries connection number 3.
        QVERIFY(r.h.logConnections.count(3) == r.h.logConnections.size());
        QVERIFY(r.h.statusLines.contains(qMakePair(QString("メールの送信が成功しました！"), 0)));
    }

    // The message is composed while the server answers DATA; a refused DATA
    // drops it, and the next message is made for its own recipient.
    void messageComposedWhileDataIsAnswered()
    {
        // The 554 to DATA is followed by RSET before the next MAIL FROM.
        QStringList s{"S: 220 mail.example ESMTP", "C: HELO client.test", "S: 250 hello",
                      "C: MAIL FROM:<sender@example.com>", "S: 250 OK", "C: RCPT TO:<r0@example.net>",
                      "S: 250 OK", "C: DATA", "S: 554 no", "C: RSET", "S: 250 OK",
                      "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        s << sendOne(1) << "C: QUIT" << "S: 221 bye";
        QStringList events;
        // This producer records when it is made, prepared and first asked for bytes, and tags each
        // event with its row.
        struct Producer : ByteArrayProducer
        {
            Producer(const RecipientEntry &e, QStringList &events)
                : ByteArrayProducer(personalMessage(e))
                , row(e.rowNumber())
                , events(events)
            {
            }
            void prepare() override { events << QStringLiteral("prepare %1").arg(row); }
            qsizetype nextChunk(QByteArray &out, qsizetype maxBytes) override
            {
                // Only the first call is recorded, so a message written in many chunks logs one
                // write event.
                if (!written)
                    events << QStringLiteral("write %1").arg(row);
                written = true;
                return ByteArrayProducer::nextChunk(out, maxBytes);
            }
            int row;
            QStringList &events;
            bool written = false;
        };
        Rig r({s}, settings(), entries(2));
        r.s->setMessageFactory([&events](SMTP_Socket &, const RecipientEntry &e) {
            events << QStringLiteral("make %1").arg(e.rowNumber());
            return std::make_unique<Producer>(e, events);
        });
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        // Row 0 is made and prepared while DATA is pending, but never written after the 554; row 1
        // is then made for itself.
        QCOMPARE(events, (QStringList{"make 0", "prepare 0", "make 1", "prepare 1", "write 1"}));
        QCOMPARE(r.h.failedRows, QList<int>{0});
        QCOMPARE(r.h.sentRows, QList<int>{1});
        QCOMPARE(r.peer.messages.size(), 1);
        QVERIFY(r.peer.messages[0].contains("To: <r1@example.net>"));
    }

    // Replies split across chunks, multi-line replies and stale lines in one
    // chunk: only a complete final line is acted on, once.
    void repliesInPieces()
    {
        // "S~" steps send raw pieces with escaped CR LF, cutting the 220, the EHLO reply and the
        // 250 to MAIL in mid-line.
        QStringList s{"S~ 220-mail.exa", "S~ mple\\r\\n220 ready\\r", "S~ \\n", "C: EHLO client.test",
                      "S~ 250-mail.example\\r\\n", "S~ 250-AUTH PLAIN\\r\\n250 HE", "S~ LP\\r\\n",
                      "C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm", "S: 235 ok",
                      "C: MAIL FROM:<sender@example.com>", "S~ 250-first\\r\\n250 OK\\r\\n"};
        s << sendOne(0) << "C: QUIT" << "S: 221 bye";
        // Authentication mode 2 with auth type 1 chooses AUTH PLAIN, which the EHLO reply offers.
        cBulkSettings b = settings(2);
        b.Account_SMTPAuthType = 1;
        Rig r({s}, b, entries(1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, QList<int>{0});
        // The log shows the user name and a fixed mask in place of the encoded PLAIN argument.
        QVERIFY(r.h.logged("> AUTH PLAIN tim ********"));
        // No log line may hold any part of the password.
        for (const QString &l : r.h.logLines)
            QVERIFY2(!l.contains("tanstaaf"), qPrintable(l));
        QCOMPARE(r.h.progress.first(), qMakePair(0, 100));
    }

    void fallbacksAndRefusals_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("auth");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<QList<int>>("failed");
        QTest::addColumn<int>("retries");

        const QStringList greetEhlo{"S: 220 hi", "C: EHLO client.test"};
        // tail is the common end of every row: one envelope, one recipient, QUIT.
        const QStringList tail = QStringList{"C: MAIL FROM:<sender@example.com>", "S: 250 OK"} + sendOne(0)
                                 + QStringList{"C: QUIT", "S: 221 bye"};
        QTest::newRow("500 to EHLO falls back to HELO")
            << greetEhlo + QStringList{"S: 500 what", "C: HELO client.test", "S: 250 hi"} + tail << 2
            << QList<int>{0} << QList<int>{} << 0;
        // A 503 to AUTH is passed over and the envelope starts without authentication.
        QTest::newRow("503 to AUTH goes on without it")
            << greetEhlo + QStringList{"S: 250 hi", "C: AUTH LOGIN", "S: 503 already"} + tail << 2
            << QList<int>{0} << QList<int>{} << 0;
        // A 535 after both LOGIN prompts ends the run; the retries column of 1000 stands for "gave
        // up".
        QTest::newRow("535 is fatal")
            << greetEhlo + QStringList{"S: 250 hi", "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dGlt",
                                       "S: 334 UGFzc3dvcmQ6", "C: dGFuc3RhYWZ0YW5zdGFhZg==", "S: 535 no"}
            << 2 << QList<int>{} << QList<int>{} << 1000;
        QTest::newRow("501 to EHLO is fatal")
            << greetEhlo + QStringList{"S: 501 bad"} << 2 << QList<int>{} << QList<int>{} << 1000;
        // An unknown 334 prompt gets no credential, and the run neither delivers nor gives up.
        QTest::newRow("AUTH LOGIN with an unknown prompt sends nothing")
            << greetEhlo + QStringList{"S: 250 hi", "C: AUTH LOGIN", "S: 334 SGVsbG8="} << 2 << QList<int>{}
            << QList<int>{} << 0;
        // auth -1 selects two recipients and no password, so the 550 fails row 0 at once, and RSET
        // clears the envelope for row 1.
        QTest::newRow("550 without credentials fails the recipient")
            << QStringList{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                           "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 550 unknown",
                           "C: RSET", "S: 250 OK", "C: MAIL FROM:<sender@example.com>", "S: 250 OK"}
                   + sendOne(1) + QStringList{"C: QUIT", "S: 221 bye"}
            << -1 << QList<int>{1} << QList<int>{0} << 0;
        // A refused MAIL FROM fails the recipient it was opened for, and the next recipient gets a
        // new MAIL FROM.
        QTest::newRow("refused sender fails one recipient and goes on")
            << QStringList{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                           "S: 554 no such sender", "C: MAIL FROM:<sender@example.com>", "S: 250 OK"}
                   + sendOne(1) + QStringList{"C: QUIT", "S: 221 bye"}
            << -1 << QList<int>{1} << QList<int>{0} << 0;
        // Only 354 opens the data phase; a 250 to DATA sends no message and marks nothing.
        QTest::newRow("250 to DATA is not an acceptance")
            << QStringList{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                           "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 250 OK", "C: DATA", "S: 250 OK"}
            << 0 << QList<int>{} << QList<int>{} << 0;
        // 251 counts as acceptance of the recipient, so DATA follows.
        QTest::newRow("251 on the closing RCPT sends DATA")
            << QStringList{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                           "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 251 forwarded", "C: DATA",
                           "S: 354 go", "C: <DATA>", "S: 250 queued", "C: QUIT", "S: 221 bye"}
            << 0 << QList<int>{0} << QList<int>{} << 0;
        // A close after QUIT without 221 leaves the delivered row sent.
        QTest::newRow("server closes after QUIT without 221")
            << QStringList{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                           "S: 250 OK"} + sendOne(0) + QStringList{"C: QUIT", "CLOSE"}
            << 0 << QList<int>{0} << QList<int>{} << 0;
        // A 554 after the final dot fails the recipient even though its message was written.
        QTest::newRow("554 after the dot fails the recipient")
            << QStringList{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                           "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 250 OK", "C: DATA", "S: 354 go",
                           "C: <DATA>", "S: 554 spam", "C: QUIT", "S: 221 bye"}
            << 0 << QList<int>{} << QList<int>{0} << 0;
    }
    void fallbacksAndRefusals()
    {
        QFETCH(QStringList, script);
        QFETCH(int, auth);
        QFETCH(QList<int>, sent);
        QFETCH(QList<int>, failed);
        QFETCH(int, retries);
        // auth -1 marks the rows that need two recipients; the password is cleared so a 550 is not
        // retried with authentication.
        const bool twoEntries = auth == -1;
        cBulkSettings b = settings(twoEntries ? 0 : auth);
        if (twoEntries)
            b.Account_Password.clear(); // no retry with authentication
        Rig r({script}, b, entries(twoEntries ? 2 : 1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, sent);
        QCOMPARE(r.h.failedRows, failed);
        // Each refusal carries the server's reply that refused it.
        QCOMPARE(r.h.refusalReplies.size(), failed.size());
        // Each refusal reply starts with 4 or 5 and appears word for word as one of the script's
        // server lines.
        for (const QString &reply : std::as_const(r.h.refusalReplies))
            QVERIFY2(!reply.isEmpty() && reply.front() >= u'4' && script.contains(QStringLiteral("S: ") + reply), qPrintable(reply));
        // gaveUp is mapped to 1000 or 0 to match the retries column.
        QCOMPARE(r.h.gaveUp > 0 ? 1000 : 0, retries);
        // A fatal row must finish once and log the give-up status.
        if (retries == 1000) {
            QCOMPARE(r.h.finished, 1);
            QVERIFY(r.h.logged(" ~ Status: Fatal error, giving up!"));
        }
    }

    void cramMd5AgainstRfcExample()
    {
        // The EHLO reply comes as two scripted lines, and CRAM-MD5 is offered only in the second.
        QStringList s{"S: 220 hi", "C: EHLO client.test", "S: 250-x", "S: 250 AUTH CRAM-MD5", "C: AUTH CRAM-MD5",
                      "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                      "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: 235 ok",
                      "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        s << sendOne(0) << "C: QUIT" << "S: 221 bye";
        cBulkSettings b = settings(2);
        // Auth type 2 selects CRAM-MD5.
        b.Account_SMTPAuthType = 2;
        Rig r({s}, b, entries(1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, QList<int>{0});
        // Challenge and digest side by side would give the password to a
        // dictionary: the response is masked like a password.
        QVERIFY(r.h.logged("> tim ********"));
        // Neither the encoded response nor the hex digest may appear in any log line.
        for (const QString &l : r.h.logLines)
            QVERIFY2(!l.contains("dGltIGI5MTNh") && !l.contains("b913a602"), qPrintable(l));
    }

    // STARTTLS upgrades the open connection; credentials wait for it.
    void startTlsBeforeAuth()
    {
        // "TLS" is the step where the same connection is upgraded; EHLO is sent again afterwards,
        // and AUTH LOGIN only then.
        QStringList s{"S: 220 hi", "C: EHLO client.test", "S: 250-hi", "S: 250-STARTTLS", "S: 250 AUTH LOGIN",
                      "C: STARTTLS", "S: 220 go ahead", "TLS", "C: EHLO client.test", "S: 250-hi",
                      "S: 250 AUTH LOGIN", "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dGlt",
                      "S: 334 UGFzc3dvcmQ6", "C: dGFuc3RhYWZ0YW5zdGFhZg==", "S: 235 ok",
                      "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        s << sendOne(0) << "C: QUIT" << "S: 221 bye";
        Rig r({s}, settings(2), entries(1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        // The upgrade keeps the connection, so the peer counts a single connection.
        QCOMPARE(r.peer.connections, 1); // upgraded in place, no reconnection
        QCOMPARE(r.h.sentRows, QList<int>{0});
        // The user name is logged in the clear and the password line masked.
        QVERIFY(r.h.logged("> tim"));
        QVERIFY(r.h.logged("> ********"));
    }

    void startTlsAfter530()
    {
        // A 530 to MAIL FROM makes the connection issue STARTTLS and, after the upgrade, HELO and
        // MAIL FROM again.
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 530 Must issue a STARTTLS command first", "C: STARTTLS", "S: 220 go", "TLS",
                      "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        s << sendOne(0) << "C: QUIT" << "S: 221 bye";
        Rig r({s}, settings(), entries(1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, QList<int>{0});
        // The 530 path is recovered from, not counted as a give-up.
        QCOMPARE(r.h.gaveUp, 0);
    }

    void relayingRefusedRetriesWithAuthentication()
    {
        // Authentication is off but a password is set, so a 550 to RCPT makes the connection
        // switch to EHLO and AUTH PLAIN on the same connection.
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 550 relaying denied",
                      "C: EHLO client.test", "S: 250 AUTH PLAIN", "C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm",
                      "S: 235 ok", "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        s << sendOne(0) << "C: QUIT" << "S: 221 bye";
        cBulkSettings b = settings(0);
        // Auth type 1 picks AUTH PLAIN for the retry.
        b.Account_SMTPAuthType = 1;
        Rig r({s}, b, entries(1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, QList<int>{0});
        QVERIFY(r.h.failedRows.isEmpty());
        QVERIFY(r.h.logged(" ~ Status: Relaying denied error, let's try ESMTP authentication scheme [1/1]"));
    }

    // A CR or LF in an address never reaches the command line.
    void lineBreakInAddressIsRefused()
    {
        // Row 0's address carries CR LF and a second RCPT command, so its RCPT is never written;
        // RSET and a new MAIL FROM follow.
        RecipientEntries batch = entries(2);
        batch[0] = makeEntry("Evil", "a@b.c>\r\nRCPT TO:<victim@x.org", 0);
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK", "C: RSET", "S: 250 OK", "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        s << sendOne(1) << "C: QUIT" << "S: 221 bye";
        Rig r({s}, settings(), batch);
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.failedRows, QList<int>{0});
        QCOMPARE(r.h.sentRows, QList<int>{1});
        // Nothing of the second command reaches the first connection's written bytes.
        QVERIFY(!r.peer.written[0].contains("victim"));
        QVERIFY(r.h.logged("*** Address refused, it holds a line break [1/2]"));
    }

    // Rows taken by another connection are skipped, the last one too.
    void lockedEntriesAreSkipped()
    {
        // Rows 0 and 2 are taken, so only row 1 gets RCPT; the last MAIL FROM is opened for row 2
        // and left with QUIT once it is found taken.
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK"};
        s << sendOne(1) << "C: MAIL FROM:<sender@example.com>" << "S: 250 OK" << "C: QUIT" << "S: 221 bye";
        Rig r({s}, settings(), entries(3));
        // Lock rows 0 and 2 for "another connection" before the dialogue runs.
        r.h.statusOf[0] = "*";
        // A lock needs both the "*" status and the shared set of taken ids.
        r.h.statusOf[2] = "*";
        r.h.shared->taken = {RecipientId(1), RecipientId(3)};
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, QList<int>{1});
        QCOMPARE(r.h.statusOf.value(0), QString("*"));
        QCOMPARE(r.h.statusOf.value(2), QString("*"));
        // The status line with the B prefix is expected when stage 1 is done with locked rows
        // skipped.
        QVERIFY(r.h.logged(" ~ Status: Stage 1 dispatch done [B:4/3]"));
        QCOMPARE(r.h.finished, 1);
    }

    // 452 quits; the recipient goes out on the next session, once.
    void insufficientStorageQuitsAndResumes()
    {
        // A 452 to RCPT makes the client quit this session; the second session delivers row 0
        // once, with no failure.
        QStringList first{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                          "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 452 full", "C: QUIT", "S: 221 bye"};
        QStringList second{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                           "S: 250 OK"};
        second << sendOne(0) << "C: QUIT" << "S: 221 bye";
        Rig r({first, second}, settings(), entries(1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        // The peer must see exactly two connections, one per script.
        QCOMPARE(r.peer.connections, 2);
        QCOMPARE(r.h.sentRows, QList<int>{0});
        QVERIFY(r.h.failedRows.isEmpty());
        QCOMPARE(r.h.finished, 1);
    }

    // A test send reports row -1 only; no row of the list is touched.
    void testSendMarksNobody()
    {
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK", "C: RCPT TO:<sender@example.com>", "S: 250 OK", "C: DATA", "S: 354 go",
                      "C: <DATA>", "S: 250 queued", "C: QUIT", "S: 221 bye"};
        // Bulk mode with Delivery_TestMode, and a single entry at row -1 whose address is the
        // sender.
        cBulkSettings b = settings(0, false);
        b.Delivery_TestMode = true;
        Rig r({s}, b, {makeEntry("Test", kFrom, -1)});
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, QList<int>{-1});
        // A test send leaves the status of every row untouched.
        QVERIFY(r.h.statusOf.isEmpty());
    }

    // The report mail goes out through the report producer, marks row -1
    // without touching the title, and closes the report stage.
    void reportMail()
    {
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK", "C: RCPT TO:<sender@example.com>", "S: 250 OK", "C: DATA", "S: 354 go",
                      "C: <DATA>", "S: 250 queued", "C: QUIT", "S: 221 bye"};
        Rig r({s}, settings(), {makeEntry("Report", kFrom, -1)});
        // Report mail is on and stage 1 is set, so this run sends the report through the report
        // factory.
        r.h.shared->settings.prefs.Prefs_DeliveryReport = 1;
        r.h.shared->reportStage = 1;
        // The report producer replaces the message producer for this run.
        r.s->setReportFactory([](SMTP_Socket &, const RecipientEntry &) {
            return std::make_unique<ByteArrayProducer>("Subject: report\r\n\r\nSent: 3\r\n");
        });
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        // The report body reaches the peer with only the terminator added, since it holds no dot
        // line.
        QCOMPARE(r.peer.messages.value(0), QByteArray("Subject: report\r\n\r\nSent: 3\r\n.\r\n"));
        // The finished report moves the stage to 2.
        QCOMPARE(r.h.shared->reportStage, 2);
        QCOMPARE(r.h.sentRows, QList<int>{-1});
        // The report marks row -1 as sent with false for the title flag.
        QCOMPARE(r.h.sentTitles, QList<bool>{false});
    }

    // A refusal while the report is under way abandons the report.
    void reportAbandonedOnRefusal()
    {
        // The 451 to the report's RCPT is the last step; the client then abandons the report.
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK", "C: RCPT TO:<sender@example.com>", "S: 451 later"};
        Rig r({s}, settings(), {makeEntry("Report", kFrom, -1)});
        r.h.shared->settings.prefs.Prefs_DeliveryReport = 1;
        r.h.shared->reportStage = 1;
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        // An abandoned report still advances the stage to 2, and fails no row.
        QCOMPARE(r.h.shared->reportStage, 2);
        QCOMPARE(r.h.finished, 1);
        QVERIFY(r.h.failedRows.isEmpty());
    }

    // Bulk: one envelope for the batch; a refused recipient is not "Sent".
    void bulkMarksOnlyAccepted()
    {
        // One MAIL FROM, one RCPT per recipient, and one DATA for the whole batch.
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 250 OK", "C: RCPT TO:<r1@example.net>",
                      "S: 551 not here", "C: RCPT TO:<r2@example.net>", "S: 250 OK", "C: DATA", "S: 354 go",
                      "C: <DATA>", "S: 250 queued", "C: QUIT", "S: 221 bye"};
        // singly false makes this a bulk run.
        Rig r({s}, settings(0, false), entries(3));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, (QList<int>{0, 2}));
        QCOMPARE(r.h.failedRows, QList<int>{1});
        QCOMPARE(r.h.statusOf.value(1), QString("Failed"));
        // The progress list must contain the pair (0, 0).
        QVERIFY(r.h.progress.contains(qMakePair(0, 0)));
    }

    // With PIPELINING offered, a message's MAIL FROM, RCPTs and DATA go out in
    // one write, and the next message's with the end of the one before; the
    // log keeps the order of the wire. Replies are still applied one by one.
    void pipelinedSession()
    {
        // Only when the EHLO reply offers PIPELINING are commands written in groups.
        const QStringList greet{"S: 220 hi", "C: EHLO client.test", "S: 250-mail.example", "S: 250 PIPELINING"};
        // group(i) is one message's MAIL FROM, RCPT and DATA, written together without waiting.
        auto group = [](int i) {
            return QStringList{"C: MAIL FROM:<sender@example.com>", QStringLiteral("C: RCPT TO:<r%1@example.net>").arg(i),
                               "C: DATA"};
        };
        // The three replies to a group, applied in order.
        const QStringList accepted{"S: 250 OK", "S: 250 OK", "S: 354 go"};
        QStringList s = greet + group(0) + accepted + QStringList{"C: <DATA>"};
        // The next group is scripted before the 250 for the previous message, because it goes out
        // with the end of the message before it.
        s << group(1) << "S: 250 queued" << accepted << "C: <DATA>" << group(2) << "S: 250 queued" << accepted
          << "C: <DATA>" << "S: 250 queued" << "C: QUIT" << "S: 221 bye";
        RunSettings rs = RecordingRun::defaultSettings();
        // rs.pipelining lets the connection use PIPELINING when the server offers it.
        rs.pipelining = true;
        Rig r({s}, settings(), entries(3), 0, rs);
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, (QList<int>{0, 1, 2}));
        QCOMPARE(r.peer.messages.size(), 3);
        // writes.at(0) holds the chunks written on the first connection.
        const QList<QByteArray> &w = r.peer.writes.at(0);
        QVERIFY(w.contains("MAIL FROM:<sender@example.com>\r\nRCPT TO:<r0@example.net>\r\nDATA\r\n"));
        bool nextWithEnd = false;
        // Some chunk must end with the previous message's terminator followed by the next group.
        for (const QByteArray &chunk : w)
            nextWithEnd |= chunk.endsWith("\r\n.\r\nMAIL FROM:<sender@example.com>\r\nRCPT TO:<r1@example.net>\r\nDATA\r\n");
        QVERIFY(nextWithEnd);
        QCOMPARE(r.h.commandLines(),
                 (QStringList{"> EHLO client.test", "> MAIL FROM:<sender@example.com>",
                              "> RCPT TO:<r0@example.net> [1/3]", "> MAIL FROM:<sender@example.com>",
                              "> RCPT TO:<r1@example.net> [2/3]", "> MAIL FROM:<sender@example.com>",
                              "> RCPT TO:<r2@example.net> [3/3]", "> QUIT "}));
        // Wire order: the second MAIL FROM is logged before the reply to the
        // first message's end.
        const QStringList &log = r.h.logLines;
        // The second recipient's RCPT is logged before the first message's 250 arrives.
        QVERIFY(log.indexOf("> RCPT TO:<r1@example.net> [2/3]") < log.indexOf("250 queued"));
    }

    // Replies inside a pipelined group get the rules they get one by one;
    // when the dialogue leaves what was written ahead, those replies are set
    // aside, a DATA nobody may follow sends no message, and a DATA the server
    // took anyway closes the connection without one.
    void pipelinedRefusals_data()
    {
        // sessions holds one script per connection; count is the number of recipients; messages is
        // how many bodies the peer receives in all.
        QTest::addColumn<QList<QStringList>>("sessions");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<QList<int>>("failed");
        QTest::addColumn<int>("messages");

        const QStringList greet{"S: 220 hi", "C: EHLO client.test", "S: 250-mail.example", "S: 250 PIPELINING"};
        const QStringList mail{"C: MAIL FROM:<sender@example.com>"};
        auto rcpt = [](int i) { return QStringLiteral("C: RCPT TO:<r%1@example.net>").arg(i); };
        const QStringList quit{"C: QUIT", "S: 221 bye"};
        // In a bulk group the 554 refuses only row 1; the rest of the group's replies still apply
        // and DATA gets 354.
        QTest::newRow("bulk: a refused RCPT in the group")
            << QList<QStringList>{greet + mail
                                  + QStringList{rcpt(0), rcpt(1), rcpt(2), "C: DATA", "S: 250 OK", "S: 250 OK",
                                                "S: 554 5.7.1 no", "S: 250 OK", "S: 354 go", "C: <DATA>",
                                                "S: 250 queued"}
                                  + quit}
            << true << 3 << QList<int>{0, 2} << QList<int>{1} << 1;
        // With row 0 refused, the 503 to DATA is expected and sends no message; RSET then clears
        // the envelope.
        QTest::newRow("every RCPT refused: no message, RSET, the next one")
            << QList<QStringList>{greet + mail
                                  + QStringList{rcpt(0), "C: DATA", "S: 250 OK", "S: 554 5.7.1 no",
                                                "S: 503 5.5.1 need RCPT", "C: RSET", "S: 250 OK"}
                                  + mail
                                  + QStringList{rcpt(1), "C: DATA", "S: 250 OK", "S: 250 OK", "S: 354 go",
                                                "C: <DATA>", "S: 250 queued"}
                                  + quit}
            << false << 2 << QList<int>{1} << QList<int>{0} << 1;
        // The 421 ends the first session with row 0 unsent; the second sends row 1, then row 0 in
        // a group written behind row 1's end.
        QTest::newRow("421 inside a group: the recipient again in the next session")
            << QList<QStringList>{greet + mail + QStringList{rcpt(0), "C: DATA", "S: 250 OK", "S: 421 closing"},
                                  greet + mail
                                      + QStringList{rcpt(1), "C: DATA", "S: 250 OK", "S: 250 OK", "S: 354 go",
                                                    "C: <DATA>", "C: MAIL FROM:<sender@example.com>", rcpt(0),
                                                    "C: DATA", "S: 250 queued", "S: 250 OK", "S: 250 OK",
                                                    "S: 354 go", "C: <DATA>", "S: 250 queued"}
                                      + quit}
            << false << 2 << QList<int>{1, 0} << QList<int>{} << 2;
        // Row 0's message was written but the close came before its 250, so it is sent again; the
        // peer counts three bodies, and each row is sent once.
        QTest::newRow("connection lost after the next group was written")
            << QList<QStringList>{greet + mail
                                      + QStringList{rcpt(0), "C: DATA", "S: 250 OK", "S: 250 OK", "S: 354 go",
                                                    "C: <DATA>", "C: MAIL FROM:<sender@example.com>", rcpt(1),
                                                    "C: DATA", "CLOSE"},
                                  greet + mail
                                      + QStringList{rcpt(0), "C: DATA", "S: 250 OK", "S: 250 OK", "S: 354 go",
                                                    "C: <DATA>", "C: MAIL FROM:<sender@example.com>", rcpt(1),
                                                    "C: DATA", "S: 250 queued", "S: 250 OK", "S: 250 OK",
                                                    "S: 354 go", "C: <DATA>", "S: 250 queued"}
                                      + quit}
            << false << 2 << QList<int>{0, 1} << QList<int>{} << 3;
        // A 452 to one RCPT leaves the bulk envelope incomplete; the 354 that still comes makes
        // the client close without a message, and both rows go out in the next session.
        QTest::newRow("452 in a bulk group: DATA taken anyway, closed without a message")
            << QList<QStringList>{greet + mail
                                      + QStringList{rcpt(0), rcpt(1), "C: DATA", "S: 250 OK", "S: 250 OK",
                                                    "S: 452 4.5.3 too many", "S: 354 go"},
                                  greet + mail
                                      + QStringList{rcpt(0), rcpt(1), "C: DATA", "S: 250 OK", "S: 250 OK",
                                                    "S: 250 OK", "S: 354 go", "C: <DATA>", "S: 250 queued"}
                                      + quit}
            << true << 2 << QList<int>{0, 1} << QList<int>{} << 1;
        // After a refused EHLO and a HELO, no PIPELINING is known, so each command waits for its
        // reply.
        QTest::newRow("EHLO refused: HELO, one command at a time")
            << QList<QStringList>{{"S: 220 hi", "C: EHLO client.test", "S: 502 5.5.2 no", "C: HELO client.test",
                                   "S: 250 hi", "C: MAIL FROM:<sender@example.com>", "S: 250 OK", rcpt(0),
                                   "S: 250 OK", "C: DATA", "S: 354 go", "C: <DATA>", "S: 250 queued", "C: QUIT",
                                   "S: 221 bye"}}
            << false << 1 << QList<int>{0} << QList<int>{} << 1;
        QTest::newRow("no PIPELINING offered: one command at a time")
            << QList<QStringList>{{"S: 220 hi", "C: EHLO client.test", "S: 250 mail.example",
                                   "C: MAIL FROM:<sender@example.com>", "S: 250 OK", rcpt(0), "S: 250 OK", "C: DATA",
                                   "S: 354 go", "C: <DATA>", "S: 250 queued", "C: QUIT", "S: 221 bye"}}
            << false << 1 << QList<int>{0} << QList<int>{} << 1;
    }
    void pipelinedRefusals()
    {
        QFETCH(QList<QStringList>, sessions);
        QFETCH(bool, bulk);
        QFETCH(int, count);
        QFETCH(QList<int>, sent);
        QFETCH(QList<int>, failed);
        QFETCH(int, messages);
        // No pause before a deferred row is tried again, and short time-outs keep rows that end in
        // a close quick.
        RunSettings rs = RecordingRun::defaultSettings();
        rs.pipelining = true;
        rs.deferDelayMs = 0;
        rs.timeOutMs = 600;
        rs.timeOutAfterReplyMs = 600;
        cBulkSettings b = settings(0, !bulk);
        // With no user ID there is no retry with authentication.
        b.Account_UserID.clear();
        // bulk false gives singly true, one message per recipient.
        Rig r(sessions, b, entries(count), 0, rs);
        // A longer settle time covers the reconnection and its time-outs.
        r.run(800);
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, sent);
        QCOMPARE(r.h.failedRows, failed);
        QCOMPARE(r.peer.messages.size(), messages);
        // One connection per script, no more.
        QCOMPARE(r.peer.connections, int(sessions.size()));
        // Never a row "Sent" twice, never one without the server's 250.
        QCOMPARE(QSet<int>(sent.cbegin(), sent.cend()).size(), sent.size());
    }

    // Temporary refusals queue the recipient again: it goes out in a later
    // session once its pause is over, or fails with the last reply when its
    // tries are used up. The others go on meanwhile.
    void temporaryRefusals_data()
    {
        // tries goes to deferTries; deferred lists the rows that were queued again.
        QTest::addColumn<QList<QStringList>>("sessions");
        QTest::addColumn<int>("tries");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<QList<int>>("failed");
        QTest::addColumn<QList<int>>("deferred");
        QTest::addColumn<int>("retries");

        const QStringList greet{"S: 220 hi", "C: HELO client.test", "S: 250 hi"};
        const QStringList mail{"C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        const QStringList quit{"C: QUIT", "S: 221 bye"};
        const QStringList rcpt0Later{"C: RCPT TO:<r0@example.net>", "S: 451 4.3.0 later"};
        const QStringList rset{"C: RSET", "S: 250 OK"};
        // 451 defers row 0; RSET closes its envelope, row 1 goes on, and the extra MAIL FROM is
        // opened and left for row 0 when its pause is not yet over.
        QTest::newRow("451 to RCPT: the next goes on, the refused one later")
            << QList<QStringList>{greet + mail + rcpt0Later + rset + mail + sendOne(1) + mail + quit,
                                  greet + mail + sendOne(0) + quit}
            << 5 << false << QList<int>{1, 0} << QList<int>{} << QList<int>{0} << 0;
        // A 450 after the dot queues the message again, and the second session sends it.
        QTest::newRow("450 after the dot: the message goes again")
            << QList<QStringList>{greet + mail
                                      + QStringList{"C: RCPT TO:<r0@example.net>", "S: 250 OK", "C: DATA", "S: 354 go",
                                                    "C: <DATA>", "S: 450 mailbox busy"}
                                      + mail + sendOne(1) + mail + quit,
                                  greet + mail + sendOne(0) + quit}
            << 5 << false << QList<int>{1, 0} << QList<int>{} << QList<int>{0} << 0;
        // A 451 to MAIL FROM is charged to the recipient it was opened for, row 0.
        QTest::newRow("451 to the sender charges its first recipient")
            << QList<QStringList>{greet + QStringList{"C: MAIL FROM:<sender@example.com>", "S: 451 later"} + mail
                                      + sendOne(1) + mail + quit,
                                  greet + mail + sendOne(0) + quit}
            << 5 << false << QList<int>{1, 0} << QList<int>{} << QList<int>{0} << 0;
        // With two tries the second 451 fails row 0, carrying that reply.
        QTest::newRow("tries used up: Failed with the last reply")
            << QList<QStringList>{greet + mail + rcpt0Later + rset + mail + sendOne(1) + mail + quit,
                                  greet + mail + rcpt0Later + quit}
            << 2 << false << QList<int>{1} << QList<int>{0} << QList<int>{0} << 0;
        // In bulk, row 1 gets the message first while row 0 is deferred to the second session.
        QTest::newRow("bulk: the accepted ones get their message first")
            << QList<QStringList>{greet + mail
                                      + QStringList{"C: RCPT TO:<r0@example.net>", "S: 454 4.7.0 later",
                                                    "C: RCPT TO:<r1@example.net>", "S: 250 OK", "C: DATA",
                                                    "S: 354 go", "C: <DATA>", "S: 250 queued"}
                                      + mail + quit,
                                  greet + mail + sendOne(0) + quit}
            << 5 << true << QList<int>{1, 0} << QList<int>{} << QList<int>{0} << 0;
        // A 421 greeting charges no recipient, so nothing is deferred; both rows go out after the
        // pause.
        QTest::newRow("421 at the greeting: a new session after the pause")
            << QList<QStringList>{{"S: 421 busy"}, greet + mail + sendOne(0) + mail + sendOne(1) + quit}
            << 5 << false << QList<int>{0, 1} << QList<int>{} << QList<int>{} << 0;
        QTest::newRow("421 after the dot: the message goes again in the next session")
            << QList<QStringList>{greet + mail
                                      + QStringList{"C: RCPT TO:<r0@example.net>", "S: 250 OK", "C: DATA", "S: 354 go",
                                                    "C: <DATA>", "S: 421 closing"},
                                  greet + mail + sendOne(1) + mail + sendOne(0) + quit}
            << 5 << false << QList<int>{1, 0} << QList<int>{} << QList<int>{0} << 0;
        // With one try, a 421 at the greeting ends the run.
        QTest::newRow("421 once too often is fatal")
            << QList<QStringList>{{"S: 421 busy"}} << 1 << false << QList<int>{} << QList<int>{} << QList<int>{}
            << 1000;
    }
    void temporaryRefusals()
    {
        QFETCH(QList<QStringList>, sessions);
        QFETCH(int, tries);
        QFETCH(bool, bulk);
        QFETCH(QList<int>, sent);
        QFETCH(QList<int>, failed);
        QFETCH(QList<int>, deferred);
        QFETCH(int, retries);
        RunSettings rs = RecordingRun::defaultSettings();
        // Deferred rows wait 150 ms before they are tried again.
        rs.deferDelayMs = 150;
        rs.deferTries = tries;
        ScriptedPeer peer(sessions);
        RecordingRun h(rs);
        // Built by hand rather than through Rig, so the settings and scripts can differ per row.
        SMTP_Socket s(h.shared, h.sink(), settings(0, !bulk), cMessage{}, 3, entries(2), 0, peer.factory());
        s.setMessageFactory([](SMTP_Socket &, const RecipientEntry &e) {
            return std::make_unique<ByteArrayProducer>(personalMessage(e));
        });
        s.Address = QStringLiteral("127.0.0.1");
        s.Connect();
        // The time limit is longer to allow for the pauses and reconnections.
        QTRY_VERIFY2_WITH_TIMEOUT(peer.allDone(), qPrintable(peer.failures.join('\n')), 8000);
        QTest::qWait(300);
        QVERIFY2(peer.failures.isEmpty(), qPrintable(peer.failures.join('\n')));
        QCOMPARE(h.sentRows, sent);
        QCOMPARE(h.failedRows, failed);
        QCOMPARE(h.deferredRows, deferred);
        QCOMPARE(h.gaveUp > 0 ? 1000 : 0, retries);
        QCOMPARE(h.finished, 1);
        QCOMPARE(peer.connections, sessions.size());
        // Every deferral carries a 4xx reply.
        for (const QString &reply : std::as_const(h.deferralReplies))
            QVERIFY2(reply.front() == u'4', qPrintable(reply));
        // A failure that comes from used-up tries carries the last 451 reply.
        if (!failed.isEmpty())
            QCOMPARE(h.refusalReplies, QStringList{"451 4.3.0 later"});
    }

    // A cancel while the answer to a written message is awaited: the
    // connection waits for it (up to its time-out); when it never comes the
    // recipient is unconfirmed, not unsent.
    void cancelAwaitsTheLastAnswer()
    {
        // Short time-outs so the awaited reply expires quickly.
        RunSettings rs = RecordingRun::defaultSettings();
        rs.timeOutMs = 600;
        rs.timeOutAfterReplyMs = 600;
        // The script ends after the body with no reply, so the answer to row 0 never comes.
        ScriptedPeer peer({{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                            "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 250 OK", "C: DATA", "S: 354 go",
                            "C: <DATA>"}});
        RecordingRun h(rs);
        SMTP_Socket s(h.shared, h.sink(), settings(), cMessage{}, 3, entries(2), 0, peer.factory());
        s.setMessageFactory([](SMTP_Socket &, const RecipientEntry &e) {
            return std::make_unique<ByteArrayProducer>(personalMessage(e));
        });
        s.Address = QStringLiteral("127.0.0.1");
        s.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(peer.allDone(), 5000);
        // Row 0's body has been written when the cancel comes.
        QCOMPARE(h.writtenRows, QList<int>{0});
        // cancelRun returns true and leaves the connection draining, waiting for the last reply.
        QVERIFY(s.cancelRun());
        QVERIFY(s.isDraining());
        QTRY_COMPARE_WITH_TIMEOUT(h.finished, 1, 5000);
        // With no reply before the time-out, row 0 becomes unconfirmed rather than failed or given
        // back.
        QCOMPARE(h.unconfirmedRows, QList<int>{0});
        QCOMPARE(h.statusOf.value(0), QStringLiteral("Unconfirmed"));
        QVERIFY(h.sentRows.isEmpty() && h.failedRows.isEmpty() && h.lostRows.isEmpty());
        // The time-out is logged for the connection.
        QVERIFY(h.logged("*** SMTP TIME-OUT 1 - 0 s"));
        QVERIFY(h.logged(" ~ Status: The reply to the last message was lost; it is unconfirmed [1/2]"));
        // Draining ends once the run finishes.
        QVERIFY(!s.isDraining());
        // A cancelled run does not reconnect after the time-out.
        QVERIFY(!h.logLines.join('\n').contains("Reconnecting"));
    }

    // Cancelled with the next message's commands already written ahead: the
    // recipient taken for them is given back unsent, the one whose message
    // went out is unconfirmed.
    void cancelGivesBackWhatWasWrittenAhead()
    {
        RunSettings rs = RecordingRun::defaultSettings();
        rs.pipelining = true;
        rs.timeOutMs = 600;
        rs.timeOutAfterReplyMs = 600;
        // The script ends after row 1's group is written ahead, with no reply to row 0's body.
        ScriptedPeer peer({{"S: 220 hi", "C: EHLO client.test", "S: 250-mail.example", "S: 250 PIPELINING",
                            "C: MAIL FROM:<sender@example.com>", "C: RCPT TO:<r0@example.net>", "C: DATA",
                            "S: 250 OK", "S: 250 OK", "S: 354 go", "C: <DATA>", "C: MAIL FROM:<sender@example.com>",
                            "C: RCPT TO:<r1@example.net>", "C: DATA"}});
        RecordingRun h(rs);
        SMTP_Socket s(h.shared, h.sink(), settings(), cMessage{}, 3, entries(3), 0, peer.factory());
        s.setMessageFactory([](SMTP_Socket &, const RecipientEntry &e) {
            return std::make_unique<ByteArrayProducer>(personalMessage(e));
        });
        s.Address = QStringLiteral("127.0.0.1");
        s.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(peer.allDone(), 5000);
        // Row 1 is already marked taken while its commands are written but unanswered.
        QCOMPARE(h.statusOf.value(1), QStringLiteral("*"));
        QVERIFY(s.cancelRun());
        QTRY_COMPARE_WITH_TIMEOUT(h.finished, 1, 5000);
        QCOMPARE(h.unconfirmedRows, QList<int>{0});
        // The cancel gives row 1 back, and its status entry is removed.
        QCOMPARE(h.releasedRows, QList<int>{1});
        QVERIFY(!h.statusOf.contains(1));
        QVERIFY(h.sentRows.isEmpty() && h.failedRows.isEmpty());
    }

    // Garbage, endless lines and a reply without CR LF crash nothing and
    // mark nobody; the endless line ends the connection, said once.
    void garbageFromServer()
    {
        // A line of 200000 bytes, well past the 65536-byte limit.
        const QString endless = "S~ " + QString(200000, 'x');
        // "S~" sends raw bytes, so the garbage and the endless line form one line with no CR LF
        // between them.
        QStringList s{"S~ \\x00\\xff garbage", endless, "S: 999 unknown", "S: not a reply", "S~ 250 OK",
                      "S: 354 go ahead", "S: 250 accepted", "CLOSE"};
        Rig r({s}, settings(), entries(2));
        r.run();
        QVERIFY(r.h.sentRows.isEmpty());
        QVERIFY(r.h.failedRows.isEmpty());
        // The read buffer stays bounded even after the long line.
        QVERIFY(r.s->SMTP_ReadBuffer.size() < 70000);
        // The protocol error is logged exactly once, with the first 200 characters of the
        // offending line.
        QCOMPARE(r.h.logLines.filter("*** SMTP PROTOCOL ERROR").size(), 1);
        const QString line = QString("\\x00\\xff garbage") + QString(200000, 'x');
        QVERIFY(r.h.logged("*** SMTP PROTOCOL ERROR - a reply line longer than 65536 bytes: " + line.left(200)));
        // The error ends the run as a give-up.
        QCOMPARE(r.h.gaveUp, 1);
        QCOMPARE(r.h.finished, 1);
        // No valid greeting ever arrived, so the client wrote nothing.
        QVERIFY(r.peer.written[0].isEmpty());
    }

    // Text after the 220 to STARTTLS came in the clear before the
    // handshake: it is never taken for the server's word.
    void textAfterStartTlsReplyIsIgnored()
    {
        // The lines after "220 go ahead" arrive before "TLS" and must be discarded: the client
        // takes AUTH LOGIN from the second EHLO, not PLAIN, and the 535 ends the run.
        QStringList s{"S: 220 hi", "C: EHLO client.test", "S: 250-hi", "S: 250 STARTTLS", "C: STARTTLS",
                      "S: 220 go ahead", "S: 250 AUTH PLAIN", "S: 235 ok", "TLS", "C: EHLO client.test",
                      "S: 250 AUTH LOGIN", "C: AUTH LOGIN", "S: 535 no"};
        Rig r({s}, settings(2), entries(1));
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.gaveUp, 1);
        // The discarded 235 never shows in the log.
        QVERIFY(!r.h.logLines.join('\n').contains("235 ok"));
    }

    // Replies in one read are handled one by one: the message's 250 is
    // recorded, then the 421 ends the connection.
    void acceptanceAndClosingInOneRead()
    {
        // The 250 for row 0 and the 421 come in one read, after which the client has already
        // written the next MAIL FROM.
        QStringList s{"S: 220 hi", "C: HELO client.test", "S: 250 hi", "C: MAIL FROM:<sender@example.com>",
                      "S: 250 OK", "C: RCPT TO:<r0@example.net>", "S: 250 OK", "C: DATA", "S: 354 go",
                      "C: <DATA>", "S: 250 queued", "S: 421 closing", "C: MAIL FROM:<sender@example.com>"};
        RunSettings rs = RecordingRun::defaultSettings();
        rs.deferTries = 1; // no second try: the 421 ends the run here
        Rig r({s}, settings(), entries(2), 0, rs);
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        // The 250 is applied first, so row 0 is sent before the 421 is handled.
        QCOMPARE(r.h.sentRows, QList<int>{0});
        QCOMPARE(r.h.gaveUp, 1);
        // Row 1 was never sent a RCPT and keeps no status.
        QCOMPARE(r.h.statusOf.value(1), QString());
    }

    // A socket error other than a close is reported and counted as a drop;
    // the time-out then takes over.
    void socketErrorCountsAsDrop()
    {
        // "ERROR -3253" makes the peer raise a socket error after HELO.
        QStringList s{"S: 220 hi", "C: HELO client.test", "ERROR -3253"};
        Rig r({s}, settings(), entries(1));
        r.run();
        // The error counts as a drop and sets hasDropped.
        QCOMPARE(r.h.drops, 1);
        QVERIFY(r.s->hasDropped);
        QVERIFY(r.h.logged("*** SMTP ERROR -3253 - Connection reset by peer (!!)."));
        // The status line carries the error code with severity -1.
        QVERIFY(r.h.statusLines.contains(qMakePair(QString("エラー - -3253"), -1)));
        // The time-out timer keeps running to take over after the drop.
        QVERIFY(r.s->TimeOut->isActive());
    }

    // Secure connections wait for the greeting too; it causes one EHLO.
    void implicitTlsWaitsForGreeting()
    {
        QStringList s{"S: 220 hi", "C: EHLO client.test", "S: 250 AUTH PLAIN",
                      "C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm", "S: 235 ok",
                      "C: MAIL FROM:<sender@example.com>", "S: 250 OK"};
        s << sendOne(0) << "C: QUIT" << "S: 221 bye";
        cBulkSettings b = settings(2);
        b.Account_SMTPAuthType = 1;
        // Security 5 opens an encrypted connection from the start, and the client still waits for
        // the 220 before its single EHLO.
        Rig r({s}, b, entries(1), 5);
        r.run();
        QVERIFY2(r.peer.failures.isEmpty(), qPrintable(r.peer.failures.join('\n')));
        QCOMPARE(r.h.sentRows, QList<int>{0});
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestSmtpScripted)
#include "tst_smtpscripted.moc"
