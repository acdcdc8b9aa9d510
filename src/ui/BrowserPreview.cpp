#include "ui/BrowserPreview.h"

#include "app/ErrorLog.h"
#include "document/DocumentFields.h"
#include "mime/ComposeRun.h"
#include "mime/HTTP_Socket.h"
#include "mime/Send_Message.h"
#include "mime/WebPage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace qvl {

namespace {

const char *const kCls = "Dlg_Mail";
constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

BrowserPreview::BrowserPreview(QObject *parent)
    : QObject(parent)
{
}

BrowserPreview::~BrowserPreview()
{
    for (const QString &f : std::as_const(m_files)) {
        if (QFileInfo(f).isDir())
            QDir(f).removeRecursively();
        else
            QFile::remove(f);
    }
}

QString BrowserPreview::pictureFolderName(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyMMddHHmmss"));
}

void BrowserPreview::status(const QString &text, int kind)
{
    if (showStatus)
        showStatus(text, kind);
}

QString BrowserPreview::open(RunTexts texts, const RecipientEntry &entry, const QString &browser)
{
    // Only the HTML is wanted: the files need no encoding.
    texts.encodeAttachments = false;
    if (texts.format != FormatWebPage)
        return write(Request{std::move(texts), entry, browser});

    // A page by address: fetched as a run fetches it, the latest request
    // winning over one still waiting for its page.
    if (!m_fetcher) {
        m_fetcher = new HTTP_Socket(this);
        connect(m_fetcher, &HTTP_Socket::status, this,
                [this](const QString &text, int kind) { status(text, kind); });
        connect(m_fetcher, &HTTP_Socket::pageReceived, this,
                guardedSlot(eventAt(kCls, "PreviewInBrowser.PageReceived"), [this](const QString &page) {
                    if (!m_waiting)
                        return;
                    Request r = std::move(*m_waiting);
                    m_waiting.reset();
                    r.texts.webPage = page;
                    write(r);
                }));
        connect(m_fetcher, &HTTP_Socket::failed, this, [this] { m_waiting.reset(); });
    }
    if (m_fetcher->isBusy())
        m_fetcher->abort();
    const QString address = texts.body;
    m_waiting = Request{std::move(texts), entry, browser};
    m_fetcher->fetch(address);
    return {};
}

QString BrowserPreview::write(const Request &request)
{
    const RunComposition c = composeRun(request.texts, [this](const QString &s) { status(s); });
    if (!c.run || c.needsWebPage)
        return {};
    Send_Message message(*c.run, RecipientContext{request.entry, {}, nullptr});
    QString html = message.htmlVersion();
    if (html.isEmpty())
        return {};

    const QDir temp(QDir::tempPath());
    QString path;
    QFile file;
    for (int n = 1; n < 100000; ++n) {
        path = temp.filePath(QStringLiteral("temp%1.html").arg(n));
        if (QFile::exists(path))
            continue;
        file.setFileName(path);
        // New only, and readable by the user alone: a preview may hold
        // personal data of the recipient.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile))
            break;
    }
    if (!file.isOpen())
        return {};
    m_files.append(path);
    html = placePictures(c.run->attachments, html);

    // Written in the set the page declares. A fetched page that declares
    // none is read as ISO-8859-1; our own HTML then goes in UTF-8 with the
    // mark that tells a browser so.
    QString charset = HTML_GetCharsetFromCode(html);
    QByteArray bytes;
    if (charset.isEmpty() && request.texts.format == FormatWebPage)
        charset = QStringLiteral("ISO-8859-1");
    if (charset.isEmpty())
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + html.toUtf8();
    else
        bytes = Send_Message::pageBytes(html, charset);
    file.write(bytes);
    file.close();

    if (request.browser.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        QProcess::startDetached(request.browser, {path});
    status(QStringLiteral("アイドル..."));
    Q_EMIT written(path);
    return path;
}

QString BrowserPreview::placePictures(const AttachmentRows &rows, QString html)
{
    QList<const AttachmentRow *> shown;
    for (const AttachmentRow &r : rows) {
        const bool byName = html.contains(quoted(r.name), Qt::CaseInsensitive);
        const bool byId = !r.cid.isEmpty() && html.contains(quoted(QStringLiteral("cid:") + r.cid));
        if ((byName || byId) && !QFileInfo(r.name).fileName().isEmpty())
            shown.append(&r);
    }
    if (shown.isEmpty())
        return html;

    // A folder of its own beside the page, for the owner alone; a second
    // preview within the same second gets a name of its own.
    const QDir temp(QDir::tempPath());
    const QString name = pictureFolderName(QDateTime::currentDateTime());
    QString folder;
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = n == 0 ? name : QStringLiteral("%1_%2").arg(name).arg(n);
        if (temp.mkdir(candidate, kOwnerFolder)) {
            folder = candidate;
            break;
        }
    }
    if (folder.isEmpty())
        return html;
    m_files.append(temp.filePath(folder));
    for (const AttachmentRow *r : std::as_const(shown)) {
        const QString fileName = QFileInfo(r->name).fileName();
        const QString copy = temp.filePath(folder + QLatin1Char('/') + fileName);
        if (!QFile::copy(r->sourceRef, copy))
            continue;
        QFile::setPermissions(copy, kOwnerFile);
        const QString ref =
            quoted(folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
        html.replace(quoted(r->name), ref, Qt::CaseInsensitive);
        if (!r->cid.isEmpty())
            html.replace(quoted(QStringLiteral("cid:") + r->cid), ref);
    }
    return html;
}

} // namespace qvl
