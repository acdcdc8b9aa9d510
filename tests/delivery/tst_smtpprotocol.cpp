// Reply parsing, command building and the DATA transparency of the SMTP
// connection: the pure parts, checked against the published examples.
#include "delivery/DotStuffer.h"
#include "delivery/SmtpProtocol.h"
#include "delivery/SslByteStream.h"

#include <QMessageAuthenticationCode>
#include <QTest>

using namespace qvl;

// Each slot checks one pure helper of the SMTP code with fixed inputs and no network; the *_data
// slots fill QTest row tables that QFETCH reads back in the slot of the same name.
class TestSmtpProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Replies come out one by one, in the order received, however the
    // bytes were cut.
    void replyReader_data()
    {
        // Pieces are appended to one reader in order; codes and lineCounts list, for each complete
        // reply, its code and how many lines it had.
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QList<int>>("lineCounts");
        QTest::newRow("final") << QByteArrayList{"250 OK\r\n"} << QList<int>{250} << QList<int>{1};
        // A continuation line alone completes nothing: a reply ends only with a line whose code is
        // followed by a blank.
        QTest::newRow("continuation only") << QByteArrayList{"250-SIZE 100\r\n"} << QList<int>{} << QList<int>{};
        QTest::newRow("multi-line") << QByteArrayList{"250-a\r\n250-b\r\n250 c\r\n"} << QList<int>{250}
                                    << QList<int>{3};
        QTest::newRow("no CRLF yet") << QByteArrayList{"250 OK"} << QList<int>{} << QList<int>{};
        // Only CR LF ends a line here, so an LF alone leaves the reply pending.
        QTest::newRow("bare LF") << QByteArrayList{"250 OK\n"} << QList<int>{} << QList<int>{};
        // Two replies in one chunk come out separately: the 220 with one line, then the 250 with
        // two.
        QTest::newRow("greeting and EHLO in one chunk")
            << QByteArrayList{"220 hi\r\n250-x\r\n250 y\r\n"} << QList<int>{220, 250} << QList<int>{1, 2};
        QTest::newRow("250 and 421 in one write")
            << QByteArrayList{"250 queued\r\n421 closing\r\n"} << QList<int>{250, 421} << QList<int>{1, 1};
        // The lambda cuts the text into single bytes, so every CR, LF and code digit arrives in a
        // separate append.
        QTest::newRow("one byte at a time")
            << [] {
                   QByteArrayList out;
                   for (char c : QByteArray("250-a\r\n250 b\r\n354 go\r\n"))
                       out << QByteArray(1, c);
                   return out;
               }()
            << QList<int>{250, 354} << QList<int>{2, 1};
        // The CR at the end of the first piece has to be kept until the LF arrives in the next
        // one.
        QTest::newRow("CR and LF in two pieces") << QByteArrayList{"250 OK\r", "\n"} << QList<int>{250}
                                                 << QList<int>{1};
        // A bare code with no blank or dash after it is not taken as a final line, so no reply is
        // given.
        QTest::newRow("code without text") << QByteArrayList{"250\r\n"} << QList<int>{} << QList<int>{};
        // A line whose start is not a number still ends a reply, with code 0 and one line.
        QTest::newRow("not a number") << QByteArrayList{"abc def\r\n"} << QList<int>{0} << QList<int>{1};
        // The empty line is kept and counted with the reply that follows, giving that reply two
        // lines.
        QTest::newRow("only CRLF then a reply") << QByteArrayList{"\r\n", "250 x\r\n"} << QList<int>{250}
                                                << QList<int>{2};
    }
    void replyReader()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, lineCounts);
        smtp::ReplyReader reader;
        QList<int> gotCodes, gotLines;
        smtp::Reply r;
        // next() is drained after every append, so a reply is seen as soon as its last byte
        // arrives, whatever the cut.
        for (const QByteArray &p : pieces) {
            reader.append(p);
            while (reader.next(r)) {
                gotCodes << r.code;
                gotLines << int(r.lines.size());
                // The final line of each reply must also be its last entry in lines.
                QCOMPARE(r.line, r.lines.constLast());
            }
        }
        QCOMPARE(gotCodes, codes);
        QCOMPARE(gotLines, lineCounts);
        // None of these rows, the malformed ones included, may put the reader into a fault.
        QCOMPARE(reader.fault(), smtp::ReplyReader::Fault::None);
    }

    // What no reply needs stops the reader for good, with the start of the
    // offending line kept for the log; nothing piles up on the way.
    void replyReaderLimits()
    {
        smtp::ReplyReader endless;
        smtp::Reply r;
        // Up to 100 appends of 4096 bytes with no line end are made, stopping as soon as the
        // reader faults.
        for (int i = 0; i < 100 && endless.fault() == smtp::ReplyReader::Fault::None; ++i) {
            endless.append(QByteArray(4096, 'x'));
            QVERIFY(!endless.next(r));
            // The buffer never grows past one line limit plus one chunk, so an endless line cannot
            // pile up memory.
            QVERIFY(endless.size() <= smtp::ReplyReader::kMaxLine + 4096);
        }
        QCOMPARE(endless.fault(), smtp::ReplyReader::Fault::LineTooLong);
        // The sample is the first 200 bytes of the offending line, and the buffer itself is
        // emptied.
        QCOMPARE(endless.faultSample(), QByteArray(200, 'x'));
        QCOMPARE(endless.size(), 0);
        // Once faulted, the reader returns nothing more, even for a well-formed reply.
        endless.append("250 OK\r\n");
        QVERIFY(!endless.next(r));

        // A line of exactly the limit is still a line.
        smtp::ReplyReader longest;
        // "250 " is 4 bytes, so 4 plus kMaxLine - 4 makes exactly kMaxLine bytes before CR LF.
        longest.append("250 " + QByteArray(smtp::ReplyReader::kMaxLine - 4, 'y') + "\r\n");
        QVERIFY(longest.next(r));
        QCOMPARE(r.code, 250);

        smtp::ReplyReader many;
        QByteArray text;
        // Exactly kMaxLines continuation lines are still allowed; the test below shows one more is
        // refused.
        for (int i = 0; i < smtp::ReplyReader::kMaxLines; ++i)
            text += "250-line " + QByteArray::number(i) + "\r\n";
        many.append(text);
        QVERIFY(!many.next(r));
        QCOMPARE(many.fault(), smtp::ReplyReader::Fault::None);
        // One more continuation line goes past kMaxLines, so the reply is refused before its final
        // line is read.
        many.append("250-one too many\r\n250 end\r\n");
        QVERIFY(!many.next(r));
        QCOMPARE(many.fault(), smtp::ReplyReader::Fault::TooManyLines);
        QCOMPARE(many.faultSample(), QByteArray("250-one too many"));

        // A server that always leaves part of its next reply behind.
        smtp::ReplyReader tail;
        // Each append completes "250 ok" and starts the next reply with its first digit, so a
        // leftover byte is always waiting.
        tail.append("2");
        for (int i = 0; i < 20000; ++i) {
            tail.append("50 ok\r\n2");
            QVERIFY(tail.next(r));
        }
        // After 20000 replies the buffer stays under 8 bytes, so consumed lines are dropped rather
        // than kept.
        QVERIFY(tail.size() < 8);
    }

    void ehloKeywordsReadWholeReply()
    {
        const QByteArrayList lines{"250-mail.example", "250-SIZE 1000", "250-starttls", "250-AUTH PLAIN LOGIN",
                                   "250 HELP"};
        // Every line gives its first word after the code, upper-cased, the greeting's domain
        // included.
        QCOMPARE(smtp::ehloKeywords(lines), (QStringList{"MAIL.EXAMPLE", "SIZE", "STARTTLS", "AUTH", "HELP"}));
    }

    void envelopeAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "someone@example.com" << true;
        QTest::newRow("atext") << "a.b+c_d!#$%&'*/=?^`{|}~-x@mail.example.co.jp" << true;
        QTest::newRow("two dots in a row") << "taro..yamada@docomo.ne.jp" << true;
        QTest::newRow("dot before @") << "taro.@ezweb.ne.jp" << true;
        QTest::newRow("quoted local part with blanks and brackets") << "\"john <doe> x\"@example.com" << true;
        QTest::newRow("quoted pair") << "\"a\\\"b\"@example.com" << true;
        QTest::newRow("address literal") << "postmaster@[192.0.2.1]" << true;
        // 64 octets is the largest local part accepted; the next row adds one and is refused.
        QTest::newRow("local part of 64") << QString(64, 'a') + "@example.com" << true;
        QTest::newRow("local part of 65") << QString(65, 'a') + "@example.com" << false;
        // 2 for "a@", 3 × 63 for the labels, 3 dots and 60 make 254 octets; the next row makes 255
        // and is refused.
        QTest::newRow("254 octets") << "a@" + QString(63, 'b') + "." + QString(63, 'c') + "." + QString(63, 'd') + "."
                                              + QString(60, 'e')
                                    << true;
        QTest::newRow("255 octets") << "a@" + QString(63, 'b') + "." + QString(63, 'c') + "." + QString(63, 'd') + "."
                                              + QString(61, 'e')
                                    << false;
        // Text after a closing angle bracket would end up as ESMTP parameters on the command, so
        // such an address is refused.
        QTest::newRow("MAIL parameters") << "sender@example.com> BODY=8BITMIME RET=FULL ENVID=x" << false;
        QTest::newRow("RCPT parameters") << "a@example.net> NOTIFY=SUCCESS ORCPT=rfc822;evil@evil.example" << false;
        QTest::newRow("blank") << "a b@example.com" << false;
        QTest::newRow("trailing blank") << "a@example.com " << false;
        QTest::newRow("angle bracket") << "a<b@example.com" << false;
        // A CR LF inside an address would start a second command on the wire.
        QTest::newRow("line break") << "a@b.c\r\nRCPT TO:<x@y.z" << false;
        QTest::newRow("NUL") << QString("a") + QChar(0) + "@example.com" << false;
        QTest::newRow("two @") << "a@b@example.com" << false;
        QTest::newRow("no local part") << "@example.com" << false;
        QTest::newRow("no domain") << "a@" << false;
        QTest::newRow("empty label") << "a@example..com" << false;
        QTest::newRow("hyphen at label end") << "a@example-.com" << false;
        QTest::newRow("unclosed quote") << "\"abc@example.com" << false;
        QTest::newRow("quote then no @") << "\"abc\"x@example.com" << false;
        // Only ASCII is accepted; a non-ASCII local part is refused.
        QTest::newRow("non-ASCII") << QString::fromUtf8("山田@example.jp") << false;
        QTest::newRow("empty") << "" << false;
    }
    void envelopeAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(smtp::isEnvelopeAddress(address), valid);
    }

    // Command text with CR, LF or NUL anywhere is refused, since any of them could end the line
    // early.
    void commandSafety()
    {
        QVERIFY(smtp::isSafeCommandText("someone@example.com"));
        QVERIFY(!smtp::isSafeCommandText("a@b.c>\r\nRCPT TO:<x@y.z"));
        QVERIFY(!smtp::isSafeCommandText("a@b.c\n"));
        QVERIFY(!smtp::isSafeCommandText(QString("a") + QChar(0) + "b"));
    }

    void authPlainAndMask()
    {
        // The argument is compared with a fixed expected value in base64.
        QCOMPARE(smtp::authPlainArgument("tim", "tanstaaf"), QByteArray("AHRpbQB0YW5zdGFhZg=="));
        // Nothing in a masked line tells how long the secret is.
        QCOMPARE(smtp::maskedSecret(), QString("********"));
    }

    void loginPrompts_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<int>("prompt");
        // Each row name says what the challenge holds once decoded; the result is compared as an
        // int.
        QTest::newRow("Username:") << QByteArray("VXNlcm5hbWU6") << int(smtp::LoginPrompt::Username);
        QTest::newRow("Password:") << QByteArray("UGFzc3dvcmQ6") << int(smtp::LoginPrompt::Password);
        QTest::newRow("User Name (aiosmtpd)") << QByteArray("VXNlciBOYW1lAA==") << int(smtp::LoginPrompt::Username);
        // The lower-case row still maps to Username, so the prompt text is compared without regard
        // to case.
        QTest::newRow("lower case") << QByteArray("dXNlcm5hbWU6") << int(smtp::LoginPrompt::Username);
        QTest::newRow("other") << QByteArray("SGVsbG8=") << int(smtp::LoginPrompt::Other);
        // A challenge that is not valid base64 gives Other rather than an error.
        QTest::newRow("not base64") << QByteArray("!!!") << int(smtp::LoginPrompt::Other);
    }
    void loginPrompts()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(int, prompt);
        QCOMPARE(int(smtp::loginPrompt(challenge)), prompt);
    }

    // User name, secret and base64 challenge go in; the base64 of the user name and hex digest is
    // expected out.
    void cramMd5Rfc2195Example()
    {
        QCOMPARE(smtp::cramMd5Response("tim", "tanstaaftanstaaf",
                                       "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
                 QByteArray("dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"));
    }

    void hmacMd5Keys_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("digest");
        // RFC 2202 test cases 2, 6 and 7 (6 and 7: 80-byte keys, hashed first).
        QTest::newRow("short key") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                   << QByteArray("750c783e6ab0b503eaa86e310a5db738");
        // An 80-byte key is longer than the 64-byte MD5 block, so the key is hashed before use.
        QTest::newRow("80-byte key") << QByteArray(80, char(0xaa))
                                     << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                     << QByteArray("6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
        QTest::newRow("80-byte key, long data")
            << QByteArray(80, char(0xaa))
            << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
            << QByteArray("6f630fad67cda0ee1fb1f562db3aa53e");
        // A key of exactly one block is used as it is; Qt's own HMAC gives the expected digest for
        // this edge.
        QTest::newRow("exactly 64 bytes") << QByteArray(64, 'k') << QByteArray("x")
                                          << QMessageAuthenticationCode::hash("x", QByteArray(64, 'k'),
                                                                              QCryptographicHash::Md5)
                                                 .toHex();
    }
    void hmacMd5Keys()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, digest);
        QCOMPARE(smtp::hmacMd5(key, message).toHex(), digest);
    }

    void heloHostAndMessageId()
    {
        // With no host given, the name comes from the domain of the sender's address; a given host
        // wins.
        QCOMPARE(smtp::heloHost(QString(), "me@mail.example.org"), QString("mail.example.org"));
        QCOMPARE(smtp::heloHost("box.local", "me@mail.example.org"), QString("box.local"));
        int i = 0;
        // The random source returns (i × 7) mod 25 for i = 0..7, that is 0, 7, 14, 21, 3, 10, 17,
        // 24, which matches the letters AHOVDKRY counted from A.
        const QString id = smtp::messageId(QDateTime(QDate(2026, 12, 5), QTime(9, 7)), "me@ex.org",
                                           [&] { return (i++ * 7) % 25; });
        QCOMPARE(id, QString("<12597.AHOVDKRY@ex.org>"));
        const QRegularExpression shape("^<\\d+\\.[A-Y]{8}@ex\\.org>$");
        // A source that always returns 24 still yields 8 letters within A to Y, whatever the
        // current time is.
        QVERIFY(shape.match(smtp::messageId(QDateTime::currentDateTime(), "a@ex.org", [] { return 24; })).hasMatch());
    }

    // Stuffing then un-stuffing (as a receiver does, line by line) gives
    // back the message, wherever the chunks are cut.
    void dotStuffingRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("plain") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n.\r\n");
        // Every line that starts with a dot gets one more dot; a dot elsewhere in a line, as in
        // "x.", stays as it is.
        QTest::newRow("dot lines") << QByteArray(".\r\n.x\r\n..\r\nx.\r\n")
                                   << QByteArray("..\r\n..x\r\n...\r\nx.\r\n.\r\n");
        QTest::newRow("first line dot") << QByteArray(".start") << QByteArray("..start\r\n.\r\n");
        // A message without a final line end gets CR LF before the terminator.
        QTest::newRow("no final line end") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n.\r\n");
        // An empty message sends the terminator alone.
        QTest::newRow("empty") << QByteArray() << QByteArray(".\r\n");
        QTest::newRow("terminator inside") << QByteArray("a\r\n.\r\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        // A bare LF becomes CR LF, so ".\n" cannot be read as the end of the data and is stuffed
        // like any dot line.
        QTest::newRow("bare LF smuggling") << QByteArray("a\n.\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("bare CR") << QByteArray("a\r.\rb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        // A trailing CR is completed to CR LF before the terminator.
        QTest::newRow("ends with CR") << QByteArray("a\r") << QByteArray("a\r\n.\r\n");
    }
    void dotStuffingRoundTrip()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, wire);
        // Chunk sizes from 1 up to the whole message are tried, so every boundary is cut at least
        // once; an empty message gets one pass.
        for (int cut = 1; cut <= qMax<qsizetype>(1, message.size()); ++cut) {
            DotStuffer s;
            QByteArray out;
            for (qsizetype i = 0; i < message.size(); i += cut)
                out += s.stuff(message.mid(i, cut));
            // finish() adds whatever line end is still missing, then the terminator.
            out += s.finish();
            QCOMPARE(out, wire);
            // The terminator occurs exactly once, counting the case where the whole output is
            // ".\r\n".
            QCOMPARE(out.count("\r\n.\r\n") + (out.startsWith(".\r\n") ? 1 : 0), 1);
        }
    }

    void fingerprints()
    {
        // Colons and blanks are dropped and hex letters lower-cased.
        QCOMPARE(SslByteStream::normaliseFingerprint("AB:cd:0 1"), QString("abcd01"));
        // A remote close maps to 102; a refused connection must map to something else.
        QCOMPARE(SslByteStream::errorCode(QAbstractSocket::RemoteHostClosedError), 102);
        QVERIFY(SslByteStream::errorCode(QAbstractSocket::ConnectionRefusedError) != 102);
        // Index 0 is plain and 1 the library default; every index from 2 to 5 requires TLS 1.2 or
        // later.
        QCOMPARE(secureModeFromIndex(0), SecureMode::Plain);
        QCOMPARE(secureModeFromIndex(1), SecureMode::LibraryDefault);
        for (int i = 2; i <= 5; ++i)
            QCOMPARE(secureModeFromIndex(i), SecureMode::Tls12OrLater);
    }
};

// QTEST_GUILESS_MAIN runs the slots with a core application only.
QTEST_GUILESS_MAIN(TestSmtpProtocol)
#include "tst_smtpprotocol.moc"
