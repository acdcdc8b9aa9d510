/*
 * Keeps the rows of the import error window as address and reason pairs. append() parses
 * tab-separated error text into rows, setAddress() edits one row, and title(), saveText() and
 * copyText() turn the rows back into text for the window heading, a saved file or the clipboard.
 */
#include "lists/ImportErrorList.h"

#include "document/RecipientTable.h"

#include <QStringList>

namespace qvl {

bool ImportErrorList::wanted(const QString &errors, bool reportWanted)
{
    return reportWanted && !errors.isEmpty();
}

int ImportErrorList::append(const QString &errors, bool clearFirst)
{
    if (clearFirst)
        m_rows.clear();
    int added = 0;
    const QStringList lines = errors.split(u'\n');
    // A line "a@x\tbad\tmore" gives address "a@x" and reason "bad"; a line without a tab gets an
    // empty reason from section().
    for (QString line : lines) {
        // Dropping the carriage return keeps CRLF text from leaving it on the reason, or on the
        // address when there is no tab.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString address = line.section(u'\t', 0, 0);
        if (address.trimmed().isEmpty())
            continue;
        m_rows.append({address, line.section(u'\t', 1, 1)});
        ++added;
    }
    return added;
}

void ImportErrorList::setAddress(int row, const QString &address)
{
    if (row >= 0 && row < m_rows.size())
        m_rows[row].address = address;
}

QString ImportErrorList::title() const
{
    return RecipientTable::formatCount(m_rows.size()) + QStringLiteral(" 警告が見つかりました");
}

QString ImportErrorList::saveText() const
{
    QString s = QStringLiteral("メールアドレス\tエラー\n");
    for (const Row &r : m_rows)
        s += r.address + u'\t' + r.reason + u'\n';
    return s;
}

QString ImportErrorList::copyText(const QList<int> &rows) const
{
    QString s;
    // Indexes outside the rows are skipped without a trace.
    for (int i : rows)
        if (i >= 0 && i < m_rows.size())
            s += m_rows.at(i).address + u'\t' + m_rows.at(i).reason + u'\n';
    return s;
}

} // namespace qvl
