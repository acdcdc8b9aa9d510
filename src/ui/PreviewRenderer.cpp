/*
 * Builds the plain-text preview of one merged message in a QTextDocument. render writes a header
 * block of bold labels right-justified into one column, each followed by its personalised value.
 * It then writes the body from bodyText plus the signature, line by line, colouring quoted lines
 * by quoteLevel and underlining one address per line found by lineAddress. Texts pass through
 * MergeTags, and the subject and body also through SelectText for conditional statements. Lines
 * are carried with "\r" separators and written to the document with "\n".
 */
#include "ui/PreviewRenderer.h"

#include "document/MailParsing.h"
#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeTags.h"
#include "mime/Encoders.h"
#include "mime/HalvernWrapingLib_v3.h"
#include "mime/String_HTMLToolsLib_v1.h"

#include <QColor>
#include <QTextCursor>
#include <QTextDocument>

namespace qvl::PreviewRenderer {

namespace {

constexpr int kHtmlAndText = 1;
constexpr int kHtmlOnly = 2;

QString personalise(const PreviewInput &in, const QString &text)
{
    return MergeTags::Mail_ProcessTags(text, in.entry, in.merge);
}

QString personaliseAndSelect(const PreviewInput &in, const QString &text)
{
    return ConditionalStatements_v3::SelectText(personalise(in, text));
}

// CRLF is replaced first so that it becomes one "\r" rather than two; for example, "a\r\nb\nc"
// becomes "a\rb\rc".
QString crLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(u'\n', u'\r');
    return text;
}

// Where the HTML of a text begins: the document type, else the HTML tag.
qsizetype htmlStart(const QString &text)
{
    // Both searches are case-insensitive and take the first match; the document type is tried
    // first because it comes before the HTML tag.
    qsizetype at = text.indexOf(QStringLiteral("<!DOCTYPE "), 0, Qt::CaseInsensitive);
    if (at < 0)
        at = text.indexOf(QStringLiteral("<HTML"), 0, Qt::CaseInsensitive);
    return at;
}

QTextCharFormat plain()
{
    QTextCharFormat f;
    f.setForeground(Qt::black);
    return f;
}

QTextCharFormat colored(const QColor &c, bool underline = false)
{
    QTextCharFormat f;
    f.setForeground(c);
    f.setFontUnderline(underline);
    return f;
}

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 100, 0);

} // namespace

QString bodyText(const PreviewInput &in)
{
    // An HTML-only message shows a fixed notice instead of any text.
    if (in.format == kHtmlOnly)
        return QStringLiteral("HTMLのみ !");
    if (in.format == kHtmlAndText) {
        const qsizetype start = htmlStart(in.body);
        // Non-blank text before the HTML is taken as the text version and the HTML is dropped; for
        // example, "Hi\r<html>…" gives "Hi". Otherwise the whole body is personalised, its HTML is
        // stripped and the result is hard-wrapped.
        if (start > 0 && !in.body.left(start).trimmed().isEmpty())
            return crLines(personaliseAndSelect(in, in.body.left(start)));
        const QString html = personaliseAndSelect(in, in.body);
        // Line endings are normalised both before the hard wrap and on its result.
        return crLines(HalvernWrapingLib_v3::Text_Hardwrap(crLines(String_HTMLToolsLib_v1::stripHTML(html))));
    }
    return crLines(personaliseAndSelect(in, in.body));
}

int quoteLevel(const QString &line)
{
    // The three-level patterns are tested first; otherwise "> > >" would match "> >" and count as
    // level 2. Only these exact spellings count, so ">  >" with two spaces is level 1.
    for (const char *p : {"> > >", ">>>", ">> >", "> >>"})
        if (line.startsWith(QLatin1String(p)))
            return 3;
    for (const char *p : {"> >", ">>"})
        if (line.startsWith(QLatin1String(p)))
            return 2;
    if (line.startsWith(u'>') || line.startsWith(u':') || line.startsWith(u'|'))
        return 1;
    return 0;
}

