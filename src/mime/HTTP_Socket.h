#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;


namespace qvl {

// The window's HTTP client for the web-page format: fetches the page named
// by the body, reports progress in the status line and the connection log,
// and hands back msgBody (the page in UTF-8 with its base address).
class HTTP_Socket : public QObject
{
    Q_OBJECT

public:
    explicit HTTP_Socket(QObject *parent = nullptr);

    // Starts fetching the page the body names (asynchronous). Only http and
    // https addresses are fetched: a document must not be able to mail the
    // contents of local files to its recipients.
    void fetch(const QString &edBody);
    void abort();
    [[nodiscard]] bool isBusy() const { return m_reply != nullptr; }

Q_SIGNALS:
    // Interface_ShowStatusMessage(text, kind): 0 normal, -1 error.
    void status(const QString &text, int kind);
    // A connection-log line of the window (connection 0), without line break.
    void log(const QString &line);
    // The page arrived with a status below 400.
    void pageReceived(const QString &msgBody);
    // The fetch failed; the run ends through Mail_Error.
    void failed();

private:
    void onMetaData();
    void onFinished();
    void fail(int code, const QString &statusText, const QString &logLine);

    QNetworkAccessManager *m_nam;
    QPointer<QNetworkReply> m_reply;
    QString m_edBody;
    QString m_url;
    bool m_headersLogged = false;
};

} // namespace qvl
