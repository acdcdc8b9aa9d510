#pragma once

#include <QString>

namespace qvl {

// The file name that a container (uuencode, MacBinary, BinHex, AppleSingle,
// AppleDouble) records for the receiving side, which makes a file of that
// name when it unpacks it. The name is data, never a path: control
// characters are dropped and the path separators of every system a reader
// may run on ("/", "\" and the classic Mac ":") become "-", so that no name
// can lead out of the folder it is unpacked into. A name with nothing left,
// or only dots, becomes "untitled".
[[nodiscard]] QString containedName(const QString &name);

} // namespace qvl
