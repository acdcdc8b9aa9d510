#pragma once

#include <QString>

namespace qvl {

// Classic type and creator codes ("pref"/"QRVL", "Qrvl"/"QRVL"). Kept as
// user extended attributes where the file system allows them; elsewhere the
// codes are silently dropped, since nothing on this platform depends on them.
namespace FileAttributes {

bool setTypeAndCreator(const QString &path, const QString &type, const QString &creator);
[[nodiscard]] QString type(const QString &path);
[[nodiscard]] QString creator(const QString &path);

// The "locked" attribute of the classic file system is the owner's write
// permission here: clearing it makes the file or folder writable again.
bool clearLocked(const QString &path);

// Restricts a file to its owner (documents and preferences may hold secrets).
bool makeOwnerOnly(const QString &path);

} // namespace FileAttributes
} // namespace qvl
