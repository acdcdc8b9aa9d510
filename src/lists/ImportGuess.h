#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace qvl::ImportGuess {

// What a delimited file most likely is, read from its name and first lines,
// so that a spreadsheet's export opens ready to import: the entry of the
// delimiter menu (0 tab, 1 comma, 2 colon, 3 semicolon) whose fields line up
// best over the lines; on a tie, or when no delimiter splits the lines, the
// one the extension names (".csv" comma, else tab).
[[nodiscard]] int delimiterIndex(const QString &fileName, const QStringList &lines);

// The fields of a line split on the delimiter of that menu entry (comma
// lines with their quoting undone, as the import reads them).
[[nodiscard]] QStringList fieldsOf(const QString &line, int delimiterIndex);

// Whether the first record is a row of column names: it holds no address,
// and either a field is a known column name or every field is a short
// label while the next record does hold an address.
[[nodiscard]] bool looksLikeHeader(const QStringList &first, const QStringList &second,
                                   const std::array<QString, 20> &tagNames);

// The destination (1 to 24, 0 none) each column name stands for: address,
// surname ("氏名" too: a whole name goes where the surname tag finds it),
// given name, company and the document's tag names. Names compare without
// regard to case and character width; a destination is taken by its first
// column only.
[[nodiscard]] QList<int> destinationsFor(const QStringList &headers, const std::array<QString, 20> &tagNames);

} // namespace qvl::ImportGuess
