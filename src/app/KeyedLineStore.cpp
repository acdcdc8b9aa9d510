/*
 * Loads and saves the keyed line store. load reads the whole file as UTF-8 and splits it into
 * non-empty lines, first creating a missing file from the initial lines; save writes the in-memory
 * lines back through writeLines. Lookup, replacement and removal all go through indexOf, so each
 * acts only on the first line whose first TAB field matches the name, ignoring case.
 */
#include "app/KeyedLineStore.h"

#include "platform/FileAttributes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qvl {

namespace {

// Writes through QSaveFile, so the old file is replaced only when commit succeeds. Every line, the
// last one too, ends with LF.
bool writeLines(const QString &path, const QStringList &lines)
{
    if (QFileInfo::exists(path))
        FileAttributes::clearLocked(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // An account line may hold a password when the keyring is not there:
    // nobody but the owner reads the store.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QString &line : lines) {
        f.write(line.toUtf8());
        f.write("\n");
    }
    if (!f.commit())
        return false;
    FileAttributes::makeOwnerOnly(path);
    FileAttributes::setTypeAndCreator(path, QStringLiteral("pref"), QStringLiteral("QRVL"));
    return true;
}

} // namespace

bool KeyedLineStore::load(const QString &path, const QStringList &initialLines)
{
    m_lines.clear();
    if (!QFileInfo::exists(path) && !writeLines(path, initialLines))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    // A line ends at CR LF, CR or LF, whichever system wrote it.
    qsizetype start = 0;
    // Example: "a\r\nb" gives "a"; the LF right after the CR makes an empty span, which is
    // skipped; then "b". So CR LF needs no case of its own.
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        if (end > start)
            m_lines.append(text.mid(start, end - start));
        start = end + 1;
    }
    return true;
}

bool KeyedLineStore::save(const QString &path) const
{
    return writeLines(path, m_lines);
}

QStringList KeyedLineStore::names() const
{
    QStringList out;
    out.reserve(m_lines.size());
    for (const QString &line : m_lines)
        out.append(keyOf(line));
    return out;
}

qsizetype KeyedLineStore::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (keyOf(m_lines.at(i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString KeyedLineStore::line(const QString &name) const
{
    const qsizetype i = indexOf(name);
    return i >= 0 ? m_lines.at(i) : QString();
}

void KeyedLineStore::setLine(qsizetype index, const QString &line)
{
    // An index out of range is ignored, and nothing reports it.
    if (index >= 0 && index < m_lines.size())
        m_lines[index] = line;
}

void KeyedLineStore::append(const QString &line)
{
    m_lines.append(line);
}

bool KeyedLineStore::remove(const QString &name)
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        return false;
    m_lines.removeAt(i);
    return true;
}

} // namespace qvl
