#pragma once

#include <QString>

#include <array>

class QMainWindow;
class QMenu;

namespace qvl {

// The Edit menu's "タグ挿入" submenu (EditMenuTags). Each item puts its tag in
// place of the selection of the window's focused text field.
class TagMenu
{
public:
    // Adds the submenu to `edit`; items carry their command names
    // (TagsFirstName, TagsDateLongDate, TagsOpt1, ...).
    static QMenu *install(QMenu *edit, QMainWindow *window);
    // Shows the document's optional tag names on TagsOpt1 to TagsOpt20.
    static void updateOptionalNames(QMainWindow *window, const std::array<QString, 20> &Tag_Opt);
    // Enables the tag items when a text field has the focus; the date format
    // items under "日付" stay enabled.
    static void updateEnabling(QMainWindow *window);
    // The tag an item inserts (its object name is the command name).
    [[nodiscard]] static QString tagFor(QMainWindow *window, const QString &command);
};

} // namespace qvl
