/*
 * Implements the recipients page's selection rule: the popup captions, the mapping from name entry
 * to column, the case-insensitive tests and the pass that rewrites the send checks. apply works in
 * two passes. The first scans every row while the progress bar runs and records matching rows by
 * id. The second builds one check per row and writes them all in a single setAllChecks call.
 */
#include "lists/SelectionRule.h"

#include "document/ProgressReporter.h"
#include "document/RecipientTable.h"

#include <QSet>

#include <vector>

namespace qvl {

namespace C = RecipientColumn;

QStringList SelectionRule::typeCaptions()
{
    return {QStringLiteral("選択"), QStringLiteral("非選択")};
}

QStringList SelectionRule::conditionCaptions()
{
    return {QStringLiteral("を含む"),       QStringLiteral("を含まない"), QStringLiteral("と等しい"),
            QStringLiteral("と異なる"),     QStringLiteral("で始まる"),   QStringLiteral("で終わる"),
            QStringLiteral("より大きい"),   QStringLiteral("より小さい"), QStringLiteral("より大きいか等しい"),
            QStringLiteral("より小さいか等しい")};
}

int SelectionRule::columnOfEntry(int entry)
{
    switch (entry) {
    case 0:
        return C::Surname;
    case 1:
        return C::GivenName;
    case 2:
        return C::Company;
    case 3:
        return C::Address;
    default:
        // Entries 4 to 23 are returned unchanged as column numbers. Any other entry, -1 included,
        // gives -1, which rowText and apply treat as the whole row.
        return entry >= 4 && entry <= 23 ? entry : -1;
    }
}

bool SelectionRule::matches(Condition condition, QStringView cell, QStringView rule)
{
    constexpr auto cs = Qt::CaseInsensitive;
    switch (condition) {
    case Contains:
        return cell.contains(rule, cs);
    case NotContains:
        return !cell.contains(rule, cs);
    case Equals:
        return cell.compare(rule, cs) == 0;
    case Differs:
        return cell.compare(rule, cs) != 0;
    case BeginsWith:
        return cell.startsWith(rule, cs);
    case EndsWith:
        // Takes the last rule.size() units of the cell. For example, cell "Tokyo.JP" with rule
        // "jp" gives "JP", which matches ignoring case. An empty rule always matches here.
        return cell.right(rule.size()).compare(rule, cs) == 0;
    case After:
        return cell.compare(rule, cs) > 0;
    case Before:
        return cell.compare(rule, cs) < 0;
    case AfterOrEqual:
        return cell.compare(rule, cs) >= 0;
    case BeforeOrEqual:
        return cell.compare(rule, cs) <= 0;
    }
    // Reached only for a Condition value outside the enum.
    return false;
}

QString SelectionRule::rowText(const RecipientTable &table, int row, int column)
{
    if (column >= 0)
        return table.cell(row, column);
    QString text;
    for (int c = 0; c < C::Count; ++c) {
        if (c > 0)
            text += u'\t';
        // N cells give N - 1 tabs, so a whole-row Contains test can match text that spans two
        // cells when the rule holds a tab.
        text += table.cellView(row, c);
    }
    return text;
}

std::optional<int> SelectionRule::apply(RecipientTable &table, ProgressReporter *progress) const
{
    SilentProgress silent;
    ProgressReporter &bar = progress ? *progress : silent;
    const int column = columnOfEntry(nameEntry);
    bar.begin(QStringLiteral("受信者を選択中..."), QStringLiteral("IconRecipient"), 100);
    QSet<RecipientId> matched;
    bool cancelled = false;
    // The row count is read on every turn: the event loop runs while the bar
    // moves.
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!table.isDetailRow(row)) {
            const bool hit = column >= 0 ? matches(condition, table.cellView(row, column), text)
                                         : matches(condition, rowText(table, row, -1), text);
            if (hit)
                matched.insert(table.rowId(row));
        }
        // The bar moves on rows 0, 100, 200 and so on. For example, row 300 of 1200 reports 25.
        // qMax keeps the divisor at least 1 if the table empties during the event loop.
        if (row % 100 == 0 && !bar.step(int(qint64(row) * 100 / qMax(1, table.rowCount())))) {
            cancelled = true;
            break;
        }
    }
    bar.end();
    if (cancelled)
        return std::nullopt;

    std::vector<bool> checks(std::size_t(table.rowCount()));
    for (int row = 0; row < table.rowCount(); ++row) {
        // Without keepChecks, a select rule starts from all unchecked and a deselect rule from all
        // checked. Matched rows then get the opposite state. With keepChecks, each row's current
        // check is the start.
        bool checked = keepChecks ? table.isChecked(row) : deselect;
        if (matched.contains(table.rowId(row)))
            checked = !deselect;
        checks[std::size_t(row)] = checked;
    }
    // A refusal leaves every check as it was and reports nothing, just like a cancel.
    if (!table.setAllChecks(checks))
        return std::nullopt;
    return table.gCheckedRecipients();
}

} // namespace qvl
