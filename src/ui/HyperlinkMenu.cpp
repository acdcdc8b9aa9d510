/*
 * Edit-menu hyperlink commands: insertHyperlink wraps a name with hyperlinkTag and places it in
 * the window's ED_Body through insertIntoTextField, and openEditor shows the hyperlink dialog
 * modally over the window.
 */
#include "ui/HyperlinkMenu.h"

#include "merge/HyperlinkTagsMerge.h"
#include "ui/Dlg_Hyperlinks.h"
#include "ui/MainUi.h"
#include "ui/TextInsertion.h"

#include <QMainWindow>

namespace qvl {

bool HyperlinkMenu::insertHyperlink(QMainWindow *window, const QString &name)
{
    // A null window gives a null body, which is passed on to insertIntoTextField as it is.
    QWidget *body = window ? window->findChild<QWidget *>(QStringLiteral("ED_Body")) : nullptr;
    return insertIntoTextField(body, hyperlinkTag(name));
}

void HyperlinkMenu::openEditor(QMainWindow *window)
{
    Dlg_Hyperlinks dialog(window);
    MainUi::instance().ShowDialog(&dialog, window, true);
}

} // namespace qvl
