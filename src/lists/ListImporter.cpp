#include "lists/ListImporter.h"

#include "app/ErrorLog.h"
#include "app/Preferences.h"
#include "document/MailParsing.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/ImportText.h"
#include "lists/PendingRows.h"
#include "lists/RecordPipe.h"
#include "lists/RowMaker.h"
#include "mime/Encoders.h"
#include "platform/Prefault.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace qvl {

namespace C = RecipientColumn;
using DelimitedText::field;

namespace {

using Slicer = ImportSlicer;

// The most rows handed to the table at once by the file importer: a batch
// costs a lookup and an insertion per address in a registry of up to a
// million, which on a busy machine must still fit in a turn of the window.
constexpr qsizetype kRowBatch = 2048;
constexpr qsizetype kFirstRowBatch = 256;
constexpr qint64 kMostRoomWaitMs = 250;

QString key(const QString &address)
{
    return address.toLower();
}

void reportRefused(QString &errors, const QString &address, bool duplicate, bool valid,
                   ListImporter::Report *counts)
{
    qvl::reportRefused(errors, address, duplicate, valid);
    if (counts && !address.trimmed().isEmpty()) {
        counts->duplicates += duplicate ? 1 : 0;
        counts->invalid += valid ? 0 : 1;
    }
}

QString textUpTo(const QString &text, const QString &x)
{
    const qsizetype i = text.indexOf(x, 0, Qt::CaseInsensitive);
    return (i < 0 ? text : text.left(i)).trimmed();
}

} // namespace

ListImporter::ListImporter(MailingDocument &document, const Preferences &prefs, ListActivity *activity)
    : m_doc(document)
    , m_titleCase(prefs.Prefs_Recipients_Titlecase == 1)
    , m_extractName(prefs.Prefs_ExtractRecipientName == 1)
    , m_duplicateCheck(prefs.Prefs_Recipients_DupCheck == 1)
    , m_activity(activity ? activity : &m_silent)
{
}

ListImporter::ListImporter(MailingDocument &document, ListActivity *activity)
    : ListImporter(document, Preferences{}, activity)
{
}

ListImporter::Mode ListImporter::modeForFile(const QString &fileName)
{
    if (fileName.contains(QStringLiteral("削除"), Qt::CaseInsensitive)
        || fileName.contains(QStringLiteral("DELETE"), Qt::CaseInsensitive)
        || fileName.contains(QStringLiteral("Connection log "), Qt::CaseInsensitive))
        return Mode::Deletion;
    if (fileName.startsWith(QStringLiteral("保持"), Qt::CaseInsensitive)
        || fileName.startsWith(QStringLiteral("KEEP"), Qt::CaseInsensitive))
        return Mode::Keep;
    return Mode::Import;
}

template<typename Body>
auto ListImporter::guardedImport(const char *name, Body &&body) -> decltype(body())
{
    // The window's command called in: a fault half-way is logged under the
    // command's name; the rows already in the table stay, and the progress
    // goes away.
    bool done = false;
    auto result = guarded(methodAt("Dlg_Mail", name), [&] {
        auto r = body();
        done = true;
        return r;
    });
    if (!done) {
        Delimiter = QStringLiteral("\t");
        SkipFirstRecord = false;
        m_activity->hideProgress();
    }
    return result;
}

QString ListTexts::importSummary(int added, int duplicates, int invalid)
{
    QString s = RecipientTable::formatCount(added) + QStringLiteral(" 件追加");
    if (duplicates > 0)
        s += QStringLiteral("・") + RecipientTable::formatCount(duplicates) + QStringLiteral(" 件重複");
    if (invalid > 0)
        s += QStringLiteral("・") + RecipientTable::formatCount(invalid) + QStringLiteral(" 件無効");
    return s;
}

QString ListImporter::List_ImportAddressList(const QString &file, bool checkDuplicates,
                                             const QString &order, bool automatic,
                                             const QByteArray &encoding)
{
    return guardedImport("List_ImportAddressList", [&] {
        return importAddressList(file, checkDuplicates, order, automatic, encoding);
    });
}

