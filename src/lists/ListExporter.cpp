/*
 * Builds the tab-separated export text of a RecipientTable and saves it. exportText joins
 * headingLine with one rowLine per row, skipping detail rows; List_ExportAddressList encodes that
 * text and writes it through QSaveFile.
 */
#include "lists/ListExporter.h"

#include "document/RecipientTable.h"
#include "platform/Charset.h"

#include <QSaveFile>

namespace qvl {

namespace C = RecipientColumn;

QString ListExporter::headingLine(const std::array<QString, 20> &tagNames)
{
    QString s = QStringLiteral("姓\t名\t会社\tメールアドレス");
    for (const QString &t : tagNames)
        s += u'\t' + t;
    return s;
}

QString ListExporter::rowLine(const RecipientTable &table, int row)
{
    QString s;
    s.reserve(64);
    s += table.cell(row, C::Surname) + u'\t';
    s += table.cell(row, C::GivenName) + u'\t';
    s += table.cell(row, C::Company) + u'\t';
    s += table.cell(row, C::Address) + u'\t';
    // Each tag is followed by a tab, so the field after tag 20 is "X" for an unchecked row and
    // empty otherwise.
    for (int c = C::FirstTag; c <= C::LastTag; ++c)
        s += table.cell(row, c) + u'\t';
    if (!table.isChecked(row))
        s += u'X';
    return s;
}

QString ListExporter::exportText(const RecipientTable &table, const std::array<QString, 20> &tagNames,
                                 int which)
{
    QString out = headingLine(tagNames) + u'\n';
    const int rows = table.rowCount();
    for (int r = 0; r < rows; ++r) {
        // which 1 keeps only selected rows; any other value keeps every non-detail row.
        if (table.isDetailRow(r) || (which == 1 && !table.isSelected(r)))
            continue;
        out += rowLine(table, r);
        out += u'\n';
    }
    return out;
}

bool ListExporter::List_ExportAddressList(const QString &file, const RecipientTable &table,
                                          const std::array<QString, 20> &tagNames,
                                          const QByteArray &encoding, int which, QString *error)
{
    // An empty file name fails without setting `error`.
    if (file.isEmpty())
        return false;
    const QString text = exportText(table, tagNames, which);
    const QByteArray enc = encoding.isEmpty() ? QByteArray("UTF-8") : encoding;
    // The UTF-8 path uses toUtf8, which writes no byte-order mark.
    const QByteArray bytes = enc.compare("UTF-8", Qt::CaseInsensitive) == 0
        ? text.toUtf8()
        : Charset::fromUnicode(text, enc.constData());
    QSaveFile f(file);
    // A short write or a failed commit leaves the old file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace qvl
