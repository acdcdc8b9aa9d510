#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qvl {

// The value of a hexadecimal digit of either case, or -1.
[[nodiscard]] int hexDigitValue(char c);

// Quoted-printable decoding: "=XX" becomes its byte, a soft line break ("="
// at the end of a line) goes, and an "=" followed by anything else stays as
// written.
[[nodiscard]] QByteArray quotedPrintableDecode(QByteArrayView in);

} // namespace qvl
