#pragma once

#include <QByteArray>
#include <QString>

namespace qvl::StoredCharset {

// Older documents name the character set their subject and body were kept
// in ("ISO-2022-JP", "Big5", ...). Only the names below were ever written;
// anything else is left alone rather than guessed at.
//
// The ICU converter for a stored name (compared without case), or empty
// when the name is not one of them.
[[nodiscard]] QByteArray converterFor(const QString &storedName);

// The bytes converted from the named set. When the name is not one of the
// stored names, or the conversion is not available here, `fallback` is
// returned and `converted` (when given) is false.
[[nodiscard]] QString toUnicode(const QByteArray &bytes, const QString &storedName,
                                const QString &fallback, bool *converted = nullptr);

} // namespace qvl::StoredCharset