QString ListImporter::List_ImportAddressFromText(const QString &text)
{
    return guardedImport("List_ImportAddressFromText", [&] { return importAddressFromText(text); });
}

int ListImporter::importPlainText(const QString &text, const std::function<void(int)> &atCount)
{
    return guardedImport("List_ImportPlainText", [&] { return importPlainTextNow(text, atCount); });
}

QString ListImporter::importAddressList(const QString &file, bool checkDuplicates, const QString &order,
                                        bool automatic, const QByteArray &encoding)
{
    m_report = {};
    QString errors;
    if (refusedWhileHeld()) {
        Delimiter = QStringLiteral("\t");
        SkipFirstRecord = false;
        return errors;
    }
    const QString name = QFileInfo(file).fileName();
    // The file is read a slice at a time as the rows are made: the window
    // gets its turns from the first slice on, and the file is never held
    // whole in memory.
    ImportText::LineReader reader(file, encoding, ReadSliceBytes);
    m_report.encoding = reader.encoding();
    if (!reader.ok()) {
        // Nothing is lost: the table stays as it was.
        m_report.unreadable = true;
        m_activity->showStatus(QStringLiteral("ファイルを読み込めません：\"%1\" %2").arg(name, reader.error()), -1);
        Delimiter = QStringLiteral("\t");
        SkipFirstRecord = false;
        return errors;
    }
    // The bar shows for more than 25 lines: read that far ahead.
    QStringList ahead;
    QString first;
    while (ahead.size() <= 25 && reader.next(first))
        ahead.append(std::move(first));
    qsizetype aheadIndex = 0;
    const LineSource source = [&](QString &line) {
        if (aheadIndex < ahead.size()) {
            line = std::move(ahead[aheadIndex++]);
            return true;
        }
        return reader.next(line);
    };
    if (ahead.size() > 25)
        m_activity->showProgress(100);
    const Mode mode = modeForFile(name);
    // How many rows to make room for (see importLines).
    const qint64 expected = ahead.isEmpty() ? 0 : reader.estimatedLines(ahead.size());
    m_activity->showStatus(mode == Mode::Import ? ListTexts::importing(name) : ListTexts::removing(name), 0);
    if (mode == Mode::Import) {
        m_activity->cutTitleAt(QStringLiteral(" ["));
        importLines(source, reader, expected, checkDuplicates, order, automatic, errors);
    } else {
        QStringList lines;
        QString line;
        while (source(line))
            lines.append(std::move(line));
        if (reader.ok()) {
            if (mode == Mode::Deletion)
                deleteByLines(lines);
            else
                keepByLines(lines);
        }
    }
    if (!reader.ok()) {
        // A read error part way: the rows made so far stay, the rest of the
        // file is not guessed at.
        m_report.unreadable = true;
        commonEnd(file);
        m_activity->showStatus(QStringLiteral("ファイルを読み込めません：\"%1\" %2").arg(name, reader.error()), -1);
        return errors;
    }
    commonEnd(file);
    if (mode == Mode::Import && !m_report.cancelled && !m_report.held)
        m_activity->showStatus(ListTexts::idle() + u' '
                                   + ListTexts::importSummary(m_report.added, m_report.duplicates, m_report.invalid),
                               0);
    return errors;
}

