/*
 * Turns the stored body of a web-page message into its address, its base address and a decoded
 * HTML body. webPageUrl and webPageBase read the first and second lines after an optional start
 * marker, and webPageBase falls back on GuessBaseHref, which keeps the address up to its last "/".
 * webPageBody takes a charset from the Content-Type header value, then from the page's own META
 * tag, then ISO-8859-1. It decodes the bytes and puts a BASE element before "</HEAD>" when the
 * page has none. httpReason is a separate lookup of status phrases.
 */
#include "mime/WebPage.h"

#include "mime/CharacterSets.h"
#include "platform/Charset.h"

#include <QHash>
#include <QStringList>

namespace qvl {

namespace {

// Text before this marker is ignored, and the rest of the marker's own line is dropped.
const QString kStart = QStringLiteral("<-- START -->");

// The lines of the body that hold the address and base, after the marker
// when there is one.
QStringList addressLines(const QString &edBody)
{
    QString text = edBody;
    const qsizetype at = text.indexOf(kStart);
    if (at >= 0)
        text = text.mid(at + kStart.size());
    // CRLF is replaced before lone LF, else each CRLF would become two breaks and an empty line;
    // "a\r\nb\nc" becomes "a\rb\rc", which splits into three lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\r'));
    // With no marker, nothing is dropped and the first line is the URL.
    if (at >= 0 && !lines.isEmpty())
        lines.removeFirst(); // the rest of the marker's own line
    return lines;
}

// The charset named after "charset=" up to the end of the value.
QString charsetOfContentType(const QString &value)
{
    const qsizetype at = value.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    // 8 is the length of "charset="; the search ignores case. For `text/html; charset="UTF-8";
    // x=1` the rest is cut at ';' to `"UTF-8"`, and the quotes are then removed, giving `UTF-8`.
    QString cs = value.mid(at + 8).trimmed();
    // Quotes and further parameters are not part of the name.
    cs = cs.section(QLatin1Char(';'), 0, 0).trimmed();
    cs.remove(QLatin1Char('"'));
    return cs;
}

} // namespace

QString HTML_GetCharsetFromCode(const QString &page)
{
    // Only the text between <HEAD> and </HEAD> is searched, or up to the end when the head is not
    // closed; 6 is the length of "<HEAD>". A page with no head has no charset.
    const qsizetype head = page.indexOf(QLatin1String("<HEAD>"), 0, Qt::CaseInsensitive);
    if (head < 0)
        return {};
    const qsizetype headEnd = page.indexOf(QLatin1String("</HEAD>"), head, Qt::CaseInsensitive);
    const QString h = headEnd < 0 ? page.mid(head + 6) : page.mid(head + 6, headEnd - head - 6);
    qsizetype from = 0;
    // Each pass looks at one META tag; moving `from` past it lets the next indexOf find the
    // following tag.
    for (;;) {
        const qsizetype m = h.indexOf(QLatin1String("<META "), from, Qt::CaseInsensitive);
        if (m < 0)
            return {};
        from = m + 6;
        const qsizetype close = h.indexOf(QLatin1Char('>'), from);
        const QString meta = (close < 0 ? h.mid(from) : h.mid(from, close - from)).trimmed();
        if (!meta.startsWith(QLatin1String("HTTP-EQUIV"), Qt::CaseInsensitive))
            continue;
        const qsizetype eq = meta.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The HTTP-EQUIV value is the first double-quoted text after the first '='. An unquoted
        // value gives "" and the tag is skipped. For `HTTP-EQUIV="Content-Type"
        // CONTENT="text/html; charset=Shift_JIS"` the value is "Content-Type".
        const QString value = meta.mid(eq + 1).trimmed().section(QLatin1Char('"'), 1, 1);
        if (value.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) != 0)
            continue;
        // The first Content-Type tag decides: when it names no charset, the search ends with ""
        // and later tags are not tried.
        const qsizetype cs = meta.indexOf(QLatin1String("charset"), 0, Qt::CaseInsensitive);
        if (cs < 0)
            return {};
        const qsizetype csEq = meta.indexOf(QLatin1Char('='), cs);
        if (csEq < 0)
            return {};
        // This takes the text after the '=' up to the next double quote; the example above gives
        // "Shift_JIS".
        return meta.mid(csEq + 1).section(QLatin1Char('"'), 0, 0).trimmed();
    }
}

