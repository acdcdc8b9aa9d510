#pragma once

#include <QByteArray>
#include <QString>

namespace qvl::UUEncode {

// One uuencoded line (without line end) for up to 45 bytes.
[[nodiscard]] QByteArray line(const char *data, int size);

// Writes `source` uuencoded to `dest`: "begin 644 <name>", lines of 45 bytes,
// the empty line "`" and "end", each ended by a line feed. Reads the source
// 1024 bytes at a time. Returns false on an I/O failure and leaves no
// partial file.
bool encodeFile(const QString &source, const QString &dest, const QString &name);

// The same for data in memory.
[[nodiscard]] QByteArray encode(const QByteArray &data, const QString &name);

} // namespace qvl::UUEncode
