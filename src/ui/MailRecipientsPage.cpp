/*
 * Builds the recipients page around the document's RecipientTable and connects the table and its
 * view to it. User actions call into the table: buttons, the delete key, double clicks, the
 * context menu and drops. The table's signals come back to refresh the counters and the enabled
 * state of the controls. While a run holds the table, the list menu, add, remove, save and every
 * changing menu item are disabled, but selecting still works. Resetting statuses and selecting by
 * status are only emitted as signals for the window to carry out. Each handler runs through
 * guardedSlot with an event tag under "Dlg_Mail".
 */
#include "ui/MailRecipientsPage.h"

#include "ui/WidgetNames.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Prompter.h"
#include "document/MailingDocument.h"
#include "document/RecipientDrop.h"
#include "document/RecipientTable.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/Dlg_Recipients.h"
#include "ui/RecipientView.h"
#include "ui/SelectorPane.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvl {

namespace {
// Class part of the event tags passed to eventAt.
const char *const kCls = "Dlg_Mail";
}

MailRecipientsPage::MailRecipientsPage(MailingDocument &doc, QWidget *parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_table(doc.LB_AddrList())
{
    setObjectName(QStringLiteral("RecipientsPage"));
    auto *lists = named(new QComboBox(this), "Popup_Mailists");
    lists->setMinimumWidth(200);
    m_lists = lists;
    auto *add = named(new QPushButton(QStringLiteral("追加"), this), "Push_add");
    m_add = add;
    m_remove = named(new QPushButton(QStringLiteral("削除"), this), "Push_Remove");
    m_updateList = named(new QPushButton(QStringLiteral("保存"), this), "Push_UpdateAddrList");
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("リスト:"), this));
    top->addWidget(lists, 1);
    top->addWidget(add);
    top->addWidget(m_remove);
    top->addWidget(m_updateList);

    m_view = new RecipientView(&m_table, this);

    m_count = named(new QLabel(this), "ST_UserCount");
    m_selected = named(new QLabel(this), "ST_UserSelected");
    auto *counters = new QHBoxLayout;
    counters->addWidget(m_count);
    counters->addStretch();
    // What the row pictures mean, for whoever has not sent a mailing yet.
    auto *legend = named(new QWidget(this), "StatusLegend");
    auto *legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(0, 0, 0, 0);
    // Each pair puts a picture next to the status text from RecipientTable::statusText. The first
    // pair passes an empty status.
    for (const auto &[pictureName, status] :
         {std::pair{"IconRecipient", ""}, std::pair{"IconSent", "Sent"}, std::pair{"IconStop", "Failed"}}) {
        auto *icon = new QLabel(legend);
        icon->setPixmap(Dlg_FileProgress::picture(QString::fromLatin1(pictureName), 12));
        legendRow->addWidget(icon);
        legendRow->addWidget(new QLabel(RecipientTable::statusText(QString::fromLatin1(status)), legend));
    }
    legend->setToolTip(QStringLiteral("行の絵にマウスを置くと、その受信者の状態（未送信・送信中・送信済み・失敗）が"
                                      "表示されます。送信済みの受信者は次の送信では飛ばされます。"));
    counters->addWidget(legend);
    counters->addSpacing(12);
    counters->addWidget(m_selected);

    // The selection rules sit above the table, which moves down while they
    // show.
    m_selector = new SelectorPane(m_doc, this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_selector);
    layout->addWidget(m_view, 1);
    layout->addLayout(counters);

    // The table is the context object here, so these connections end if the table is destroyed.
    connect(add, &QPushButton::clicked, &m_table,
            guardedSlot(eventAt(kCls, "Push_add.Action"), [this] { m_table.Recipient_Add(); }));
    connect(m_remove, &QPushButton::clicked, &m_table,
            guardedSlot(eventAt(kCls, "Push_Remove.Action"), [this] { m_table.Recipient_Remove(); }));
    // The view's remove request goes to the same Recipient_Remove as the button.
    connect(m_view, &RecipientView::removeRequested, &m_table,
            guardedSlot(eventAt(kCls, "LB_AddrList.KeyDown"), [this] { m_table.Recipient_Remove(); }));
    connect(m_view, &RecipientView::editRowRequested, this,
            guardedSlot(eventAt(kCls, "LB_AddrList.DoubleClick"), [this] {
                // The document's undo is dropped before the editor opens.
                m_doc.dropUndo();
                openRecipientEditor();
            }));
    connect(m_view, &RecipientView::contextMenuRequested, this,
            guardedSlot(eventAt(kCls, "LB_AddrList.ConstructContextualMenu"), [this](const QPoint &pos) {
                QMenu *menu = Interface_BuildListCM();
                menu->exec(pos);
                menu->deleteLater();
            }));
    // Each resize copies the view's column widths into the document.
    connect(m_view, &RecipientView::columnWidthsChanged, this,
            guardedSlot(eventAt(kCls, "LB_AddrList.ColumnResized"),
                        [this] { m_doc.ColumnWidths = m_view->columnWidths(); }));
    connect(&m_table, &RecipientTable::countersChanged, this,
            guardedSlot(eventAt(kCls, "Interface_UpdateCounters"), [this] { refreshCounters(); }));
    // Both a change in what the list allows and a change in the run's hold on the table lead to
    // refreshButtons.
    connect(&m_table, &RecipientTable::buttonsChanged, this,
            guardedSlot(eventAt(kCls, "Interface_UpdateButtons"), [this] { refreshButtons(); }));
    connect(&m_table, &RecipientTable::heldByRunChanged, this,
            guardedSlot(eventAt(kCls, "Interface_UpdateButtons"), [this] { refreshButtons(); }));
    connect(&m_table, &RecipientTable::beep, this, [] { QApplication::beep(); });
    connect(&m_table, &RecipientTable::selectionFlagsChanged, this,
            guardedSlot(eventAt(kCls, "LB_AddrList.SelectionChanged"), [this] {
                // The undo is dropped only when Interface_SelectionChanged returns true.
                if (m_table.Interface_SelectionChanged())
                    m_doc.dropUndo();
            }));
    // Queued: an import runs for a while and lets the event loop run; the
    // drop itself must be finished first, or the drag source waits on it.
    connect(&m_table, &RecipientTable::filesDropped, this,
            guardedSlot(eventAt(kCls, "LB_AddrList.DropObject"),
                        [this](const QStringList &paths) {
                            // Duplicate checking is passed as true only when the preference equals
                            // 1.
                            RecipientDrop::importFiles(m_table, paths, m_doc.DefaultImportOrder,
                                                       Main::instance().prefs.Prefs_Recipients_DupCheck == 1,
                                                       importers());
                        }),
            Qt::QueuedConnection);
    connect(&m_table, &RecipientTable::textDropped, this,
            guardedSlot(eventAt(kCls, "LB_AddrList.DropObject"),
                        [this](const QString &text) { RecipientDrop::importText(text, importers()); }),
            Qt::QueuedConnection);
    // The initial fill, because the table's signals only report later changes.
    refreshCounters();
    refreshButtons();
}

