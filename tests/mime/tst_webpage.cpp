// The web-page format: the page fetched from Python's http.server on
// 127.0.0.1, its charset, the base address, the status and log texts for a
// missing page and a refused connection.
#include "mime/HTTP_Socket.h"
#include "mime/WebPage.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace qvl;

// One Python file server serves the whole class; the base, charset and reason tests call plain
// functions and need no network.
class TestWebPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void guessBaseHref_data();
    void guessBaseHref();
    void charsetFromCode_data();
    void charsetFromCode();
    void reasons();
    void pageInMetaCharset();
    void pageWithBaseAndDefaultCharset();
    void notFound();
    void refusedConnection();
    void onlyWebAddresses();

private:
    // body is the first pageReceived argument; statuses and logs keep every text in emission
    // order.
    struct Result
    {
        QString body;
        QStringList statuses, logs;
        bool failed = false;
    };
    Result fetch(const QString &edBody);

    QProcess m_server;
    quint16 m_port = 0;
};

void TestWebPage::initTestCase()
{
    m_port = qvl::test::freePort();
    QVERIFY(m_port);
    m_server.setWorkingDirectory(qvl::test::dataPath("webpage"));
    m_server.start(qvl::test::systemPython(),
                   {"-m", "http.server", QString::number(m_port), "--bind", "127.0.0.1"});
    QVERIFY(m_server.waitForStarted());
    // Wait until it accepts connections.
    QTRY_VERIFY_WITH_TIMEOUT(([this] {
                                 // A started process may not be listening yet, so a fresh socket
                                 // retries for 200 ms each time until one connects within 10
                                 // seconds.
                                 QTcpSocket s;
                                 s.connectToHost(QHostAddress::LocalHost, m_port);
                                 return s.waitForConnected(200);
                             }()),
                             10000);
}

void TestWebPage::cleanupTestCase()
{
    m_server.terminate();
    m_server.waitForFinished(5000);
}

void TestWebPage::guessBaseHref_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("base");
    // The base is cut after the last slash only when the last piece holds a dot; otherwise the URL
    // comes back unchanged.
    QTest::newRow("page") << "http://h.example/a/b/page.html" << "http://h.example/a/b/";
    QTest::newRow("folder") << "http://h.example/a/b/" << "http://h.example/a/b/";
    QTest::newRow("host only") << "http://h.example" << "http://h.example";
    QTest::newRow("no dot in last piece") << "http://h.example/a/cgi" << "http://h.example/a/cgi";
    QTest::newRow("no scheme") << "h.example/x/index.htm" << "h.example/x/";
}

void TestWebPage::guessBaseHref()
{
    QFETCH(QString, url);
    QFETCH(QString, base);
    QCOMPARE(GuessBaseHref(url), base);
}

void TestWebPage::charsetFromCode_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("charset");
    QTest::newRow("meta") << "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">"
                             "</head></html>"
                          << "EUC-JP";
    // Only metas inside a head count, non-Content-Type metas are skipped, the first Content-Type
    // one wins and blanks around the value are trimmed.
    QTest::newRow("first content-type meta decides")
        << "<HEAD><META NAME=\"x\" CONTENT=\"y\"><META HTTP-EQUIV=\"Refresh\" CONTENT=\"5\">"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset = iso-8859-2 \">"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"></HEAD>"
        << "iso-8859-2";
    QTest::newRow("outside the head") << "<head></head><meta http-equiv=\"Content-Type\" content=\"charset=x\">" << "";
    QTest::newRow("no head") << "<meta http-equiv=\"Content-Type\" content=\"charset=x\">" << "";
}

void TestWebPage::charsetFromCode()
{
    QFETCH(QString, page);
    QFETCH(QString, charset);
    QCOMPARE(HTML_GetCharsetFromCode(page), charset);
}

void TestWebPage::reasons()
{
    // 0 and 200 share the success text; codes with no entry, such as 418 and 207, give an empty
    // string.
    QCOMPARE(httpReason(0), QString("Ok - Continue..."));
    QCOMPARE(httpReason(200), QString("Ok - Continue..."));
    QCOMPARE(httpReason(302), QString("Moved Temporarily"));
    QCOMPARE(httpReason(404), QString("Not Found"));
    QCOMPARE(httpReason(505), QString("HTTP Version not supported"));
    QCOMPARE(httpReason(418), QString());
    QCOMPARE(httpReason(207), QString());
}

