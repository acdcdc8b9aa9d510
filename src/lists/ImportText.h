#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qvl::ImportText {

// The encoding name of "なし": nothing chosen, the file decides.
inline constexpr const char *kNone = "";

// Guesses the encoding of bytes that name none: a byte-order mark first,
// then valid UTF-8, then ICU's detector (Japanese encodings preferred, as
// Japanese spreadsheets are often Shift_JIS). Falls back to windows-1252,
// which accepts every byte.
[[nodiscard]] QByteArray detectEncoding(const QByteArray &bytes);

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool isValidUtf8(const QByteArray &bytes);

// Decoded text, split into lines at CR LF, CR or LF, NUL characters removed.
struct Lines
{
    QStringList lines;
    QByteArray encoding; // the encoding actually used
    bool ok = true;      // false: the file could not be read
    QString error;
};

// Decodes bytes in `encoding` (empty: detected) and splits them into lines.
// An unknown converter name falls back to detection. A BOM of the encoding
// in use is dropped.
[[nodiscard]] Lines decode(const QByteArray &bytes, const QByteArray &encoding);

// Reads a whole file and decodes it.
[[nodiscard]] Lines readFile(const QString &path, const QByteArray &encoding);

// Splits text into lines at CR LF, CR or LF and removes NUL characters. The
// empty piece after a final line ending is not a line.
[[nodiscard]] QStringList splitLines(const QString &text);

} // namespace qvl::ImportText
