#pragma once

#include <QString>

class QMainWindow;

namespace qvl {

// The actions of the Edit menu's hyperlink submenu.
class HyperlinkMenu
{
public:
    // Puts "<<" + name + ">>" in place of the selection of the window's
    // ED_Body (the widget of that object name). False when there is none.
    static bool insertHyperlink(QMainWindow *window, const QString &name);
    // Opens Dlg_Hyperlinks as a modal dialog over the window.
    static void openEditor(QMainWindow *window);
};

} // namespace qvl
