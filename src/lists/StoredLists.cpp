/*
 * Keeps recipient lists as files in one folder and moves rows between those files and the
 * recipient table. The folder's files are listed by name, ignoring case, and found by name,
 * ignoring case. A proposed name is checked before it becomes a path in the folder. List_Load
 * reads a tab-separated file into the table in batches, reports progress and gives the window
 * turns; it adds nothing while a run holds the table. writeList exports the table in UTF-8 and
 * then limits the file to its owner.
 */
#include "lists/StoredLists.h"

#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/ImportText.h"
#include "lists/ListExporter.h"
#include "platform/FileAttributes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>

namespace qvl::StoredLists {

namespace C = RecipientColumn;
using DelimitedText::field;

QList<Entry> entries(const QString &folder)
{
    QList<Entry> out;
    // An empty folder gives no entries instead of reading whatever directory QDir would take an
    // empty path for.
    if (folder.isEmpty())
        return out;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot,
                                                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : files)
        out.append({fi.fileName(), fi.absoluteFilePath()});
    return out;
}

QString listNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("リスト名を入力してください。");
    // A NUL character is refused here too, although the message names only "/" and ":".
    if (name.contains(u'/') || name.contains(u':') || name.contains(QChar(0)))
        return QStringLiteral("リスト名に「/」や「:」は使えません。");
    if (name.startsWith(u'.'))
        return QStringLiteral("リスト名を「.」で始めることはできません。");
    return {};
}

QString listPath(const QString &folder, const QString &name)
{
    // A refused name and an empty folder both give "", so callers need to test only one value.
    if (!listNameProblem(name).isEmpty() || folder.isEmpty())
        return {};
    return QDir(folder).filePath(name);
}

Entry findList(const QString &folder, const QString &name)
{
    // The folder is rescanned on each call. When names differ only in case, the first file in
    // case-insensitive name order wins.
    for (const Entry &e : entries(folder))
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return {};
}

