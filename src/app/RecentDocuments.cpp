/*
 * Keeps the recent-document list as absolute paths, newest first, capped at kCapacity. Paths
 * compare case-insensitively, so re-adding a listed file, even in different case, leaves the list
 * as it is. A reference is the UTF-8 of the absolute path, and resolve accepts one back only for
 * an existing absolute path that is not a folder.
 */
#include "app/RecentDocuments.h"

#include <QFileInfo>

namespace qvl {

namespace {
// Relative names resolve against the current working directory.
QString absolute(const QString &file)
{
    return QFileInfo(file).absoluteFilePath();
}
} // namespace

bool RecentDocuments::contains(const QString &file) const
{
    const QString path = absolute(file);
    for (const QString &p : m_paths)
        if (p.compare(path, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool RecentDocuments::add(const QString &file)
{
    if (file.isEmpty() || !QFileInfo::exists(file) || contains(file))
        return false;
    m_paths.prepend(absolute(file));
    while (m_paths.size() > kCapacity)
        m_paths.removeLast();
    return true;
}

QByteArray RecentDocuments::referenceFor(const QString &file)
{
    return absolute(file).toUtf8();
}

QString RecentDocuments::resolve(const QByteArray &reference)
{
    if (reference.isEmpty())
        return {};
    const QString path = QString::fromUtf8(reference);
    QFileInfo fi(path);
    if (!fi.isAbsolute() || !fi.exists() || fi.isDir())
        return {};
    return fi.absoluteFilePath();
}

} // namespace qvl
