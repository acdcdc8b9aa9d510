#pragma once

#include <QStyledItemDelegate>

namespace qvl {

// Paints the recipient table: the row colours come from the model; column 0
// holds the disclosure triangle, the send check box and the row picture.
// Editors are plain line edits; Tab and Shift-Tab are left to the view.
class RecipientDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // The typed text goes to the table, which may ask about it (invalid or
    // duplicate address): a fault there stops at this handler.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // Where the parts of column 0 sit within a cell.
    [[nodiscard]] static QRect triangleRect(const QRect &cell);
    [[nodiscard]] static QRect checkRect(const QRect &cell);
    [[nodiscard]] static QRect pictureRect(const QRect &cell);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
};

} // namespace qvl
