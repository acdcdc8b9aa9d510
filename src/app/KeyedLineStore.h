#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qvl {

// A store of TAB-separated lines kept in the preferences folder (the
// accounts and the subject prefixes): in memory an ordered collection of
// the lines, each keyed by its first field. Keys compare without case and a
// lookup finds the first line with the key.
class KeyedLineStore
{
public:
    // Reads `path`. A missing file is created with `initialLines` first; a
    // file that cannot be read leaves the collection empty. Empty lines are
    // skipped.
    bool load(const QString &path, const QStringList &initialLines = {});
    // Writes every line, in order, replacing the file (type "pref").
    bool save(const QString &path) const;

    [[nodiscard]] const QStringList &lines() const { return m_lines; }
    [[nodiscard]] qsizetype size() const { return m_lines.size(); }
    // The first field of every line.
    [[nodiscard]] QStringList names() const;
    // Index of the first line keyed `name`; -1 when there is none.
    [[nodiscard]] qsizetype indexOf(const QString &name) const;
    [[nodiscard]] QString line(const QString &name) const;
    void setLine(qsizetype index, const QString &line);
    void append(const QString &line);
    // Removes the first line keyed `name`; false when there was none.
    bool remove(const QString &name);

    [[nodiscard]] static QString keyOf(const QString &line) { return line.section(u'\t', 0, 0); }

private:
    QStringList m_lines;
};

} // namespace qvl
