#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>
#include <QString>
#include <QStringView>

namespace qvl {

// Quoted-printable for text parts: every line ending becomes CR LF, lines
// stay within 76 characters, and every "." is written "=2E" so that no line
// of a text part can begin with a dot.
[[nodiscard]] QByteArray QuotedPrintableEncode(const QByteArray &text);
// The same, appended to `out` (no intermediate copy for the text parts of
// every message).
void appendQuotedPrintable(QByteArrayView text, QByteArray &out);
// The text in UTF-8 (an unpaired surrogate as U+FFFD, as the converter
// writes it), quoted-printable encoded as above, in one pass.
void appendUtf8QuotedPrintable(QStringView text, QByteArray &out);
// The same for the units [from, to) of `text`, on a line that holds
// `lineLen` characters already (updated), written at `o`, which has room for
// utf8QuotedPrintableRoom(to - at) bytes. The units after `to` are read as
// the encoder reads what follows. `at` moves to where the next part starts:
// `to`, or past it when the last unit took the next with it (CR with its
// LF, a surrogate pair). Returns the end of what was written.
char *writeUtf8QuotedPrintable(QStringView text, qsizetype &at, qsizetype to, qsizetype &lineLen, char *o);
[[nodiscard]] qsizetype utf8QuotedPrintableRoom(qsizetype units);

// Standard base64 on one line, the last group completed with "=".
[[nodiscard]] QByteArray Base64Encode(const QByteArray &data);
// Base64 in lines of 76 characters joined by CR LF (no line end after the
// last), as a body part carries it.
[[nodiscard]] QByteArray Base64Lines(const QByteArray &data);

// Whether a character set writes ASCII in more than one byte (UTF-16,
// UTF-32 and their byte orders): its text cannot be quoted-printable, and
// nothing of it may stand where ASCII is expected.
[[nodiscard]] bool isWideUnicode(QByteArrayView charsetName);

// "Sun, 6 Dec 2026 09:05:03 +0900": the clock's now, or the given time with
// its own offset from GMT.
[[nodiscard]] QString Date_EncodeInternetDate();
[[nodiscard]] QString Date_EncodeInternetDate(const QDateTime &when);

// "--=BOUNDARY_" + month day hour minute + four "_XXXX" groups of random
// capital letters A to Y.
[[nodiscard]] QString NewBoundary();
[[nodiscard]] QString NewBoundary(const QDateTime &when, QRandomGenerator &random);

// Decodes the RFC 2047 encoded words of an imported text. The text is read
// in `defaultCharset` first. With `decode` false only that conversion is
// done; with `quotedPrintable` true the text is quoted-printable decoded
// before the words are looked at.
[[nodiscard]] QString Internet_ISOStringDecode(const QByteArray &text, bool decode,
                                               bool quotedPrintable,
                                               const QString &defaultCharset);

} // namespace qvl
