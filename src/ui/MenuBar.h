#pragma once

#include <QString>

class QAction;
class QMainWindow;
class QMenu;

namespace qvl {

// Builds the menu bar of a mailing window. Every menu and item carries its
// command name as objectName, so windows and later features find them with
// findChild<QAction *>("FileSave"). The application's dynamic menus (recent
// documents, windows, hyperlinks) are refilled each time they open.
class MenuBar
{
public:
    static void install(QMainWindow *window);
    // Adds an item named `name` (its objectName) with a caption and an
    // optional shortcut, e.g. "Ctrl+K".
    static QAction *addItem(QMenu *menu, const char *name, const char *caption, const char *shortcut = nullptr);
    [[nodiscard]] static QAction *action(QMainWindow *window, const QString &name);
    [[nodiscard]] static QMenu *menu(QMainWindow *window, const QString &name);

    static void fillRecentMenu(QMenu *menu);
    static void fillWindowMenu(QMenu *menu);
    static void fillHyperlinkMenu(QMenu *menu, QMainWindow *window);
};

} // namespace qvl
