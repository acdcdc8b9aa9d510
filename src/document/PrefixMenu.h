#pragma once

#include "app/KeyedLineStore.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qvl {

class MailingDocument;

// The window's side of Menu_Subject without widgets: the prefix store
// (Prefixes), the menu's entries, applying a prefix to the subject,
// creating and removing prefixes.
class PrefixMenu
{
public:
    // Dlg_NewPrefix: false when cancelled; otherwise the typed name and
    // prefix text.
    using AskPrefix = std::function<bool(QString &name, QString &prefix)>;

    explicit PrefixMenu(MailingDocument &doc);

    // Interface_LoadPrefixes: reads the store at `path` (created with the
    // four default prefixes when missing) and rebuilds the entries.
    void Interface_LoadPrefixes(const QString &path);
    // SavePrefixes: writes the store.
    bool SavePrefixes();

    [[nodiscard]] const KeyedLineStore &Prefixes() const { return m_store; }
    // The prefix names, then "-" and the two commands.
    [[nodiscard]] QStringList menuItems() const;
    [[nodiscard]] static QString createItem() { return QStringLiteral("新しいプレフィックスを作成..."); }
    [[nodiscard]] static QString removeItem() { return QStringLiteral("現在のプレフィックスを取り除く"); }
    [[nodiscard]] static QStringList defaultLines();

    // A choice in the menu (index into menuItems()). True when a prefix was
    // applied to the subject (the window then gives it the focus).
    bool Menu_Subject_Change(int index, const AskPrefix &askPrefix);

    std::function<void()> beep;

private:
    void applyPrefix(int index);

    MailingDocument &m_doc;
    QString m_path;
    KeyedLineStore m_store;
    QStringList m_names; // as the menu shows them: a new prefix comes first
};

} // namespace qvl
