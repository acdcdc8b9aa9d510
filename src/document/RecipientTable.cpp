/*
 * Holds the recipient list as a Qt table model: a vector of Row values. Each row packs its cell
 * texts in a RecipientCellBlock and carries checked, selected and expanded flags, a cached Status
 * and a picture. An expanded recipient row is followed by one Detail row. Counters of recipients,
 * checked and selected rows, and an AddressRegistry of recipient addresses, are kept in step by
 * the mutators here; checkInvariants() recounts them from the rows. While a run holds the table,
 * edits, checks, appends and expansion are refused. An id-to-row hash is rebuilt lazily after
 * structural changes.
 */
#include "document/RecipientTable.h"

#include "app/Prompter.h"
#include "platform/Fault.h"
#include "platform/Prefault.h"

#include <QColor>
#include <QRegularExpression>

namespace qvl {

namespace C = RecipientColumn;

QString pictureName(RecipientPicture p)
{
    switch (p) {
    case RecipientPicture::IconRecipient:
        return QStringLiteral("IconRecipient");
    case RecipientPicture::IconSent:
        return QStringLiteral("IconSent");
    case RecipientPicture::IconStop:
        return QStringLiteral("IconStop");
    case RecipientPicture::None:
        break;
    }
    return {};
}

namespace {

// Storage order of the cells: the columns nearly every row fills come first
// (names, address, company, status), the tags after them, so that a row's
// storage ends at its last filled cell.
constexpr std::array<int, C::Count> kColumnOfSlot = {1,  2,  3,  26, 25, 27, 24, 4,  5,  6,
                                                     7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                     17, 18, 19, 20, 21, 22, 23, 0};
// Inverts kColumnOfSlot at compile time. Column 1 lands in slot 0, column 26 in slot 3, and column
// 0, which holds no text, in the last slot, 27, which setCells never stores.
constexpr std::array<int, C::Count> slotsOfColumns()
{
    std::array<int, C::Count> table{};
    for (int s = 0; s < C::Count; ++s)
        table[std::size_t(kColumnOfSlot[std::size_t(s)])] = s;
    return table;
}
constexpr std::array<int, C::Count> kSlotOfColumn = slotsOfColumns();

bool isSentStatus(QStringView s)
{
    return s.compare(QLatin1String(RecipientStatus::Sent), Qt::CaseInsensitive) == 0;
}

} // namespace

QStringView RecipientTable::Row::cell(int column) const
{
    // The column is mapped to its storage slot without a range check, so callers validate it.
    return store.view(kSlotOfColumn[std::size_t(column)]);
}

RecipientTable::Row::Status RecipientTable::Row::statusOf(QStringView text)
{
    if (text.isEmpty())
        return Status::Empty;
    // Taken must match exactly, while Sent and Failed match regardless of case.
    if (text == QLatin1String(RecipientStatus::Taken))
        return Status::Taken;
    if (isSentStatus(text))
        return Status::Sent;
    if (text.compare(QLatin1String(RecipientStatus::Failed), Qt::CaseInsensitive) == 0)
        return Status::Failed;
    return Status::Other;
}

void RecipientTable::Row::setCell(int column, QStringView text)
{
    if (column == C::Status) {
        const Status s = statusOf(text);
        // The cached status is updated before the slot compare below, so it follows the text even
        // when that compare returns early.
        if (s == Status::Empty && status == Status::Empty)
            return; // nothing to clear, and the block stays untouched
        status = s;
    }
    const int slot = kSlotOfColumn[std::size_t(column)];
    // An unchanged text skips set(), which would rebuild the whole block.
    if (store.view(slot) == text)
        return;
    store.set(slot, text);
}

void RecipientTable::Row::setCells(const QStringView *cells)
{
    std::array<QStringView, C::Count> texts{};
    for (std::size_t s = 0; s + 1 < std::size_t(C::Count); ++s) // column 0 holds no text
        texts[s] = cells[kColumnOfSlot[s]];
    // Only the first Count - 1 slots are handed over, because the last belongs to column 0.
    // assign() then trims empty trailing slots, so a row with only names and address stores just
    // its leading slots.
    store.assign(texts.data(), C::Count - 1);
    status = statusOf(cells[C::Status]);
}

RecipientTable::RecipientTable(QObject *parent)
    : QAbstractTableModel(parent)
{
    // Tag headers start as Opt1 to Opt20 until setTagNames replaces them.
    for (int i = 0; i < 20; ++i)
        m_tagNames[std::size_t(i)] = QStringLiteral("Opt%1").arg(i + 1);
    // Any change to row positions marks the id-to-row hash outdated. It is rebuilt on the next
    // rowOfId() call, not at once.
    auto stale = [this] { m_idRowsStale = true; };
    connect(this, &QAbstractItemModel::rowsInserted, this, stale);
    connect(this, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(this, &QAbstractItemModel::rowsMoved, this, stale);
    connect(this, &QAbstractItemModel::layoutChanged, this, stale);
    connect(this, &QAbstractItemModel::modelReset, this, stale);
}

RecipientId RecipientTable::rowId(int row) const
{
    return rowAt(row).id;
}

int RecipientTable::rowOfId(RecipientId id) const
{
    if (id == kNoRecipient)
        return -1;
    // The rebuild costs one pass over the rows per structural change; lookups after it are hash
    // hits.
    if (m_idRowsStale) {
        m_idRows.clear();
        m_idRows.reserve(qsizetype(m_rows.size()));
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_idRows.insert(m_rows[i].id, int(i));
        m_idRowsStale = false;
    }
    const auto it = m_idRows.constFind(id);
    return it == m_idRows.cend() ? -1 : it.value();
}

RecipientTable::~RecipientTable() = default;

Prompter &RecipientTable::prompter()
{
    // One shared fallback serves every table that has no prompter of its own.
    static DefaultPrompter fallback;
    return m_prompter ? *m_prompter : fallback;
}

RecipientTable::Row &RecipientTable::rowAt(int row)
{
    return checkedAt(m_rows, row);
}

const RecipientTable::Row &RecipientTable::rowAt(int row) const
{
    return checkedAt(m_rows, row);
}

// ---- Model ----------------------------------------------------------------

int RecipientTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecipientTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : C::Count;
}

QVariant RecipientTable::data(const QModelIndex &index, int role) const
{
    // Rows past the end give no data instead of faulting as rowAt() would.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[std::size_t(index.row())];
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (col == C::Send)
            return QVariant();
        return r.text(col);
    case Qt::CheckStateRole:
        if (col == C::Send && r.kind == RecipientRowKind::Recipient)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        if (r.selected)
            return QColor(61, 128, 223);
        // Even and odd rows alternate backgrounds. A selected row's colours override both this and
        // the sent dimming below.
        return index.row() % 2 == 0 ? QColor(237, 243, 254) : QColor(Qt::white);
    case Qt::ForegroundRole: {
        if (r.selected)
            return QColor(Qt::white);
        if (col == C::Address) {
            // An address starting with a minus sign followed by a digit is drawn in its own
            // colour.
            static const QRegularExpression negative(QStringLiteral("^-\\d"));
            if (negative.match(r.cell(C::Address)).hasMatch())
                return QColor(255, 0, 0);
        }
        if (r.status == Row::Status::Sent)
            return QColor(150, 150, 150);
        return QColor(Qt::black);
    }
    case Qt::ToolTipRole:
        // The picture alone does not say what it means.
        if (col == C::Send && r.kind == RecipientRowKind::Recipient)
            return statusText(r.text(C::Status));
        return {};
    case PictureRole:
        // The custom roles carry enums as int so a view can read them from a QVariant.
        return int(r.picture);
    case RowKindRole:
        return int(r.kind);
    case SelectedRole:
        return r.selected;
    case ExpandedRole:
        return r.expanded;
    case StatusRole:
        return r.text(C::Status);
    default:
        return {};
    }
}