void ListImporter::importLines(const LineSource &nextLine, const ImportText::LineReader &reader,
                               qint64 expected, bool checkDuplicates, const QString &order, bool automatic,
                               QString &errors)
{
    RecipientTable &table = m_doc.LB_AddrList();
    // Room for a tenth of the file's rows, counting at least 100 bytes a row.
    PendingRows pending(table, std::min<qint64>(reader.size() / 1000 + 1, kRowBatch));
    // Room for every row once: growing the table and its address registry
    // as the rows come would move them all again at each step (a long
    // pause for the window on a large file). It is backed with memory by a
    // helper while the first rows are read, and they wait for it; the
    // batch's own room above is made first, as this thread's first write to
    // fresh memory while the helper backs pages could take tens of
    // milliseconds on a virtual machine.
    if (expected > 0) {
        const Prefault::Scope backing;
        table.reserveRows(int(std::min<qint64>(table.rowCount() + expected, std::numeric_limits<int>::max())));
    }
    Slicer slicer(*m_activity);

    const bool csv = Delimiter == QLatin1String(",");
    RowMaker::Settings making;
    making.delimiter = csv ? QStringLiteral("\t") : Delimiter;
    making.order = order;
    making.automatic = automatic;
    making.checkDuplicates = checkDuplicates;
    making.titleCase = m_titleCase;
    making.extractName = m_extractName;
    making.skipFirstRecord = SkipFirstRecord;
    RowMaker maker(making);
    // Progress and the batches of rows go by tenths of the file's bytes.
    const qint64 count = std::max<qint64>(reader.size(), 1);
    const qint64 tenth = std::max<qint64>(count / 10, 1);
    qint64 nextMark = tenth;
    // From here until the pipe is gone, only its thread reads the file and
    // makes the rows; this thread checks them for duplicates and hands them
    // to the table, the only one to touch it.
    RecordPipe records(nextLine, [&reader] { return reader.consumed(); }, csv, &maker);
    QStringView record;
    // The first batches are small: each new address writes to a fresh page
    // of the table's registry, a cost that falls as the registry fills.
    qsizetype batch = kFirstRowBatch;
    // The table's address registry, reserved for the whole file, may still
    // be being backed with memory (Prefault) when the first rows are ready:
    // they wait for it, the window having its turns, rather than fault it in
    // from this thread. False when the user cancelled meanwhile.
    bool roomChecked = false;
    const auto roomReady = [&] {
        if (std::exchange(roomChecked, true))
            return true;
        QElapsedTimer waited;
        waited.start();
        while (!Prefault::waitIdle(5) && waited.elapsed() < kMostRoomWaitMs) {
            if (!slicer.idle())
                return false;
        }
        return true;
    };
    // The rows waiting view the pipe's made rows, given back once they are
    // in the table.
    const auto flush = [&] {
        pending.flush();
        records.releaseMade();
    };
    // False when the user cancelled while the room was being readied.
    const auto flushWhenReady = [&] {
        if (!roomReady())
            return false;
        flush();
        return true;
    };
    while (true) {
        const RecordPipe::Next got = records.next(record);
        if (got == RecordPipe::Next::End)
            break;
        if (got == RecordPipe::Next::Wait) {
            // The file is slower than the rows: the window has its turns
            // while the reading goes on.
            if (!slicer.idle()) {
                m_report.cancelled = true;
                break;
            }
            continue;
        }
        if (records.lastWasUnclosed()) {
            QString shown = records.unclosedLine();
            shown.replace(u'\t', u' ');
            errors += shown + u'\t' + ListTexts::unclosedQuote() + u'\n';
        }
        if (const qint64 done = records.consumed(); done >= nextMark) {
            if (!flushWhenReady()) {
                m_report.cancelled = true;
                break;
            }
            m_activity->setProgress(int(std::min<qint64>(done * 100 / count, 100)));
            while (nextMark <= done)
                nextMark += tenth;
        }
        // Rows reach the table at the tenths (with the counters) or in
        // batches of some thousands, not at every turn: each insertion into a
        // large model has a cost of its own, and a batch of a tenth of a
        // large file would hold the window too long.
        if (pending.waiting() >= batch) {
            if (!flushWhenReady()) {
                m_report.cancelled = true;
                break;
            }
            batch = std::min(batch * 2, kRowBatch);
        }
        if (pending.refused())
            break;
        if (!slicer.tick()) {
            m_report.cancelled = true;
            break;
        }
        const MadeRows &made = records.made();
        const std::size_t i = records.madeIndex();
        const MadeRow &row = made.at(i);
        if (row.kind == MadeRow::Kind::None)
            continue;
        if (row.kind == MadeRow::Kind::BadLine) {
            reportRefused(errors, made.address(i).toString(), false, false, &m_report);
            continue;
        }
        const AddressRegistry::Key key = made.key(i);
        const bool duplicate = checkDuplicates && pending.isDuplicate(key);
        const bool valid = RecipientTable::Recipient_isValid(made.address(i));
        if (valid && !duplicate)
            pending.addView(made.view(i), key);
        else
            reportRefused(errors, made.address(i).toString(), duplicate, valid, &m_report);
    }
    flush();
    m_report.added = pending.added();
    m_report.held = pending.refused();
    if (m_report.cancelled)
        m_activity->showStatus(ListTexts::cancelled(), 2);
    if (m_report.added > 0)
        m_doc.setDocHasChanged(true);
}

