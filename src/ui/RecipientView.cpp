/*
 * Shows the recipient table in a QTableView with whole-row extended selection. Row selection lives
 * in the table through RecipientSelectionModel, and painting is done by RecipientDelegate. edit()
 * and closeEditor() track the open editor in m_editing and bracket the table's
 * beginCellEdit/endCellEdit; Tab moves become editCell() calls on the table's next cell. Column
 * widths travel as a comma-separated string through applyColumnWidths() and columnWidths().
 * followHeld() locks headings, drops and any open edit while a run holds the table.
 */
#include "ui/RecipientView.h"

#include "app/ErrorLog.h"

#include "document/DocumentFields.h"
#include "document/RecipientTable.h"
#include "ui/RecipientDelegate.h"
#include "ui/RecipientSelectionModel.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QStyle>

#include <algorithm>

namespace qvl {

namespace C = RecipientColumn;

RecipientView::RecipientView(RecipientTable *table, QWidget *parent)
    : QTableView(parent)
    , m_table(table)
{
    setObjectName(QStringLiteral("LB_AddrList"));
    setModel(table);
    // This must come after setModel(), which installs a fresh default selection model.
    // setSelectionModel() does not delete the one it replaces, hence the explicit delete.
    auto *old = selectionModel();
    setSelectionModel(new RecipientSelectionModel(table, this));
    delete old;
    setItemDelegate(new RecipientDelegate(this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(SelectedClicked | EditKeyPressed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    setShowGrid(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the same height, the font height plus 6 px, so rows are never measured one by
    // one.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    setSortingEnabled(true);
    horizontalHeader()->setSortIndicatorShown(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
    applyColumnWidths(QString::fromLatin1(DocumentFields::kDefaultColumnWidths));
    setColumnHidden(C::Detail, true);
    // Resizes made by applyColumnWidths() itself are muted through m_applyingWidths, so only the
    // user's drags report a change.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_applyingWidths)
            Q_EMIT columnWidthsChanged();
    });
    connect(table, &RecipientTable::editCellRequested, this,
            guardedSlot(eventAt("Dlg_Mail", "LB_AddrList.EditCell"),
                        [this](int row, int column) { editCell(row, column); }));
    connect(table, &RecipientTable::heldByRunChanged, this,
            guardedSlot(eventAt("Dlg_Mail", "LB_AddrList.HeldByRun"), [this](bool held) { followHeld(held); }));
    // The table may already be held when the view is built, so the current state is applied at
    // once.
    followHeld(table->isHeldByRun());
}

void RecipientView::followHeld(bool held)
{
    // Sorting stays on: switching it back on would sort again by the last
    // heading. Unclickable headings keep the indicator where the rows are.
    horizontalHeader()->setSectionsClickable(!held);
    setAcceptDrops(!held);
    // An edit under way when the run takes the table could no longer be
    // committed: it is closed now, the cell showing its text as it was.
    if (held && isEditing()) {
        if (QWidget *editor = indexWidget(m_editing))
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

void RecipientView::applyColumnWidths(const QString &widths)
{
    // The widths the user has not changed are laid out for what the columns
    // hold: the address column wide enough for an address, the tag columns
    // (empty until a list uses them) no wider than their headings. The
    // document keeps its widths as they were until the user drags one.
    const bool fitted = widths == QLatin1String(DocumentFields::kDefaultColumnWidths);
    const QFontMetrics header = horizontalHeader()->fontMetrics();
    const QFontMetrics cells = fontMetrics();
    // With a header margin of 4 px this gives 2 × 4 + 16 = 24 px.
    const int padding = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
    // The flag stays true until the function returns, even on an early exit.
    const QScopedValueRollback applying(m_applyingWidths, true);
    const QStringList parts = widths.split(QLatin1Char(','));
    for (int c = 0; c < C::Displayed; ++c) {
        bool ok = false;
        // A missing or non-numeric entry leaves ok false and width 0, hiding the column. For
        // "60,,x", columns 1 and 2 are hidden, and so is every column after the third.
        int w = c < parts.size() ? parts.at(c).trimmed().toInt(&ok) : 0;
        // The stored width is only ever widened here, never narrowed.
        if (ok && fitted && c == C::Address)
            w = std::max(w, cells.horizontalAdvance(QStringLiteral("taro.yamada@example.co.jp")) + padding);
        // Heading width plus padding, kept between 60 and the stored width. With a stored 100, a
        // 44 px result becomes 60, 64 stays 64 and 120 becomes 100.
        if (ok && fitted && c >= C::FirstTag && c <= C::LastTag)
            w = std::clamp(header.horizontalAdvance(model()->headerData(c, Qt::Horizontal).toString()) + padding,
                           60, w);
        const int width = ok ? w : 0;
        // A column of width 0 is hidden, as the reserved, status and company
        // columns are.
        setColumnHidden(c, width <= 0);
        if (width > 0)
            setColumnWidth(c, width);
    }
}

QString RecipientView::columnWidths() const
{
    QStringList parts;
    // Hidden columns are written as 0, so applying the result hides them again.
    for (int c = 0; c < C::Displayed; ++c)
        parts << QString::number(isColumnHidden(c) ? 0 : columnWidth(c));
    return parts.join(QLatin1Char(','));
}

void RecipientView::editCell(int row, int column)
{
    // A row or column out of range gives an invalid index, and nothing happens.
    const QModelIndex i = m_table->index(row, column);
    if (!i.isValid())
        return;
    scrollTo(i);
    setCurrentIndex(i);
    // AllEditTriggers opens the editor whatever setEditTriggers allows; the call goes through the
    // edit() override below, which records the edit.
    edit(i, AllEditTriggers, nullptr);
}

bool RecipientView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool started = QTableView::edit(index, trigger, event);
    // Only an edit that put the view into EditingState is recorded and reported. This pairs each
    // beginCellEdit with the endCellEdit in closeEditor().
    if (started && state() == EditingState) {
        m_editing = index;
        m_table->beginCellEdit(index.row(), index.column());
    }
    return started;
}

void RecipientView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const QModelIndex from = m_editing;
    // Qt's own Tab movement is suppressed with NoHint. The next cell comes from the table's rule
    // once endCellEdit has run.
    const bool move = hint == QAbstractItemDelegate::EditNextItem
                      || hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, move ? QAbstractItemDelegate::NoHint : hint);
    // m_editing is cleared before the nested editCell() so that the next edit can record itself.
    m_editing = {};
    guarded(eventAt("Dlg_Mail", "LB_AddrList.CellLostFocus"), [&] {
        m_table->endCellEdit();
        // from is invalid when the editor was not opened through edit(); then there is nowhere to
        // move on from.
        if (!move || !from.isValid())
            return;
        const RecipientTable::Cell next =
            RecipientTable::nextEditCell({from.row(), from.column()}, m_table->rowCount(),
                                         hint == QAbstractItemDelegate::EditPreviousItem);
        editCell(next.row, next.column);
    });
}

void RecipientView::keyPressEvent(QKeyEvent *event)
{
    // Outside an edit, Delete and Backspace are always consumed; removal is only requested when
    // some row is selected.
    if (state() != EditingState
        && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        if (m_table->selectedCount() > 0)
            Q_EMIT removeRequested();
        event->accept();
        return;
    }
    // Alt+Right and Alt+Left expand or collapse the current row instead of moving the cursor.
    if (state() != EditingState && currentIndex().isValid()
        && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left)
        && (event->modifiers() & Qt::AltModifier)) {
        const int row = currentIndex().row();
        guarded(eventAt("Dlg_Mail", "LB_AddrList.KeyDown"),
                [&] { event->key() == Qt::Key_Right ? m_table->expand(row) : m_table->collapse(row); });
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RecipientView::contextMenuEvent(QContextMenuEvent *event)
{
    // The event is accepted even on an empty table, so it goes no further up.
    if (m_table->rowCount() > 0)
        Q_EMIT contextMenuRequested(event->globalPos());
    event->accept();
}

void RecipientView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex i = indexAt(event->position().toPoint());
    // Double-clicks on the Send column go to the base class. Elsewhere, a row outside the
    // selection becomes the only selected row, and no inline editor opens.
    if (i.isValid() && i.column() != C::Send) {
        if (!m_table->isSelected(i.row())) {
            m_table->clearSelection();
            m_table->setSelected(i.row(), true);
        }
        Q_EMIT editRowRequested(i.row());
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void RecipientView::startDrag(Qt::DropActions)
{
    // No indexes are passed, so the table's mimeData decides what is dragged; a null result
    // cancels the drag.
    QMimeData *data = m_table->mimeData({});
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // exec() runs its own event loop until the drop ends, and offers copy only.
    drag->exec(Qt::CopyAction);
}

QItemSelectionModel::SelectionFlags RecipientView::selectionCommand(const QModelIndex &index,
                                                                    const QEvent *event) const
{
    // Pressing on a row of a multi-row selection keeps the selection so that
    // it can be dragged out; Qt asks its own selection model, which knows
    // nothing of the table's row flags.
    if (event && event->type() == QEvent::MouseButtonPress && index.isValid()) {
        const auto *me = static_cast<const QMouseEvent *>(event);
        // With three rows selected, a plain press on one of them returns NoUpdate so a drag can
        // start. A press with Shift or Ctrl, or on a lone selected row, goes to Qt.
        if (!(me->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && m_table->isSelected(index.row())
            && m_table->selectedCount() > 1)
            return QItemSelectionModel::NoUpdate;
    }
    return QTableView::selectionCommand(index, event);
}

QModelIndexList RecipientView::selectedIndexes() const
{
    QModelIndexList list;
    // One index per selected row, in the Surname column, so the count equals the number of
    // selected rows.
    for (int row : m_table->selectedRows())
        list.append(m_table->index(row, C::Surname));
    return list;
}

} // namespace qvl