bool RecipientTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return false;
    // While held, a check or edit is refused and the beep signal is sent.
    if ((role == Qt::CheckStateRole || role == Qt::EditRole) && refusedWhileHeld())
        return false;
    if (role == Qt::CheckStateRole && index.column() == C::Send) {
        if (isDetailRow(index.row()))
            return false;
        m_rows[std::size_t(index.row())].awaitingAddress = false; // the user decides
        listEdited();
        List_CheckEntries(index.row(), C::Send, value.toInt() == Qt::Checked);
        return true;
    }
    // Cell edits go through commitCellEdit, whose result is returned to the view.
    if (role == Qt::EditRole)
        return commitCellEdit(index.row(), index.column(), value.toString());
    return false;
}

QVariant RecipientTable::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    switch (section) {
    case C::Send:
        return QStringLiteral("送信");
    case C::Surname:
        return QStringLiteral("姓");
    case C::GivenName:
        return QStringLiteral("名");
    case C::Address:
        return QStringLiteral("メールアドレス");
    case C::Company:
        return QStringLiteral("会社");
    default:
        // Tag sections map onto m_tagNames by their offset from FirstTag.
        if (section >= C::FirstTag && section <= C::LastTag)
            return m_tagNames[std::size_t(section - C::FirstTag)];
        return QString();
    }
}

