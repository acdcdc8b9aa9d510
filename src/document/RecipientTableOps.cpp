// The operations of the recipients page: adding, removing, selecting and
// marking rows, the send-check propagation, cell editing and sorting.
#include "document/RecipientTable.h"

#include "app/Prompter.h"
#include "document/MailParsing.h"
#include "document/ProgressReporter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qvl {

namespace C = RecipientColumn;

namespace {

// Progress is reported on rows 0, 100, 200 and so on, so a walk of 100,000 rows calls the reporter
// about 1,000 times instead of once per row.
constexpr int kProgressEvery = 100;

// Builds a two-button question with OK as button 0 and the default, and キャンセル as button 1 and the
// cancel button. Callers go ahead only when ask() returns 0.
Prompt okCancel(const QString &id, const QString &message)
{
    Prompt p;
    p.id = id;
    p.message = message;
    p.buttons = {QStringLiteral("OK"), QStringLiteral("キャンセル")};
    p.defaultButton = 0;
    p.cancelButton = 1;
    p.type = 1;
    return p;
}

// Keeps the bar moving every 100 rows; false when the user cancelled.
bool reportRow(ProgressReporter *progress, int row, int rows)
{
    // Rows that are not a multiple of 100 pass without a call. So does a null reporter. A row
    // count of zero or less also passes, which keeps the division below from dividing by zero.
    if (!progress || row % kProgressEvery != 0 || rows <= 0)
        return true;
    // The product is taken in 64 bits so that row * 100 cannot overflow int on very large tables.
    // Example: row 300 of 1,200 rows gives step(25).
    return progress->step(int(qint64(row) * 100 / rows));
}

} // namespace

QString RecipientTable::noListSelectedText()
{
    return QStringLiteral("リストを選択せずに文書に受信者を追加または編集しようとしています。 "
                          "変更内容はこの文書にのみ適用されます。 続行しますか？");
}

// The address is put in the angle brackets as given, without cleaning.
QString RecipientTable::duplicateText(const QString &address)
{
    return QStringLiteral("受信者のアドレス <%1> は既存しています。 再度追加しますか？").arg(address);
}

QString RecipientTable::removeSelectedText()
{
    return QStringLiteral("選択した受信者を取り除きますか？");
}

QString RecipientTable::removeAllText()
{
    return QStringLiteral("全て受信者を取り除きますか？");
}

QString RecipientTable::heldByRunText()
{
    return QStringLiteral("配信中は受信者リストを変更できません");
}

// The validity rule is ValidMailAddress's alone; the table adds nothing to it.
bool RecipientTable::Recipient_isValid(QStringView address)
{
    return ValidMailAddress(address);
}

bool RecipientTable::Recipient_Add()
{
    // Refusal comes first, so a held table neither asks the question nor clears
    // DisplayNoListSelectedAlert.
    if (refusedWhileHeld())
        return false;
    bool add = true;
    // There is no stored list when either the list entry or the list name is missing.
    const bool noList = CurrentListRow < 0 || CurrentAddressList.isEmpty();
    // An empty table gets its first row without the question. So does a table whose question was
    // already shown.
    if (noList && !m_rows.empty() && DisplayNoListSelectedAlert) {
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertNoListSelected");
        p.message = noListSelectedText();
        p.buttons = {QStringLiteral("はい"), QStringLiteral("いいえ")};
        p.defaultButton = 0;
        p.cancelButton = 1;
        p.type = 1;
        add = prompter().ask(p) == 0;
    }
    if (add) {
        // The refusal check above means addRecipientRow cannot return -1 here, so the index is
        // valid.
        const int row = addRecipientRow();
        // Not a recipient to send to until it has an address: the selected
        // count would promise a message that cannot go out. The check comes
        // with the first address.
        Row &r = m_rows[std::size_t(row)];
        r.checked = false;
        r.awaitingAddress = true;
        // addRecipientRow set the send check and counted it; this takes the count back so that
        // m_checked matches the unchecked row.
        --m_checked;
        emitRowsChanged(row, row);
        Q_EMIT countersChanged();
        listEdited();
        Q_EMIT editCellRequested(row, C::Surname);
    }
    // Cleared whatever the answer was, so the question is shown at most once.
    DisplayNoListSelectedAlert = false;
    return add;
}

