/*
 * Fetches one web page per call for the web-page format and reports the outcome through signals:
 * status text, connection-log lines, then either pageReceived or failed. fetch() checks the
 * address, starts a GET on the shared QNetworkAccessManager and wires the reply to onMetaData and
 * onFinished. m_reply is the single request in flight and is cleared on finish or abort.
 * m_headersLogged makes sure the status line is logged once per fetch, whichever handler sees it
 * first.
 */
#include "mime/HTTP_Socket.h"

#include "app/ErrorLog.h"
#include "mime/WebPage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace qvl {

HTTP_Socket::HTTP_Socket(QObject *parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this))
{
}

void HTTP_Socket::abort()
{
    // Disconnecting before abort() matters because aborting emits finished, which would otherwise
    // run onFinished and report a failure for a fetch the caller dropped.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void HTTP_Socket::fetch(const QString &edBody)
{
    // Any earlier request is dropped first, so only one reply at a time can emit into this object.
    abort();
    m_edBody = edBody;
    m_url = webPageUrl(edBody);
    m_headersLogged = false;
    const QUrl url = QUrl::fromUserInput(m_url);
    const QString scheme = url.scheme().toLower();
    // Anything but an http or https address with a host ends here with a 400-style failure, before
    // any request is made.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Not a web address: reported like a request the server refused.
        fail(400, QStringLiteral("エラー #400: ") + httpReason(400) + QStringLiteral(" (") + m_url + QLatin1Char(')'),
             QStringLiteral(" ~ Status: HTTP Error #400: ") + httpReason(400) + QStringLiteral(" (") + m_url
                 + QLatin1Char(')'));
        return;
    }
    QNetworkRequest request(url);
    // Two minutes without data ends the transfer, which then arrives in onFinished as a reply with
    // no HTTP status.
    request.setTransferTimeout(120000);
    // Redirects are followed unless they lead from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_nam->get(request);
    Q_EMIT status(QStringLiteral("ダウンロード中 \"") + m_url + QLatin1Char('"'), 0);
    connect(m_reply, &QNetworkReply::metaDataChanged, this,
            [this] { guarded(eventPlace("HTTP_Socket", "HeadersReceived"), [&] { onMetaData(); }); });
    connect(m_reply, &QNetworkReply::finished, this,
            [this] { guarded(eventPlace("HTTP_Socket", "PageReceived"), [&] { onFinished(); }); });
}

void HTTP_Socket::onMetaData()
{
    // metaDataChanged can fire more than once per reply, so the flag keeps the status log to one
    // line.
    if (!m_reply || m_headersLogged)
        return;
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return;
    // Redirects report their own headers first; the page's are the ones that count.
    const int n = code.toInt();
    if (n >= 300 && n < 400 && m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
        return;
    m_headersLogged = true;
    Q_EMIT log(QStringLiteral(" ~ Status: #") + QString::number(n) + QStringLiteral(": ") + httpReason(n));
}

void HTTP_Socket::fail(int code, const QString &statusText, const QString &logLine)
{
    Q_UNUSED(code);
    Q_EMIT status(statusText, -1);
    Q_EMIT log(logLine);
    Q_EMIT failed();
}

void HTTP_Socket::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Clearing m_reply first makes isBusy false and keeps a later abort() from touching this
    // reply; deleteLater leaves it readable for the rest of this call.
    m_reply = nullptr;
    reply->deleteLater();
    // This covers replies whose headers never reached onMetaData, for example a redirect whose
    // final headers came only with finished.
    if (!m_headersLogged) {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid()) {
            m_headersLogged = true;
            const int n = code.toInt();
            Q_EMIT log(QStringLiteral(" ~ Status: #") + QString::number(n) + QStringLiteral(": ") + httpReason(n));
        }
    }
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (code.isValid()) {
        const int n = code.toInt();
        // Any HTTP status below 400 counts as success; 4xx and 5xx become failures naming the
        // address.
        if (n < 400) {
            const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
            Q_EMIT pageReceived(webPageBody(m_edBody, contentType, reply->readAll()));
            return;
        }
        fail(n, QStringLiteral("エラー #") + QString::number(n) + QStringLiteral(": ") + httpReason(n)
                    + QStringLiteral(" (") + m_url + QLatin1Char(')'),
             QStringLiteral(" ~ Status: HTTP Error #") + QString::number(n) + QStringLiteral(": ") + httpReason(n)
                 + QStringLiteral(" (") + m_url + QLatin1Char(')'));
        return;
    }
    // No HTTP answer at all: a socket error (refused, unknown host, time-out).
    const int n = int(reply->error());
    fail(n, QStringLiteral("エラー #") + QString::number(n) + QStringLiteral(": ") + httpReason(n),
         QStringLiteral(" ~ Status: Server Error #") + QString::number(n) + QStringLiteral(": ") + httpReason(n));
}

} // namespace qvl