Qt::ItemFlags RecipientTable::flags(const QModelIndex &index) const
{
    // Held by a run: rows can still be selected and dragged out (a copy),
    // but nothing is edited, checked or dropped in.
    if (!index.isValid())
        return m_heldByRun ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (m_heldByRun)
        return f;
    const int col = index.column();
    // The bounds check keeps isDetailRow from being asked about a row past the end.
    if (index.row() < int(m_rows.size()) && isDetailRow(index.row())) {
        // The detail row shows the company and the detail field only.
        if (col == C::Surname || col == C::GivenName)
            f |= Qt::ItemIsEditable;
        return f;
    }
    if (col == C::Send)
        f |= Qt::ItemIsUserCheckable;
    else if (col >= C::Surname && col <= C::LastTag)
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- Rows -----------------------------------------------------------------

void RecipientTable::registerAddress(const QString &address)
{
    m_registry.add(address);
}

void RecipientTable::unregisterAddress(const QString &address)
{
    m_registry.remove(address);
}

void RecipientTable::writeCell(Row &r, int column, QStringView text)
{
    if (column < 0 || column >= C::Count)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("column %1").arg(column));
    // Only recipient rows own registry entries, so the old address leaves and the new one joins.
    // Detail rows are never registered.
    if (column == C::Address && r.kind == RecipientRowKind::Recipient) {
        unregisterAddress(r.text(C::Address));
        registerAddress(text.toString());
    }
    r.setCell(column, text);
}

int RecipientTable::addRecipientRow()
{
    if (m_heldByRun)
        return -1;
    // The new row goes at the end, checked, and counts as both a recipient and a checked row.
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    Row r;
    // Each new row takes the next id from m_lastId.
    r.id = ++m_lastId;
    r.checked = true;
    m_rows.push_back(std::move(r));
    ++m_recipients;
    ++m_checked;
    endInsertRows();
    Q_EMIT countersChanged();
    return row;
}

bool RecipientTable::appendRecipients(const QList<RecipientRecord> &records)
{
    if (m_heldByRun)
        return false;
    appendRecords(records, nullptr);
    return true;
}

QStringList RecipientTable::appendRecipientsSkippingDuplicates(const QList<RecipientRecord> &records)
{
    // No held check is needed here: appendRecords returns without adding when held, so the list
    // comes back empty.
    QStringList skipped;
    appendRecords(records, &skipped);
    return skipped;
}

