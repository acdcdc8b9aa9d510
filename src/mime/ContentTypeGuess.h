#pragma once

#include <QByteArray>
#include <QString>

namespace qvl {

// The MIME type of an attached file: by the text after the last "." of its
// name (case-insensitive), then by its four-character Mac type code, else
// "application/octet-stream".
[[nodiscard]] QString Internet_ContentType_Guess(const QString &path);
// The same from a name and a type code, for files that need not exist.
[[nodiscard]] QString Internet_ContentType_Guess(const QString &fileName, const QString &typeCode);

// The charset of a text file, from its content, so that readers do not
// take a Japanese file for Latin-1: the set its byte-order mark names, then
// "US-ASCII" (or "ISO-2022-JP" when it holds the escapes), "UTF-8" when the
// whole file is valid UTF-8, else the Japanese set the detector finds. Empty
// when none fits or the file cannot be read.
[[nodiscard]] QByteArray Internet_TextCharset_Guess(const QString &path);

// A four-character code as eight uppercase hexadecimal digits, two per
// character; missing characters count as code 0 ("TEXT" -> "54455854").
[[nodiscard]] QString Internet_MacSignature_Encode(const QString &code);

} // namespace qvl
