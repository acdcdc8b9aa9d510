#pragma once

#include <QList>
#include <QString>

namespace qvl {

// One attached file, as the columns of ListAttachments hold it (column 0,
// the icon, is the view's business).
struct AttachmentRow
{
    QString name;        // 1: file name
    QString sizeText;    // 2: "1,234 バイト", "12.1 KB", "3.4 MB"
    QString sourceRef;   // 3: stored reference of the source file (its absolute path)
    qint64 size = 0;     // 4: data plus resource fork (no resource forks here)
    QString transmitRef; // 5: the file to transmit, set by Attachment_Encode for each run
    QString cid;         // 6: content id
};

using AttachmentRows = QList<AttachmentRow>;

// Attachment encodings (PopUp_Encoding).
enum AttachmentEncoding : int {
    EncBase64 = 0,
    EncUUEncode = 1,
    EncMacBinary = 2,
    EncBinHex = 3,
    EncAppleSingle = 4,
    EncAppleDouble = 5,
};

// The reference functions by which texts place attached files. Every match
// ignores case. «X» stands for X in double quotes.
namespace AttachmentRefs {

// "{ファイル:" + «name» + "}"
[[nodiscard]] QString fileReference(const QString &name);

// True if `html` holds «file name» of some row.
[[nodiscard]] bool Mail_CheckIfInlinePicturesHTML(const AttachmentRows &rows, const QString &html);
// Every «file name» becomes «cid:» + content id.
[[nodiscard]] QString Mail_ReplaceNamesWithCIDs(const AttachmentRows &rows, QString html);
// True if `text` holds "{ファイル:" + «file name» + "}" of some row.
[[nodiscard]] bool Mail_CheckIfInlinePicturesText(const AttachmentRows &rows, const QString &text);
// Every "{ファイル:" + «file name» + "}" becomes an img element with «cid:» + id.
[[nodiscard]] QString Mail_ReplaceAttachmentsWithCIDs(const AttachmentRows &rows, QString text);
// The same with the file name as the source (the browser preview shows local files).
[[nodiscard]] QString Mail_ReplaceAttachmentsWithNames(const AttachmentRows &rows, QString text);

} // namespace AttachmentRefs
} // namespace qvl