void ListImporter::deleteByLines(const QStringList &lines)
{
    RecipientTable &table = m_doc.LB_AddrList();
    // Rows by address, in table order: each line removes the last row still
    // holding its address.
    QHash<QString, QList<int>> rowsByAddress;
    for (int r = 0; r < table.rowCount(); ++r)
        if (!table.isDetailRow(r))
            rowsByAddress[key(table.cell(r, C::Address))].append(r);
    std::vector<bool> remove(std::size_t(table.rowCount()), false);
    Slicer slicer(*m_activity);
    const qsizetype count = lines.size();
    int lastPercent = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const QString address = ExtractMailFromText(lines.at(i));
        if (!address.isEmpty()) {
            auto it = rowsByAddress.find(key(address));
            if (it != rowsByAddress.end() && !it->isEmpty())
                remove[std::size_t(it->takeLast())] = true;
        }
        if (const int p = int((i + 1) * 100 / count); p != lastPercent)
            m_activity->setProgress(lastPercent = p);
        if (!slicer.tick()) {
            m_report.cancelled = true;
            break;
        }
    }
    m_report.removed = table.removeRecipientRows(remove);
    if (m_report.cancelled)
        m_activity->showStatus(ListTexts::cancelled(), 2);
    if (m_report.removed > 0)
        m_doc.setDocHasChanged(true);
}

void ListImporter::keepByLines(const QStringList &lines)
{
    RecipientTable &table = m_doc.LB_AddrList();
    QSet<QString> listed;
    for (const QString &line : lines) {
        const QString address = ExtractMailFromText(line);
        if (!address.isEmpty())
            listed.insert(key(address));
    }
    std::vector<bool> remove(std::size_t(table.rowCount()), false);
    Slicer slicer(*m_activity);
    const int count = table.rowCount();
    int lastPercent = -1;
    for (int r = count - 1; r >= 0; --r) {
        if (!table.isDetailRow(r)) {
            const QString address = table.cell(r, C::Address);
            if (address.isEmpty() || !listed.contains(key(address)))
                remove[std::size_t(r)] = true;
        }
        if (const int p = int(qint64(count - r) * 100 / count); p != lastPercent)
            m_activity->setProgress(lastPercent = p);
        if (!slicer.tick()) {
            m_report.cancelled = true;
            break;
        }
    }
    m_report.removed = table.removeRecipientRows(remove);
    if (m_report.cancelled)
        m_activity->showStatus(ListTexts::cancelled(), 2);
    if (m_report.removed > 0)
        m_doc.setDocHasChanged(true);
}

void ListImporter::commonEnd(const QString &file)
{
    RecipientTable &table = m_doc.LB_AddrList();
    if (m_report.held)
        m_activity->showStatus(RecipientTable::heldByRunText(), -1);
    else if (!m_report.cancelled)
        m_activity->showStatus(ListTexts::idle(), 0);
    m_activity->setProgress(100);
    m_activity->hideProgress();
    const bool isLog = QFileInfo(file).fileName().contains(QStringLiteral("Connection log "),
                                                           Qt::CaseInsensitive);
    const bool isCurrentList = !table.CurrentAddressList.isEmpty()
        && QFileInfo(file).absoluteFilePath() == QFileInfo(table.CurrentAddressList).absoluteFilePath();
    if (m_doc.DocHasChanged() && !isLog && !isCurrentList)
        table.setPush_UpdateAddrList(!table.CurrentAddressList.isEmpty());
    else
        table.setPush_UpdateAddrList(false);
    Delimiter = QStringLiteral("\t");
    SkipFirstRecord = false;
}

