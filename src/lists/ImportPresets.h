#pragma once

#include <QString>
#include <QStringList>

namespace qvl {

struct Preferences;

// The import presets of the delimited-file dialog, kept in the preferences
// (ImportPreset): a name, a value "field order|encoding entry|delimiter
// entry" and a deleted flag ("0" kept, "1" deleted; deleted presets stay in
// the array until the preferences are written and are not written back).
class ImportPresets
{
public:
    struct Value
    {
        QString order;     // the field order, numbers each followed by a tab
        int encoding = 0;  // index in the encoding menu (0: "なし")
        int delimiter = 0; // index in the delimiter menu (0: tab)
        friend bool operator==(const Value &, const Value &) = default;
    };

    explicit ImportPresets(Preferences &prefs) : m_prefs(prefs) {}

    [[nodiscard]] static QString compose(const Value &v);
    [[nodiscard]] static Value parse(const QString &value);
    // Why a name cannot be a preset name ("|", "&", "/", "\" or empty after
    // trimming), or "".
    [[nodiscard]] static QString nameProblem(const QString &name);

    // Indexes into ImportPreset of the presets not deleted, in order.
    [[nodiscard]] QList<int> live() const;
    [[nodiscard]] QStringList liveNames() const;
    [[nodiscard]] QString name(int index) const;
    [[nodiscard]] Value value(int index) const;
    // Adds a preset (name trimmed) and returns its index; -1 when the name
    // is refused.
    int add(const QString &name, const Value &value);
    void update(int index, const Value &value);
    // Marks it deleted.
    void remove(int index);

private:
    Preferences &m_prefs;
};

} // namespace qvl
