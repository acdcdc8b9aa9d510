/*
 * Lets the user name the last recipient already sent and moves the mailing's start past that row.
 * The text field is seeded from Main's shared Find_String when the dialog is built. OK writes the
 * text back to Find_String, then SetStart hands it to the window's recipient table, which returns
 * the matching row. That row becomes the view's current, only selected and scrolled-to row. A
 * blank text or an empty table does nothing, and no match beeps.
 */
#include "ui/Dlg_PartialSending.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "ui/DialogButtons.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailRecipientsPage.h"
#include "ui/RecipientView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qvl {

namespace {
const char *const kCls = "Dlg_PartialSending";
}

Dlg_PartialSending::Dlg_PartialSending(Dlg_Mail *window)
    : QDialog(window)
    , m_window(window)
    , m_find(new QLineEdit(this))
{
    setObjectName(QStringLiteral("Dlg_PartialSending"));
    setWindowTitle(QStringLiteral("部分を送信"));
    m_find->setObjectName(QStringLiteral("ED_Find"));
    auto *hint = new QLabel(QStringLiteral("例：taro.yamada@example.co.jp"), this);
    QFont small = hint->font();
    small.setPointSize(11);
    hint->setFont(small);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("最終送信済み："), this));
    auto *field = new QVBoxLayout;
    field->addWidget(m_find);
    field->addWidget(hint);
    row->addLayout(field, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    const CancelOkButtons buttons = addCancelOkRow(this, layout);
    connect(buttons.ok, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_Ok_Action"), [this] { PB_Ok_Action(); }));
    connect(buttons.cancel, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_Cancel_Action"), [this] { PB_Cancel_Action(); }));
    Open();
}

void Dlg_PartialSending::Open()
{
    // Seeding from the shared search string keeps the last entry for the next opening, and
    // selectAll lets new typing replace it.
    m_find->setText(Main::instance().Find_String);
    m_find->selectAll();
}

void Dlg_PartialSending::PB_Ok_Action()
{
    // The text is stored before SetStart because SetStart reads Find_String, not the field.
    Main::instance().Find_String = m_find->text();
    SetStart();
    accept();
}

void Dlg_PartialSending::PB_Cancel_Action()
{
    reject();
}

void Dlg_PartialSending::SetStart()
{
    const QString &text = Main::instance().Find_String;
    RecipientTable &table = m_window->document().LB_AddrList();
    if (text.isEmpty() || table.rowCount() == 0)
        return;
    const int row = table.Recipient_SetStart(text);
    // A negative row means no recipient matched, so the view is not moved.
    if (row < 0) {
        QApplication::beep();
        return;
    }
    // Without a recipients view, the view step is skipped.
    if (RecipientView *view = m_window->recipientsPage()->view()) {
        const QModelIndex at = table.index(row, 1);
        view->setCurrentIndex(at);
        // The view's current-row change may select on its own: the found
        // row is the one selection.
        table.clearSelection();
        table.setSelected(row, true);
        view->scrollTo(at);
        view->viewport()->update();
    }
}

} // namespace qvl
