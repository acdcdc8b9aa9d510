// Reply parsing, command building and the DATA transparency of the SMTP
// connection: the pure parts, checked against the published examples.
#include "delivery/DotStuffer.h"
#include "delivery/SmtpProtocol.h"
#include "delivery/SslByteStream.h"

#include <QMessageAuthenticationCode>
#include <QTest>

using namespace qvl;

class TestSmtpProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lastReply_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("code");
        QTest::newRow("final") << QByteArray("250 OK\r\n") << true << 250;
        QTest::newRow("continuation only") << QByteArray("250-SIZE 100\r\n") << true << 0;
        QTest::newRow("multi-line") << QByteArray("250-a\r\n250-b\r\n250 c\r\n") << true << 250;
        QTest::newRow("no CRLF yet") << QByteArray("250 OK") << false << 0;
        QTest::newRow("bare LF") << QByteArray("250 OK\n") << false << 0;
        QTest::newRow("greeting and EHLO in one chunk") << QByteArray("220 hi\r\n250-x\r\n250 y\r\n") << true << 250;
        QTest::newRow("code without text") << QByteArray("250\r\n") << true << 0;
        QTest::newRow("blank before code end") << QByteArray("25 0 x\r\n") << true << 0;
        QTest::newRow("not a number") << QByteArray("abc def\r\n") << true << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("only CRLF") << QByteArray("\r\n") << true << 0;
    }
    void lastReply()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(bool, complete);
        QFETCH(int, code);
        const smtp::Reply r = smtp::lastReply(buffer);
        QCOMPARE(r.complete, complete);
        QCOMPARE(r.code, code);
    }

    void ehloKeywordsReadWholeReply()
    {
        const QByteArray b = "220 greeting\r\n250-mail.example\r\n250-SIZE 1000\r\n250-starttls\r\n"
                             "250-AUTH PLAIN LOGIN\r\n250 HELP\r\n";
        QCOMPARE(smtp::ehloKeywords(b),
                 (QStringList{"MAIL.EXAMPLE", "SIZE", "STARTTLS", "AUTH", "HELP"}));
        // A greeting that is not part of the EHLO reply is not read.
        QVERIFY(!smtp::ehloKeywords("250-STARTTLS\r\n220 x\r\n250 OK\r\n").contains("STARTTLS"));
    }

    void commandSafety()
    {
        QVERIFY(smtp::isSafeCommandText("someone@example.com"));
        QVERIFY(!smtp::isSafeCommandText("a@b.c>\r\nRCPT TO:<x@y.z"));
        QVERIFY(!smtp::isSafeCommandText("a@b.c\n"));
        QVERIFY(!smtp::isSafeCommandText(QString("a") + QChar(0) + "b"));
    }

    void authPlainAndMask()
    {
        QCOMPARE(smtp::authPlainArgument("tim", "tanstaaf"), QByteArray("AHRpbQB0YW5zdGFhZg=="));
        QCOMPARE(smtp::maskedPassword("pässwörd"), QString("********"));
        QCOMPARE(smtp::maskedPassword(QString()), QString());
    }

    void loginPrompts_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<int>("prompt");
        QTest::newRow("Username:") << QByteArray("VXNlcm5hbWU6") << int(smtp::LoginPrompt::Username);
        QTest::newRow("Password:") << QByteArray("UGFzc3dvcmQ6") << int(smtp::LoginPrompt::Password);
        QTest::newRow("User Name (aiosmtpd)") << QByteArray("VXNlciBOYW1lAA==") << int(smtp::LoginPrompt::Username);
        QTest::newRow("lower case") << QByteArray("dXNlcm5hbWU6") << int(smtp::LoginPrompt::Username);
        QTest::newRow("other") << QByteArray("SGVsbG8=") << int(smtp::LoginPrompt::Other);
        QTest::newRow("not base64") << QByteArray("!!!") << int(smtp::LoginPrompt::Other);
    }
    void loginPrompts()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(int, prompt);
        QCOMPARE(int(smtp::loginPrompt(challenge)), prompt);
    }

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
        QTest::newRow("80-byte key") << QByteArray(80, char(0xaa))
                                     << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                     << QByteArray("6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
        QTest::newRow("80-byte key, long data")
            << QByteArray(80, char(0xaa))
            << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
            << QByteArray("6f630fad67cda0ee1fb1f562db3aa53e");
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
        QCOMPARE(smtp::heloHost(QString(), "me@mail.example.org"), QString("mail.example.org"));
        QCOMPARE(smtp::heloHost("box.local", "me@mail.example.org"), QString("box.local"));
        int i = 0;
        const QString id = smtp::messageId(QDateTime(QDate(2026, 12, 5), QTime(9, 7)), "me@ex.org",
                                           [&] { return (i++ * 7) % 25; });
        QCOMPARE(id, QString("<12597.AHOVDKRY@ex.org>"));
        const QRegularExpression shape("^<\\d+\\.[A-Y]{8}@ex\\.org>$");
        QVERIFY(shape.match(smtp::messageId(QDateTime::currentDateTime(), "a@ex.org", [] { return 24; })).hasMatch());
    }

    // Stuffing then un-stuffing (as a receiver does, line by line) gives
    // back the message, wherever the chunks are cut.
    void dotStuffingRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("plain") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n.\r\n");
        QTest::newRow("dot lines") << QByteArray(".\r\n.x\r\n..\r\nx.\r\n")
                                   << QByteArray("..\r\n..x\r\n...\r\nx.\r\n.\r\n");
        QTest::newRow("first line dot") << QByteArray(".start") << QByteArray("..start\r\n.\r\n");
        QTest::newRow("no final line end") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n.\r\n");
        QTest::newRow("empty") << QByteArray() << QByteArray(".\r\n");
        QTest::newRow("terminator inside") << QByteArray("a\r\n.\r\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("bare LF smuggling") << QByteArray("a\n.\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("bare CR") << QByteArray("a\r.\rb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("ends with CR") << QByteArray("a\r") << QByteArray("a\r\n.\r\n");
    }
    void dotStuffingRoundTrip()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, wire);
        for (int cut = 1; cut <= qMax<qsizetype>(1, message.size()); ++cut) {
            DotStuffer s;
            QByteArray out;
            for (qsizetype i = 0; i < message.size(); i += cut)
                out += s.stuff(message.mid(i, cut));
            out += s.finish();
            QCOMPARE(out, wire);
            QCOMPARE(out.count("\r\n.\r\n") + (out.startsWith(".\r\n") ? 1 : 0), 1);
        }
    }

    void fingerprints()
    {
        QCOMPARE(SslByteStream::normaliseFingerprint("AB:cd:0 1"), QString("abcd01"));
        QCOMPARE(SslByteStream::errorCode(QAbstractSocket::RemoteHostClosedError), 102);
        QVERIFY(SslByteStream::errorCode(QAbstractSocket::ConnectionRefusedError) != 102);
        QCOMPARE(secureModeFromIndex(0), SecureMode::Plain);
        QCOMPARE(secureModeFromIndex(1), SecureMode::LibraryDefault);
        for (int i = 2; i <= 5; ++i)
            QCOMPARE(secureModeFromIndex(i), SecureMode::Tls12OrLater);
    }
};

QTEST_GUILESS_MAIN(TestSmtpProtocol)
#include "tst_smtpprotocol.moc"
