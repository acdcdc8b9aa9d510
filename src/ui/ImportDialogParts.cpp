#include "ui/ImportDialogParts.h"

#include "app/ErrorLog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace qvl {

ImportMappingTable::ImportMappingTable(const char *cls, std::function<void(int, int)> exchange, QWidget *parent)
    : QTableWidget(0, 4, parent)
    , m_cls(cls)
    , m_exchange(std::move(exchange))
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void ImportMappingTable::dropEvent(QDropEvent *event)
{
    const int from = currentRow();
    const int to = rowAt(event->position().toPoint().y());
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    guarded(eventAt(m_cls, "LB_Import.DragReorderRows"), [&] {
        if (from >= 0 && to >= 0)
            m_exchange(from, to);
    });
}

QString askImportPresetName(QWidget *parent)
{
    QDialog dlg(parent);
    auto *layout = new QVBoxLayout(&dlg);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("氏名 :"), &dlg));
    auto *ED_PresetName = new QLineEdit(&dlg);
    ED_PresetName->setObjectName(QStringLiteral("ED_PresetName"));
    // "|", "&", "/" and "\" would break the stored preset line.
    ED_PresetName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^|&/\\\\]*")), ED_PresetName));
    row->addWidget(ED_PresetName);
    layout->addLayout(row);
    auto *box = new QDialogButtonBox(&dlg);
    box->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    box->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole)->setDefault(true);
    layout->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    return dlg.exec() == QDialog::Accepted ? ED_PresetName->text().trimmed() : QString();
}

bool askYesNo(QWidget *parent, const QString &text, const QString &yes, const QString &no)
{
    QApplication::beep();
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::NoButton, parent);
    QPushButton *y = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(no, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == y;
}

} // namespace qvl
