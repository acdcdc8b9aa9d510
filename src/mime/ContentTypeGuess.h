#pragma once

#include <QString>

namespace qvl {

// The MIME type of an attached file: by the text after the last "." of its
// name (case-insensitive), then by its four-character Mac type code, else
// "application/octet-stream".
[[nodiscard]] QString Internet_ContentType_Guess(const QString &path);
// The same from a name and a type code, for files that need not exist.
[[nodiscard]] QString Internet_ContentType_Guess(const QString &fileName, const QString &typeCode);

// A four-character code as eight uppercase hexadecimal digits, two per
// character; missing characters count as code 0 ("TEXT" -> "54455854").
[[nodiscard]] QString Internet_MacSignature_Encode(const QString &code);

} // namespace qvl