QString GuessBaseHref(const QString &url)
{
    QString scheme;
    QString rest = url;
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    if (sep >= 0) {
        scheme = url.left(sep);
        rest = url.mid(sep + 3);
    }
    const QStringList pieces = rest.split(QLatin1Char('/'));
    if (pieces.size() < 2 || !pieces.last().contains(QLatin1Char('.')))
        return url;
    QString result = sep >= 0 ? scheme + QStringLiteral("://") : QString();
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        result += pieces.at(i) + QLatin1Char('/');
    return result;
}

QString httpReason(int code)
{
    // The table is built once, on the first call; codes 0, 100 and 200 share one phrase.
    static const QHash<int, QString> reasons = {
        {0, QStringLiteral("Ok - Continue...")}, {100, QStringLiteral("Ok - Continue...")},
        {200, QStringLiteral("Ok - Continue...")}, {101, QStringLiteral("Switching Protocols")},
        {201, QStringLiteral("Created")}, {202, QStringLiteral("Accepted")},
        {203, QStringLiteral("Non-Authoritative Information")}, {204, QStringLiteral("No Content")},
        {205, QStringLiteral("Reset Content")}, {206, QStringLiteral("Partial Content")},
        {300, QStringLiteral("Multiple Choices")}, {301, QStringLiteral("Moved Permanently")},
        {302, QStringLiteral("Moved Temporarily")}, {303, QStringLiteral("See Other")},
        {304, QStringLiteral("Not Modified")}, {305, QStringLiteral("Use Proxy")},
        {400, QStringLiteral("Bad Request")}, {401, QStringLiteral("Unauthorized")},
        {402, QStringLiteral("Payment Required")}, {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")}, {405, QStringLiteral("Method Not Allowed")},
        {406, QStringLiteral("Not Acceptable")}, {407, QStringLiteral("Proxy Authentication Required")},
        {408, QStringLiteral("Request Time-out")}, {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")}, {411, QStringLiteral("Length Required")},
        {412, QStringLiteral("Precondition Failed")}, {413, QStringLiteral("Request Entity Too Large")},
        {414, QStringLiteral("Request-URI Too Large")}, {415, QStringLiteral("Unsupported Media Type")},
        {500, QStringLiteral("Internal Server Error")}, {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")}, {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Time-out")}, {505, QStringLiteral("HTTP Version not supported")},
    };
    // A code that is not in the table yields an empty string.
    return reasons.value(code);
}

QString webPageUrl(const QString &edBody)
{
    // value(0) gives an empty string when the body has no lines.
    return addressLines(edBody).value(0).trimmed();
}

QString webPageBase(const QString &edBody)
{
    const QString base = addressLines(edBody).value(1).trimmed();
    // When the second line is empty or missing, the guess from the URL is used, which parses the
    // body a second time.
    return base.isEmpty() ? GuessBaseHref(webPageUrl(edBody)) : base;
}

QString webPageBody(const QString &edBody, const QString &contentTypeHeader, const QByteArray &page)
{
    QString charset = charsetOfContentType(contentTypeHeader);
    if (charset.isEmpty())
        charset = HTML_GetCharsetFromCode(QString::fromLatin1(page));
    if (charset.isEmpty())
        charset = QStringLiteral("ISO-8859-1");
    const QByteArray converter = CharacterSets::converterForInternetName(charset);
    // When CharacterSets has no converter for the name, the bytes are decoded as UTF-8.
    QString body = converter.isEmpty() ? QString::fromUtf8(page) : Charset::toUnicode(page, converter.constData());
    // The check ignores case but needs exactly "<BASE HREF=". Without a "</HEAD>", no BASE is
    // added.
    if (!body.contains(QLatin1String("<BASE HREF="), Qt::CaseInsensitive)) {
        const qsizetype head = body.indexOf(QLatin1String("</HEAD>"), 0, Qt::CaseInsensitive);
        if (head >= 0)
            body.insert(head, QStringLiteral("<BASE HREF=\"") + webPageBase(edBody) + QStringLiteral("\">\r\n"));
    }
    return body;
}

} // namespace qvl