QStringList RecipientTable::appendRecipientViews(std::span<const RecipientRecordView> records,
                                                 bool skipDuplicates)
{
    QStringList skipped;
    appendRecords(records, skipDuplicates ? &skipped : nullptr);
    return skipped;
}

QStringList RecipientTable::appendRecipientViews(std::span<const RecipientRecordView> records,
                                                 std::span<const AddressRegistry::Key> keys, bool skipDuplicates)
{
    // Keys are read one per record, skipped duplicates included, so both spans must have the same
    // length.
    if (keys.size() != records.size())
        throwFault(FaultKind::OutOfBounds, QStringLiteral("%1 keys for %2 rows").arg(keys.size()).arg(records.size()));
    QStringList skipped;
    appendRecords(records, skipDuplicates ? &skipped : nullptr, keys.data());
    return skipped;
}

void RecipientTable::reserveRows(int rows)
{
    if (rows <= 0)
        return;
    const std::size_t before = m_rows.capacity();
    // reserve may give more than asked; the whole unfilled tail is what gets prefaulted.
    m_rows.reserve(std::size_t(rows));
    // The room the rows to come will fill is backed ahead, off this thread.
    const std::size_t room = (m_rows.capacity() - m_rows.size()) * sizeof(Row);
    // Only a fresh allocation is prefaulted, and only when it is large enough to be worth it.
    if (m_rows.capacity() > before && room >= Prefault::kWorthBytes)
        Prefault::request(m_rows.data() + m_rows.size(), room);
    m_registry.reserve(rows);
}

template<typename Records>
void RecipientTable::appendRecords(const Records &records, QStringList *skipped, const AddressRegistry::Key *keys)
{
    if (records.empty() || m_heldByRun)
        return;
    // The rows are built and their addresses registered first (one pass over
    // the records, a new address registered as it is accepted so that a later
    // record of the same batch finds it), then moved into the table at once.
    Rows fresh;
    fresh.reserve(std::size_t(records.size()));
    m_registry.reserve(m_registry.size() + qsizetype(records.size()));
    int checked = 0;
    std::array<QStringView, C::Count> cells;
    for (const auto &rec : records) {
        const QStringView address = rec.cells[C::Address];
        // A positive result counts as a duplicate. With a skip list the record is dropped and its
        // address listed; without one the record is added anyway.
        const int before = keys ? m_registry.add(*keys++, skipped != nullptr) : m_registry.add(address, skipped != nullptr);
        if (before > 0 && skipped) {
            skipped->append(address.toString());
            continue;
        }
        Row r;
        r.id = ++m_lastId;
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = rec.cells[c];
        r.setCells(cells.data());
        r.checked = rec.checked;
        const QStringView s = rec.cells[C::Status];
        // Sent and failed statuses set their pictures; any other status keeps the row's default
        // picture.
        if (isSentStatus(s))
            r.picture = RecipientPicture::IconSent;
        else if (s.compare(QLatin1String(RecipientStatus::Failed), Qt::CaseInsensitive) == 0)
            r.picture = RecipientPicture::IconStop;
        checked += r.checked ? 1 : 0;
        fresh.push_back(std::move(r));
    }
    if (fresh.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    // Grown by half at least: batches arrive one after another, and room
    // for exactly one more batch would move every row again each time.
    const std::size_t needed = m_rows.size() + fresh.size();
    // With capacity 1000, 1000 rows and 100 fresh ones, 1100 is needed but 1500 is reserved. The
    // next few batches then fit without moving rows.
    if (needed > m_rows.capacity())
        m_rows.reserve(std::max(needed, m_rows.capacity() + m_rows.capacity() / 2));
    std::move(fresh.begin(), fresh.end(), std::back_inserter(m_rows));
    // Counters change only after the rows are in, all at once, between beginInsertRows and
    // endInsertRows.
    m_recipients += int(fresh.size());
    m_checked += checked;
    endInsertRows();
    Q_EMIT countersChanged();
}

QString RecipientTable::cell(int row, int column) const
{
    return cellView(row, column).toString();
}

QStringView RecipientTable::cellView(int row, int column) const
{
    // The column is checked here because Row::cell does not check it.
    if (column < 0 || column >= C::Count)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("column %1").arg(column));
    return rowAt(row).cell(column);
}