int RecipientTable::Recipient_Remove()
{
    // With nothing selected, nothing is asked and nothing is removed.
    if (m_selected == 0 || refusedWhileHeld())
        return 0;
    if (prompter().ask(okCancel(QStringLiteral("Dlg_AlertRemoveRecipients"), removeSelectedText())) != 0)
        return 0;
    std::vector<bool> remove(m_rows.size(), false);
    int removed = 0;
    int uncheck = 0;
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        const Row &r = m_rows[std::size_t(i)];
        if (!r.selected || r.kind != RecipientRowKind::Recipient)
            continue;
        remove[std::size_t(i)] = true;
        // An expanded recipient's detail row is always the row right after it, so it is marked
        // too. Only the recipient is counted in `removed`.
        if (r.expanded && i + 1 < int(m_rows.size()))
            remove[std::size_t(i + 1)] = true; // its detail row goes with it
        ++removed;
        uncheck += r.checked ? 1 : 0;
    }
    if (removed > 0) {
        removeRowsWhere(remove);
        // removeRowsWhere has already fixed m_selected and the registry. The check and recipient
        // counters are left to the caller and are adjusted here.
        m_checked -= uncheck;
        m_recipients -= removed;
        Q_EMIT documentEdited();
        if (!CurrentAddressList.isEmpty())
            setPush_UpdateAddrList(true);
        Q_EMIT countersChanged();
        Q_EMIT selectionFlagsChanged();
    }
    // Once no row is left, the registry is emptied outright.
    if (m_rows.empty())
        m_registry.clear();
    // Push_Remove follows the first row still selected, in the same way as
    // Interface_SelectionChanged.
    setPushRemove(m_selected > 0 && firstSelectedRow() >= 0
                  && !isDetailRow(firstSelectedRow()));
    return removed;
}

void RecipientTable::removeRowsWhere(const std::vector<bool> &remove)
{
    // Contiguous blocks are removed as such so that the view keeps its place;
    // a scattered removal of many blocks resets the model instead of paying
    // one shift of the whole table per block.
    int blocks = 0;
    // Counts runs of marked rows by counting each marked row whose predecessor is unmarked.
    // Example: marks T,T,F,T,F,T make 3 blocks.
    for (std::size_t i = 0; i < remove.size(); ++i) {
        if (remove[i] && (i == 0 || !remove[i - 1]))
            ++blocks;
    }
    // Keeps the registry and the selection count in step for each row that leaves. Detail rows
    // hold no registered address.
    const auto unregister = [this](const Row &r) {
        if (r.kind == RecipientRowKind::Recipient)
            unregisterAddress(r.text(C::Address));
        if (r.selected)
            --m_selected;
    };
    // Sixteen or fewer blocks are removed one by one. More blocks take the reset path below.
    if (blocks <= 16) {
        // Blocks are removed from the bottom up, so the row numbers of blocks not yet reached stay
        // valid.
        for (int end = int(remove.size()) - 1; end >= 0; --end) {
            if (!remove[std::size_t(end)])
                continue;
            int start = end;
            while (start > 0 && remove[std::size_t(start - 1)])
                --start;
            beginRemoveRows({}, start, end);
            for (int i = start; i <= end; ++i)
                unregister(m_rows[std::size_t(i)]);
            m_rows.erase(m_rows.begin() + start, m_rows.begin() + end + 1);
            endRemoveRows();
            // The loop's --end then continues just above the removed block.
            end = start;
        }
        return;
    }
    // `remove` must have one entry per row: both callers build it with m_rows.size() entries.
    beginResetModel();
    Rows kept;
    kept.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (remove[i])
            unregister(m_rows[i]);
        else
            kept.push_back(std::move(m_rows[i]));
    }
    m_rows = std::move(kept);
    endResetModel();
}

void RecipientTable::Recipient_RemoveAll()
{
    if (refusedWhileHeld())
        return;
    // A reset rather than per-block removal: every row goes, so the counters and registry are
    // simply zeroed instead of updated row by row.
    beginResetModel();
    m_rows.clear();
    m_registry.clear();
    m_checked = 0;
    m_recipients = 0;
    m_selected = 0;
    endResetModel();
    // The table no longer comes from a stored list, so the list entry is cleared and the update
    // button is disabled.
    CurrentListRow = -1;
    setPush_UpdateAddrList(false);
    setPushRemove(false);
    Q_EMIT documentEdited();
    Q_EMIT countersChanged();
    Q_EMIT selectionFlagsChanged();
}

