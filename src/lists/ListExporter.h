#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace qvl {

class RecipientTable;

// The export file, which is also the stored-list format: a heading line,
// then one line of 25 tab-separated fields per recipient row (surname, given
// name, company, address, tags 1 to 20, "X" for an unchecked row).
class ListExporter
{
public:
    // "姓", "名", "会社", "メールアドレス" and the twenty tag names.
    [[nodiscard]] static QString headingLine(const std::array<QString, 20> &tagNames);
    // The line of one recipient row, without its line ending.
    [[nodiscard]] static QString rowLine(const RecipientTable &table, int row);
    // The whole text, every line ended by "\n". which: 0 every recipient
    // row, 1 the selected ones.
    [[nodiscard]] static QString exportText(const RecipientTable &table,
                                            const std::array<QString, 20> &tagNames, int which);

    // Writes the file in `encoding` (empty: UTF-8). The file is replaced
    // only once the new one is complete, so a failed export leaves the old
    // file as it was. False with `error` set on failure.
    static bool List_ExportAddressList(const QString &file, const RecipientTable &table,
                                       const std::array<QString, 20> &tagNames,
                                       const QByteArray &encoding, int which,
                                       QString *error = nullptr);
};

} // namespace qvl
