#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>

namespace qvl {

// Shows the keywords of a conditional statement ("<IF", "<ELSEIF", "<ELSE>",
// "</IF>", "<AND>", "<OR>", in any case) in bold colour.
class StatementHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit StatementHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;

private:
    QRegularExpression m_keywords;
    QTextCharFormat m_format;
};

} // namespace qvl
