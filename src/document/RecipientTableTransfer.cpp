// Dragging rows out as vCards and dropping files or text onto the table.
#include "document/RecipientTable.h"

#include <QMimeData>
#include <QUrl>

namespace qvl {

namespace C = RecipientColumn;

namespace {

// Escapes only commas, each with a backslash; semicolons, backslashes and line breaks in the value
// pass through unchanged.
QString escapeCommas(const QString &value)
{
    QString v = value;
    return v.replace(QLatin1Char(','), QLatin1String("\\,"));
}

} // namespace

// Keeps the selected rows in the order selectedRows() gives them, skipping detail rows, and makes
// one card per row.
QString RecipientTable::vCardText() const
{
    QList<int> rows;
    for (int r : selectedRows()) {
        if (!isDetailRow(r))
            rows.append(r);
    }
    return vCardText(rows);
}

// Each row gives one version 3.0 card with lines ended by a bare newline. Empty cells still give
// their N, FN, ORG and EMAIL lines, and an empty list gives an empty string. Example: surname
// "Doe", given name "Jo, Jr" gives "N:Jo\, Jr;Doe;;;" and "FN:Doe Jo\, Jr".
QString RecipientTable::vCardText(const QList<int> &rows) const
{
    const QString eol = QStringLiteral("\n");
    QString out;
    for (int row : rows) {
        const auto c = [this, row](int column) { return rowAt(row).text(column); };
        out += QLatin1String("BEGIN:VCARD") + eol;
        out += QLatin1String("VERSION:3.0") + eol;
        out += QLatin1String("N:") + escapeCommas(c(C::GivenName)) + QLatin1Char(';')
               + escapeCommas(c(C::Surname)) + QLatin1String(";;;") + eol;
        out += QLatin1String("FN:") + escapeCommas(c(C::Surname)) + QLatin1Char(' ')
               + escapeCommas(c(C::GivenName)) + eol;
        out += QLatin1String("ORG:") + escapeCommas(c(C::Company)) + QLatin1Char(';') + eol;
        // Unlike the other fields, the address is written without comma escaping.
        out += QLatin1String("EMAIL;type=HOME;type=pref:") + c(C::Address) + eol;
        out += QLatin1String("END:VCARD") + eol;
    }
    return out;
}

QStringList RecipientTable::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

QMimeData *RecipientTable::mimeData(const QModelIndexList &indexes) const
{
    // The indexes Qt passes are ignored, so the drag's content depends only on the current
    // selection.
    Q_UNUSED(indexes); // a drag always carries the selected rows
    const QString text = vCardText();
    // When only detail rows are selected, no mime data is made.
    if (text.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(text);
    // The same text is offered both as plain text and as UTF-8 bytes under text/vcard.
    data->setData(QStringLiteral("text/vcard"), text.toUtf8());
    return data;
}

Qt::DropActions RecipientTable::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions RecipientTable::supportedDragActions() const
{
    return Qt::CopyAction;
}

bool RecipientTable::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                     const QModelIndex &) const
{
    // While m_heldByRun is set, every drop is refused; otherwise any URLs or any text is accepted,
    // whatever the action, row or parent.
    return !m_heldByRun && data && (data->hasUrls() || data->hasText());
}

bool RecipientTable::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                  const QModelIndex &)
{
    if (!data || action == Qt::IgnoreAction || refusedWhileHeld())
        return false;
    // Local files take precedence. If any URL is a local file, only those files are emitted and
    // the text is ignored. If none of the URLs is local, the drop falls through to the text, if
    // there is any.
    if (data->hasUrls()) {
        QStringList files;
        for (const QUrl &u : data->urls()) {
            if (u.isLocalFile())
                files << u.toLocalFile();
        }
        if (!files.isEmpty()) {
            Q_EMIT filesDropped(files);
            return true;
        }
    }
    if (data->hasText()) {
        Q_EMIT textDropped(data->text());
        return true;
    }
    // Reached only when the URLs held no local file and no text came with them.
    return false;
}

} // namespace qvl
