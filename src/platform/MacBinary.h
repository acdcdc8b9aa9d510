#pragma once

#include "platform/MacFileInfo.h"

#include <QString>

namespace qvl::MacBinary {

// The 128-byte MacBinary III header for a file.
[[nodiscard]] QByteArray header(const MacFileInfo &info);

// Writes `source` as a MacBinary III file to `dest`: header, data fork
// padded to a multiple of 128 bytes, and the (empty) resource fork. Streams
// the data, so the size of the file does not matter. Returns false (and
// leaves no partial file) when a file cannot be read or written.
bool encodeFile(const QString &source, const QString &dest, const MacFileInfo &info);

} // namespace qvl::MacBinary
