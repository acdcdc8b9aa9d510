/*
 * Asks for a subject prefix's name and its text in a two-row form, with the text field preset to
 * "[]". OK passes both fields through oneField, which drops TAB, CR and LF, and then accepts.
 * Cancel empties both values before rejecting. ask runs the dialog through MainUi, copies both
 * values into the caller's references and reports acceptance separately, because an accepted
 * dialog may still carry empty fields.
 */
#include "ui/Dlg_NewPrefix.h"

#include "app/ErrorLog.h"
#include "ui/DialogButtons.h"
#include "ui/MainUi.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvl {

namespace {
// A TAB or a line break would split the store's line.
QString oneField(QString text)
{
    // Characters are removed, not replaced: for example "ab\tc\r\n" becomes "abc".
    return text.remove(u'\t').remove(u'\r').remove(u'\n');
}
} // namespace

Dlg_NewPrefix::Dlg_NewPrefix(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_NewPrefix"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    Ed_PrefixName = new QLineEdit(this);
    Ed_PrefixName->setObjectName(QStringLiteral("Ed_PrefixName"));
    Ed_Prefix = new QLineEdit(QStringLiteral("[]"), this);
    Ed_Prefix->setObjectName(QStringLiteral("Ed_Prefix"));
    form->addRow(QStringLiteral("プレフィックス名："), Ed_PrefixName);
    form->addRow(QStringLiteral("プレフィックス："), Ed_Prefix);
    layout->addLayout(form);
    const CancelOkButtons buttons = addCancelOkRow(this, layout);
    QPushButton *cancel = buttons.cancel;
    QPushButton *ok = buttons.ok;
    connect(cancel, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_NewPrefix", "PB_Cancel.Action"), [this] {
                m_name.clear();
                m_prefix.clear();
                reject();
            }));
    connect(ok, &QPushButton::clicked, this, guardedSlot(eventAt("Dlg_NewPrefix", "PB_Ok.Action"), [this] {
                m_name = oneField(Ed_PrefixName->text());
                m_prefix = oneField(Ed_Prefix->text());
                accept();
            }));
}

bool Dlg_NewPrefix::ask(QWidget *parent, QString &name, QString &prefix)
{
    Dlg_NewPrefix dlg(parent);
    MainUi::instance().ShowDialog(&dlg, parent, true);
    name = dlg.NewPrefixName();
    prefix = dlg.NewPrefix();
    // This uses result() rather than emptiness, so an OK with both fields blank still returns
    // true.
    return dlg.result() == QDialog::Accepted;
}

} // namespace qvl