QPair<int, int> lineAddress(const QString &line)
{
    qsizetype at = line.indexOf(QStringLiteral("http://"));
    if (at < 0)
        at = line.indexOf(QStringLiteral("https://"));
    if (at < 0)
        at = line.indexOf(QStringLiteral("ftp://"));
    if (at < 0)
        return {0, 0};
    qsizetype end = line.indexOf(u' ', at);
    if (end < 0)
        end = line.size();
    return {int(at), int(end - at)};
}

QPair<int, int> wordAt(const QString &text, int position)
{
    // A position outside the text gives a zero-length result at that position.
    if (position < 0 || position >= text.size())
        return {position, 0};
    const auto stopsLeft = [](QChar c) {
        return c == u' ' || c == u'<' || c == u'(' || c == u'[' || c == u'\r' || c == u'\n' || c == u'"'
               || c == QChar::ParagraphSeparator;
    };
    const auto stopsRight = [](QChar c) {
        return c == u' ' || c == u'>' || c == u')' || c == u']' || c == u'\r' || c == u'\n' || c == u'"'
               || c == QChar::ParagraphSeparator;
    };
    int start = position;
    while (start > 0 && !stopsLeft(text.at(start - 1)))
        --start;
    int end = position;
    while (end < text.size() && !stopsRight(text.at(end)))
        ++end;
    // Trimmed.
    while (start < end && text.at(start).isSpace())
        ++start;
    while (end > start && text.at(end - 1).isSpace())
        --end;
    return {start, end - start};
}

bool isValidURL(const QString &word)
{
    for (const char *p : {"http://", "https://", "ftp://", "ftps://"})
        if (word.startsWith(QLatin1String(p)))
            return true;
    return false;
}

