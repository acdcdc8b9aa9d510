#pragma once

#include <QList>
#include <QString>

namespace qvl {

// The application's named hyperlinks, in menu order. The first entry is the
// hyperlink menu's fixed first item; an empty list shows it as "なし".
class HyperlinkList
{
public:
    struct Entry
    {
        QString name;
        QString target;
        bool operator==(const Entry &) const = default;
    };

    // Interface_UpdateHyperlinksMenu: adds one entry unless the name or the
    // target is blank, or the name (trimmed, any case) is already listed.
    // The texts are stored untrimmed. Returns whether an entry was added.
    bool add(const QString &name, const QString &target);
    void clear() { m_entries.clear(); }

    [[nodiscard]] bool contains(const QString &name) const;
    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    // HyperLinks_Number: -1 when empty, else the index of the last entry.
    [[nodiscard]] int number() const { return int(m_entries.size()) - 1; }
    // Text of the fixed first menu item.
    [[nodiscard]] QString firstItemText() const;

private:
    QList<Entry> m_entries;
};

} // namespace qvl