int RecipientTable::Recipient_Select(int kind, ProgressReporter *progress)
{
    int selected = 0;
    if (!m_rows.empty()) {
        SilentProgress silent;
        // With no reporter given, a SilentProgress stands in, so the walk below uses one code
        // path.
        ProgressReporter &bar = progress ? *progress : silent;
        switch (kind) {
        case 1:
            bar.begin(QStringLiteral("送信した項目を選択中..."), QStringLiteral("IconSent"), 100);
            break;
        case -1:
            bar.begin(QStringLiteral("失敗した項目を選択中..."), QStringLiteral("IconStop"), 100);
            break;
        // Any kind other than 1 or -1 selects unsent rows.
        default:
            bar.begin(QStringLiteral("未送信項目を選択中..."), QStringLiteral("IconRecipient"), 100);
            break;
        }
        int changedFirst = -1, changedLast = -1;
        // The row count is read again on every step: the event loop runs
        // while the bar moves and a delivery may change rows meanwhile.
        for (int i = 0; i < int(m_rows.size()); ++i) {
            Row &r = m_rows[std::size_t(i)];
            const Row::Status s = r.status;
            bool match = false;
            // Detail rows never match, so this walk also deselects them. The selection becomes
            // exactly the matching recipient rows.
            if (r.kind == RecipientRowKind::Recipient) {
                if (kind == 1)
                    match = s == Row::Status::Sent;
                else if (kind == -1)
                    match = s == Row::Status::Failed;
                else
                    match = s == Row::Status::Empty || s == Row::Status::Taken;
            }
            // Only rows whose flag actually flips move m_selected and widen the range reported to
            // the view.
            if (r.selected != match) {
                r.selected = match;
                m_selected += match ? 1 : -1;
                if (changedFirst < 0)
                    changedFirst = i;
                changedLast = i;
            }
            // Already-selected rows that match count too. The result is the size of the new
            // selection, up to the point of cancelling.
            selected += match ? 1 : 0;
            // On cancel, the rows after this one keep their previous selection flags.
            if (!reportRow(&bar, i, int(m_rows.size())))
                break;
        }
        bar.end();
        emitRowsChanged(changedFirst, changedLast);
        if (changedFirst >= 0)
            Q_EMIT selectionFlagsChanged();
    }
    // Push_Remove is enabled only when some row matched.
    setPushRemove(selected > 0);
    return selected;
}

void RecipientTable::Recipient_MarkAsSent(bool sent)
{
    if (m_selected == 0 || refusedWhileHeld())
        return;
    int first = -1, last = -1;
    // Walking from the bottom, the first selected recipient met is the last row changed and the
    // final one is the first.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        Row &r = m_rows[std::size_t(i)];
        if (!r.selected || r.kind != RecipientRowKind::Recipient)
            continue;
        r.picture = sent ? RecipientPicture::IconSent : RecipientPicture::IconRecipient;
        // Marking unsent writes an empty status, the same as a new row.
        r.setCell(C::Status, sent ? QStringView(u"Sent") : QStringView());
        if (last < 0)
            last = i;
        first = i;
    }
    if (first >= 0) {
        Q_EMIT documentEdited();
        emitRowsChanged(first, last);
    }
}

bool RecipientTable::setAllChecks(const std::vector<bool> &checks)
{
    // Refusal is tested before the size, so a held table beeps even for a mismatched vector.
    if (refusedWhileHeld() || checks.size() != m_rows.size())
        return false;
    int first = -1, last = -1;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        Row &r = m_rows[std::size_t(i)];
        const bool checked = checks[std::size_t(i)];
        // Entries for detail rows are ignored. So are entries that equal the current check.
        if (r.kind != RecipientRowKind::Recipient || r.checked == checked)
            continue;
        r.checked = checked;
        // The rule's decision is final: a later first address will not set the check again through
        // checkOnFirstAddress.
        r.awaitingAddress = false; // the rule decided
        m_checked += checked ? 1 : -1;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first >= 0) {
        Q_EMIT dataChanged(index(first, C::Send), index(last, C::Send), {Qt::CheckStateRole});
        Q_EMIT documentEdited();
    }
    // The counters signal goes out even when no check changed.
    Q_EMIT countersChanged();
    return true;
}

