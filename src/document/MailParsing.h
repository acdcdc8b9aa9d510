#pragma once

#include <QString>

// Address helpers shared by the recipient table and the importers. Plain
// functions on text; every comparison ignores letter case.
namespace qvl::MailParsingLib_v1_Lite {

// The characters allowed before the "@" (and typed into an address field).
inline constexpr const char *kLocalPartChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&+-/=?^_{}~@.'";
// The characters allowed after the "@".
inline constexpr const char *kDomainChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";

// The address rule of the recipient table: one "@", a dotted domain of
// address characters, and a final label of 2 to 4 letters.
[[nodiscard]] bool ValidMailAddress(QStringView address);

// Blanks mail-header debris and punctuation around an address, then trims.
[[nodiscard]] QString ZapBadChars(const QString &text);

// The same cleaning for a name field.
[[nodiscard]] QString ZapGremlins(const QString &text);

// The first address-like word of the text that contains a dot, or "".
[[nodiscard]] QString ExtractMailFromText(const QString &text);

// The text around the address found by ExtractMailFromText, or the address's
// local part when nothing else is there; cleaned as a name.
[[nodiscard]] QString ExtractNameFromText(const QString &text);

// False for a line that cannot hold a recipient: no "@", or a mail-header
// trace line (Received:, Message-id:, ...).
[[nodiscard]] bool ValidLine(const QString &line);

// Whether a typed character may go into an address field.
[[nodiscard]] bool isAddressChar(QChar c);

} // namespace qvl::MailParsingLib_v1_Lite

namespace qvl {
using MailParsingLib_v1_Lite::ExtractMailFromText;
using MailParsingLib_v1_Lite::ExtractNameFromText;
using MailParsingLib_v1_Lite::ValidLine;
using MailParsingLib_v1_Lite::ValidMailAddress;
using MailParsingLib_v1_Lite::ZapBadChars;
using MailParsingLib_v1_Lite::ZapGremlins;
} // namespace qvl
