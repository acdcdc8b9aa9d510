/*
 * Implements Prompter with modal Qt dialogs over a window held through QPointer. When Main reports
 * isAEVDriven, every method returns at once without showing anything: ask gives the default button
 * and the file choosers give an empty path, as for a cancelled dialog.
 */
#include "ui/WidgetPrompter.h"

#include "app/Main.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace qvl {

int WidgetPrompter::ask(const Prompt &prompt)
{
    if (Main::instance().isAEVDriven)
        return prompt.defaultButton;
    QMessageBox box(m_parent);
    box.setObjectName(prompt.id);
    box.setWindowTitle(prompt.title.isEmpty() ? QApplication::applicationDisplayName() : prompt.title);
    box.setText(prompt.message);
    // Type 2 is critical and 1 is warning; any other value is information.
    box.setIcon(prompt.type == 2 ? QMessageBox::Critical
                                 : prompt.type == 1 ? QMessageBox::Warning : QMessageBox::Information);
    QList<QPushButton *> buttons;
    for (int i = 0; i < prompt.buttons.size(); ++i) {
        // Only the button at cancelButton gets RejectRole; every other button accepts.
        const auto role = i == prompt.cancelButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.append(box.addButton(prompt.buttons.at(i), role));
    }
    // An out-of-range default or cancel index is not applied to the box.
    if (prompt.defaultButton >= 0 && prompt.defaultButton < buttons.size())
        box.setDefaultButton(buttons.at(prompt.defaultButton));
    if (prompt.cancelButton >= 0 && prompt.cancelButton < buttons.size())
        box.setEscapeButton(buttons.at(prompt.cancelButton));
    box.exec();
    // If the box closes without one of these buttons being clicked, indexOf gives -1.
    const int chosen = int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
    if (chosen < 0)
        return prompt.cancelButton >= 0 ? prompt.cancelButton : prompt.defaultButton;
    return chosen;
}

QString WidgetPrompter::chooseFile(const QString &title, const QString &startFolder)
{
    if (Main::instance().isAEVDriven)
        return {};
    return QFileDialog::getOpenFileName(m_parent, title, startFolder);
}

QString WidgetPrompter::chooseSaveFile(const QString &proposedName, const QString &startFolder)
{
    // No dialog may block a scripted run: as a cancelled dialog.
    if (Main::instance().isAEVDriven)
        return {};
    QFileDialog dlg(m_parent);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(QStringLiteral("Quorvel Mailer document (*.qvl)"));
    // A name typed without a suffix gets ".qvl" added.
    dlg.setDefaultSuffix(QStringLiteral("qvl"));
    dlg.setDirectory(startFolder);
    dlg.selectFile(proposedName);
    // Rejecting the dialog or selecting nothing both give an empty path, just as a scripted run
    // does.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

} // namespace qvl
