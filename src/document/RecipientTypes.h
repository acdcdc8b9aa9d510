#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace qvl {

// Column numbers of the recipient table; every Part that reads or writes
// rows uses them.
namespace RecipientColumn {
inline constexpr int Send = 0;       // send check
inline constexpr int Surname = 1;    // "[姓]"
inline constexpr int GivenName = 2;  // "[名]"
inline constexpr int Address = 3;    // e-mail address
inline constexpr int FirstTag = 4;   // tag n lives in column n + 3
inline constexpr int LastTag = 23;
inline constexpr int Reserved = 24;  // kept with the document only
inline constexpr int Status = 25;    // "", "*", "Sent", "Failed", "Unconfirmed", "LOCKEDFORDELETION"
inline constexpr int Company = 26;   // "[会社]"
inline constexpr int Detail = 27;    // second field of the detail row, never displayed
inline constexpr int Count = 28;
inline constexpr int Displayed = 27; // columns 0 to 26 have a place in the view
[[nodiscard]] constexpr int forTag(int n) { return n + 3; }
} // namespace RecipientColumn

namespace RecipientStatus {
inline constexpr const char *Unsent = "";
inline constexpr const char *Taken = "*";
inline constexpr const char *Sent = "Sent";
inline constexpr const char *Failed = "Failed";
// The message was written to the end but the server's answer never came: it
// may have been delivered. Never sent again without asking the user.
inline constexpr const char *Unconfirmed = "Unconfirmed";
inline constexpr const char *DetailRow = "LOCKEDFORDELETION";
} // namespace RecipientStatus

// The row pictures.
enum class RecipientPicture : quint8 { None, IconRecipient, IconSent, IconStop };
[[nodiscard]] QString pictureName(RecipientPicture p);

enum class RecipientRowKind : quint8 { Recipient, Detail };

// A row's identity: given when the row is made and kept through sorting,
// expanding and the removal or insertion of other rows; never reused within
// one table. 0 names no row (the single entry of a test send or a report).
using RecipientId = quint64;
inline constexpr RecipientId kNoRecipient = 0;

// The 28 cells of a row, by column number.
using RecipientCells = std::array<QString, RecipientColumn::Count>;

// A row to append in bulk (importers, loading a file).
struct RecipientRecord
{
    RecipientCells cells;
    bool checked = true;
};

// The same row given as views into text the caller keeps alive until the
// append returns (the file reader decodes a batch of lines into one buffer):
// no text of its own per cell.
struct RecipientRecordView
{
    std::array<QStringView, RecipientColumn::Count> cells;
    bool checked = true;
};

} // namespace qvl
