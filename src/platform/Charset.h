#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct UConverter; // ICU

namespace qvl::Charset {

// The classic platform's system encoding, used for files written by older
// versions: Shift_JIS as Windows code page 932 writes it.
inline constexpr const char *kLegacySystem = "windows-31j";

// Converts bytes in the named character set (an ICU converter name or an
// internet charset name) to text. `ok` is false when the converter is
// unknown or the bytes held sequences invalid in that set (they become
// U+FFFD).
[[nodiscard]] QString toUnicode(const QByteArray &bytes, const char *charset, bool *ok = nullptr);
// Converts text to the named character set; unmappable characters become
// the set's substitution character and clear `ok`.
[[nodiscard]] QByteArray fromUnicode(const QString &text, const char *charset, bool *ok = nullptr);

// The version of the ICU library the program runs with ("72.1").
[[nodiscard]] QString icuVersion();

// Whether ICU knows a converter for the name.
[[nodiscard]] bool isKnown(const char *charset);

// Guesses the encoding of bytes that carry none, among the Japanese
// encodings (Shift_JIS, EUC-JP, ISO-2022-JP) and UTF-8, with ICU's detector.
// Empty when none of them fits.
[[nodiscard]] QByteArray guessJapanese(const QByteArray &bytes);

// For each position i of the text (0 to its length), the offset of the
// first byte of character i in the text converted to the named set.
// Characters the set lacks count as its substitution bytes. Empty when the
// converter is unknown.
[[nodiscard]] QList<qsizetype> byteOffsets(const QString &text, const char *charset);

// Decodes bytes that arrive in pieces (a file read a slice at a time): a
// multibyte sequence cut by the end of a piece, or the shift state of an
// escape-sequence encoding, carries over to the next piece, so the pieces
// give exactly the text toUnicode() gives for all the bytes at once.
class StreamDecoder
{
public:
    explicit StreamDecoder(const char *charset);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // False when no converter has that name.
    [[nodiscard]] bool isValid() const { return m_converter != nullptr; }
    // Appends the text of the next piece to `out`. `last`: no bytes follow,
    // and a sequence left unfinished becomes U+FFFD.
    void decode(const char *bytes, qsizetype size, bool last, QString &out);

private:
    ::UConverter *m_converter = nullptr;
};

// The system's default encoding here.
inline constexpr const char *kSystemDefault = "UTF-8";

} // namespace qvl::Charset
