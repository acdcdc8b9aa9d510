/*
 * Editor for the application's named hyperlinks, shown as a two-column tree of name and target.
 * The constructor loads the list from Main's preferences. Add, Change and Remove, as well as
 * in-place cell edits, change only the rows. OK hands all rows to Main::replaceHyperlinks and
 * saves the preferences, while Cancel discards them. Selecting a row fills the name and URL
 * fields, and typing in the fields enables Add and Change. restyle() repaints every row after each
 * change; it and the other code that changes rows block the tree's signals so those changes do not
 * fire the handlers again.
 */
#include "ui/Dlg_Hyperlinks.h"

#include "app/ErrorLog.h"
#include "app/Main.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvl {

Dlg_Hyperlinks::Dlg_Hyperlinks(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_Hyperlinks"));
    setModal(true);

    LB_HyperLinks = new QTreeWidget(this);
    LB_HyperLinks->setObjectName(QStringLiteral("LB_HyperLinks"));
    LB_HyperLinks->setColumnCount(2);
    LB_HyperLinks->setHeaderLabels({QStringLiteral("氏名 :"), QStringLiteral("URL")});
    LB_HyperLinks->setRootIsDecorated(false);
    // Cells can also be edited in place. Such edits fire itemChanged, which only restyles and does
    // not check for duplicates.
    LB_HyperLinks->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    LB_HyperLinks->header()->setStretchLastSection(true);
    QPalette pal = LB_HyperLinks->palette();
    pal.setColor(QPalette::HighlightedText, Qt::white);
    LB_HyperLinks->setPalette(pal);

    ED_Name = new QLineEdit(this);
    ED_Name->setObjectName(QStringLiteral("ED_Name"));
    ED_URL = new QLineEdit(this);
    ED_URL->setObjectName(QStringLiteral("ED_URL"));

    // autoDefault is off so that pressing Return in a field presses none of these buttons.
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    Push_add = button("Push_add", QStringLiteral("追加"));
    Push_Edit = button("Push_Edit", QStringLiteral("変更"));
    Push_Remove = button("Push_Remove", QStringLiteral("削除"));
    PB_Ok = button("PB_Ok", QStringLiteral("OK"));
    PB_Cancel = button("PB_Cancel", QStringLiteral("キャンセル"));

    const auto handler = [](const char *name, auto body) {
        return guardedSlot(eventAt("Dlg_Hyperlinks", name), std::move(body));
    };
    connect(ED_Name, &QLineEdit::textChanged, this,
            handler("ED_Name.TextChange", [this] { EnableURLControls(); }));
    connect(ED_URL, &QLineEdit::textChanged, this,
            handler("ED_URL.TextChange", [this] { EnableURLControls(); }));
    connect(LB_HyperLinks, &QTreeWidget::itemSelectionChanged, this,
            handler("LB_HyperLinks.Change", [this] { selectionChanged(); }));
    connect(LB_HyperLinks, &QTreeWidget::itemChanged, this,
            handler("LB_HyperLinks.CellTextChange", [this] { restyle(); }));
    connect(Push_add, &QPushButton::clicked, this, handler("Push_add.Action", [this] { Push_add_Action(); }));
    connect(Push_Edit, &QPushButton::clicked, this,
            handler("Push_Edit.Action", [this] { Push_Edit_Action(); }));
    connect(Push_Remove, &QPushButton::clicked, this,
            handler("Push_Remove.Action", [this] { Push_Remove_Action(); }));
    // The list is saved before accept(), so it is written only when the user presses OK.
    connect(PB_Ok, &QPushButton::clicked, this, handler("PB_Ok.Action", [this] {
                SaveHyperLinks();
                accept();
            }));
    connect(PB_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("表示名:"), ED_Name);
    fields->addRow(QStringLiteral("URL:"), ED_URL);
    auto *edits = new QHBoxLayout;
    edits->addWidget(Push_add);
    edits->addWidget(Push_Edit);
    edits->addWidget(Push_Remove);
    edits->addStretch();
    auto *closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(PB_Cancel);
    closing->addWidget(PB_Ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LB_HyperLinks, 1);
    layout->addLayout(fields);
    layout->addLayout(edits);
    layout->addLayout(closing);
    resize(520, 360);

    // selectionChanged() runs after loading with nothing selected, so the fields start empty and
    // Add, Change and Remove start disabled.
    LoadHyperlinks();
    selectionChanged();
    ED_Name->setFocus();
}

