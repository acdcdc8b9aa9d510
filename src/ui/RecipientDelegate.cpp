/*
 * Paints the cells of a recipient table view and handles clicks in them. Every cell is first
 * filled with the model's background colour. Columns other than Send then paint as text, without
 * the style's selection and focus highlighting, in the model's foreground colour. In non-detail
 * rows the Send column draws a disclosure triangle, a check box and an optional picture at fixed
 * offsets from triangleRect, checkRect and pictureRect, and editorEvent hit-tests mouse releases
 * against the same rectangles. Cells are edited in a frameless QLineEdit, and the write back to
 * the model runs inside guarded.
 */
#include "ui/RecipientDelegate.h"

#include "app/ErrorLog.h"
#include "document/RecipientTable.h"
#include "ui/Dlg_FileProgress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qvl {

// The three parts sit at fixed left offsets of 2, 16 and 34, each centred vertically; in a
// 20-pixel row the triangle's top is at +4 and the check box's at +3.
QRect RecipientDelegate::triangleRect(const QRect &cell)
{
    return QRect(cell.left() + 2, cell.top() + (cell.height() - 12) / 2, 12, 12);
}

QRect RecipientDelegate::checkRect(const QRect &cell)
{
    return QRect(cell.left() + 16, cell.top() + (cell.height() - 14) / 2, 14, 14);
}

QRect RecipientDelegate::pictureRect(const QRect &cell)
{
    return QRect(cell.left() + 34, cell.top() + (cell.height() - 12) / 2, 12, 12);
}

void RecipientDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const QColor background = index.data(Qt::BackgroundRole).value<QColor>();
    painter->fillRect(option.rect, background);
    if (index.column() != RecipientColumn::Send) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Selection shows only through the model's background colour, so the style's highlight is
        // removed.
        opt.state &= ~QStyle::State_Selected;
        opt.state &= ~QStyle::State_HasFocus;
        opt.backgroundBrush = Qt::NoBrush;
        opt.palette.setColor(QPalette::Text, index.data(Qt::ForegroundRole).value<QColor>());
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    const auto kind = RecipientRowKind(index.data(RecipientTable::RowKindRole).toInt());
    // Detail rows show just the background in the Send column.
    if (kind == RecipientRowKind::Detail)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = index.data(RecipientTable::SelectedRole).toBool();
    const QColor ink = selected ? QColor(Qt::white) : QColor(90, 90, 90);
    // Disclosure triangle: right when collapsed, down when expanded.
    const QRectF t = triangleRect(option.rect).adjusted(2, 2, -2, -2);
    QPainterPath tri;
    if (index.data(RecipientTable::ExpandedRole).toBool()) {
        tri.moveTo(t.topLeft());
        tri.lineTo(t.topRight());
        tri.lineTo(t.center().x(), t.bottom());
    } else {
        tri.moveTo(t.topLeft());
        tri.lineTo(t.right(), t.center().y());
        tri.lineTo(t.bottomLeft());
    }
    tri.closeSubpath();
    painter->fillPath(tri, ink);
    // Send check box.
    QStyleOptionButton box;
    box.rect = checkRect(option.rect);
    // The box is always drawn enabled; any state other than exactly Checked is drawn as off.
    box.state = QStyle::State_Enabled
                | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                          : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
    // Row picture.
    const auto picture = RecipientPicture(index.data(RecipientTable::PictureRole).toInt());
    if (picture != RecipientPicture::None)
        painter->drawPixmap(pictureRect(option.rect), Dlg_FileProgress::picture(pictureName(picture), 12));
    painter->restore();
}

bool RecipientDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only mouse releases in the Send column are handled here. Everything else goes to the base
    // class.
    if (index.column() != RecipientColumn::Send || event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *table = qobject_cast<RecipientTable *>(model);
    // A release on a detail row's Send cell is swallowed without effect.
    if (!table || table->isDetailRow(index.row()))
        return false;
    const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
    // The triangle's area ends at +13 and the widened check area starts at +14, so a click never
    // hits both. A click on the picture does nothing.
    if (triangleRect(option.rect).contains(pos)) {
        guarded(eventAt("Dlg_Mail", "LB_AddrList.ExpandRow"), [&] {
            table->isExpanded(index.row()) ? table->collapse(index.row()) : table->expand(index.row());
        });
        return true;
    }
    // The hit area is the check box grown by 2 pixels on each side, 18×18.
    if (checkRect(option.rect).adjusted(-2, -2, 2, 2).contains(pos)) {
        guarded(eventAt("Dlg_Mail", "LB_AddrList.CheckBoxAction"), [&] {
            const bool checked = table->isChecked(index.row());
            // The toggle goes through setData, so the model applies its own check-state handling.
            table->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        });
        return true;
    }
    return false;
}

QWidget *RecipientDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &) const
{
    // The index is ignored: every editable cell gets the same line edit.
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
}

void RecipientDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    edit->setText(index.data(Qt::EditRole).toString());
    edit->selectAll(); // the cell entered has all its text selected
}

void RecipientDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                     const QModelIndex &index) const
{
    // The model write runs inside guarded, under the LB_AddrList.CellAction event name.
    guarded(eventAt("Dlg_Mail", "LB_AddrList.CellAction"),
            [&] { QStyledItemDelegate::setModelData(editor, model, index); });
}

bool RecipientDelegate::eventFilter(QObject *object, QEvent *event)
{
    // Passes every event unchanged to QStyledItemDelegate.
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace qvl
