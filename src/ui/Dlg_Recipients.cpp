/*
 * Edits one recipient row of the document's address table as a two-column list of 24 rows, each a
 * field name and its content: four fixed fields, then the twenty optional tags. Content cells open
 * a line editor from ContentDelegate. Its RefusingValidator rejects the characters that isRefused
 * names for that row. The dialog filters the editor's keys so Tab and Shift-Tab move between
 * content cells and wrap around. On OK the contents are gathered by values() and handed to the
 * table's Recipient_ApplyEditor. If that refuses them, the dialog beeps and stays open.
 */
#include "ui/Dlg_Recipients.h"

#include "app/ErrorLog.h"

#include "document/MailingDocument.h"
#include "document/RecipientTable.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

namespace qvl {

namespace C = RecipientColumn;

namespace {

const char *const kCls = "Dlg_Recipients";

// Four fixed fields plus the twenty tags; rows 4 to 23 map to tags 1 to 20.
constexpr int kRows = 24;

class RefusingValidator final : public QValidator
{
public:
    RefusingValidator(int listRow, QObject *parent) : QValidator(parent), m_row(listRow) {}
    // Rejects the whole input as soon as one character is refused for this row, so the line editor
    // will not take a keystroke or paste that adds one.
    State validate(QString &input, int &) const override
    {
        for (QChar c : input) {
            if (Dlg_Recipients::isRefused(m_row, c))
                return Invalid;
        }
        return Acceptable;
    }

private:
    int m_row;
};

class ContentDelegate final : public QStyledItemDelegate
{
public:
    ContentDelegate(QObject *filterOwner, QObject *parent)
        : QStyledItemDelegate(parent), m_filterOwner(filterOwner) {}
    // Each editor gets its own validator bound to the edited row. It also gets the dialog as event
    // filter, so Tab is caught before the line editor or the table handles it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("ContentEditor"));
        edit->setValidator(new RefusingValidator(index.row(), edit));
        edit->installEventFilter(m_filterOwner);
        return edit;
    }
    // Selecting all lets typing replace the cell's contents at once.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *edit = static_cast<QLineEdit *>(editor);
        edit->setText(index.data().toString());
        edit->selectAll();
    }

private:
    QObject *m_filterOwner;
};

} // namespace

// '>', '/' and '"' are refused in every row; '<' only in rows 0 to 2, so the address row (3) may
// contain it.
bool Dlg_Recipients::isRefused(int listRow, QChar c)
{
    if (c == u'>' || c == u'/' || c == u'"')
        return true;
    return listRow < 3 && c == u'<';
}

Dlg_Recipients::Dlg_Recipients(MailingDocument &doc, int row, QWidget *parent)
    : QDialog(parent)
    , m_doc(doc)
    , m_row(row)
{
    setObjectName(QStringLiteral("Dlg_Recipients"));
    RecipientTable &table = doc.LB_AddrList();
    m_tags = new QTableWidget(kRows, 2, this);
    m_tags->setObjectName(QStringLiteral("LB_Tags"));
    m_tags->setHorizontalHeaderLabels({QStringLiteral("フィールド"), QStringLiteral("内容")});
    m_tags->verticalHeader()->hide();
    m_tags->horizontalHeader()->setStretchLastSection(true);
    m_tags->setColumnWidth(0, 160);
    // Only the content column gets the custom editor; the field-name items are merely enabled, so
    // they cannot be edited.
    m_tags->setItemDelegateForColumn(1, new ContentDelegate(this, m_tags));
    m_tags->setEditTriggers(QAbstractItemView::AllEditTriggers);
    const QStringList names = {QStringLiteral("姓"), QStringLiteral("名"), QStringLiteral("会社"),
                               QStringLiteral("メールアドレス")};
    const int columns[] = {C::Surname, C::GivenName, C::Company, C::Address};
    for (int i = 0; i < kRows; ++i) {
        // For i = 4 this takes Tag_Opt(1) and column C::forTag(1); for i = 23 it takes tag 20.
        const QString name = i < 4 ? names.at(i) : doc.Tag_Opt(i - 3);
        const int column = i < 4 ? columns[i] : C::forTag(i - 3);
        auto *field = new QTableWidgetItem(name);
        field->setFlags(Qt::ItemIsEnabled);
        m_tags->setItem(i, 0, field);
        // A row outside the table leaves every content cell empty.
        m_tags->setItem(i, 1, new QTableWidgetItem(row >= 0 && row < table.rowCount() ? table.cell(row, column) : QString()));
    }
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("PushOK"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("PushCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this,
            guardedSlot(eventAt(kCls, "PushOK.Action"), [this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &Dlg_Recipients::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tags);
    layout->addWidget(buttons);
    resize(460, 560);
    // Deferred to the event loop, so the first content editor opens once the dialog is running.
    QTimer::singleShot(0, this, guardedSlot(eventAt(kCls, "Open"), [this] { editRow(0); }));
}

void Dlg_Recipients::editRow(int listRow)
{
    const QModelIndex i = m_tags->model()->index(listRow, 1);
    m_tags->setCurrentIndex(i);
    m_tags->edit(i);
}

QStringList Dlg_Recipients::values() const
{
    QStringList out;
    for (int i = 0; i < kRows; ++i)
        out << m_tags->item(i, 1)->text();
    return out;
}

bool Dlg_Recipients::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Returning true below swallows the key, so neither the editor nor the table moves focus
        // on its own.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            guarded(eventAt(kCls, "LB_Tags.KeyDown"), [&] {
                auto *edit = qobject_cast<QLineEdit *>(object);
                const int current = m_tags->currentRow();
                if (edit)
                    notNull(m_tags->item(current, 1), "LB_Tags cell").setText(edit->text());
                const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                // Wraps around: forward from row 23 gives (23 + 1) % 24 = 0, back from row 0 gives
                // (0 + 23) % 24 = 23.
                const int next = (current + (back ? kRows - 1 : 1)) % kRows;
                // Deferred so that the focus change below closes the current editor before the
                // next one opens.
                QTimer::singleShot(
                    0, this, guardedSlot(eventAt(kCls, "LB_Tags.KeyDown"), [this, next] { editRow(next); }));
                m_tags->setFocus(); // closes the editor, committing its text
            });
            return true;
        }
    }
    return QDialog::eventFilter(object, event);
}

void Dlg_Recipients::accept()
{
    // The text of an editor still open counts.
    for (QLineEdit *edit : m_tags->findChildren<QLineEdit *>(QStringLiteral("ContentEditor"))) {
        // Only a visible editor counts, and its text goes into the current row's content cell.
        if (edit->isVisible() && m_tags->currentRow() >= 0)
            m_tags->item(m_tags->currentRow(), 1)->setText(edit->text());
    }
    RecipientTable &table = m_doc.LB_AddrList();
    // On refusal nothing is closed and the edits stay in the list.
    if (!table.Recipient_ApplyEditor(m_row, values())) {
        QApplication::beep();
        return;
    }
    QDialog::accept();
}

} // namespace qvl
