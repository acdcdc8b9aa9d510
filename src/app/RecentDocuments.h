#pragma once

#include <QList>
#include <QString>

namespace qvl {

// The recently opened documents, most recent first, at most 15. A document
// is kept by its absolute path; the stored reference in the preferences is
// the Base64 of that path.
class RecentDocuments
{
public:
    static constexpr int kCapacity = 15;

    // Interface_UpdateRecentItemMenu: nothing unless the file exists; a file
    // already listed keeps its place; a new one goes on top and, when the
    // list is full, the oldest drops out. Returns whether the list changed.
    bool add(const QString &file);
    void clear() { m_paths.clear(); }

    [[nodiscard]] const QList<QString> &paths() const { return m_paths; }
    [[nodiscard]] bool contains(const QString &file) const;
    [[nodiscard]] bool isEmpty() const { return m_paths.isEmpty(); }
    // RecentItem_Number: -1 when empty, else entries in use besides the first.
    [[nodiscard]] int number() const { return int(m_paths.size()) - 1; }

    // Stored reference <-> file.
    [[nodiscard]] static QByteArray referenceFor(const QString &file);
    // The absolute path a reference names, or empty when it does not resolve
    // to an existing file.
    [[nodiscard]] static QString resolve(const QByteArray &reference);

private:
    QList<QString> m_paths;
};

} // namespace qvl
