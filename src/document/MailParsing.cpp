/*
 * Checks and pulls mail addresses and names out of free text such as imported lines. ValidLine
 * screens out lines without an "@" or with mail-header traces. ExtractMailFromText blanks
 * punctuation and header debris and picks an address-like word, ExtractNameFromText keeps what
 * surrounds it, and ValidMailAddress applies the table's address rule. The two cleaners share
 * blankOut and differ only in their needle lists.
 */
#include "document/MailParsing.h"

#include "platform/AsciiSet.h"

#include <QStringList>

namespace qvl::MailParsingLib_v1_Lite {

namespace {

// Both sets are built at compile time from the header's lists. kLocalPart also holds "@" and ".",
// so isAddressChar accepts every character of a typed address.
constexpr AsciiSet kLocalPart(kLocalPartChars);
constexpr AsciiSet kDomain(kDomainChars);


// Replaces every occurrence of each needle (in the given order, ignoring
// case) and every control character by one blank, then trims the blanks.
QString blankOut(QString text, std::initializer_list<const char16_t *> needles)
{
    // Needles are replaced one after another, so a later needle sees the blanks an earlier one
    // left. Each replacement splits words, and blanks are the word boundaries the address search
    // uses.
    for (const char16_t *n : needles)
        text.replace(QString::fromUtf16(n), QStringLiteral(" "), Qt::CaseInsensitive);
    for (QChar &c : text) {
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    }
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

} // namespace

bool isAddressChar(QChar c)
{
    return kLocalPart.contains(c);
}

bool ValidMailAddress(QStringView a)
{
    // One pass over the address (every row of every import comes here):
    // one "@", not first or last, not before a dot; address characters on
    // either side; a dot in the domain and none at the end; at most 64
    // characters before the "@" and 254 in all (what SMTP can carry); a
    // final label of 2 to 4 letters.
    const qsizetype n = a.size();
    if (n < 2 || n > 254)
        return false;
    const char16_t *p = a.utf16();
    qsizetype at = -1;
    qsizetype lastDot = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'@') {
            if (at >= 0)
                return false;
            at = i;
            continue;
        }
        if (c == u'.')
            lastDot = i;
        if (!(at < 0 ? kLocalPart : kDomain).contains(c))
            return false;
    }
    if (at <= 0 || at == n - 1 || at > 64 || p[at + 1] == u'.' || lastDot < at)
        return false;
    const qsizetype top = n - lastDot - 1;
    if (top < 2 || top > 4)
        return false;
    for (qsizetype i = lastDot + 1; i < n; ++i) {
        const char16_t u = p[i];
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}

QString ZapBadChars(const QString &text)
{
    return blankOut(text, {u"\"", u"\u00A0", u"From: ", u"To: ", u"Cc: ", u"MailTo: ", u"=3D",
                           u"%20", u"&gt</td>", u"&gt;", u"'>", u"(", u")", u"<", u">", u",",
                           u":", u";", u"\\", u"`", u"|"});
}

QString ZapGremlins(const QString &text)
{
    return blankOut(text, {u"/", u"From: ", u"To: ", u"Cc: ", u"MailTo: ", u"=3D", u"%20", u"'>",
                           u"=", u"*", u"<", u">", u"/", u"\\", u"[", u"]", u"|", u"\"",
                           u"\u00A0"});
}

QString ExtractMailFromText(const QString &text)
{
    const QString t = ZapBadChars(text);
    QString found;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = t.indexOf(QLatin1Char('@'), from);
        if (at < 0)
            break;
        const qsizetype start = t.lastIndexOf(QLatin1Char(' '), at) + 1;
        qsizetype end = t.indexOf(QLatin1Char(' '), at);
        if (end < 0)
            end = t.size();
        found = t.mid(start, end - start).trimmed();
        if (!found.contains(QLatin1Char('.')) && t.indexOf(QLatin1Char('@'), at + 1) >= 0) {
            from = at + 1;
            continue;
        }
        break;
    }
    return found.trimmed();
}

QString ExtractNameFromText(const QString &text)
{
    const QString address = ExtractMailFromText(text);
    QString rest = text;
    if (!address.isEmpty()) {
        // The address is sought in the uncleaned text, ignoring case, and only its first
        // occurrence is cut. If cleaning altered the address so that it no longer appears there,
        // the whole text stays.
        const qsizetype pos = rest.indexOf(address, 0, Qt::CaseInsensitive);
        if (pos >= 0)
            rest.remove(pos, address.size());
    }
    rest = rest.trimmed();
    if (rest.isEmpty())
        rest = address.section(QLatin1Char('@'), 0, 0);
    return ZapGremlins(rest);
}

bool ValidLine(const QString &line)
{
    if (!line.contains(QLatin1Char('@')))
        return false;
    static const char *const traces[] = {
        "Return-path:", "Delivered-To:", "Message-id:", "Received:", "In-reply-to:",
        "X-Sender:", "References:", "Errors-to:", "with ESMTPA id <", "with ESMTP id <",
        "with SMTP id <", "X-MS-TNEF-Correlator:", "filename=", "+OK "};
    for (const char *t : traces) {
        if (line.contains(QLatin1String(t), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

} // namespace qvl::MailParsingLib_v1_Lite
