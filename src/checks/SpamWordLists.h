#pragma once

#include "checks/SpamChecker.h"

#include <QString>
#include <QStringList>

namespace qvl::SpamWordLists {

// The entries of a list text: the pieces before its last line end (so a
// list ends with a line end), as they stand, blanks and all.
[[nodiscard]] QStringList entries(const QString &text);
// A list read from a file or resource, UTF-8; empty when it cannot be read.
[[nodiscard]] QStringList fromFile(const QString &path);
// The lists that ship with the program, read on first use and kept for the
// rest of the run.
[[nodiscard]] const SpamLists &shipped();

} // namespace qvl::SpamWordLists
