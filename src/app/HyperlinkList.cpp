#include "app/HyperlinkList.h"

namespace qvl {

bool HyperlinkList::contains(const QString &name) const
{
    const QString key = name.trimmed();
    for (const Entry &e : m_entries)
        if (e.name.trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool HyperlinkList::add(const QString &name, const QString &target)
{
    if (name.trimmed().isEmpty() || target.trimmed().isEmpty())
        return false;
    // An empty list's fixed item reads "なし": a hyperlink of that name would
    // be taken for the empty list, so it is refused like a duplicate.
    if (contains(name) || (m_entries.isEmpty() && name.trimmed().compare(firstItemText(), Qt::CaseInsensitive) == 0))
        return false;
    m_entries.append({name, target});
    return true;
}

QString HyperlinkList::firstItemText() const
{
    return m_entries.isEmpty() ? QStringLiteral("なし") : m_entries.first().name;
}

} // namespace qvl
