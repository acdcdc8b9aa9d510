/*
 * Builds the List-Unsubscribe addresses and the List-Id value for one recipient. `addresses`
 * merges the tags into the two templates, makes a bare mail address a mailto address and
 * percent-encodes both. `problem` and `oneClick` only read what `addresses` returned, so they come
 * after it. `problem` checks the merged forms for line breaks and scheme and the encoded forms for
 * length. `listId` stands apart: it builds a label from the list name and a domain from the sender
 * address.
 */
#include "mime/ListHeaders.h"

#include <QCryptographicHash>

namespace qvl::ListHeaders {

namespace {

// Characters a URI may not hold as they are; reserved characters and "%"
// stay, so an address the user encoded already is not encoded twice.
bool needsEscape(char16_t c)
{
    // Controls, the blank, DEL and every UTF-16 unit beyond ASCII, surrogate halves included, are
    // escaped.
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case u'"': case u'<': case u'>': case u'\\': case u'^': case u'`': case u'{': case u'|': case u'}':
        return true;
    default:
        return false;
    }
}

// Each escaped character becomes the "%XX" of its UTF-8 bytes: "a b" gives "a%20b", and "é" (UTF-8
// C3 A9) gives "%C3%A9".
QString escaped(const QString &merged)
{
    QString out;
    out.reserve(merged.size());
    static const char kHex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const QChar c = merged.at(i);
        if (!needsEscape(c.unicode())) {
            out += c;
            continue;
        }
        // A whole character at a time, a surrogate pair included.
        const qsizetype n = c.isHighSurrogate() && i + 1 < merged.size() ? 2 : 1;
        for (const char b : QStringView(merged).sliced(i, n).toUtf8()) {
            out += u'%';
            out += QLatin1Char(kHex[(uchar(b) >> 4) & 15]);
            out += QLatin1Char(kHex[uchar(b) & 15]);
        }
        // Skips the low surrogate just consumed.
        i += n - 1;
    }
    return out;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

bool startsWith(const QString &s, const char *scheme)
{
    return s.startsWith(QLatin1String(scheme), Qt::CaseInsensitive);
}

} // namespace

Addresses addresses(const ListHeaderSettings &settings, const std::function<QString(const QString &)> &tags)
{
    const auto merge = [&](const QString &t) { return tags ? tags(t) : t; };
    Addresses a;
    const QString mailto = settings.unsubscribeMailto.trimmed();
    if (!mailto.isEmpty()) {
        // The template is trimmed before the merge and the result after it, because a merged value
        // can bring blanks of its own.
        a.mergedMailto = merge(mailto).trimmed();
        // A plain address is the usual way to give one.
        if (!a.mergedMailto.contains(u':') && a.mergedMailto.contains(u'@'))
            a.mergedMailto.prepend(QLatin1String("mailto:"));
        a.mailto = escaped(a.mergedMailto);
    }
    const QString web = settings.unsubscribeWeb.trimmed();
    if (!web.isEmpty()) {
        a.mergedWeb = merge(web).trimmed();
        a.web = escaped(a.mergedWeb);
    }
    return a;
}

QString problem(const Addresses &a)
{
    // Line breaks are looked for in the merged forms: `escaped` would have turned CR and LF into
    // "%0D" and "%0A" and hidden them.
    if (hasLineBreak(a.mergedMailto) || hasLineBreak(a.mergedWeb))
        return QStringLiteral("エラー：配信停止のアドレスに差し込んだ値に改行が含まれています。");
    if (!a.mergedMailto.isEmpty()
        && (!startsWith(a.mergedMailto, "mailto:") || !a.mergedMailto.contains(u'@')))
        return QStringLiteral("エラー：配信停止のメールアドレスは mailto: のアドレスで指定してください。");
    if (!a.mergedWeb.isEmpty()
        && !((startsWith(a.mergedWeb, "https://") && a.mergedWeb.size() > 8)
             || (startsWith(a.mergedWeb, "http://") && a.mergedWeb.size() > 7)))
        return QStringLiteral("エラー：配信停止のウェブアドレスは https:// または http:// で始めてください。");
    // The length is checked on the encoded forms, the ones written: escaping makes one byte three
    // characters.
    if (a.mailto.size() > kMaxAddressLength || a.web.size() > kMaxAddressLength)
        return QStringLiteral("エラー：配信停止のアドレスが長すぎます（%1 文字まで）。").arg(kMaxAddressLength);
    return {};
}

bool oneClick(const Addresses &a)
{
    return startsWith(a.web, "https://");
}

QByteArray listId(const QString &listName, const QString &fromAddress)
{
    QByteArray label;
    bool gap = false;
    // A separator only marks a gap, and a dash is written before the next letter or digit only
    // once the label has begun. "  My  News #5" therefore gives "my-news-5", with no leading,
    // doubled or trailing dash.
    for (const QChar c : listName) {
        const char16_t u = c.toLower().unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            if (gap && !label.isEmpty())
                label += '-';
            label += char(u);
            gap = false;
        } else {
            gap = true;
        }
    }
    label.truncate(64);
    // The cut at 64 can end on a dash; this removes it.
    while (label.endsWith('-'))
        label.chop(1);
    // A name without ASCII letters or digits gets "list-" and the first 10 hex digits of the SHA-1
    // of its trimmed UTF-8, so the same name always gives the same id.
    if (label.isEmpty())
        label = "list-"
                + QCryptographicHash::hash(listName.trimmed().toUtf8(), QCryptographicHash::Sha1).toHex().left(10);
    QString domain = fromAddress.trimmed();
    // The text after the last "@"; a closing ">" of "Name <a@b>" is dropped next.
    domain = domain.mid(domain.lastIndexOf(u'@') + 1);
    if (domain.endsWith(u'>'))
        domain.chop(1);
    QByteArray ns;
    for (const QChar c : domain.toLower())
        if (c.isLetterOrNumber() ? c.unicode() < 0x80 : (c == u'.' || c == u'-'))
            ns += char(c.unicode());
    // Without any "@", lastIndexOf gave -1 and the whole string was kept, so this case falls back
    // to "localhost".
    if (ns.isEmpty() || !fromAddress.contains(u'@'))
        ns = "localhost";
    return label + '.' + ns;
}

} // namespace qvl::ListHeaders