void RecipientTable::setCell(int row, int column, const QString &text)
{
    Row &r = rowAt(row);
    // This check only guards r.cell(). An out-of-range column still reaches writeCell, which
    // faults.
    if (column >= 0 && column < C::Count && r.cell(column) == text)
        return;
    writeCell(r, column, text);
    emitRowsChanged(row, row);
}

bool RecipientTable::isChecked(int row) const
{
    return rowAt(row).checked;
}

void RecipientTable::setChecked(int row, bool checked)
{
    Row &r = rowAt(row);
    // Detail rows have no check box. A held table or an unchanged value does nothing.
    if (m_heldByRun || r.kind != RecipientRowKind::Recipient || r.checked == checked)
        return;
    r.checked = checked;
    m_checked += checked ? 1 : -1;
    const QModelIndex i = index(row, C::Send);
    Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
    Q_EMIT countersChanged();
}

bool RecipientTable::isSelected(int row) const
{
    return rowAt(row).selected;
}

void RecipientTable::setSelected(int row, bool selected)
{
    selectRows(row, row, selected);
}

void RecipientTable::selectRows(int first, int last, bool selected)
{
    first = std::max(first, 0);
    // The range is clamped: selectRows(-5, 100) on 10 rows works on rows 0 to 9. An empty table
    // gives last = -1 and returns.
    last = std::min(last, int(m_rows.size()) - 1);
    if (first > last)
        return;
    bool any = false;
    for (int i = first; i <= last; ++i) {
        Row &r = m_rows[std::size_t(i)];
        if (r.selected != selected) {
            r.selected = selected;
            m_selected += selected ? 1 : -1;
            any = true;
        }
    }
    if (!any)
        return;
    // Signals go out only when some flag changed, and they cover the whole clamped range.
    emitRowsChanged(first, last);
    Q_EMIT selectionFlagsChanged();
}

void RecipientTable::selectAll()
{
    selectRows(0, int(m_rows.size()) - 1, true);
}

void RecipientTable::clearSelection()
{
    if (m_selected == 0)
        return;
    selectRows(0, int(m_rows.size()) - 1, false);
}

QList<int> RecipientTable::selectedRows() const
{
    QList<int> rows;
    rows.reserve(m_selected);
    // The scan stops once m_selected rows are found, so a selection near the top ends early.
    for (std::size_t i = 0; i < m_rows.size() && rows.size() < m_selected; ++i) {
        if (m_rows[i].selected)
            rows.append(int(i));
    }
    return rows;
}

int RecipientTable::firstSelectedRow() const
{
    if (m_selected == 0)
        return -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].selected)
            return int(i);
    }
    return -1;
}

RecipientRowKind RecipientTable::rowKind(int row) const
{
    return rowAt(row).kind;
}

RecipientPicture RecipientTable::picture(int row) const
{
    return rowAt(row).picture;
}

void RecipientTable::setPicture(int row, RecipientPicture picture)
{
    Row &r = rowAt(row);
    if (r.picture == picture)
        return;
    r.picture = picture;
    emitRowsChanged(row, row);
}

void RecipientTable::setStatus(int row, const QString &status)
{
    Row &r = rowAt(row);
    // setCell is used directly, not writeCell, because the status column is not the address and
    // the registry stays as it is.
    r.setCell(C::Status, status);
    // Sent and Failed set their pictures, an empty status restores the plain recipient picture,
    // and any other status leaves the picture unchanged.
    if (isSentStatus(status))
        r.picture = RecipientPicture::IconSent;
    else if (status.compare(QLatin1String(RecipientStatus::Failed), Qt::CaseInsensitive) == 0)
        r.picture = RecipientPicture::IconStop;
    else if (status.isEmpty())
        r.picture = RecipientPicture::IconRecipient;
    emitRowsChanged(row, row);
}

