/*
 * Builds a one-field modal dialog that asks for an account name and hands back the cleaned text.
 * OK strips TAB, CR and LF from the field before accepting. Cancel clears the stored name before
 * rejecting, so the getter yields an empty string unless OK was pressed. ask builds the dialog on
 * the stack, shows it through MainUi and reads the name once that call returns.
 */
#include "ui/Dlg_NewAccount.h"

#include "app/ErrorLog.h"
#include "ui/DialogButtons.h"
#include "ui/MainUi.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvl {

Dlg_NewAccount::Dlg_NewAccount(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_NewAccount"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("アカウント名："), this));
    Ed_AccountName = new QLineEdit(this);
    Ed_AccountName->setObjectName(QStringLiteral("Ed_AccountName"));
    row->addWidget(Ed_AccountName);
    layout->addLayout(row);
    const CancelOkButtons buttons = addCancelOkRow(this, layout);
    QPushButton *cancel = buttons.cancel;
    QPushButton *ok = buttons.ok;
    connect(cancel, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_NewAccount", "PB_Cancel.Action"), [this] {
                m_name.clear();
                reject();
            }));
    connect(ok, &QPushButton::clicked, this, guardedSlot(eventAt("Dlg_NewAccount", "PB_Ok.Action"), [this] {
                // A TAB or a line break would split the store's line.
                m_name = Ed_AccountName->text().remove(u'\t').remove(u'\r').remove(u'\n');
                accept();
            }));
}

QString Dlg_NewAccount::ask(QWidget *parent)
{
    Dlg_NewAccount dlg(parent);
    MainUi::instance().ShowDialog(&dlg, parent, true);
    // The result is empty both after Cancel and after OK on a blank field, so callers cannot tell
    // the two apart from the string alone.
    return dlg.NewAccountName();
}

} // namespace qvl
