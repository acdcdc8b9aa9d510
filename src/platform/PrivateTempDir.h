#pragma once

#include <QString>

namespace qvl {

// The private temporary folders a process makes for its runs carry its
// process id in their names, so that the folders of a process that died
// without cleaning up (killed, crashed) can be told from those of a live one
// and removed at the next start.
namespace PrivateTempDir {

// A QTemporaryDir template: "<temp>/quorvel-run-<pid>-XXXXXX".
[[nodiscard]] QString templatePath();

// Removes the folders of that pattern in `tempFolder` (the system's when
// empty) whose process is gone and which belong to this user. Returns how
// many were removed.
int removeStale(const QString &tempFolder = {});

} // namespace PrivateTempDir

} // namespace qvl
