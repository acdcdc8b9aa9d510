// The POP3 replies as the login reads them and the commands it writes.
#include "delivery/Pop3Protocol.h"

#include <QTest>

using namespace qvl;

// Registered so that std::optional<QByteArray> can be a QTest data column and be read back with
// QFETCH in the timestamps rows.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestPop3Protocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows show that the status word is matched without regard to case and must be followed by
    // a space or the end of the line. "+OKAY", a capability line such as "STLS" and an empty line
    // all count as Other.
    void replyKinds_data()
    {
        QTest::addColumn<QByteArray>("line");
        // The kind is kept as an int so the column needs no metatype for ReplyKind; replyKinds
        // casts the result to int before comparing.
        QTest::addColumn<int>("kind");
        QTest::newRow("ok with text") << QByteArray("+OK Dovecot ready.") << int(pop3::ReplyKind::Ok);
        QTest::newRow("ok alone, lower case") << QByteArray("+ok") << int(pop3::ReplyKind::Ok);
        QTest::newRow("err") << QByteArray("-ERR [AUTH] Authentication failed.") << int(pop3::ReplyKind::Err);
        QTest::newRow("ok glued to text") << QByteArray("+OKAY") << int(pop3::ReplyKind::Other);
        QTest::newRow("capability line") << QByteArray("STLS") << int(pop3::ReplyKind::Other);
        QTest::newRow("empty") << QByteArray() << int(pop3::ReplyKind::Other);
    }
    void replyKinds()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, kind);
        QCOMPARE(int(pop3::replyKind(line)), kind);
    }

    // Lines come off one at a time, whatever else the chunk holds; a piece
    // of a line stays until its end arrives.
    void linesAndMultiLineAnswers()
    {
        // The buffer holds two whole CRLF lines and a third without its CRLF.
        QByteArray b("+OK one\r\n+OK two\r\n+OK thr");
        // takeLine returns a line without its CRLF and removes that line and its CRLF from the
        // front of b, so the next call sees the second line.
        QCOMPARE(pop3::takeLine(b), std::optional<QByteArray>("+OK one"));
        QCOMPARE(pop3::takeLine(b), std::optional<QByteArray>("+OK two"));
        // With no CRLF left, takeLine gives nullopt and leaves the unfinished bytes where they
        // are, as the next comparison shows.
        QCOMPARE(pop3::takeLine(b), std::nullopt);
        QCOMPARE(b, QByteArray("+OK thr"));

        // The first line is the status line and is not among the returned lines. "..odd" is
        // dot-stuffed and comes back as ".odd".
        QByteArray capa("+OK\r\nTOP\r\n..odd\r\nSTLS\r\n");
        QVERIFY(!pop3::takeMultiLine(capa)); // no terminator yet
        // Once a lone "." line arrives, the answer is complete; the reply that follows it stays in
        // capa for the next read.
        capa += ".\r\n+OK next\r\n";
        const auto lines = pop3::takeMultiLine(capa);
        QVERIFY(lines);
        QCOMPARE(*lines, (QByteArrayList{"TOP", ".odd", "STLS"}));
        QCOMPARE(capa, QByteArray("+OK next\r\n"));
        QVERIFY(pop3::offersStls(*lines));
        // offersStls matches the whole capability word, so "STLSX" does not count.
        QVERIFY(!pop3::offersStls({"TOP", "STLSX", "USER"}));
    }

    void timestamps_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        // An empty optional means that the greeting carries no usable timestamp.
        QTest::addColumn<std::optional<QByteArray>>("timestamp");
        QTest::newRow("at the end") << QByteArray("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>")
                                    << std::optional<QByteArray>("<1896.697170952@dbc.mtview.ca.us>");
        // Only the first <...> pair is taken, brackets included; "<>" with nothing inside and a
        // "<" never closed both give no timestamp.
        QTest::newRow("first pair only") << QByteArray("+OK <a@b> and <c@d>") << std::optional<QByteArray>("<a@b>");
        QTest::newRow("none") << QByteArray("+OK Dovecot ready.") << std::optional<QByteArray>();
        QTest::newRow("empty brackets") << QByteArray("+OK <> ready") << std::optional<QByteArray>();
        QTest::newRow("unclosed") << QByteArray("+OK <1896.69@host") << std::optional<QByteArray>();
    }
    void timestamps()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(std::optional<QByteArray>, timestamp);
        QCOMPARE(pop3::greetingTimestamp(greeting), timestamp);
    }

    // The example of RFC 1939, and a digest whose first byte is below 0x10
    // (a missing leading zero would make it 31 digits).
    void apopDigest()
    {
        // Both digests are compared as lowercase hex strings of 32 characters.
        QCOMPARE(pop3::apopDigest("<1896.697170952@dbc.mtview.ca.us>", QStringLiteral("tanstaaf")),
                 QByteArray("c4c9334bac560ecc979e58001b3e22fb"));
        QCOMPARE(pop3::md5Hex("63"), QByteArray("03afdbd66e7929b125f8597834fa83a4"));
    }

    // Nothing a field holds can end a command early and start another.
    void commandsRefuseLineBreaks()
    {
        // Each command ends in CRLF. PASS keeps an inner space as it stands.
        QCOMPARE(pop3::userCommand(QStringLiteral("bob")), std::optional<QByteArray>("USER bob\r\n"));
        QCOMPARE(pop3::passCommand(QStringLiteral("pa ss")), std::optional<QByteArray>("PASS pa ss\r\n"));
        QCOMPARE(pop3::apopCommand(QStringLiteral("bob"), "0123"), std::optional<QByteArray>("APOP bob 0123\r\n"));
        QVERIFY(!pop3::userCommand(QStringLiteral("bob\r\nDELE 1")));
        QVERIFY(!pop3::passCommand(QStringLiteral("x\nQUIT")));
        QVERIFY(!pop3::apopCommand(QStringLiteral("bob\r"), "0123"));
        // A space in the APOP user is refused, even though the same space passes in PASS.
        QVERIFY(!pop3::apopCommand(QStringLiteral("bob smith"), "0123"));
        // command takes a fixed verb and returns a plain QByteArray, with no optional to check.
        QCOMPARE(pop3::command("QUIT"), QByteArray("QUIT\r\n"));
    }

    void endpoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // The default port is 110 for plain and 995 for secure connections, and a written port
        // overrides it. Port 0 or a part that is not a number falls back to the default. The "port
        // 0" row also shows that spaces around the text are trimmed.
        QTest::newRow("plain default") << "pop.example.jp" << false << "pop.example.jp" << 110;
        QTest::newRow("secure default") << "pop.example.jp" << true << "pop.example.jp" << 995;
        QTest::newRow("port written") << "pop.example.jp:1110" << true << "pop.example.jp" << 1110;
        QTest::newRow("port 0") << " pop.example.jp:0 " << false << "pop.example.jp" << 110;
        QTest::newRow("no number") << "pop.example.jp:x" << true << "pop.example.jp" << 995;
    }
    void endpoints()
    {
        QFETCH(QString, text);
        QFETCH(bool, secure);
        QFETCH(QString, host);
        QFETCH(int, port);
        const pop3::Endpoint e = pop3::endpoint(text, secure);
        QCOMPARE(e.host, host);
        QCOMPARE(int(e.port), port);
    }
};

QTEST_GUILESS_MAIN(TestPop3Protocol)
#include "tst_pop3protocol.moc"
