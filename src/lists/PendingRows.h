#pragma once

#include "document/RecipientTable.h"
#include "document/RecipientTypes.h"
#include "lists/ListActivity.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <utility>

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
        m_clock.restart();
        return m_activity.giveTurn();
    }
    bool tick()
    {
        return tick([] {});
    }

private:
    ListActivity &m_activity;
    QElapsedTimer m_clock;
    unsigned m_count = 0;
};

// Collects rows to append and hands them to the table in batches.
class PendingRows
{
public:
    explicit PendingRows(RecipientTable &t, qsizetype batch = 0)
        : m_table(t)
    {
        // Room for a whole batch up front: growing a list of 28-cell records
        // moves every record again.
        m_rows.reserve(std::min<qsizetype>(batch, 1 << 17));
    }
    [[nodiscard]] bool isDuplicate(const QString &address) const
    {
        return m_table.Recipient_isDuplicate(address) || m_keys.contains(address.toLower());
    }
    void add(RecipientRecord &&rec)
    {
        m_keys.insert(rec.cells[RecipientColumn::Address].toLower());
        m_rows.append(std::move(rec));
        ++m_added;
    }
    void flush()
    {
        if (m_rows.isEmpty())
            return;
        // A run that took the table during a turn of the window refuses the
        // rows: they are not counted, and the import stops.
        if (!m_table.appendRecipients(m_rows)) {
            m_refused = true;
            m_added -= int(m_rows.size());
        }
        m_rows.clear();
        m_keys.clear();
    }
    [[nodiscard]] bool refused() const { return m_refused; }
    [[nodiscard]] int added() const { return m_added; }
    [[nodiscard]] qsizetype waiting() const { return m_rows.size(); }

private:
    RecipientTable &m_table;
    QList<RecipientRecord> m_rows;
    QSet<QString> m_keys;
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
