#include "lists/ScriptRecipients.h"

#include "document/MailParsing.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/ListActivity.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

namespace qvl {
namespace ScriptRecipients {

namespace {

namespace C = RecipientColumn;

// The cancel keys are looked at every few milliseconds of work, not after
// each address: a record listing thousands of them stays quick.
constexpr qint64 kTurnMs = 20;

QString field(const QStringList &fields, int n)
{
    return n >= 1 && n <= fields.size() ? fields.at(n - 1) : QString();
}

// Splits like the classic field counter: an empty text has no parts.
QStringList parts(const QString &text, QChar separator)
{
    return text.isEmpty() ? QStringList() : text.split(separator);
}

RecipientRecord recordFor(const QStringList &fields, const QString &address, int tagCount)
{
    RecipientRecord r;
    r.cells[C::Surname] = field(fields, 1);
    r.cells[C::GivenName] = field(fields, 2);
    r.cells[C::Company] = field(fields, 3);
    r.cells[C::Address] = address;
    for (int tag = 1; tag <= tagCount; ++tag)
        r.cells[C::forTag(tag)] = field(fields, 4 + tag);
    return r;
}

// Recipient_isDuplicate as the script commands ask it: asking registers the
// address, so an address given twice in one event is a duplicate the second
// time even when the first was refused. The table's own registry holds only
// addresses of rows, so the ones asked here are kept beside it.
class AskedAddresses
{
public:
    explicit AskedAddresses(const RecipientTable &table)
        : m_table(table)
    {
    }
    bool isDuplicate(const QString &address)
    {
        const QString key = address.toLower();
        const bool duplicate = m_asked.contains(key) || m_table.Recipient_isDuplicate(address);
        m_asked.insert(key);
        return duplicate;
    }

private:
    const RecipientTable &m_table;
    QSet<QString> m_asked;
};

// Push_UpdateAddrList after a script changed the table: enabled when the
// document has changes and the table came from a stored list.
void updateListButton(MailingDocument &doc)
{
    RecipientTable &table = doc.LB_AddrList();
    table.setPush_UpdateAddrList(doc.DocHasChanged() && !table.CurrentAddressList.isEmpty());
}

// Rows are appended in batches: at each point where the counters are to
// show the progress, and at the end.
void flush(MailingDocument &doc, QList<RecipientRecord> &pending)
{
    if (pending.isEmpty())
        return;
    if (doc.LB_AddrList().appendRecipients(pending))
        doc.setDocHasChanged(true);
    pending.clear();
}

} // namespace

DataEventResult addDataRecord(MailingDocument &doc, const QString &record, bool duplicateCheck,
                              ListActivity &activity)
{
    DataEventResult result;
    RecipientTable &table = doc.LB_AddrList();
    const QStringList fields = record.split(u'\\');
    const QStringList addresses = parts(field(fields, 4), u',');
    const int n = int(addresses.size());
    if (n > 25)
        activity.showProgress(100);
    if (n == 0)
        result.errors += QStringLiteral("なし\tFileMaker script ('DATA' field)\n");
    activity.setProgress(0);
    activity.showStatus(QStringLiteral("受信者をインポート中..."), 0);

    AskedAddresses asked(table);
    QList<RecipientRecord> pending;
    const int step = n / 10;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (int i = 1; i <= n; ++i) {
        const QString address = ZapBadChars(addresses.at(i - 1));
        const bool duplicate = asked.isDuplicate(address);
        const bool valid = RecipientTable::Recipient_isValid(address);
        if (valid && (!duplicate || !duplicateCheck)) {
            pending.append(recordFor(fields, address, 20));
            ++result.added;
            bool turn = sinceTurn.elapsed() >= kTurnMs;
            if (step >= 1 && i % step == 0) {
                flush(doc, pending);
                activity.setProgress(int(qint64(i) * 100 / n));
                turn = true;
            }
            if (turn) {
                sinceTurn.restart();
                if (!activity.giveTurn()) {
                    activity.showStatus(ListTexts::cancelled(), 0);
                    result.cancelled = true;
                    break;
                }
            }
        } else if (!address.trimmed().isEmpty()) {
            if (duplicate && duplicateCheck)
                result.errors += address + u'\t' + ListTexts::duplicate() + u'\n';
            if (!valid)
                result.errors += address + u'\t' + ListTexts::invalid() + u'\n';
        } else {
            result.errors += QStringLiteral("''\t") + ListTexts::invalid() + u'\n';
        }
    }
    flush(doc, pending);

    activity.showStatus(ListTexts::idle(), 0);
    activity.setProgress(100);
    activity.hideProgress();
    updateListButton(doc);
    return result;
}

int addRecipients(MailingDocument &doc, const QString &text, bool duplicateCheck)
{
    RecipientTable &table = doc.LB_AddrList();
    QString cleaned = text;
    cleaned.remove(QStringLiteral("missing value"));

    AskedAddresses asked(table);
    QList<RecipientRecord> pending;
    const auto accept = [&](const QString &address) {
        return address.contains(u'@') && (!asked.isDuplicate(address) || !duplicateCheck);
    };
    const QStringList fields = cleaned.split(u';');
    if (cleaned.contains(u';') && field(fields, 4).contains(u'@')) {
        for (const QString &part : parts(field(fields, 4), u',')) {
            const QString address = ZapBadChars(part);
            if (accept(address))
                pending.append(recordFor(fields, address, 10));
        }
    } else {
        for (const QString &item : parts(cleaned, u',')) {
            const QString address = ZapBadChars(ExtractMailFromText(item));
            if (!accept(address))
                continue;
            RecipientRecord r;
            r.cells[C::Surname] = ExtractNameFromText(item);
            r.cells[C::Address] = address;
            pending.append(r);
        }
    }
    const int added = int(pending.size());
    flush(doc, pending);
    updateListButton(doc);
    return added;
}

int deleteRecipients(MailingDocument &doc, const QString &text)
{
    RecipientTable &table = doc.LB_AddrList();
    if (table.rowCount() == 0)
        return 0;
    QStringList addresses;
    const QStringList fields = text.split(u'\\');
    if (text.contains(u'\\') && field(fields, 4).contains(u'@')) {
        for (const QString &part : parts(field(fields, 4), u','))
            addresses.append(ZapBadChars(part));
    } else {
        for (const QString &item : parts(text, u','))
            addresses.append(ZapBadChars(ExtractMailFromText(item)));
    }

    // The rows of each address, lowest first: every address given takes the
    // last one still left.
    QHash<QString, QList<int>> rowsOf;
    for (int row = 0; row < table.rowCount(); ++row)
        if (!table.isDetailRow(row))
            rowsOf[table.cell(row, C::Address).toLower()].append(row);
    std::vector<bool> remove(std::size_t(table.rowCount()), false);
    bool any = false;
    for (const QString &address : addresses) {
        if (address.isEmpty())
            continue;
        auto it = rowsOf.find(address.toLower());
        if (it == rowsOf.end() || it->isEmpty())
            continue;
        remove[std::size_t(it->takeLast())] = true;
        any = true;
    }
    const int removed = any ? table.removeRecipientRows(remove) : 0;
    if (removed > 0)
        doc.setDocHasChanged(true);
    updateListButton(doc);
    return removed;
}

} // namespace ScriptRecipients
} // namespace qvl
