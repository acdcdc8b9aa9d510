#pragma once

#include <QDateTime>
#include <QString>

namespace qvl::FileAttributes {

// Linux file systems let nobody set a file's birth time, and replacing a
// document through a temporary file gives it a new one. The creation date a
// document had is therefore carried along as a user extended attribute;
// where there is none yet, the file system's birth time (or, failing that,
// its last modification) stands for it.
[[nodiscard]] QDateTime creationDate(const QString &path);
// Records the creation date on the file. False when the file system keeps
// no extended attributes (the date is then simply the file's own).
bool setCreationDate(const QString &path, const QDateTime &when);

} // namespace qvl::FileAttributes
