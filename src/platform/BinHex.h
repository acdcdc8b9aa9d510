#pragma once

#include "platform/MacFileInfo.h"

#include <QString>

namespace qvl::BinHex {

// Writes `source` as a BinHex 4.0 text file to `dest` (run-length encoded,
// 6-bit characters in lines of 64, CRCs after the header and each fork).
// The resource fork is empty. Streams the data. Returns false on an I/O
// failure and leaves no partial file.
bool encodeFile(const QString &source, const QString &dest, const MacFileInfo &info);

// The same for data in memory (the text of the .hqx file).
[[nodiscard]] QByteArray encode(const QByteArray &data, const MacFileInfo &info);

} // namespace qvl::BinHex
