#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace qvl {

class ProgressReporter;
class RecipientTable;

// A selection rule of the recipients page: sets or clears the send check of
// every row whose chosen cell meets a condition. Text tests ignore case;
// the order tests compare texts, never numbers ("10" sorts before "9").
class SelectionRule
{
public:
    // Popup_SelectorCondition, by entry.
    enum Condition {
        Contains,
        NotContains,
        Equals,
        Differs,
        BeginsWith,
        EndsWith,
        After,
        Before,
        AfterOrEqual,
        BeforeOrEqual,
    };

    bool deselect = false; // Popup_SelectorType: 0 "選択", 1 "非選択"
    int nameEntry = -1;    // Popup_SelectorName; -1: the whole row
    Condition condition = Contains;
    QString text;            // ED_SelectorRule
    bool keepChecks = false; // Command or Shift held: add to (remove from) the checks there are

    [[nodiscard]] static QStringList typeCaptions();
    [[nodiscard]] static QStringList conditionCaptions();
    // The table column of a Popup_SelectorName entry: surname, given name,
    // company, address, then the tag columns; -1 for no entry.
    [[nodiscard]] static int columnOfEntry(int entry);
    [[nodiscard]] static bool matches(Condition condition, QStringView cell, QStringView rule);
    // The text a rule tests: one cell, or every cell of the row joined by
    // tabs when `column` is -1.
    [[nodiscard]] static QString rowText(const RecipientTable &table, int row, int column);

    // Push_Selector_Action: the starting state, then every row from first
    // to last, the progress told as it goes (the event loop runs there, so
    // rows are named by id until the checks are written). Returns the
    // number of checked rows afterwards; none when cancelled, or refused
    // because a run holds the table (nothing changes then).
    [[nodiscard]] std::optional<int> apply(RecipientTable &table, ProgressReporter *progress = nullptr) const;
};

} // namespace qvl
