/*
 * Replaces hyperlink tags in a text with each list entry's target, or with an HTML anchor when
 * asked. Entries are applied in list order, and each one rescans the result left by the one
 * before. A helper splices the replacement in at every match that TextSearch::indexOf finds.
 */
#include "merge/HyperlinkTagsMerge.h"

#include "merge/TextSearch.h"

namespace qvl {

namespace {

// Copies the text between matches and puts `with` in place of each match. The search resumes after
// the end of the previous match, so matches never overlap.
QString replaceAllCaseInsensitive(const QString &text, const QString &tag, const QString &with)
{
    const QStringView v(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype p = TextSearch::indexOf(v, tag); p >= 0; p = TextSearch::indexOf(v, tag, copied)) {
        out += v.sliced(copied, p - copied);
        out += with;
        copied = p + tag.size();
    }
    // When nothing matched, the original string is returned as it is and no copy is built.
    if (copied == 0)
        return text;
    out += v.sliced(copied);
    return out;
}

} // namespace

QString hyperlinkTag(const QString &name)
{
    return QStringLiteral("<<") + name + QStringLiteral(">>");
}

QString HyperlinkTagsMerge(const HyperlinkList &links, const QString &text, bool asHTML)
{
    // Leaves the text untouched when the list's first item text is the fixed word compared here,
    // or when the text holds no "<<" that could start a tag.
    if (links.firstItemText() == QStringLiteral("なし") || !text.contains(QStringLiteral("<<")))
        return text;
    QString result = text;
    for (const HyperlinkList::Entry &e : links.entries()) {
        const QString with = asHTML ? QStringLiteral("<A HREF=\"") + e.target + QStringLiteral("\">") + e.name
                                          + QStringLiteral("</A>")
                                    : e.target;
        // Each entry runs on the output of the previous ones, so an earlier target that holds a
        // later entry's tag text is replaced too.
        result = replaceAllCaseInsensitive(result, hyperlinkTag(e.name), with);
    }
    return result;
}

} // namespace qvl
