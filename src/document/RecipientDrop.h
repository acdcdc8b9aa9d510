#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qvl {

class RecipientTable;

// Where files and text dropped onto the recipient table go. The importers
// fill these entry points; a missing one makes the drop do nothing for that
// kind. Each importer returns its error list (lines of address TAB reason).
struct RecipientImporters
{
    // Delimited text file: path, duplicate check, field order, encoding name.
    std::function<QStringList(const QString &, bool, const QString &, const QString &)>
        List_ImportAddressList;
    // vCard data: a .vcf file's bytes with its path, or dropped text (as
    // UTF-8) with an empty path.
    std::function<QStringList(const QByteArray &, const QString &)> importVCard;
    std::function<QStringList(const QString &)> List_ImportAddressFromText;
    // Shows the errors of one import.
    std::function<void(const QStringList &)> List_ImportErrors;
};

namespace RecipientDrop {

enum class FileKind { VCard, DelimitedText };
// A ".vcf" name or a first line "BEGIN:VCARD" makes a vCard file.
[[nodiscard]] FileKind classifyFile(const QString &path);
[[nodiscard]] bool isVCardText(const QString &text);

// Imports each dropped file with the matching importer, then selects the
// last row. `duplicateCheck` (Prefs_Recipients_DupCheck 1) is handed to the
// delimited-text importer.
void importFiles(RecipientTable &table, const QStringList &paths, const QString &importOrder,
                 bool duplicateCheck, const RecipientImporters &importers);
void importText(const QString &text, const RecipientImporters &importers);

} // namespace RecipientDrop
} // namespace qvl
