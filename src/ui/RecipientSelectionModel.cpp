/*
 * Turns the view's selection commands into the recipient table's own per-row flags instead of Qt's
 * stored ranges. select() first undoes or forgets what the previous Current command changed, then
 * applies Clear, then hands each valid range to applyRange(). m_current records each touched row's
 * earlier state so that the next Current command of a drag can restore it.
 */
#include "ui/RecipientSelectionModel.h"

#include "document/RecipientTable.h"

namespace qvl {

RecipientSelectionModel::RecipientSelectionModel(RecipientTable *table, QObject *parent)
    : QItemSelectionModel(table, parent)
    , m_table(table)
{
}

void RecipientSelectionModel::undoCurrent()
{
    // Restored newest first, so a row recorded twice ends with its oldest recorded state. Rows
    // past the row count, removed since, are skipped.
    for (auto it = m_current.crbegin(); it != m_current.crend(); ++it) {
        if (it->first < m_table->rowCount())
            m_table->setSelected(it->first, it->second);
    }
    m_current.clear();
}

void RecipientSelectionModel::applyRange(int top, int bottom, QItemSelectionModel::SelectionFlags command)
{
    const bool current = command & Current;
    // Plain Select or Deselect needs no earlier state, so the whole block is set in one table
    // call.
    if (!current && !(command & Toggle)) {
        m_table->selectRows(top, bottom, !(command & Deselect));
        return;
    }
    for (int row = top; row <= bottom && row < m_table->rowCount(); ++row) {
        const bool was = m_table->isSelected(row);
        bool now = was;
        if (command & Toggle)
            now = !was;
        else if (command & Deselect)
            now = false;
        else if (command & Select)
            now = true;
        if (current)
            m_current.append({row, was});
        if (now != was)
            m_table->setSelected(row, now);
    }
}

void RecipientSelectionModel::select(const QItemSelection &selection,
                                     QItemSelectionModel::SelectionFlags command)
{
    if (command == NoUpdate)
        return;
    // A drag from row 5 to 9 and back to 7 thus restores rows 8 and 9. Any non-Current command
    // ends the drag and drops the record.
    if (command & Current)
        undoCurrent();
    else
        m_current.clear();
    if (command & Clear)
        m_table->clearSelection();
    if (command & (Select | Deselect | Toggle)) {
        for (const QItemSelectionRange &range : selection) {
            if (range.isValid())
                applyRange(range.top(), range.bottom(), command);
        }
    }
}

void RecipientSelectionModel::clear()
{
    m_current.clear();
    m_table->clearSelection();
    QItemSelectionModel::clear();
}

} // namespace qvl