void render(const PreviewInput &in, QTextDocument &out)
{
    out.clear();
    QTextCursor c(&out);
    // Labels are at least 10 characters wide and grow to the longest custom header name, so every
    // label right-justifies into one column.
    int width = 10;
    for (const CustomHeaderRow &h : in.customHeaders)
        width = qMax(width, int(h.name.size()));
    const auto label = [&](const QString &name) {
        QTextCharFormat bold = plain();
        bold.setFontWeight(QFont::Bold);
        c.insertText(name.rightJustified(width, u' ') + QStringLiteral(": "), bold);
    };
    const auto line = [&](const QString &name, const QString &value, const QTextCharFormat &f) {
        label(name);
        c.insertText(value, f);
        c.insertText(QStringLiteral("\n"), plain());
    };
    const auto isNamed = [](const QString &name, const char *n) {
        return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    };

    // 1. Custom headers other than the standard ones and X- headers.
    QString customFrom;
    bool hasCustomFrom = false;
    // A custom From header replaces the sender line; if there are several, the last one wins.
    for (const CustomHeaderRow &h : in.customHeaders) {
        if (isNamed(h.name, "From")) {
            hasCustomFrom = true;
            customFrom = personalise(in, h.value);
            continue;
        }
        // Custom Date, To, Subject and Reply-To values are never shown, because the built lines
        // for these fields stand instead. X- headers are shown in step 8.
        if (h.name.startsWith(QLatin1String("X-"), Qt::CaseInsensitive) || isNamed(h.name, "Date")
            || isNamed(h.name, "To") || isNamed(h.name, "Subject") || isNamed(h.name, "Reply-To"))
            continue;
        line(h.name, personalise(in, h.value), plain());
    }
    // 2. From.
    if (hasCustomFrom)
        line(QStringLiteral("差出人"), customFrom, plain());
    else if (in.senderAddress.trimmed().isEmpty() && in.senderName.trimmed().isEmpty())
        line(QStringLiteral("差出人"), QStringLiteral("不明"), colored(kRed));
    else
        line(QStringLiteral("差出人"), in.senderName + QStringLiteral(" <") + in.senderAddress + u'>',
             colored(kBlue, true));
    // 3. Date.
    line(QStringLiteral("日付"), Date_EncodeInternetDate(in.now), plain());
    // 4. To.
    if (in.personalised) {
        // Surname, then given name; commas become spaces, so "Doe," and "Jane" give "Doe  Jane".
        QString name = in.entry ? in.entry->surname().toString() + u' ' + in.entry->givenName().toString()
                                : QString();
        name.replace(u',', u' ');
        name = name.trimmed();
        const QString address = in.entry ? in.entry->address().toString() : QString();
        QString to = name;
        if (!address.isEmpty())
            to += QStringLiteral(" <") + address + u'>';
        if (to.trimmed().isEmpty())
            line(QStringLiteral("宛先"), QStringLiteral("指定されていない"), colored(kRed));
        else
            line(QStringLiteral("宛先"), to.trimmed(), colored(kBlue, true));
    } else {
        QString to = in.defaultToHeader;
        // A non-empty To with no "@" after its first character is treated as a group name:
        // "Friends" becomes "Friends:;".
        if (!to.trimmed().isEmpty() && to.indexOf(u'@') < 1)
            to += QStringLiteral(":;");
        if (to.trimmed().isEmpty())
            to = QStringLiteral("Undisclosed-Recipients:;");
        line(QStringLiteral("宛先"), to, colored(kBlue, true));
    }
    // 5. Priority, unless normal.
    if (in.priorityIndex != 2)
        line(QStringLiteral("重要度"), in.priorityCaption, plain());
    // 6. Subject.
    const QString subject = personaliseAndSelect(in, in.subject);
    // The check runs after tags and conditions are resolved, so a subject whose tags all resolve
    // to nothing is shown as missing, in red.
    if (subject.isEmpty())
        line(QStringLiteral("件名"), QStringLiteral("なし"), colored(kRed));
    else
        line(QStringLiteral("件名"), subject, plain());
    // 7. Reply-To.
    if (!in.replyTo.trimmed().isEmpty()) {
        // The address is validated in trimmed form but shown as entered.
        if (ValidMailAddress(in.replyTo.trimmed()))
            line(QStringLiteral("返信先 "), in.replyTo, colored(kBlue, true));
        else
            line(QStringLiteral("返信先 "), QStringLiteral("エラー"), colored(kRed));
    }
    // 8. X- headers except the priority one.
    for (const CustomHeaderRow &h : in.customHeaders)
        if (h.name.startsWith(QLatin1String("X-"), Qt::CaseInsensitive) && !isNamed(h.name, "X-Priority"))
            line(h.name, personalise(in, h.value), plain());

    // Body, two blank lines, signature.
    QString text = bodyText(in) + QStringLiteral("\r\r\r") + crLines(personalise(in, in.signature));
    // Body and signature are joined by "\r\r\r", which leaves two blank lines between them; tabs
    // are then expanded to six spaces.
    text.replace(u'\t', QStringLiteral("      "));
    // Everything up to and including the first marker is dropped (13 is the marker's length); this
    // applies to the joined text, so a marker in the signature removes the whole body.
    const qsizetype marker = text.indexOf(QStringLiteral("<-- START -->"));
    if (marker >= 0)
        text = text.mid(marker + 13);
    // Leaves a blank line between the header block and the body.
    c.insertText(QStringLiteral("\n"), plain());
    const QStringList lines = text.split(u'\r');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &l = lines.at(i);
        const int level = quoteLevel(l);
        // Quoted lines are coloured as a whole and are not searched for an address.
        if (level > 0) {
            const QColor colour = level == 3 ? kRed : level == 2 ? kGreen : kBlue;
            c.insertText(l, colored(colour));
        } else {
            const auto [start, length] = lineAddress(l);
            if (length > 0) {
                c.insertText(l.left(start), plain());
                c.insertText(l.mid(start, length), colored(kBlue, true));
                c.insertText(l.mid(start + length), plain());
            } else {
                c.insertText(l, plain());
            }
        }
        // No newline follows the last line.
        if (i + 1 < lines.size())
            c.insertText(QStringLiteral("\n"), plain());
    }
}

} // namespace qvl::PreviewRenderer
