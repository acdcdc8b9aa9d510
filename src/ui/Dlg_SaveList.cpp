/*
 * Asks for the name under which a list is stored in a folder. The name is checked with
 * StoredLists::listNameProblem as it is typed, and any problem is shown in red. Saving rechecks
 * the name and looks it up with findList. If it exists, replacing it is confirmed through
 * askReplace or the built-in alert. ask() runs the dialog modally and reports the name, empty when
 * cancelled, together with the replace flag.
 */
#include "ui/Dlg_SaveList.h"

#include "app/ErrorLog.h"
#include "lists/StoredLists.h"
#include "ui/DialogButtons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvl {

namespace {

bool Dlg_AlertListExists(QWidget *parent, const QString &name)
{
    QApplication::beep();
    QMessageBox box(QMessageBox::Warning, QString(),
                    QStringLiteral("リスト '%' は既存しています。").replace(u'%', name), QMessageBox::NoButton,
                    parent);
    QPushButton *replace = box.addButton(QStringLiteral("置き換える"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box.exec();
    // Only the replace button counts as yes; the cancel button or closing the box gives false.
    return box.clickedButton() == replace;
}

} // namespace

Dlg_SaveList::Dlg_SaveList(const QString &folder, const QString &proposed, QWidget *parent)
    : QDialog(parent), m_folder(folder)
{
    setWindowTitle(QStringLiteral("リストを保存"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("リスト名："), this));
    Ed_ListName = new QLineEdit(proposed, this);
    Ed_ListName->setObjectName(QStringLiteral("Ed_ListName"));
    row->addWidget(Ed_ListName);
    layout->addLayout(row);
    ST_Problem = new QLabel(this);
    ST_Problem->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(ST_Problem);
    const CancelOkButtons buttons = addCancelOkRow(this, layout, QStringLiteral("保存"));
    QPushButton *cancel = buttons.cancel;
    QPushButton *ok = buttons.ok;
    connect(cancel, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_SaveList", "PB_Cancel.Action"), [this] {
                m_name.clear();
                reject();
            }));
    connect(ok, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_SaveList", "PB_Save.Action"), [this] { save(); }));
    connect(Ed_ListName, &QLineEdit::textChanged, this,
            guardedSlot(eventAt("Dlg_SaveList", "Ed_ListName.TextChange"), [this, ok](const QString &text) {
                // Empty text shows no problem but still disables the save button, as does text of
                // spaces only.
                const QString problem = text.isEmpty() ? QString() : StoredLists::listNameProblem(text);
                ST_Problem->setText(problem);
                ok->setEnabled(!text.trimmed().isEmpty() && problem.isEmpty());
            }));
    // Runs the handler once for the proposed name, since that text was set before the connection
    // existed.
    Q_EMIT Ed_ListName->textChanged(proposed);
}

void Dlg_SaveList::save()
{
    const QString name = Ed_ListName->text();
    if (const QString problem = StoredLists::listNameProblem(name); !problem.isEmpty()) {
        ST_Problem->setText(problem);
        QApplication::beep();
        return;
    }
    // Reset on each attempt, so an earlier attempt cannot leave it set.
    m_replace = false;
    const StoredLists::Entry existing = StoredLists::findList(m_folder, name);
    // An empty path means no list of that name exists.
    if (!existing.path.isEmpty()) {
        const bool replace = askReplace ? askReplace(this, existing.name) : Dlg_AlertListExists(this, existing.name);
        if (!replace)
            return; // stays open for another name
        m_replace = true;
    }
    m_name = name;
    accept();
}

QString Dlg_SaveList::ask(QWidget *parent, const QString &folder, const QString &proposed, bool &replace)
{
    // The result of exec is not used. A name is set only by a successful save, so an empty
    // ListName stands for every way of closing without saving.
    Dlg_SaveList dlg(folder, proposed, parent);
    dlg.exec();
    replace = dlg.ReplaceList();
    return dlg.ListName();
}

} // namespace qvl