int RecipientTable::Recipient_SetStart(const QString &text)
{
    if (text.isEmpty() || m_rows.empty() || refusedWhileHeld())
        return -1;
    // The selection is cleared before searching, so on success the found row is the only selected
    // row. On failure, the selection is still gone.
    clearSelection();
    int found = -1;
    QString search;
    for (std::size_t i = 0; i < m_rows.size() && found < 0; ++i) {
        const Row &r = m_rows[i];
        if (r.kind != RecipientRowKind::Recipient)
            continue;
        search.clear();
        // Every column from C::Surname through ten beyond C::Address is joined, each followed by a
        // blank, then the company. A search such as "Tanaka Taro" can therefore match across two
        // adjacent cells.
        for (int c = C::Surname; c <= C::Address + 10; ++c) {
            search += r.cell(c);
            search += u' ';
        }
        search += r.cell(C::Company);
        if (search.contains(text, Qt::CaseInsensitive))
            found = int(i);
    }
    if (found < 0)
        return -1;
    // The found row itself is marked sent along with every recipient row above it. Detail rows in
    // between are left alone.
    for (int i = 0; i <= found; ++i) {
        Row &r = m_rows[std::size_t(i)];
        if (r.kind != RecipientRowKind::Recipient)
            continue;
        r.picture = RecipientPicture::IconSent;
        r.setCell(C::Status, QStringView(u"Sent"));
    }
    Q_EMIT documentEdited();
    emitRowsChanged(0, found);
    setSelected(found, true);
    return found;
}

bool RecipientTable::Mail_ResetStatus(ProgressReporter *progress)
{
    if (refusedWhileHeld())
        return false;
    SilentProgress silent;
    ProgressReporter &bar = progress ? *progress : silent;
    bar.begin(QStringLiteral("配信状態をリセット中..."), QStringLiteral("IconRecipient"), 100);
    bool completed = true;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        Row &r = m_rows[std::size_t(i)];
        if (r.kind == RecipientRowKind::Recipient) {
            r.picture = RecipientPicture::IconRecipient;
            // Only rows holding a status are rewritten; the picture is reset on every recipient
            // row.
            if (r.status != Row::Status::Empty)
                r.setCell(C::Status, {});
        }
        // On cancel, the rows below keep their statuses. The whole table is still reported changed
        // and the document still marked edited.
        if (!reportRow(&bar, i, int(m_rows.size()))) {
            completed = false;
            break;
        }
    }
    emitRowsChanged(0, int(m_rows.size()) - 1);
    Q_EMIT documentEdited();
    bar.end();
    return completed;
}

void RecipientTable::List_CheckEntries(int row, int column, bool checked)
{
    Q_UNUSED(column);
    if (refusedWhileHeld())
        return;
    // The document is marked edited before the row is checked, so even an out-of-range row counts
    // as an edit.
    Q_EMIT documentEdited();
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // Propagation happens only when the clicked row is itself selected. Clicking an unselected row
    // changes that row alone.
    const bool clickedSelected = m_rows[std::size_t(row)].selected;
    int first = -1, last = -1;
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        Row &r = m_rows[std::size_t(i)];
        if (r.kind != RecipientRowKind::Recipient)
            continue;
        // Example: rows 2, 5 and 9 are selected and row 5 is clicked to checked. Rows 2 and 9 are
        // checked too, if they were not already. A clicked detail row changes nothing, because
        // detail rows are skipped above.
        const bool change = i == row || (clickedSelected && r.selected && r.checked != checked);
        if (!change)
            continue;
        // Only a real change moves the counter: the clicked box may already
        // show the new state.
        if (r.checked != checked)
            m_checked += checked ? 1 : -1;
        r.checked = checked;
        // Every changed row becomes unsent with the plain picture, including the clicked row when
        // its check did not actually change.
        r.setCell(C::Status, {});
        r.picture = RecipientPicture::IconRecipient;
        if (last < 0)
            last = i;
        first = i;
    }
    emitRowsChanged(first, last);
    Q_EMIT countersChanged();
}

