#pragma once

#include <QString>

namespace qvl {

class MailingDocument;
class PasswordVault;

// One line of the account store: the account's name and the settings-page
// fields of a document, 20 TAB-separated fields (the signature's line breaks
// as the character with code 1, the two coded menus by row code), then, only
// for an account that signs its mail, the DKIM domain, selector and key file.
namespace AccountLine {

inline constexpr int kFieldCount = 20;

// The line for the document's current fields under `name`. With a vault the
// password field is left empty when the keyring takes the password.
[[nodiscard]] QString build(const MailingDocument &doc, const QString &name, PasswordVault *vault = nullptr);

// Sets the document's account fields from a line. Missing fields leave the
// texts empty and the menus at their first entry, except Popup_Connections
// (kept when its field is empty) and CheckCustom (on when empty). With a
// vault an empty password field is looked up in the keyring.
void apply(MailingDocument &doc, const QString &line, PasswordVault *vault = nullptr);

// The keyring key of the line's password, and of the document's.
[[nodiscard]] QString passwordKey(const QString &line);
[[nodiscard]] QString passwordKey(const MailingDocument &doc);

// A line read from the store that still carries a password: the password
// goes into the keyring and the returned line has the field emptied; the
// line unchanged when the keyring cannot take it.
[[nodiscard]] QString movePasswordOut(const QString &line, PasswordVault &vault);

} // namespace AccountLine
} // namespace qvl
