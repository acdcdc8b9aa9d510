/*
 * Finds and rewrites the places where a message text refers to an attached file by its name: HTML
 * names it in double quotes, plain text by the brace reference. Each check stops at the first row
 * whose reference appears. Each replacement walks the rows in list order and rewrites every
 * occurrence of that row's reference, in any case.
 */
#include "mime/AttachmentRow.h"

namespace qvl::AttachmentRefs {

namespace {
QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}
} // namespace

QString fileReference(const QString &name)
{
    return QStringLiteral("{ファイル:") + quoted(name) + QLatin1Char('}');
}

bool Mail_CheckIfInlinePicturesHTML(const AttachmentRows &rows, const QString &html)
{
    for (const AttachmentRow &r : rows)
        if (html.contains(quoted(r.name), Qt::CaseInsensitive))
            return true;
    return false;
}

// With name photo.jpg and content id abc, every quoted "photo.jpg", in any case, becomes
// "cid:abc".
QString Mail_ReplaceNamesWithCIDs(const AttachmentRows &rows, QString html)
{
    for (const AttachmentRow &r : rows)
        html.replace(quoted(r.name), quoted(QStringLiteral("cid:") + r.cid), Qt::CaseInsensitive);
    return html;
}

bool Mail_CheckIfInlinePicturesText(const AttachmentRows &rows, const QString &text)
{
    for (const AttachmentRow &r : rows)
        if (text.contains(fileReference(r.name), Qt::CaseInsensitive))
            return true;
    return false;
}

QString Mail_ReplaceAttachmentsWithCIDs(const AttachmentRows &rows, QString text)
{
    for (const AttachmentRow &r : rows)
        text.replace(fileReference(r.name),
                     QStringLiteral("<p><img src=") + quoted(QStringLiteral("cid:") + r.cid) + QStringLiteral("></p>"),
                     Qt::CaseInsensitive);
    return text;
}

QString Mail_ReplaceAttachmentsWithNames(const AttachmentRows &rows, QString text)
{
    for (const AttachmentRow &r : rows)
        text.replace(fileReference(r.name),
                     QStringLiteral("<p><img src=") + quoted(r.name) + QStringLiteral("></p>"),
                     Qt::CaseInsensitive);
    return text;
}

} // namespace qvl::AttachmentRefs
