/*
 * Keeps a file's creation date as an extended attribute holding decimal milliseconds since the
 * epoch. Where that attribute is absent or unreadable, the file system's own times are used
 * instead.
 */
#include "platform/FileCreationDate.h"

#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

namespace qvl::FileAttributes {

namespace {
constexpr const char *kCreatedAttr = "user.qvl.created";
}

QDateTime creationDate(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    char buf[32];
    const ssize_t n = ::getxattr(p.constData(), kCreatedAttr, buf, sizeof buf);
    if (n > 0) {
        bool ok = false;
        // If the value does not parse as a number, or does not fit the buffer, the file's own
        // times are used.
        const qint64 ms = QByteArray(buf, qsizetype(n)).toLongLong(&ok);
        if (ok)
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    const QFileInfo fi(path);
    if (!fi.exists())
        return {};
    const QDateTime birth = fi.birthTime();
    return birth.isValid() ? birth : fi.lastModified();
}

bool setCreationDate(const QString &path, const QDateTime &when)
{
    // An invalid date is never written.
    if (!when.isValid())
        return false;
    const QByteArray p = QFile::encodeName(path);
    const QByteArray v = QByteArray::number(when.toMSecsSinceEpoch());
    return ::setxattr(p.constData(), kCreatedAttr, v.constData(), size_t(v.size()), 0) == 0;
}

} // namespace qvl::FileAttributes