int List_Load(MailingDocument &document, const QString &file, bool checkDuplicates,
              const QByteArray &encoding, ListActivity *activity, bool *cancelled)
{
    ListActivity silent;
    ListActivity &a = activity ? *activity : silent;
    // The flag is cleared first, so every early return reports "not cancelled".
    if (cancelled)
        *cancelled = false;
    RecipientTable &table = document.LB_AddrList();
    if (table.isHeldByRun()) {
        a.showStatus(RecipientTable::heldByRunText(), -1);
        return 0;
    }
    // Read a slice at a time as the rows are made: the window gets its turns
    // from the first slice on.
    ImportText::LineReader reader(file, encoding);
    const QString name = QFileInfo(file).fileName();
    if (!reader.ok()) {
        a.showStatus(QStringLiteral("ファイルを読み込めません：\"%1\" %2").arg(name, reader.error()), -1);
        table.setPush_UpdateAddrList(false);
        return 0;
    }
    // The bar shows for more than 25 lines: read that far ahead.
    QStringList ahead;
    QString line;
    // Up to 26 lines are read, one more than the threshold, to decide whether the bar is shown. A
    // 25-line file reads all 25 lines here and gets no bar.
    while (ahead.size() <= 25 && reader.next(line))
        ahead.append(std::move(line));
    if (ahead.size() > 25)
        a.showProgress(100);
    a.cutTitleAt(QStringLiteral(" ["));
    a.showStatus(ListTexts::importing(name), 0);
    if (!ahead.isEmpty()) {
        const qint64 rows = table.rowCount() + reader.estimatedLines(ahead.size());
        // Space is reserved for the current rows plus the estimate, capped at the largest int.
        table.reserveRows(int(std::min<qint64>(rows, std::numeric_limits<int>::max())));
    }

    // Rows reach the table in batches small enough for a turn of the
    // window, and at every fifth of the file with the bar.
    constexpr qsizetype kBatch = 4096;
    // Both values are kept at 1 or more. This prevents a division by zero in the percentage and
    // keeps nextMark moving forward. For a 1000-byte file, flushes with the bar happen once 200,
    // 400, 600, 800 and 1000 bytes have been consumed.
    const qint64 size = std::max<qint64>(reader.size(), 1);
    const qint64 fifth = std::max<qint64>(size / 5, 1);
    qint64 nextMark = fifth;
    QList<RecipientRecord> pending;
    pending.reserve(kBatch);
    QSet<QString> pendingKeys;
    int added = 0;
    // A run that takes the table during a turn of the window refuses the
    // rows: the load stops there and says why.
    bool refused = false;
    const auto flush = [&] {
        if (!pending.isEmpty() && !table.appendRecipients(pending)) {
            refused = true;
            // Rows the table refused are taken back out of the count, so the result counts only
            // accepted rows.
            added -= int(pending.size());
        }
        pending.clear();
        // Flushed rows are in the table now, where Recipient_isDuplicate finds them, so their keys
        // can be dropped.
        pendingKeys.clear();
    };
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    qsizetype aheadIndex = 0;
    for (qint64 i = 0;; ++i) {
        if (aheadIndex < ahead.size())
            line = std::move(ahead[aheadIndex++]);
        else if (!reader.next(line))
            break;
        const QStringList f = line.split(u'\t');
        // The address comes from field 4, or from 3 or 2 when the earlier field is not a valid
        // address. Lines with no valid address in any of these fields are skipped.
        QString address = field(f, 4);
        if (!RecipientTable::Recipient_isValid(address))
            address = field(f, 3);
        if (!RecipientTable::Recipient_isValid(address))
            address = field(f, 2);
        if (RecipientTable::Recipient_isValid(address)) {
            const QString key = address.toLower();
            // Keys are lower-cased, so rows in the same batch that differ only in case count as
            // duplicates. When checkDuplicates is false, duplicates are added anyway.
            const bool duplicate = table.Recipient_isDuplicate(address) || pendingKeys.contains(key);
            if (!(duplicate && checkDuplicates)) {
                RecipientRecord rec;
                rec.cells[C::Surname] = field(f, 1);
                rec.cells[C::GivenName] = field(f, 2);
                rec.cells[C::Address] = address;
                // Columns 4 to 13 are filled from fields 5 to 14 only when the line has more than
                // 4 fields. Columns 14 to 23 are filled from fields 15 to 24 only when it has more
                // than 14.
                if (f.size() > 4)
                    for (int c = 4; c <= 13; ++c)
                        rec.cells[std::size_t(c)] = field(f, c + 1);
                if (f.size() > 14)
                    for (int c = 14; c <= 23; ++c)
                        rec.cells[std::size_t(c)] = field(f, c + 1);
                rec.cells[C::Company] = field(f, 3);
                // Only "X" in field 25 leaves the row unchecked.
                rec.checked = field(f, 25) != QLatin1String("X");
                pendingKeys.insert(key);
                pending.append(std::move(rec));
                ++added;
            }
        }
        if (const qint64 done = reader.consumed(); done >= nextMark) {
            flush();
            a.setProgress(int(std::min<qint64>(done * 100 / size, 100)));
            // A line that crosses several marks advances nextMark past all of them, so it causes
            // only one flush.
            while (nextMark <= done)
                nextMark += fifth;
        } else if (pending.size() >= kBatch) {
            flush();
        }
        if (refused)
            break;
        // The clock is read only on every 64th line. After 15 ms the window gets a turn, and a
        // false answer from giveTurn means the user stopped the load.
        if ((i & 63) == 0 && clock.elapsed() >= 15) {
            clock.restart();
            if (!a.giveTurn()) {
                stopped = true;
                break;
            }
        }
    }
    // This sends the rows left after the loop. After a refusal, pending is already empty.
    flush();
    // A read error partway through keeps the rows read before it.
    if (!reader.ok())
        a.showStatus(QStringLiteral("ファイルを読み込めません：\"%1\" %2").arg(name, reader.error()), -1);
    // Rows added before a stop or a refusal still mark the document as changed.
    if (added > 0)
        document.setDocHasChanged(true);
    if (refused)
        a.showStatus(RecipientTable::heldByRunText(), -1);
    else if (reader.ok())
        a.showStatus(stopped ? ListTexts::cancelled() : ListTexts::idle(), stopped ? 2 : 0);
    a.setProgress(100);
    a.hideProgress();
    table.setPush_UpdateAddrList(false);
    if (cancelled)
        *cancelled = stopped;
    return added;
}

bool writeList(const MailingDocument &document, const QString &file, int which, QString *error)
{
    // On failure this returns before changing the file's permissions.
    if (!ListExporter::List_ExportAddressList(file, document.LB_AddrList(), document.tagNames(), "UTF-8", which,
                                              error))
        return false;
    // A stored list is the user's address book: owner-only, like its folder.
    FileAttributes::makeOwnerOnly(file);
    return true;
}

} // namespace qvl::StoredLists
