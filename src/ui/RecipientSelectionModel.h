#pragma once

#include <QItemSelectionModel>
#include <QList>
#include <QPair>

namespace qvl {

class RecipientTable;

// Hands the view's selection commands to the recipient table's own row
// flags. Qt's selection model keeps ranges and compares them pairwise, which
// is far too slow when a status walk selects tens of thousands of scattered
// rows; the table answers "is this row selected" in constant time.
class RecipientSelectionModel : public QItemSelectionModel
{
    Q_OBJECT

public:
    explicit RecipientSelectionModel(RecipientTable *table, QObject *parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;
    void clear() override;

private:
    void applyRange(int top, int bottom, QItemSelectionModel::SelectionFlags command);
    void undoCurrent();

    RecipientTable *m_table;
    // Rows changed by the last "Current" command with their earlier state:
    // a drag replaces that part of the selection as the mouse moves.
    QList<QPair<int, bool>> m_current;
};

} // namespace qvl
