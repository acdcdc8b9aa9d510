/*
 * Reduces an HTML text to plain text in two passes. The first unwraps each pre element and turns
 * the line breaks inside it into br tags. The second makes every other source line break a blank,
 * then scans the tags: block tags add CR line breaks, all tags are dropped, and entities in the
 * text between them are decoded. CR alone is the output's line break.
 */
#include "mime/String_HTMLToolsLib_v1.h"

namespace qvl::String_HTMLToolsLib_v1 {

namespace {
const QChar LB(u'\r');

QString breaksToBr(QString s)
{
    // CRLF goes first so that a pair gives one br, not two: "a\r\nb" becomes "a<br>b".
    s.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    s.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    s.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return s;
}

void appendDecoded(QString &out, QStringView text)
{
    // Text with no ampersand can hold no entity and is appended as it is.
    if (!text.contains(QLatin1Char('&'))) {
        out += text;
        return;
    }
    QString s = text.toString();
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out += s;
}
} // namespace

QString stripHTML(const QString &html)
{
    QString text = html;
    for (;;) {
        const qsizetype pre = text.indexOf(QLatin1String("<pre"), 0, Qt::CaseInsensitive);
        if (pre < 0)
            break;
        const qsizetype open = text.indexOf(QLatin1Char('>'), pre);
        // A pre tag with no closing bracket is cut off, along with all that follows it.
        if (open < 0) {
            text.truncate(pre);
            break;
        }
        const qsizetype end = text.indexOf(QLatin1String("</pre"), open, Qt::CaseInsensitive);
        const qsizetype close = end >= 0 ? text.indexOf(QLatin1Char('>'), end) : -1;
        // Without a closing pre tag, the rest of the text is taken as the element's content and
        // the search ends.
        if (end >= 0 && close >= 0) {
            text = text.left(pre) + breaksToBr(text.mid(open + 1, end - open - 1))
                   + text.mid(close + 1);
        } else {
            text = text.left(pre) + breaksToBr(text.mid(open + 1));
            break;
        }
    }
    // This runs after the pre pass, so only breaks outside pre elements become blanks; the br tags
    // put in there become CR below.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));

    QString out;
    out.reserve(text.size());
    bool closingSeen = false;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'), pos);
        if (lt < 0) {
            appendDecoded(out, QStringView(text).mid(pos));
            break;
        }
        appendDecoded(out, QStringView(text).mid(pos, lt - pos));
        const qsizetype gt = text.indexOf(QLatin1Char('>'), lt);
        if (gt < 0)
            break; // an unfinished tag and what follows it go
        QString tag = text.mid(lt + 1, gt - lt - 1);
        if (tag.startsWith(QLatin1Char('/'))) {
            tag.remove(0, 1);
            closingSeen = true;
        }
        // The name is the tag up to its first blank, compared without case. P gives two line
        // breaks; BR, TABLE, LI and the headings H1 to H9 give one each.
        const QString name = tag.section(QLatin1Char(' '), 0, 0);
        const auto is = [&](const char *n) {
            return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
        };
        if (is("P")) {
            out += LB;
            out += LB;
        } else if (is("BR") || is("TABLE") || is("LI")) {
            out += LB;
        } else if (is("TR")) {
            if (closingSeen)
                out += LB;
        } else if (is("HR")) {
            out += LB + QStringLiteral("----------------") + LB;
        } else if (name.size() >= 2 && (name[0] == u'H' || name[0] == u'h') && name[1] >= u'1'
                   && name[1] <= u'9') {
            out += LB;
        }
        pos = gt + 1;
    }
    return out;
}

} // namespace qvl::String_HTMLToolsLib_v1
