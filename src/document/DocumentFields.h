#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The vocabulary of a mailing document: every field carries the name of the
// control that shows it, so the window, the file, the merge and the delivery
// code all speak of `ED_Subject` or `Pop_BulkNum` alike. Pop-up choices are
// indexes into the entry lists below, exactly as the document file stores
// them (except the two menus with row codes).
namespace qvl {

// Text fields.
enum class TextField {
    ED_Subject,
    ED_Body,
    ED_Signature,
    ED_From,
    Ed_Name,
    ED_ReplyTo,
    ED_AccountID,
    ED_SMTPHostAdress,
    ED_POPHostAddress,
    ED_POPAccountID,
    ED_POPPassword,
    ED_DefaultToHeader,
    ED_Log,
};
inline constexpr int kTextFieldCount = 13;

// Pop-up menus; the value is the selected index (-1: no entry shown).
enum class ChoiceField {
    PopupFormat,
    PopUp_Encoding,
    Popup_Priority,
    Popup_SMTPSSL,
    Popup_POPSSL,
    Popup_Connections,
    PopAuth,
    Popup_ESMTPAuth,
    Pop_BulkNum,
    Pop_Interval,
    Pop_Precedence,
};
inline constexpr int kChoiceFieldCount = 11;

// Check boxes.
enum class CheckField {
    Check_ReturnRecept,
    CheckCustom,
    CheckLogOutput,
    CK_TestMode,
};
inline constexpr int kCheckFieldCount = 4;

// Message formats (PopupFormat indexes).
enum MessageFormat { FormatText = 0, FormatTextAndHTML = 1, FormatHTMLOnly = 2, FormatWebPage = 3,
                     FormatStyledText = 4 };
// Authentication methods (PopAuth indexes).
enum AuthMethod { AuthNone = 0, AuthPOP = 1, AuthESMTP = 2, AuthAPOP = 3 };

namespace DocumentFields {

// The control name of a field ("ED_Subject"); the window names its widgets so.
[[nodiscard]] QString name(TextField f);
[[nodiscard]] QString name(ChoiceField f);
[[nodiscard]] QString name(CheckField f);

// The one-line fields: they never hold CR, LF or TAB.
[[nodiscard]] bool isOneLine(TextField f);
// The fields of an account (changing one with an account selected enables
// Push_Update). ED_Signature counts as one as well.
[[nodiscard]] bool isAccountField(TextField f);
[[nodiscard]] bool isAccountField(ChoiceField f);
[[nodiscard]] bool isAccountField(CheckField f);

// The entries of a pop-up menu, in order. The SSL menus hold a separator at
// index 1, written as an empty string (kSeparator).
inline constexpr const char *kSeparator = "";
[[nodiscard]] QStringList entries(ChoiceField f);

// Row codes of Pop_BulkNum and Pop_Interval: the file stores the code of the
// selected entry, not its index.
[[nodiscard]] int bulkNumCode(int index);        // 0 for an index without entry
[[nodiscard]] int intervalCode(int index);       // 0 for an index without entry
[[nodiscard]] int bulkNumIndexForCode(int code); // first entry with the code, else 0
[[nodiscard]] int intervalIndexForCode(int code);

// Numbers behind some entries.
[[nodiscard]] int connectionCount(int popupConnectionsIndex); // "5" for index 3
[[nodiscard]] int recipientsPerSession(int popBulkNumIndex);  // 0: all at once
[[nodiscard]] int intervalMinutes(int popIntervalIndex);      // "01:00" is 60

// The default width string of the recipient table's columns 0 to 26.
inline constexpr const char *kDefaultColumnWidths =
    "60,142,142,142,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,"
    "180,180,0,0,0";

// "1" TAB "2" TAB ... "24" TAB
[[nodiscard]] QString defaultImportOrder();

} // namespace DocumentFields
} // namespace qvl