bool RecipientTable::isExpanded(int row) const
{
    return rowAt(row).expanded;
}

void RecipientTable::expand(int row)
{
    Row &parent = rowAt(row);
    // Only a collapsed recipient row expands; a held table beeps and refuses.
    if (refusedWhileHeld() || parent.kind != RecipientRowKind::Recipient || parent.expanded)
        return;
    beginInsertRows({}, row + 1, row + 1);
    Row detail;
    detail.id = ++m_lastId;
    detail.kind = RecipientRowKind::Detail;
    detail.picture = RecipientPicture::None;
    const QString detailMarker = QLatin1String(RecipientStatus::DetailRow);
    std::array<QStringView, C::Count> cells{};
    // The detail row copies company and detail into Surname and GivenName. The marker in its
    // status column is what checkInvariants expects.
    cells[C::Surname] = parent.cell(C::Company);
    cells[C::GivenName] = parent.cell(C::Detail);
    cells[C::Status] = detailMarker;
    // setCells copies the views now, while the parent's block and detailMarker are still alive.
    detail.setCells(cells.data());
    // This is set before the insert, because the insert may reallocate m_rows and leave the parent
    // reference dangling. m_recipients is not raised, since detail rows are not recipients.
    parent.expanded = true;
    m_rows.insert(m_rows.begin() + row + 1, std::move(detail));
    endInsertRows();
    emitRowsChanged(row, row);
}

void RecipientTable::collapse(int row)
{
    Row &parent = rowAt(row);
    if (refusedWhileHeld() || parent.kind != RecipientRowKind::Recipient || !parent.expanded)
        return;
    parent.expanded = false;
    const int child = row + 1;
    // The row below is removed only if it is a detail row; the flag is cleared even when none
    // follows.
    if (child < int(m_rows.size()) && m_rows[std::size_t(child)].kind == RecipientRowKind::Detail) {
        beginRemoveRows({}, child, child);
        // A selected detail row leaves the selected count with it.
        if (m_rows[std::size_t(child)].selected)
            --m_selected;
        m_rows.erase(m_rows.begin() + child);
        endRemoveRows();
    }
    emitRowsChanged(row, row);
}

void RecipientTable::collapseAll()
{
    if (m_heldByRun)
        return;
    // Walking from the end keeps the indices of rows not yet visited valid when a detail row below
    // is removed.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (m_rows[std::size_t(i)].expanded)
            collapse(i);
    }
}

void RecipientTable::emitRowsChanged(int first, int last)
{
    // dataChanged covers every column, since a row's colours follow from its whole state.
    if (first > last || m_rows.empty())
        return;
    Q_EMIT dataChanged(index(first, 0), index(last, C::Count - 1));
}

// ---- Counters -------------------------------------------------------------

QString RecipientTable::statusText(const QString &status)
{
    // Empty and unrecognised statuses share the default text.
    switch (Row::statusOf(status)) {
    case Row::Status::Sent:
        return QStringLiteral("送信済み");
    case Row::Status::Failed:
        return QStringLiteral("失敗");
    case Row::Status::Taken:
        return QStringLiteral("送信中");
    default:
        return QStringLiteral("未送信");
    }
}