bool Dlg_Hyperlinks::looksLikeLink(const QString &target)
{
    const QString t = target.trimmed();
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

void Dlg_Hyperlinks::LoadHyperlinks()
{
    LB_HyperLinks->clear();
    // Each row is added with signals blocked, and the whole list is styled once at the end.
    for (const HyperlinkList::Entry &e : Main::instance().prefs.hyperlinks.entries())
        addRow(e.name, e.target);
    restyle();
}

QTreeWidgetItem *Dlg_Hyperlinks::addRow(const QString &name, const QString &target)
{
    // Blocked so that inserting a row fires no itemChanged and therefore no restyle; callers
    // restyle once afterwards.
    const QSignalBlocker block(LB_HyperLinks);
    auto *item = new QTreeWidgetItem(LB_HyperLinks, {name, target});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void Dlg_Hyperlinks::restyle()
{
    const QSignalBlocker block(LB_HyperLinks);
    // Even rows get a light blue background and odd rows white, so the stripes follow the current
    // order after an add or a remove.
    for (int i = 0; i < LB_HyperLinks->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = LB_HyperLinks->topLevelItem(i);
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        // The name column is always bold. The target is underlined in blue when looksLikeLink()
        // accepts it, and plain red otherwise.
        const bool link = looksLikeLink(item->text(1));
        QFont f = item->font(1);
        f.setUnderline(link);
        item->setFont(1, f);
        item->setForeground(1, link ? QColor(Qt::blue) : QColor(Qt::red));
        const QColor back = i % 2 == 0 ? QColor(237, 243, 254) : QColor(Qt::white);
        item->setBackground(0, back);
        item->setBackground(1, back);
    }
}

QList<HyperlinkList::Entry> Dlg_Hyperlinks::rows() const
{
    QList<HyperlinkList::Entry> out;
    for (int i = 0; i < LB_HyperLinks->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = LB_HyperLinks->topLevelItem(i);
        out.append({item->text(0), item->text(1)});
    }
    return out;
}

void Dlg_Hyperlinks::EnableURLControls()
{
    // Add needs both fields to be non-blank. Change also needs a current item that is still
    // selected, because clearSelection() can leave a current item that is not selected.
    const bool both = !ED_Name->text().trimmed().isEmpty() && !ED_URL->text().trimmed().isEmpty();
    Push_add->setEnabled(both);
    Push_Edit->setEnabled(both && LB_HyperLinks->currentItem() && LB_HyperLinks->currentItem()->isSelected());
}

void Dlg_Hyperlinks::selectionChanged()
{
    const QList<QTreeWidgetItem *> sel = LB_HyperLinks->selectedItems();
    // Only the first selected row is used.
    QTreeWidgetItem *item = sel.isEmpty() ? nullptr : sel.first();
    Push_Remove->setEnabled(item != nullptr);
    // Setting the text fires textChanged, which also calls EnableURLControls(); the explicit call
    // below covers the case where the text did not change.
    ED_Name->setText(item ? item->text(0) : QString());
    ED_URL->setText(item ? item->text(1) : QString());
    EnableURLControls();
}

// Both sides are trimmed and compared case-insensitively, so " Home" clashes with "home". Passing
// the edited row as except lets Change keep that row's own name.
bool Dlg_Hyperlinks::nameTaken(const QString &name, const QTreeWidgetItem *except) const
{
    const QString key = name.trimmed();
    for (int i = 0; i < LB_HyperLinks->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = LB_HyperLinks->topLevelItem(i);
        if (item != except && item->text(0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void Dlg_Hyperlinks::Push_add_Action()
{
    const QString name = ED_Name->text().trimmed();
    const QString target = ED_URL->text().trimmed();
    // A blank field or a name already taken gives a beep and keeps the fields as they are.
    if (name.isEmpty() || target.isEmpty() || nameTaken(name, nullptr)) {
        QApplication::beep();
        return;
    }
    QTreeWidgetItem *item = addRow(name, target);
    restyle();
    // Making the new row current fills the fields through selectionChanged(); clearing them
    // afterwards leaves them empty for the next entry.
    LB_HyperLinks->setCurrentItem(item);
    ED_Name->clear();
    ED_URL->clear();
}

void Dlg_Hyperlinks::Push_Edit_Action()
{
    const QList<QTreeWidgetItem *> sel = LB_HyperLinks->selectedItems();
    if (sel.isEmpty())
        return;
    QTreeWidgetItem *item = sel.first();
    // The duplicate check trims the name, but the row then receives the field text untrimmed.
    if (nameTaken(ED_Name->text(), item)) {
        QApplication::beep();
        return;
    }
    {
        const QSignalBlocker block(LB_HyperLinks);
        item->setText(0, ED_Name->text());
        item->setText(1, ED_URL->text());
    }
    restyle();
    // With the selection cleared, selectionChanged() empties the fields and disables Remove.
    LB_HyperLinks->clearSelection();
}

void Dlg_Hyperlinks::Push_Remove_Action()
{
    const QList<QTreeWidgetItem *> sel = LB_HyperLinks->selectedItems();
    if (sel.isEmpty())
        return;
    // Deleting the item also removes it from the tree, which fires the selection change.
    delete sel.first();
    LB_HyperLinks->clearSelection();
    restyle();
    // Called again so the fields and buttons match the selection left after the removal.
    selectionChanged();
}

void Dlg_Hyperlinks::SaveHyperLinks()
{
    // Rows edited in place into duplicates or blanks are dropped by the
    // list's own rule, as entries read from the preferences are.
    Main &m = Main::instance();
    // The whole list is replaced, so removed rows disappear; Prefs_Save() then writes it out.
    m.replaceHyperlinks(rows());
    m.Prefs_Save();
}

} // namespace qvl
