#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace qvl {

// What the enabling rules of a mailing window look at, gathered by the
// window each time they are re-evaluated.
struct MenuContext
{
    enum class Focus { None, Body, Subject, Signature, OtherText, Table, CellEditor, Log };

    int page = 0; // TabPanel1
    Focus focus = Focus::None;
    bool running = false;
    bool testMode = false;
    bool fileLocked = false;
    bool undoAvailable = false;
    int format = 0; // PopupFormat
    bool focusedHasText = false;
    bool focusedHasSelection = false;
    bool selectionBold = false;
    bool selectionItalic = false;
    bool selectionUnderline = false;
    bool clipboardHasText = false;
    bool findNext = false;
    bool spellingAvailable = false;
    bool spellAsYouType = false;
    bool speechAvailable = false;
    bool speaking = false;
};

struct MenuItemState
{
    bool enabled = true;
    std::optional<bool> checked;

    friend bool operator==(const MenuItemState &, const MenuItemState &) = default;
};

// The enabling rules of the mailing window's own items, by item name. Items
// other commands look after (list, tag and import items) are not in it.
namespace MenuEnabling {

[[nodiscard]] QHash<QString, MenuItemState> compute(const MenuContext &c);
// The window title for the document title part of `current` and the test
// mode: " | テストモード" appended once, or taken away.
[[nodiscard]] QString windowTitle(const QString &current, bool testMode);

} // namespace MenuEnabling

} // namespace qvl
