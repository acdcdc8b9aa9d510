#pragma once

#include "document/RecipientTable.h"
#include "document/RecipientTypes.h"
#include "lists/ListActivity.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvl {

// What the importers share to fill the recipient table: rows are collected
// and handed to the table in batches (one model insertion per batch, not
// per row), with the duplicate test seeing both the table and the batch,
// and the work is sliced so that the window gets its turns.

// Gives the activity a turn once a slice of work has used its time; checking
// the clock only every few items keeps the check itself cheap.
class ImportSlicer
{
public:
    static constexpr int kSliceMs = 15;

    explicit ImportSlicer(ListActivity &a)
        : m_activity(a)
    {
        m_clock.start();
    }
    // False when the user cancelled.
    template <typename BeforeTurn> bool tick(BeforeTurn &&beforeTurn)
    {
        if ((++m_count & 63) != 0 || m_clock.elapsed() < kSliceMs)
            return true;
        beforeTurn();
        return turn();
    }
    bool tick()
    {
        return tick([] {});
    }
    // While waiting for work: a turn once a slice's time has gone by.
    // False when the user cancelled.
    bool idle()
    {
        return m_clock.elapsed() < kSliceMs || turn();
    }

private:
    bool turn()
    {
        m_clock.restart();
        return m_activity.giveTurn();
    }

    ListActivity &m_activity;
    QElapsedTimer m_clock;
    unsigned m_count = 0;
};

// Collects rows to append and hands them to the table in batches. The
// texts of a batch are kept one after another in one buffer (a list of
// 28-string records cost a heap block per field of every row, made here and
// freed again once the table had packed the row).
class PendingRows
{
public:
    explicit PendingRows(RecipientTable &t, qsizetype batch = 0)
        : m_table(t)
    {
        const auto rows = std::size_t(std::min<qsizetype>(batch, 1 << 17));
        m_rows.reserve(rows);
        m_views.reserve(rows);
        m_viewKeys.reserve(rows);
        m_keys.reserve(qsizetype(rows));
        m_text.reserve(rows * 64);
        m_folded.reserve(rows * 24);
    }
    // The address folded and hashed once for the table, the batch and the
    // add() that usually follows; the key is valid until the next call.
    [[nodiscard]] AddressRegistry::Key keyFor(QStringView address)
    {
        return AddressRegistry::makeKey(address, m_keyBuffer);
    }
    [[nodiscard]] bool isDuplicate(const AddressRegistry::Key &k) const
    {
        return m_table.gAddressBase().contains(k) || m_keys.contains(k);
    }
    [[nodiscard]] bool isDuplicate(QStringView address) { return isDuplicate(keyFor(address)); }
    // `k`: the key of the record's address.
    void add(const RecipientRecordView &rec, const AddressRegistry::Key &k)
    {
        if (!m_views.empty())
            flush();
        Pending p;
        p.checked = rec.checked;
        // The row's texts one after another, with one growth of the buffer.
        std::size_t total = 0;
        for (const QStringView &cell : rec.cells)
            total += std::size_t(cell.size());
        std::size_t at = m_text.size();
        m_text.resize(at + total);
        char16_t *const out = m_text.data();
        for (std::size_t c = 0; c < rec.cells.size(); ++c) {
            const QStringView cell = rec.cells[c];
            std::copy_n(cell.utf16(), cell.size(), out + at);
            at += std::size_t(cell.size());
            p.ends[c] = std::uint32_t(at);
        }
        m_keys.add(k);
        m_folded.append(k.folded.utf16(), std::size_t(k.folded.size()));
        p.keyEnd = std::uint32_t(m_folded.size());
        p.hash = k.hash;
        m_rows.push_back(p);
        ++m_added;
    }
    void add(const RecipientRecordView &rec) { add(rec, keyFor(rec.cells[RecipientColumn::Address])); }
    void add(const RecipientRecord &rec, const AddressRegistry::Key &k)
    {
        RecipientRecordView v;
        v.checked = rec.checked;
        std::copy(rec.cells.begin(), rec.cells.end(), v.cells.begin());
        add(v, k);
    }
    void add(const RecipientRecord &rec) { add(rec, keyFor(rec.cells[RecipientColumn::Address])); }
    // A row whose texts, and its key's, stay where they are until the next
    // flush(): nothing is copied. Rows added either way keep their order.
    void addView(const RecipientRecordView &rec, const AddressRegistry::Key &k)
    {
        if (!m_rows.empty())
            flush();
        m_keys.add(k);
        m_views.push_back(rec);
        m_viewKeys.push_back(k);
        ++m_added;
    }
    void flush()
    {
        // add() and addView() hand over the other kind first: rows of one
        // kind wait at a time.
        const qsizetype rows = waiting();
        if (rows == 0)
            return;
        // A run that took the table during a turn of the window refuses the
        // rows: they are not counted, and the import stops.
        if (m_table.isHeldByRun()) {
            m_refused = true;
            m_added -= int(rows);
        } else {
            viewCopiedRows();
            m_table.appendRecipientViews(m_views, m_viewKeys, false);
        }
        m_views.clear();
        m_viewKeys.clear();
        m_rows.clear();
        m_text.clear();
        m_folded.clear();
        m_keys.clearKeepingRoom();
    }
    [[nodiscard]] bool refused() const { return m_refused; }
    [[nodiscard]] int added() const { return m_added; }
    [[nodiscard]] qsizetype waiting() const { return qsizetype(m_rows.size() + m_views.size()); }

private:
    // The rows copied into the batch's buffers, as views of them.
    void viewCopiedRows()
    {
        const char16_t *text = m_text.data();
        std::uint32_t from = 0;
        std::uint32_t keyFrom = 0;
        for (const Pending &p : m_rows) {
            RecipientRecordView &v = m_views.emplace_back();
            v.checked = p.checked;
            for (std::size_t c = 0; c < p.ends.size(); ++c) {
                v.cells[c] = QStringView(text + from, qsizetype(p.ends[c] - from));
                from = p.ends[c];
            }
            m_viewKeys.push_back({QStringView(m_folded.data() + keyFrom, qsizetype(p.keyEnd - keyFrom)), p.hash});
            keyFrom = p.keyEnd;
        }
    }

    struct Pending
    {
        // End of each cell's text in m_text; a cell starts where the one
        // before it ends (the first where the row before ends).
        std::array<std::uint32_t, RecipientColumn::Count> ends{};
        // End of the folded address in m_folded, and its hash.
        std::uint32_t keyEnd = 0;
        std::uint32_t hash = 0;
        bool checked = true;
    };
    RecipientTable &m_table;
    std::vector<Pending> m_rows;
    std::u16string m_text;
    std::u16string m_folded;
    AddressRegistry m_keys;
    std::vector<RecipientRecordView> m_views;
    std::vector<AddressRegistry::Key> m_viewKeys;
    std::u16string m_keyBuffer;
    int m_added = 0;
    bool m_refused = false;
};

// The error-list lines of a refused address: "複写" for a duplicate, "悪い"
// for an invalid one (both for an invalid duplicate); nothing for a blank
// address.
inline void reportRefused(QString &errors, const QString &address, bool duplicate, bool valid)
{
    if (address.trimmed().isEmpty())
        return;
    if (duplicate)
        errors += address + u'\t' + ListTexts::duplicate() + u'\n';
    if (!valid)
        errors += address + u'\t' + ListTexts::invalid() + u'\n';
}

} // namespace qvl
