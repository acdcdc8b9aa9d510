/*
 * Shows an ImportErrorList as a table of addresses and reasons, and keeps the two in step. m_list
 * holds the data, refill rebuilds every row from it, and edits to an address cell go back through
 * setAddress. Save As, copy and cut all work from m_list's own texts rather than from the cells;
 * cut rebuilds the list from the rows left over. List_ImportErrors is the entry point that adds
 * lines and decides whether there is anything to show.
 */
#include "ui/Dlg_ImportErrors.h"

#include "app/ErrorLog.h"
#include "app/Main.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qvl {

Dlg_ImportErrors::Dlg_ImportErrors(QWidget *parent) : QDialog(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ImportErrorList::heading(), this));
    LB_Errors = new QTableWidget(0, 2, this);
    LB_Errors->setHorizontalHeaderLabels({QStringLiteral("メールアドレス"), QStringLiteral("エラー")});
    LB_Errors->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    LB_Errors->setSelectionBehavior(QAbstractItemView::SelectRows);
    LB_Errors->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LB_Errors->setDragEnabled(true);
    layout->addWidget(LB_Errors);
    PB_Errors = new QProgressBar(this);
    PB_Errors->setRange(0, 100);
    PB_Errors->hide();
    layout->addWidget(PB_Errors);
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("別名で保存..."), this);
    auto *close = new QPushButton(QStringLiteral("閉じる"), this);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    const auto handler = [](const char *name, auto body) {
        return guardedSlot(eventAt("Dlg_ImportErrors", name), std::move(body));
    };
    connect(save, &QPushButton::clicked, this, handler("PB_SaveAs.Action", [this] { saveAsAsked(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this,
            handler("EditCopy", [this] { copy(); }));
    connect(new QShortcut(QKeySequence::Cut, this), &QShortcut::activated, this,
            handler("EditCut", [this] { cut(); }));
    connect(new QShortcut(QKeySequence::SelectAll, this), &QShortcut::activated, this,
            handler("EditSelectAll", [this] { selectAll(); }));
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            handler("FileSaveas", [this] { saveAsAsked(); }));
    connect(LB_Errors, &QTableWidget::itemChanged, this,
            handler("LB_Errors.CellTextChange", [this](QTableWidgetItem *item) {
                // Only the address column feeds back into the list, because refill makes the
                // reason column read-only.
                if (item->column() == 0)
                    m_list.setAddress(item->row(), item->text());
            }));
    resize(520, 360);
}

bool Dlg_ImportErrors::List_ImportErrors(const QString &errors, bool clearFirst)
{
    // When the report is not wanted, the list and the table are left untouched and false is
    // returned.
    if (!ImportErrorList::wanted(errors, Main::instance().prefs.Prefs_CreateErrorReport == 1))
        return false;
    if (clearFirst)
        QApplication::beep();
    // The bar is visible only while the list is read and the table is refilled.
    PB_Errors->show();
    m_list.append(errors, clearFirst);
    refill();
    PB_Errors->setValue(100);
    PB_Errors->hide();
    return !m_list.rows().isEmpty();
}

void Dlg_ImportErrors::refill()
{
    // Blocks itemChanged while setItem runs; without this, every new address cell would be written
    // back into m_list through setAddress.
    const QSignalBlocker block(LB_Errors);
    LB_Errors->setRowCount(int(m_list.rows().size()));
    for (int r = 0; r < m_list.rows().size(); ++r) {
        const ImportErrorList::Row &row = m_list.rows().at(r);
        auto *address = new QTableWidgetItem(row.address);
        auto *reason = new QTableWidgetItem(row.reason);
        reason->setFlags(reason->flags() & ~Qt::ItemIsEditable);
        LB_Errors->setItem(r, 0, address);
        LB_Errors->setItem(r, 1, reason);
    }
    setWindowTitle(m_list.title());
}

bool Dlg_ImportErrors::saveAs(const QString &path)
{
    QSaveFile f(path);
    const QByteArray bytes = m_list.saveText().toUtf8();
    // QSaveFile replaces the target only on commit, so a failed open or a short write leaves any
    // old file as it was and returns false.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

void Dlg_ImportErrors::saveAsAsked()
{
    const QString path = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("エラー"));
    // An empty path means the save dialog was cancelled.
    if (!path.isEmpty())
        saveAs(path);
}

QString Dlg_ImportErrors::selectedText() const
{
    QList<int> rows;
    for (const QModelIndex &i : LB_Errors->selectionModel()->selectedRows())
        rows.append(i.row());
    // selectedRows follows the order of the clicks; sorting gives table order, so copied lines
    // read top to bottom.
    std::sort(rows.begin(), rows.end());
    return m_list.copyText(rows);
}

void Dlg_ImportErrors::copy()
{
    QApplication::clipboard()->setText(selectedText());
}

void Dlg_ImportErrors::cut()
{
    copy();
    QList<int> rows;
    for (const QModelIndex &i : LB_Errors->selectionModel()->selectedRows())
        rows.append(i.row());
    // The unselected rows are written out as address, tab, reason lines and appended with the
    // clear flag, so the list, and then the table, hold only what was not cut.
    QString rest;
    for (int r = 0; r < m_list.rows().size(); ++r)
        if (!rows.contains(r))
            rest += m_list.rows().at(r).address + u'\t' + m_list.rows().at(r).reason + u'\n';
    m_list.append(rest, true);
    refill();
}

void Dlg_ImportErrors::selectAll()
{
    LB_Errors->selectAll();
}

} // namespace qvl
