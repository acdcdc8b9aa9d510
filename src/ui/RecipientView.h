#pragma once

#include <QTableView>

namespace qvl {

class RecipientTable;

// LB_AddrList on screen: a table view over the recipient table. No widget
// per row: the delegate paints check boxes, pictures and triangles, so
// 100,000 rows cost no more than the visible ones.
class RecipientView : public QTableView
{
    Q_OBJECT

public:
    explicit RecipientView(RecipientTable *table, QWidget *parent = nullptr);

    [[nodiscard]] RecipientTable *table() const { return m_table; }
    // "60,142,..." for columns 0 to 26.
    void applyColumnWidths(const QString &widths);
    [[nodiscard]] QString columnWidths() const;
    [[nodiscard]] bool isEditing() const { return state() == EditingState; }
    // Starts editing a cell with its text selected.
    void editCell(int row, int column);

Q_SIGNALS:
    void removeRequested();
    void contextMenuRequested(const QPoint &globalPos);
    void editRowRequested(int row);
    void columnWidthsChanged();

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    QModelIndexList selectedIndexes() const override;

private:
    // A run took the table or gave it back: heading clicks, drops and an
    // edit under way follow (the table itself refuses the rest).
    void followHeld(bool held);

    RecipientTable *m_table;
    QModelIndex m_editing;
    bool m_applyingWidths = false;
};

} // namespace qvl
