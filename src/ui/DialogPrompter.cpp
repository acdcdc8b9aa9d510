/*
 * Implements Prompter with modal Qt dialogs parented to the window. ask turns a Prompt into a
 * QMessageBox and returns the index of the chosen button; the two file methods return a path, or
 * an empty string when the dialog is cancelled.
 */
#include "ui/DialogPrompter.h"

#include "ui/MainUi.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace qvl {

int DialogPrompter::ask(const Prompt &prompt)
{
    QMessageBox box(m_window);
    box.setObjectName(prompt.id);
    box.setWindowTitle(prompt.title);
    box.setText(prompt.message);
    box.setIcon(prompt.type == 2 ? QMessageBox::Critical
                : prompt.type == 1 ? QMessageBox::Warning
                                   : QMessageBox::Information);
    QList<QPushButton *> buttons;
    for (int i = 0; i < prompt.buttons.size(); ++i) {
        // Roles only shape the box's layout and its Escape and Enter handling; the answer is the
        // index in `buttons`. A button that is both cancel and default takes the reject role.
        const auto role = i == prompt.cancelButton ? QMessageBox::RejectRole
                          : i == prompt.defaultButton ? QMessageBox::AcceptRole
                                                      : QMessageBox::DestructiveRole;
        QPushButton *b = box.addButton(prompt.buttons.at(i), role);
        if (i == prompt.commandDButton)
            b->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        buttons.append(b);
    }
    if (prompt.defaultButton >= 0 && prompt.defaultButton < buttons.size())
        box.setDefaultButton(buttons.at(prompt.defaultButton));
    if (prompt.cancelButton >= 0 && prompt.cancelButton < buttons.size())
        box.setEscapeButton(buttons.at(prompt.cancelButton));
    if (m_window)
        MainUi::centreOn(&box, m_window);
    box.exec();
    const int chosen = int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
    // When the box closes without a click on one of these buttons, the answer is the cancel
    // button, or 0 when cancelButton is negative; e.g. cancelButton -1 gives 0.
    return chosen >= 0 ? chosen : qMax(0, prompt.cancelButton);
}

QString DialogPrompter::chooseFile(const QString &title, const QString &startFolder)
{
    return QFileDialog::getOpenFileName(m_window, title, startFolder);
}

QString DialogPrompter::chooseSaveFile(const QString &proposedName, const QString &startFolder)
{
    QFileDialog dlg(m_window);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(QStringLiteral("Quorvel Mailer document (*.qvl)"));
    dlg.setDefaultSuffix(QStringLiteral("qvl"));
    dlg.setDirectory(startFolder);
    dlg.selectFile(proposedName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

} // namespace qvl