bool RecipientTable::Interface_SelectionChanged()
{
    const int first = firstSelectedRow();
    if (first < 0) {
        setPushRemove(false);
        return true;
    }
    // A detail row as the first selection disables removal, since Recipient_Remove removes only
    // recipient rows.
    if (isDetailRow(first)) {
        setPushRemove(false);
    } else {
        setPushRemove(true);
        // Only a recipient row as the first selection marks the document edited.
        Q_EMIT documentEdited();
    }
    return false;
}

bool RecipientTable::Recipient_ApplyEditor(int row, const QStringList &values)
{
    if (refusedWhileHeld())
        return false;
    // 24 values means the four named fields followed by the 20 tags, in that order.
    if (row < 0 || row >= int(m_rows.size()) || isDetailRow(row) || values.size() < 24)
        return false;
    const QString surname = ZapGremlins(values.at(0));
    const QString given = ZapGremlins(values.at(1));
    const QString company = ZapGremlins(values.at(2));
    const QString address = ZapBadChars(values.at(3));
    Row &r = m_rows[std::size_t(row)];
    const QString old = r.text(C::Address);
    // Retyping the row's own address in another letter case is not a change, so it is not tested
    // as a duplicate of itself.
    const bool changed = address.compare(old, Qt::CaseInsensitive) != 0;
    const bool duplicate = changed && Recipient_isDuplicate(address);
    // Nothing is written when any test fails, so the row keeps all its previous cells.
    if (!address.contains(QLatin1Char('@')) || duplicate || surname.isEmpty() || address.isEmpty()) {
        Q_EMIT beep();
        return false;
    }
    r.picture = RecipientPicture::IconRecipient;
    writeCell(r, C::Surname, surname);
    writeCell(r, C::GivenName, given);
    writeCell(r, C::Address, address);
    // The tags are written as given, with neither ZapGremlins nor ZapBadChars applied.
    for (int tag = 0; tag < 20; ++tag)
        writeCell(r, C::FirstTag + tag, values.at(4 + tag));
    writeCell(r, C::Status, QString());
    writeCell(r, C::Company, company);
    // A row added empty by Recipient_Add gets its send check with this first address.
    checkOnFirstAddress(r);
    emitRowsChanged(row, row);
    listEdited();
    return true;
}

void RecipientTable::checkOnFirstAddress(Row &r)
{
    // std::exchange clears the flag in every case. The check is set at most once, and never
    // counted twice for a row already checked.
    if (!std::exchange(r.awaitingAddress, false) || r.checked)
        return;
    r.checked = true;
    ++m_checked;
    Q_EMIT countersChanged();
}

// ---- Cell editing ---------------------------------------------------------

void RecipientTable::beginCellEdit(int row, int column)
{
    // The remembered address is left as it was when the row is a detail row or out of range.
    if (row >= 0 && row < int(m_rows.size()) && !isDetailRow(row))
        SelectedAddress = m_rows[std::size_t(row)].text(C::Address);
    RecipientListSelectedRow = row;
    RecipientListSelectedColumn = column;
    AddrListCellFocused = true;
}

void RecipientTable::endCellEdit()
{
    AddrListCellFocused = false;
}