bool ListImporter::refusedWhileHeld()
{
    if (!m_doc.LB_AddrList().isHeldByRun())
        return false;
    m_report.held = true;
    m_activity->showStatus(RecipientTable::heldByRunText(), -1);
    return true;
}

QString ListImporter::importAddressFromText(const QString &text)
{
    m_report = {};
    const bool titleCase = m_titleCase;
    const bool extractName = m_extractName;
    const bool dupCheck = m_duplicateCheck;
    RecipientTable &table = m_doc.LB_AddrList();
    QString errors;
    if (refusedWhileHeld())
        return errors;
    PendingRows pending(table);
    Slicer slicer(*m_activity);
    const QStringList lines = ImportText::splitLines(text);
    m_activity->showProgress(0);
    m_activity->cutTitleAt(QStringLiteral(" – "));

    const auto addOrReport = [&](RecipientRecord &&rec) {
        const QString &address = rec.cells[C::Address];
        const AddressRegistry::Key key = pending.keyFor(address);
        const bool duplicate = pending.isDuplicate(key);
        const bool valid = RecipientTable::Recipient_isValid(address);
        if (valid && (!duplicate || !dupCheck))
            pending.add(rec, key);
        else
            reportRefused(errors, address, duplicate && dupCheck, valid);
    };
    const auto same = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    };

    for (const QString &line : lines) {
        if (!slicer.tick([&] { pending.flush(); })) {
            m_report.cancelled = true;
            break;
        }
        if (pending.refused())
            break;
        if (!line.contains(u'@'))
            continue;
        if (line.contains(u'\t')) {
            const QStringList f = line.split(u'\t');
            QString surname = field(f, 1), given = field(f, 2), company = field(f, 3);
            QString address = field(f, 4);
            if (!RecipientTable::Recipient_isValid(address)) {
                for (const QString &candidate : f) {
                    if (RecipientTable::Recipient_isValid(candidate)) {
                        address = candidate;
                        break;
                    }
                }
            }
            if (titleCase) {
                surname = DelimitedText::titleCase(surname);
                given = DelimitedText::titleCase(given);
            }
            RecipientRecord rec;
            rec.cells[C::Address] = address;
            if (!same(surname, address))
                rec.cells[C::Surname] = surname;
            if (!same(given, address) && !same(given, surname))
                rec.cells[C::GivenName] = given;
            if (!same(company, address))
                rec.cells[C::Company] = company;
            for (int t = 0; t < 20; ++t)
                rec.cells[std::size_t(C::forTag(t + 1))] = field(f, 5 + t);
            addOrReport(std::move(rec));
            continue;
        }
        if (!ValidLine(line))
            continue;
        const QStringList pieces = line.split(u'@');
        for (qsizetype j = 0; j + 1 < pieces.size(); ++j) {
            const QString &before = pieces.at(j);
            const QString &after = pieces.at(j + 1);
            RecipientRecord rec;
            rec.cells[C::Address] = ExtractMailFromText(before + u'@' + after);
            QString name = extractName ? freeTextName(before, after) : QString();
            if (titleCase)
                name = DelimitedText::titleCase(name);
            if (!same(name, rec.cells[C::Address]))
                rec.cells[C::Surname] = name;
            addOrReport(std::move(rec));
        }
    }
    pending.flush();
    m_report.added = pending.added();
    if (m_report.added > 0) {
        m_doc.setDocHasChanged(true);
        if (!table.CurrentAddressList.isEmpty())
            table.setPush_UpdateAddrList(true);
    }
    m_report.held = pending.refused();
    if (m_report.held)
        m_activity->showStatus(RecipientTable::heldByRunText(), -1);
    else
        m_activity->showStatus(m_report.cancelled ? ListTexts::cancelled() : ListTexts::idle(),
                               m_report.cancelled ? 2 : 0);
    m_activity->hideProgress();
    return errors;
}

