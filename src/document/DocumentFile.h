#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvl {

class MailingDocument;
class PasswordVault;
class ProgressReporter;
class Prompter;
struct Preferences;

// The mailing document file (".qvl"): CR-terminated records of a key, a TAB
// and the value(s), UTF-8 since format version 2. Existing documents are
// written in it, so the writer keeps it to the byte.
namespace DocumentFile {

inline constexpr const char *kType = "Qrvl";
inline constexpr const char *kCreator = "QRVL";
inline constexpr const char *kExtension = "qvl";

// Progress pictures.
inline constexpr const char *kDocumentPicture = "IconDocument";

} // namespace DocumentFile

struct DocumentSaveOptions
{
    // Prefs_SaveAddressList and Prefs_SaveConnectionLog.
    bool saveAddressList = true;
    bool saveConnectionLog = true;
    // The Save command keeps a document's creation date; Save As and a first
    // save give it a new one.
    bool keepCreationDate = true;
    ProgressReporter *progress = nullptr;
    // Where the POP password goes instead of the file; none: into the file.
    PasswordVault *passwords = nullptr;

    // The two preferences as the user set them.
    [[nodiscard]] static DocumentSaveOptions fromPreferences(const Preferences &prefs);
};

struct DocumentSaveResult
{
    bool ok = false;
    // The target exists and may not be written (the classic "locked").
    bool locked = false;
    // The platform's code for the failure (100 to 105), 0 on success.
    int errorCode = 0;
    // What the system said, for the error log.
    QString detail;
};

struct DocumentLoadOptions
{
    Prompter *prompter = nullptr;     // the locate question; none: skip missing files
    ProgressReporter *progress = nullptr;
    // Shows a text in the window's status line (kinds of the status line:
    // -1 error, 0 normal, 1 notice, 2 warning) and puts the previous one back.
    std::function<void(const QString &text, int kind)> showStatus;
    std::function<void()> restoreStatus;
    // Where a missing attachment is looked for before the user located one;
    // empty: the application's own folder.
    QString attachmentFolder;
    // How much of the file is read at a time (Document_Load); a longer line
    // is read whole all the same.
    qsizetype readSlice = 1 << 20;
    // Where a password the file does not carry is looked up, and where one
    // it still carries is moved to; none: the file's field as it stands.
    PasswordVault *passwords = nullptr;
};

// What a load did besides filling the document.
struct DocumentLoadResult
{
    bool opened = false;         // the file could be read at all
    bool cancelled = false;      // the user stopped the load; what was read stays
    bool faulted = false;        // a fault stopped the load (logged)
    int version = 1;
    QString storedCharset;       // ISOEncoding of the file
    int linesRead = 0;
    int unknownLines = 0;       // unknown keys, lines without a key, garbage
    int badNumbers = 0;         // number fields that were not numbers (read as 0)
    int shortRecipients = 0;    // "/recip" lines with fewer than 29 fields
    int longRecipients = 0;     // ... with more (the rest is ignored)
    int badStyleBytes = 0;      // "/style" digit pairs that were not hexadecimal
    int missingAttachments = 0; // not found and not located
    int missingRecipients = 0;  // "/recip" lines the file announced but does not hold (cut short)
    bool attachmentLocated = false;
    QString error;               // why the file could not be read

    [[nodiscard]] bool skippedAnything() const;
    // A line for the status line saying what was skipped, empty when
    // nothing was.
    [[nodiscard]] QString statusText() const;
};

// Document_Save: writes `doc` to doc.Mailfile through a temporary file beside
// it, replacing the old file only once the new one is complete, owner-only.
// On success DocHasChanged is cleared. Nothing happens without a Mailfile.
// The recent-documents menu and the preferences file are the window's to
// update once it has seen the result.
DocumentSaveResult Document_Save(MailingDocument &doc, const DocumentSaveOptions &options);

// The file's bytes for `doc` (what Document_Save writes).
[[nodiscard]] QByteArray serializeDocument(const MailingDocument &doc,
                                           const DocumentSaveOptions &options);

// Document_Load: reads doc.Mailfile into `doc` (body, log, signature,
// recipients and attachments are replaced). Bad lines are skipped and
// counted; DocHasChanged ends false unless an attachment was located by hand.
DocumentLoadResult Document_Load(MailingDocument &doc, const DocumentLoadOptions &options);

// The same from bytes already in memory; `fileName` is shown in the
// progress text and `path` decides Status_DocumentFileLocked (empty: not
// locked).
DocumentLoadResult loadDocumentBytes(MailingDocument &doc, const QByteArray &bytes,
                                     const QString &fileName, const DocumentLoadOptions &options);

// The file exists and its owner may not write it (the classic "locked").
[[nodiscard]] bool isDocumentLocked(const QString &path);

// "ListColumnWidths" as read: "*" is 146, 14 and 24 entries of older
// versions are completed to 27.
[[nodiscard]] QString fixColumnWidths(const QString &value);

// The message shown when a file cannot be written: "Error <code> Unable to
// save file." and the reason for the code; `path` is the file.
[[nodiscard]] QString saveErrorMessage(int code, const QString &path);

} // namespace qvl