bool RecipientTable::commitCellEdit(int row, int column, const QString &typed)
{
    if (refusedWhileHeld())
        return false;
    // The send-check column and anything past the last column are not text edits.
    if (row < 0 || row >= int(m_rows.size()) || column <= C::Send || column >= C::Count)
        return false;
    // flags() decides editability, so this follows the same rules the view uses.
    if (!(flags(index(row, column)) & Qt::ItemIsEditable))
        return false;
    RecipientListSelectedRow = row;
    RecipientListSelectedColumn = column;
    // The list is marked edited before the text is validated, so even a refused edit counts.
    listEdited();
    // A cell is one field of a TAB- and line-delimited file: a pasted line
    // break or TAB would split the row when it is saved.
    QString text = typed;
    // Example: a pasted "a\tb\nc" becomes "a b c".
    for (QChar &c : text) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    Row &r = m_rows[std::size_t(row)];
    if (column == C::Address && r.kind == RecipientRowKind::Recipient) {
        SelectedAddress = r.text(C::Address);
        const QString cleaned = ZapBadChars(text);
        // An address left unchanged after cleaning is accepted without writing anything.
        if (cleaned == SelectedAddress)
            return true;
        if (!Recipient_isValid(cleaned)) {
            Q_EMIT beep();
            emitRowsChanged(row, row); // the view shows the previous address again
            return false;
        }
        // A row that keeps its own address with another letter case is not a
        // duplicate of itself.
        const bool ownAddress = cleaned.compare(SelectedAddress, Qt::CaseInsensitive) == 0;
        bool add = true;
        // The question is asked only when duplicate checking is on. With it off, a duplicate is
        // written without asking.
        if (!ownAddress && Recipient_isDuplicate(cleaned) && m_duplicateCheck) {
            Q_EMIT beep();
            Prompt p = okCancel(QStringLiteral("Dlg_AlertRecipientAlreadyExists"), duplicateText(cleaned));
            add = prompter().ask(p) == 0;
        }
        if (add) {
            r.picture = RecipientPicture::IconRecipient;
            r.setCell(C::Status, {});
            writeCell(r, C::Address, cleaned);
            SelectedAddress = cleaned;
            checkOnFirstAddress(r);
        } else {
            // Declining empties the cell rather than restoring the previous address, and the edit
            // reports false.
            writeCell(r, C::Address, QString());
        }
        emitRowsChanged(row, row);
        return add;
    }
    writeCell(r, column, text);
    emitRowsChanged(row, row);
    // A detail row shows its recipient's company in its surname column and the detail field in its
    // given-name column. Edits are copied back to the recipient row directly above.
    if (r.kind == RecipientRowKind::Detail && row > 0) {
        Row &parent = m_rows[std::size_t(row - 1)];
        const Row &detail = m_rows[std::size_t(row)];
        parent.setCell(C::Company, detail.cell(C::Surname));
        parent.setCell(C::Detail, detail.cell(C::GivenName));
        emitRowsChanged(row - 1, row - 1);
    }
    return true;
}

RecipientTable::Cell RecipientTable::nextEditCell(Cell from, int rowCount, bool backwards)
{
    // With no rows there is nowhere to move, so the cell is returned unchanged.
    if (rowCount <= 0)
        return from;
    if (!backwards) {
        if (from.column < C::LastTag)
            return {from.row, from.column + 1};
        // Forward from the last tag wraps to the next row's first column, and from the last row
        // back to row 0. Example: with 3 rows, {2, LastTag} gives {0, Surname}.
        return {from.row + 1 < rowCount ? from.row + 1 : 0, C::Surname};
    }
    // Backwards stops at row 0 column Surname; elsewhere it wraps to the previous row's last tag.
    if (from.column >= 2)
        return {from.row, from.column - 1};
    if (from.row == 0)
        return {0, C::Surname};
    return {from.row - 1, C::LastTag};
}

// ---- Sorting --------------------------------------------------------------