TestWebPage::Result TestWebPage::fetch(const QString &edBody)
{
    HTTP_Socket http;
    Result r;
    // Capturing r by reference holds because fetch blocks below until a result arrives.
    connect(&http, &HTTP_Socket::status, this, [&](const QString &t, int) { r.statuses << t; });
    connect(&http, &HTTP_Socket::log, this, [&](const QString &t) { r.logs << t; });
    QSignalSpy page(&http, &HTTP_Socket::pageReceived);
    QSignalSpy failed(&http, &HTTP_Socket::failed);
    http.fetch(edBody);
    // QTRY macros return on failure, which a function returning Result cannot do, so the wait runs
    // in a lambda until pageReceived or failed fires.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(page.size() + failed.size() > 0, 20000); }();
    r.failed = !failed.isEmpty();
    if (!page.isEmpty())
        r.body = page.first().first().toString();
    return r;
}

void TestWebPage::pageInMetaCharset()
{
    const QString url = QString("http://127.0.0.1:%1/sjis.html").arg(m_port);
    // The URL is found among other lines of the edit body; the page is decoded from its meta
    // charset.
    const Result r = fetch("my notes\r<-- START -->\r" + url + "\r\r");
    QVERIFY(!r.failed);
    QCOMPARE(r.statuses.first(), "ダウンロード中 \"" + url + "\"");
    QCOMPARE(r.logs, QStringList{" ~ Status: #200: Ok - Continue..."});
    QVERIFY2(r.body.contains("こんにちは [name]"), qPrintable(r.body));
    // The inserted BASE matches what GuessBaseHref gives for this address, the server root, and is
    // placed with CRLF just before the closing head tag.
    QVERIFY(r.body.contains(QString("<BASE HREF=\"http://127.0.0.1:%1/\">\r\n</head>").arg(m_port)));
}

void TestWebPage::pageWithBaseAndDefaultCharset()
{
    // The page's own BASE stays; no charset anywhere means ISO-8859-1.
    const Result r = fetch(QString("http://127.0.0.1:%1/latin1.html\rhttp://other/").arg(m_port));
    QVERIFY(!r.failed);
    QVERIFY(r.body.contains("caf\u00e9"));
    QCOMPARE(r.body.count("BASE HREF"), 1);
}

void TestWebPage::notFound()
{
    const QString url = QString("http://127.0.0.1:%1/missing.html").arg(m_port);
    const Result r = fetch(url);
    QVERIFY(r.failed);
    // The first log is the bare status; the last log and the last status add the URL in
    // parentheses.
    QCOMPARE(r.statuses.last(), "エラー #404: Not Found (" + url + ")");
    QCOMPARE(r.logs.last(), " ~ Status: HTTP Error #404: Not Found (" + url + ")");
    QCOMPARE(r.logs.first(), QString(" ~ Status: #404: Not Found"));
}

void TestWebPage::refusedConnection()
{
    // Nothing listens on this second free port, so the connection is refused; only the error-1
    // prefix is checked.
    const quint16 closed = qvl::test::freePort();
    const Result r = fetch(QString("http://127.0.0.1:%1/page.html").arg(closed));
    QVERIFY(r.failed);
    QVERIFY2(r.statuses.last().startsWith("エラー #1: "), qPrintable(r.statuses.last()));
    QVERIFY(r.logs.last().startsWith(" ~ Status: Server Error #1: "));
}

void TestWebPage::onlyWebAddresses()
{
    // A file address fails as 400 Bad Request with no body, so only web addresses are fetched.
    const Result r = fetch("file:///etc/passwd");
    QVERIFY(r.failed);
    QVERIFY(r.body.isEmpty());
    QCOMPARE(r.statuses.last(), QString("エラー #400: Bad Request (file:///etc/passwd)"));
}

QTEST_GUILESS_MAIN(TestWebPage)
#include "tst_webpage.moc"
