/*
 * Routes dropped files and text to the vCard or the delimited-text importer of a
 * RecipientImporters set. A file's kind comes from its name or first line, and text's kind from
 * how it starts. Each import's error list goes to List_ImportErrors, even when empty. A missing
 * importer or an unreadable vCard file skips that item without notice.
 */
#include "document/RecipientDrop.h"

#include "document/RecipientTable.h"

#include <QFile>

namespace qvl::RecipientDrop {

FileKind classifyFile(const QString &path)
{
    if (path.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive))
        return FileKind::VCard;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        // Only the first line is read, at most 4096 bytes. A file that cannot be opened falls
        // through to delimited text.
        QByteArray first = f.readLine(4096);
        while (first.endsWith('\n') || first.endsWith('\r'))
            first.chop(1);
        // A UTF-8 byte order mark does not make it another kind of file.
        if (first.startsWith("\xEF\xBB\xBF"))
            first.remove(0, 3);
        if (first.trimmed().compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0)
            return FileKind::VCard;
    }
    return FileKind::DelimitedText;
}

bool isVCardText(const QString &text)
{
    return text.trimmed().startsWith(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive);
}

void importFiles(RecipientTable &table, const QStringList &paths, const QString &importOrder,
                 bool duplicateCheck, const RecipientImporters &importers)
{
    for (const QString &path : paths) {
        QStringList errors;
        if (classifyFile(path) == FileKind::VCard) {
            if (!importers.importVCard)
                continue;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            errors = importers.importVCard(f.readAll(), path);
        } else {
            if (!importers.List_ImportAddressList)
                continue;
            // An empty encoding name is passed.
            errors = importers.List_ImportAddressList(path, duplicateCheck, importOrder, QString());
        }
        if (importers.List_ImportErrors)
            importers.List_ImportErrors(errors);
    }
    // After all files, only the last row is selected, whichever file added it and even when
    // nothing was imported.
    if (table.rowCount() > 0) {
        table.clearSelection();
        table.setSelected(table.rowCount() - 1, true);
    }
}

void importText(const QString &text, const RecipientImporters &importers)
{
    QStringList errors;
    if (isVCardText(text)) {
        if (!importers.importVCard)
            return;
        // Dropped vCard text has no file, hence the empty path.
        errors = importers.importVCard(text.toUtf8(), QString());
    } else {
        if (!importers.List_ImportAddressFromText)
            return;
        errors = importers.List_ImportAddressFromText(text);
    }
    if (importers.List_ImportErrors)
        importers.List_ImportErrors(errors);
}

} // namespace qvl::RecipientDrop