void RecipientTable::sort(int column, Qt::SortOrder order)
{
    if (refusedWhileHeld())
        return;
    // With fewer than two rows there is nothing to reorder.
    if (column < 0 || column >= C::Count || m_rows.size() < 2)
        return;
    if (column == C::Send) {
        // Detail rows never take part in a sort by the send check.
        collapseAll();
    }
    // Sort whole groups (a recipient with its detail row) by the recipient's
    // cell, comparing case-folded keys computed once. The keys lie end to
    // end in one buffer and the sort moves only group numbers: a large list
    // is sorted without a string made or moved per row.
    struct Group
    {
        // The group's first row, in the table as it was before sorting.
        std::size_t first;
        std::size_t size;
        // Where the group's key starts in `keys`; for the send column every key is empty.
        qsizetype keyAt;
        qsizetype keyLength;
        // Four 16-bit units packed high first, padded with zeros. Integer order is then the order
        // of the first four units: "ab" gives 0x0061006200000000.
        quint64 prefix; // the first four units of the key, high first
        bool checked;
    };
    std::vector<Group> groups;
    // One group per recipient row, so this is usually exact.
    groups.reserve(std::size_t(m_recipients));
    std::u16string keys;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        // A detail row joins the group before it. A detail row at the very top, with no group yet,
        // becomes a group of its own.
        if (r.kind == RecipientRowKind::Detail && !groups.empty()) {
            ++groups.back().size;
            continue;
        }
        const qsizetype at = qsizetype(keys.size());
        if (column != C::Send) {
            const QStringView cell = r.cell(column);
            const auto *u = reinterpret_cast<const char16_t *>(cell.utf16());
            // For pure ASCII, adding 32 to A–Z gives the same result as case folding, without
            // building a QString.
            const bool ascii = std::all_of(u, u + cell.size(), [](char16_t c) { return c < 0x80; });
            if (ascii) {
                for (char16_t c : std::u16string_view(u, std::size_t(cell.size())))
                    keys.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            } else {
                const QString folded = cell.toString().toCaseFolded();
                keys.append(reinterpret_cast<const char16_t *>(folded.utf16()), std::size_t(folded.size()));
            }
        }
        quint64 prefix = 0;
        for (qsizetype k = 0; k < 4; ++k)
            prefix = prefix << 16 | (at + k < qsizetype(keys.size()) ? keys[std::size_t(at + k)] : 0);
        groups.push_back({i, 1, at, qsizetype(keys.size()) - at, prefix, r.checked});
    }
    std::vector<std::uint32_t> sorted(groups.size());
    for (std::size_t g = 0; g < sorted.size(); ++g)
        sorted[g] = std::uint32_t(g);
    const bool asc = order == Qt::AscendingOrder;
    if (column == C::Send) {
        // Stable, so rows with equal checks keep their order. Ascending puts unchecked rows first.
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t x, std::uint32_t y) {
            const Group &a = groups[x], &b = groups[y];
            return asc ? (!a.checked && b.checked) : (a.checked && !b.checked);
        });
    } else {
        // Code unit order, as QString's own comparison: the prefixes settle
        // most pairs, and keys of at most four units whose prefixes agree
        // differ only in length.
        const auto less = [&](std::uint32_t x, std::uint32_t y) {
            const Group &a = groups[x], &b = groups[y];
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            // With equal prefixes and both keys at most four units long, the units shown agree, so
            // the shorter key sorts first: "ab" before "abc".
            if (a.keyLength <= 4 && b.keyLength <= 4)
                return a.keyLength < b.keyLength;
            const std::u16string_view all(keys);
            return all.substr(std::size_t(a.keyAt), std::size_t(a.keyLength))
                   < all.substr(std::size_t(b.keyAt), std::size_t(b.keyLength));
        };
        // Descending swaps the arguments rather than negating, so equal keys stay in their
        // original order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return asc ? less(x, y) : less(y, x); });
    }
    Rows ordered;
    ordered.reserve(m_rows.size());
    // Maps each old row number to its new one, for moving the view's persistent indexes.
    std::vector<int> newRowOf(m_rows.size());
    for (const std::uint32_t s : sorted) {
        const Group &g = groups[s];
        for (std::size_t k = 0; k < g.size; ++k) {
            newRowOf[g.first + k] = int(ordered.size());
            ordered.push_back(std::move(m_rows[g.first + k]));
        }
    }
    // Persistent indexes are read after this signal, once the views have registered theirs.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex &i : persistent)
        moved.append(index(newRowOf[std::size_t(i.row())], i.column()));
    m_rows = std::move(ordered);
    // Each persistent index keeps its column and follows its row to the new position.
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RecipientTable::removeRecipientRows(const std::vector<bool> &remove)
{
    // Returns 0 quietly while held, without the beep of refusedWhileHeld.
    if (m_heldByRun)
        return 0;
    std::vector<bool> mask(m_rows.size(), false);
    int removed = 0;
    int uncheck = 0;
    // A shorter `remove` leaves the remaining rows in place; extra entries are ignored.
    for (std::size_t i = 0; i < m_rows.size() && i < remove.size(); ++i) {
        const Row &r = rowAt(int(i));
        // A detail row marked on its own is not removed; it goes only with its recipient.
        if (!remove[i] || r.kind != RecipientRowKind::Recipient)
            continue;
        mask[i] = true;
        if (r.expanded && i + 1 < m_rows.size())
            mask[i + 1] = true;
        ++removed;
        uncheck += r.checked ? 1 : 0;
    }
    if (removed == 0)
        return 0;
    removeRowsWhere(mask);
    m_checked -= uncheck;
    m_recipients -= removed;
    if (m_rows.empty())
        m_registry.clear();
    listEdited();
    Q_EMIT countersChanged();
    Q_EMIT selectionFlagsChanged();
    // As in Recipient_Remove, Push_Remove follows the first row still selected.
    setPushRemove(m_selected > 0 && firstSelectedRow() >= 0 && !isDetailRow(firstSelectedRow()));
    return removed;
}

} // namespace qvl