QString ListImporter::freeTextName(const QString &before, const QString &after)
{
    const auto has = [](const QString &s, const QString &x) {
        return s.contains(x, Qt::CaseInsensitive);
    };
    QString name;
    if (has(before, QStringLiteral("HREF="))) {
        qsizetype gt = after.indexOf(u'>');
        if (gt >= 0 && has(after, QStringLiteral("FONT")))
            gt = after.indexOf(u'>', gt + 1);
        if (gt >= 0)
            name = textUpTo(after.mid(gt + 1), QStringLiteral("<"));
    } else if (has(before, QStringLiteral(" <")) && after.contains(u'>')) {
        const QString text = textUpTo(before, QStringLiteral(" <"));
        name = field(text.split(QStringLiteral(": ")), 2).trimmed();
        if (name.isEmpty() && before.contains(u','))
            name = field(text.split(u','), 2).trimmed();
        if (name.isEmpty())
            name = text;
    } else if (const qsizetype open = after.indexOf(u'('), close = after.indexOf(u')');
               open >= 0 && close >= 0 && open < close) {
        name = after.mid(open + 1, close - open - 1).trimmed();
    } else if (!before.contains(u'"')) {
        name = before.trimmed().split(u' ', Qt::SkipEmptyParts).value(0).trimmed();
    } else {
        const qsizetype q1 = before.indexOf(u'"');
        const qsizetype q2 = before.indexOf(u'"', q1 + 1);
        name = (q2 < 0 ? before.mid(q1 + 1) : before.mid(q1 + 1, q2 - q1 - 1)).trimmed();
    }
    name.remove(u'"');
    if (name.contains(QStringLiteral("=?")))
        name = Internet_ISOStringDecode(name.toUtf8(), true, false, QStringLiteral("UTF-8"));
    return name;
}

int ListImporter::importPlainTextNow(const QString &text, const std::function<void(int)> &atCount)
{
    m_report = {};
    const bool dupCheck = m_duplicateCheck;
    RecipientTable &table = m_doc.LB_AddrList();
    if (refusedWhileHeld())
        return 0;
    PendingRows pending(table);
    Slicer slicer(*m_activity);
    const QStringList pieces = text.split(u'@');
    const qsizetype ats = pieces.size() - 1;
    if (ats > 0)
        m_activity->showProgress(int(std::min<qsizetype>(ats, 1 << 30)));
    for (qsizetype j = 0; j < ats; ++j) {
        if (!slicer.tick([&] { pending.flush(); })) {
            m_report.cancelled = true;
            break;
        }
        if (pending.refused())
            break;
        const QString address = ExtractMailFromText(pieces.at(j) + u'@' + pieces.at(j + 1));
        if (RecipientTable::Recipient_isValid(address) && (!dupCheck || !pending.isDuplicate(address))) {
            RecipientRecord rec;
            rec.cells[C::Address] = address;
            pending.add(std::move(rec));
        }
        if ((j + 1) % 25 == 0) {
            if (atCount)
                atCount(int(j + 1));
            m_activity->setProgress(int(j + 1));
        }
    }
    pending.flush();
    m_report.added = pending.added();
    m_report.held = pending.refused();
    if (m_report.held)
        m_activity->showStatus(RecipientTable::heldByRunText(), -1);
    else if (m_report.cancelled)
        m_activity->showStatus(ListTexts::cancelled(), 2);
    if (m_report.added > 0)
        m_doc.setDocHasChanged(true);
    table.setPush_UpdateAddrList(!table.CurrentAddressList.isEmpty());
    m_activity->hideProgress();
    return m_report.added;
}

} // namespace qvl
