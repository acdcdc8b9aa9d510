/*
 * Stores type and creator codes as user extended attributes on a path and reads them back as
 * Latin-1 text. Owner write permission stands in for the locked flag, and permissions can also
 * restrict a file to its owner.
 */
#include "platform/FileAttributes.h"

#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

namespace qvl::FileAttributes {

namespace {
constexpr const char *kTypeAttr = "user.qvl.type";
constexpr const char *kCreatorAttr = "user.qvl.creator";

bool setAttr(const QString &path, const char *name, const QString &value)
{
    const QByteArray p = QFile::encodeName(path);
    const QByteArray v = value.toLatin1();
    // Flags of 0 create the attribute or replace an existing value; the result is true only when
    // the call succeeds.
    return ::setxattr(p.constData(), name, v.constData(), static_cast<size_t>(v.size()), 0) == 0;
}

QString getAttr(const QString &path, const char *name)
{
    const QByteArray p = QFile::encodeName(path);
    char buf[64];
    // A missing attribute reads back as empty, and so does one that is set but empty. A value
    // longer than the 64-byte buffer makes the call fail, so it also reads back as empty.
    const ssize_t n = ::getxattr(p.constData(), name, buf, sizeof buf);
    if (n <= 0)
        return {};
    return QString::fromLatin1(buf, static_cast<qsizetype>(n));
}
} // namespace

bool setTypeAndCreator(const QString &path, const QString &type, const QString &creator)
{
    const bool a = setAttr(path, kTypeAttr, type);
    const bool b = setAttr(path, kCreatorAttr, creator);
    return a && b;
}

QString type(const QString &path)
{
    return getAttr(path, kTypeAttr);
}

QString creator(const QString &path)
{
    return getAttr(path, kCreatorAttr);
}

bool clearLocked(const QString &path)
{
    QFileInfo fi(path);
    if (!fi.exists())
        return false;
    QFile::Permissions perms = QFile::permissions(path);
    // A file that is already writable counts as success, with no change.
    if (perms & QFile::WriteOwner)
        return true;
    perms |= QFile::WriteOwner | QFile::WriteUser;
    return QFile::setPermissions(path, perms);
}

bool makeOwnerOnly(const QString &path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                           | QFile::WriteUser);
}

} // namespace qvl::FileAttributes