void MailRecipientsPage::refreshCounters()
{
    m_count->setText(m_table.ST_UserCount());
    m_selected->setText(m_table.ST_UserSelected());
}

void MailRecipientsPage::refreshButtons()
{
    const bool free = !m_table.isHeldByRun();
    m_lists->setEnabled(free);
    m_add->setEnabled(free);
    // Remove and save also need the table's own approval, not just a free table.
    m_remove->setEnabled(free && m_table.Push_Remove());
    m_updateList->setEnabled(free && m_table.Push_UpdateAddrList());
}

void MailRecipientsPage::openRecipientEditor()
{
    // A beep and no editor while a run holds the table. There is also no editor with no selection
    // or when the first selected row is a detail row.
    if (m_table.isHeldByRun()) {
        QApplication::beep();
        return;
    }
    const int row = m_table.firstSelectedRow();
    if (row < 0 || m_table.isDetailRow(row))
        return;
    // Runs modally over the top-level window.
    Dlg_Recipients editor(m_doc, row, window());
    editor.exec();
}

QMenu *MailRecipientsPage::Interface_BuildListCM()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ListContextMenu"));
    // Every item is its own handler: it runs inside the menu's event loop.
    const auto item = [](auto body) {
        return guardedSlot(eventAt(kCls, "LB_AddrList.ContextualMenuAction"), body);
    };
    // While a run holds the table only the selecting items work.
    const bool free = !m_table.isHeldByRun();
    QList<QAction *> changing;
    // Edit and the two marking items are added only when at least one row is selected.
    if (m_table.selectedCount() > 0) {
        changing << menu->addAction(QStringLiteral("編集..."), this, item([this] { openRecipientEditor(); }));
        menu->addSeparator();
        changing << menu->addAction(QStringLiteral("送信済みにする"), this,
                                    item([this] { m_table.Recipient_MarkAsSent(true); }));
        changing << menu->addAction(QStringLiteral("未送信にする"), this,
                                    item([this] { m_table.Recipient_MarkAsSent(false); }));
        menu->addSeparator();
    }
    // The select items never go into `changing`, so they stay enabled during a run.
    menu->addAction(QStringLiteral("送信済みを選択"), this, item([this] { Q_EMIT selectRequested(1); }));
    menu->addAction(QStringLiteral("未送信を選択"), this, item([this] { Q_EMIT selectRequested(0); }));
    menu->addAction(QStringLiteral("失敗項目を選択"), this, item([this] { Q_EMIT selectRequested(-1); }));
    menu->addSeparator();
    changing << menu->addAction(QStringLiteral("全てリセット"), this, item([this] { Q_EMIT resetStatusRequested(); }));
    changing << menu->addAction(QStringLiteral("すべて削除"), this, item([this] {
                                    // With an empty table the item does nothing and no prompt is
                                    // shown.
                                    if (m_table.rowCount() == 0)
                                        return;
                                    Prompt p;
                                    p.id = QStringLiteral("Dlg_AlertRemoveAll");
                                    p.message = RecipientTable::removeAllText();
                                    p.buttons = {QStringLiteral("OK"), QStringLiteral("キャンセル")};
                                    // Cancel is button index 1. Removal happens only when the
                                    // answer is 0, the OK button.
                                    p.cancelButton = 1;
                                    p.type = 1;
                                    if (m_table.prompter().ask(p) == 0)
                                        m_table.Recipient_RemoveAll();
                                }));
    // Disables all changing items at once, after every item is built.
    for (QAction *a : std::as_const(changing))
        a->setEnabled(free);
    return menu;
}

} // namespace qvl