QString RecipientTable::formatCount(qint64 n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    // Commas go in every three digits from the right: 1234567 becomes 1,234,567, with inserts at 4
    // then 1. For -1234 the sign is added after grouping, giving -1,234.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString RecipientTable::ST_UserCount() const
{
    // An empty list gets its own text instead of a zero count.
    if (m_recipients == 0)
        return QStringLiteral("リスト空き");
    return QStringLiteral("リストに存在する%1受信者").arg(formatCount(m_recipients));
}

QString RecipientTable::ST_UserSelected() const
{
    // The count is m_checked, the rows ticked for sending, not the selected flags.
    return formatCount(m_checked) + QStringLiteral(" 受信者が選択されました");
}

// ---- Registry -------------------------------------------------------------

bool RecipientTable::Recipient_isDuplicate(const QString &address) const
{
    return m_registry.contains(address);
}

void RecipientTable::setTagNames(const std::array<QString, 20> &names)
{
    m_tagNames = names;
    // Views repaint only the tag headers.
    Q_EMIT headerDataChanged(Qt::Horizontal, C::FirstTag, C::LastTag);
}

void RecipientTable::setPushRemove(bool enabled)
{
    // buttonsChanged is sent only on an actual change.
    if (m_pushRemove == enabled)
        return;
    m_pushRemove = enabled;
    Q_EMIT buttonsChanged();
}

void RecipientTable::setPush_UpdateAddrList(bool enabled)
{
    if (m_pushUpdateList == enabled)
        return;
    m_pushUpdateList = enabled;
    Q_EMIT buttonsChanged();
}

void RecipientTable::setHeldByRun(bool held)
{
    if (m_heldByRun == held)
        return;
    m_heldByRun = held;
    Q_EMIT heldByRunChanged(held);
}

bool RecipientTable::refusedWhileHeld()
{
    if (!m_heldByRun)
        return false;
    // Callers treat true as a refusal; the beep tells the user why nothing happened.
    Q_EMIT beep();
    return true;
}

void RecipientTable::listEdited()
{
    Q_EMIT documentEdited();
    // The update-list button is enabled only when CurrentAddressList is set.
    if (!CurrentAddressList.isEmpty())
        setPush_UpdateAddrList(true);
}

QString RecipientTable::checkInvariants() const
{
    // Recounts everything from the rows and compares the result with the kept counters and
    // registry. The first mismatch is described; an empty string means all agree.
    int recipients = 0, checked = 0, selected = 0;
    AddressRegistry registry;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        selected += r.selected ? 1 : 0;
        if (r.kind == RecipientRowKind::Detail) {
            // A detail row must sit directly under an expanded recipient row, with its status
            // cache in step and its marker intact.
            if (i == 0 || !m_rows[i - 1].expanded || m_rows[i - 1].kind != RecipientRowKind::Recipient)
                return QStringLiteral("detail row %1 without an expanded recipient above").arg(i);
            if (r.status != Row::statusOf(r.cell(C::Status)))
                return QStringLiteral("status of row %1 out of step").arg(i);
            if (r.cell(C::Status) != QLatin1String(RecipientStatus::DetailRow))
                return QStringLiteral("detail row %1 lost its marker").arg(i);
            continue;
        }
        ++recipients;
        checked += r.checked ? 1 : 0;
        if (r.status != Row::statusOf(r.cell(C::Status)))
            return QStringLiteral("status of row %1 out of step").arg(i);
        if (r.expanded && (i + 1 >= m_rows.size() || m_rows[i + 1].kind != RecipientRowKind::Detail))
            return QStringLiteral("expanded row %1 has no detail row").arg(i);
        // Only recipient addresses go in, as in writeCell and appendRecords.
        registry.add(r.cell(C::Address));
    }
    if (recipients != m_recipients)
        return QStringLiteral("recipient count %1, rows %2").arg(m_recipients).arg(recipients);
    if (checked != m_checked)
        return QStringLiteral("checked count %1, rows %2").arg(m_checked).arg(checked);
    if (selected != m_selected)
        return QStringLiteral("selected count %1, rows %2").arg(m_selected).arg(selected);
    if (!(registry == m_registry))
        return QStringLiteral("registry holds %1 addresses, rows %2")
            .arg(m_registry.size())
            .arg(registry.size());
    return {};
}

} // namespace qvl
