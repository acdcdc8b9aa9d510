/*
 * Keeps a mailing document's subject-prefix menu: a KeyedLineStore of "name TAB prefix" lines
 * loaded from a file, the names in menu order, and the document's current prefix with its row. A
 * choice applies a prefix to the subject, adds one through the AskPrefix callback, or removes the
 * current one. Create and remove write the store back at once. Interface_LoadPrefixes must run
 * first, since SavePrefixes returns false while no path is set.
 */
#include "document/PrefixMenu.h"

#include "app/ErrorLog.h"
#include "document/MailingDocument.h"

namespace qvl {

namespace {
const char *const kCls = "Dlg_Mail";
}

PrefixMenu::PrefixMenu(MailingDocument &doc)
    : m_doc(doc)
{
}

QStringList PrefixMenu::defaultLines()
{
    // Each line is the menu name, a tab, then the subject text; applyPrefix reads that text as the
    // second tab-separated field.
    return {QStringLiteral("ニュース\t[ニュース]"), QStringLiteral("発表\t[発表]"), QStringLiteral("情報\t[情報]"),
            QStringLiteral("プレスリリース\t[プレスリリース]")};
}

void PrefixMenu::Interface_LoadPrefixes(const QString &path)
{
    guarded(methodAt(kCls, "Interface_LoadPrefixes"), [&] {
        m_path = path;
        m_store.load(path, defaultLines());
        m_names = m_store.names();
        // The reloaded list has no current prefix, so an old row number cannot point into it.
        m_doc.CurrentPrefixRow = -1;
    });
}

bool PrefixMenu::SavePrefixes()
{
    return guarded(methodAt(kCls, "SavePrefixes"), [&] { return !m_path.isEmpty() && m_store.save(m_path); });
}

QStringList PrefixMenu::menuItems() const
{
    return QStringList(m_names) << QStringLiteral("-") << createItem() << removeItem();
}

bool PrefixMenu::Menu_Subject_Change(int index, const AskPrefix &askPrefix)
{
    return guarded(eventAt(kCls, "Menu_Subject.Action"), [&] {
        // Entries follow menuItems(): names at 0 to size-1, then separator, create and remove.
        // With two names n is 5: 2 is the separator, 3 creates and 4 removes.
        const int n = int(m_names.size()) + 3;
        if (index < 0 || index >= n || index == n - 3)
            return false;
        if (index == n - 1) {
            const int row = m_doc.CurrentPrefixRow;
            if (row < 0 || row >= m_names.size()) {
                if (beep)
                    beep();
                return false;
            }
            // The store is keyed by name and the menu list by row, so both must drop the same
            // prefix.
            m_store.remove(m_doc.CurrentPrefix);
            m_names.removeAt(row);
            // Nothing is current any more: a second removal must not take
            // whatever moved into that row.
            m_doc.CurrentPrefix.clear();
            m_doc.CurrentPrefixRow = -1;
            SavePrefixes();
            return false;
        }
        if (index == n - 2) {
            QString name;
            QString prefix;
            if (!askPrefix || !askPrefix(name, prefix) || name.isEmpty())
                return false;
            // New names go to the top of the menu but to the end of the store.
            m_names.prepend(name);
            if (m_doc.CurrentPrefixRow >= 0)
                ++m_doc.CurrentPrefixRow; // the current prefix moved down one entry
            m_store.append(name + u'\t' + prefix);
            SavePrefixes();
            return false;
        }
        applyPrefix(index);
        return true;
    });
}

void PrefixMenu::applyPrefix(int index)
{
    const QString name = m_names.at(index);
    QString subject = m_doc.text(TextField::ED_Subject);
    // Whatever prefix was applied before gives way to the new one.
    for (const QString &line : m_store.lines()) {
        const QString text = line.section(u'\t', 1, 1);
        if (text.isEmpty())
            continue;
        // The first occurrence of each known prefix plus a space is cut wherever it stands. With
        // known prefix "[A]", subject "[A] Hi" becomes "Hi" before the new prefix goes on.
        const QString known = text + u' ';
        const qsizetype at = subject.indexOf(known);
        if (at >= 0)
            subject.remove(at, known.size());
    }
    const QString prefix = m_store.line(name).section(u'\t', 1, 1);
    m_doc.setText(TextField::ED_Subject, prefix + u' ' + subject);
    m_doc.CurrentPrefix = name;
    m_doc.CurrentPrefixRow = index;
}

} // namespace qvl
