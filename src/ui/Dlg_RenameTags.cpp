/*
 * Lets the user rename the twenty optional tags in a two-column list of fixed Opt labels and
 * editable names loaded from the document's Tag_Opt. TagList makes Tab cycle through the name
 * cells only, and showEvent opens the first name for editing. PB_Ok commits any open editor, then
 * passes names() and the preferences' CustomHeader to TagRenaming::rename. It accepts only when no
 * conflict comes back; a conflict beeps, is reported through the Prompter and leaves the dialog
 * open. PB_FactorySettings changes only the list.
 */
#include "ui/Dlg_RenameTags.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Prompter.h"
#include "document/MailingDocument.h"
#include "lists/TagRenaming.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qvl {

namespace {

const char *const kCls = "Dlg_RenameTags";
constexpr int kNameColumn = 1;

// Tab and Shift-Tab go round the name cells only, past the last row to the
// first and back.
class TagList : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;

protected:
    // With tab key navigation, Tab and Shift-Tab arrive as MoveNext and MovePrevious. With 20
    // rows, next from row 19 is (19 + 1) % 20 = 0, and previous from row 0 is (0 + 19) % 20 = 19.
    // Without a current index the move starts from row 0. Other moves, and an empty list, use the
    // default behaviour.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const int rows = rowCount();
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        if (rows > 0 && (action == MoveNext || action == MovePrevious)) {
            const int to = action == MoveNext ? (row + 1) % rows : (row + rows - 1) % rows;
            return model()->index(to, kNameColumn);
        }
        return QTableWidget::moveCursor(action, modifiers);
    }
};

} // namespace

Dlg_RenameTags::Dlg_RenameTags(MailingDocument &doc, Prompter &prompter, QWidget *parent)
    : QDialog(parent)
    , m_doc(doc)
    , m_prompter(prompter)
{
    setObjectName(QStringLiteral("Dlg_RenameTags"));
    setWindowTitle(QStringLiteral("タグ名を変更"));
    m_list = new TagList(20, 2, this);
    m_list->setObjectName(QStringLiteral("LB_Tags"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("タグ"), QStringLiteral("内容")});
    m_list->horizontalHeader()->setSectionsClickable(false);
    m_list->setColumnWidth(0, 100);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_list->setTabKeyNavigation(true);
    for (int i = 0; i < 20; ++i) {
        auto *tag = new QTableWidgetItem(QStringLiteral("Opt%1").arg(i + 1));
        // Label cells are only enabled, so they can be neither edited nor selected.
        tag->setFlags(Qt::ItemIsEnabled);
        m_list->setItem(i, 0, tag);
        m_list->setItem(i, kNameColumn, new QTableWidgetItem(doc.Tag_Opt(i + 1)));
    }

    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("PB_Cancel"));
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("PB_Ok"));
    ok->setAutoDefault(false);
    auto *factory = new QPushButton(QStringLiteral("デフォルト設定"), this);
    factory->setObjectName(QStringLiteral("PB_FactorySettings"));
    factory->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, guardedSlot(eventAt(kCls, "PB_Ok.Action"), [this] { PB_Ok(); }));
    connect(factory, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_FactorySettings.Action"), [this] { PB_FactorySettings(); }));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(factory);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(360, 480);
}

void Dlg_RenameTags::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first name ready to be typed over.
    QTimer::singleShot(0, this, [this] {
        m_list->setFocus();
        m_list->setCurrentCell(0, kNameColumn);
        m_list->editItem(m_list->item(0, kNameColumn));
    });
}

std::array<QString, 20> Dlg_RenameTags::names() const
{
    std::array<QString, 20> names;
    for (int i = 0; i < 20; ++i)
        names[std::size_t(i)] = m_list->item(i, kNameColumn)->text();
    return names;
}

void Dlg_RenameTags::PB_FactorySettings()
{
    m_list->setCurrentIndex({}); // an open editor gives its text up first
    for (int i = 0; i < 20; ++i)
        m_list->item(i, kNameColumn)->setText(QStringLiteral("Opt%1").arg(i + 1));
}

void Dlg_RenameTags::PB_Ok()
{
    m_list->setCurrentIndex({}); // what is being typed counts
    Main &m = Main::instance();
    // A non-empty result means the names were refused; its value becomes the alert text below.
    const std::optional<QString> conflict = TagRenaming::rename(m_doc, names(), m.prefs.CustomHeader);
    if (conflict) {
        QApplication::beep();
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertTagExists");
        p.message = TagRenaming::conflictText(*conflict);
        p.buttons = {QStringLiteral("OK")};
        p.type = 2;
        m_prompter.ask(p);
        // The dialog stays open so the clashing name can be changed.
        return;
    }
    accept();
}

} // namespace qvl
