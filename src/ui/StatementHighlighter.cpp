/*
 * Colours conditional-statement keywords bold dark blue. Each text block is matched on its own
 * against one case-insensitive alternation, and every hit is formatted.
 */
#include "ui/StatementHighlighter.h"

namespace qvl {

StatementHighlighter::StatementHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , m_keywords(QStringLiteral("<ELSEIF|<ELSE>|</IF>|<IF|<AND>|<OR>"), QRegularExpression::CaseInsensitiveOption)
{
    m_format.setForeground(QColor(0, 0, 204));
    m_format.setFontWeight(QFont::Bold);
}

void StatementHighlighter::highlightBlock(const QString &text)
{
    for (auto it = m_keywords.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        setFormat(int(m.capturedStart()), int(m.capturedLength()), m_format);
    }
}

} // namespace qvl
