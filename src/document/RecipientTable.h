#pragma once

#include "document/AddressRegistry.h"
#include "document/RecipientCellBlock.h"
#include "document/RecipientTypes.h"
#include "platform/LargePages.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace qvl {

class Prompter;
class ProgressReporter;

// The recipient table LB_AddrList: 28 text cells per row, the send check,
// the row kind (recipient or the detail row below an expanded recipient),
// the row picture, the selection and the bookkeeping that goes with them.
//
// The table is its own selection store: a flag per row, not a
// QItemSelectionModel, because status walks select thousands of scattered
// rows at once and every walk asks each row whether it is selected.
//
// Counters are kept as rows change, never recounted. The duplicate registry
// gAddressBase is kept here too: it holds exactly the addresses of the
// recipient rows (ignoring case), counted per address, so that no add, edit,
// removal or sort can leave it out of step with the rows.
//
// While a delivery run holds the table (setHeldByRun), the table's own
// operations that add, remove, move or re-mark rows refuse to work; the run
// writes its statuses through setStatus and setCell, and reading, scrolling
// and selecting stay free.
class RecipientTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        PictureRole = Qt::UserRole + 1, // RecipientPicture as int
        RowKindRole,                    // RecipientRowKind as int
        SelectedRole,                   // bool
        ExpandedRole,                   // bool
        StatusRole,                     // column 25 of the row
    };

    explicit RecipientTable(QObject *parent = nullptr);
    ~RecipientTable() override;

    // ---- Model ---------------------------------------------------------
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // ---- Rows, as the other parts of the program use them -------------
    // Appends a recipient row: picture IconRecipient, status "", send check
    // set. Returns its row number; -1 while held by a run.
    int addRecipientRow();
    // Appends many rows at once (loading, importing). Addresses are
    // registered; pictures follow the statuses. False (nothing appended)
    // while held by a run.
    bool appendRecipients(const QList<RecipientRecord> &records);
    // The same for importers that skip duplicates: a record whose address a
    // row already holds (or an earlier record of the same batch) is left
    // out. Returns the addresses left out, in order. Appends nothing while
    // held by a run (isHeldByRun() tells the caller).
    QStringList appendRecipientsSkippingDuplicates(const QList<RecipientRecord> &records);
    // Either of the above with the cells as views (RecipientRecordView):
    // for callers that hold the texts in a buffer of their own. With
    // skipDuplicates, returns the addresses left out. Appends nothing while
    // held by a run.
    QStringList appendRecipientViews(std::span<const RecipientRecordView> records,
                                     bool skipDuplicates = false);
    // The same with each record's address already folded and hashed
    // (`keys[i]` for `records[i]`), by a caller that asked about it before.
    QStringList appendRecipientViews(std::span<const RecipientRecordView> records,
                                     std::span<const AddressRegistry::Key> keys, bool skipDuplicates);
    // Room for this many rows in all, when a caller knows how many are
    // coming (loading a file): the rows are then not moved as they grow.
    void reserveRows(int rows);
    [[nodiscard]] QString cell(int row, int column) const;
    // The cell without a copy of its text: valid until that row changes or
    // rows are added, removed or sorted.
    [[nodiscard]] QStringView cellView(int row, int column) const;
    // Writes a cell; an address written into column 3 of a recipient row is
    // registered (and the one it replaces unregistered). Works while held:
    // it is, with setStatus, the channel a run writes through.
    void setCell(int row, int column, const QString &text);
    [[nodiscard]] bool isChecked(int row) const;
    // Refused while held by a run.
    void setChecked(int row, bool checked);
    [[nodiscard]] bool isSelected(int row) const;
    void setSelected(int row, bool selected);
    void selectRows(int first, int last, bool selected); // inclusive range
    void selectAll();
    void clearSelection();
    [[nodiscard]] int selectedCount() const { return m_selected; }
    [[nodiscard]] QList<int> selectedRows() const;
    [[nodiscard]] int firstSelectedRow() const;
    // The row's identity (see RecipientId), and the row that has it now:
    // -1 when that row is gone.
    [[nodiscard]] RecipientId rowId(int row) const;
    [[nodiscard]] int rowOfId(RecipientId id) const;
    [[nodiscard]] RecipientRowKind rowKind(int row) const;
    [[nodiscard]] bool isDetailRow(int row) const { return rowKind(row) == RecipientRowKind::Detail; }
    [[nodiscard]] RecipientPicture picture(int row) const;
    void setPicture(int row, RecipientPicture picture);
    [[nodiscard]] QString status(int row) const { return cell(row, RecipientColumn::Status); }
    // Writes the status with its picture: "Sent" IconSent, "Failed"
    // IconStop, "" IconRecipient, "*" keeps the picture. Works while held:
    // the run marks its rows through here.
    void setStatus(int row, const QString &status);
    // Detail rows: expanding adds one row below the recipient with its
    // company and detail field; collapsing removes it. Refused while held.
    [[nodiscard]] bool isExpanded(int row) const;
    void expand(int row);
    void collapse(int row);
    void collapseAll();

    // Recipient rows only (detail rows are not recipients).
    [[nodiscard]] int recipientCount() const { return m_recipients; }
    [[nodiscard]] int gCheckedRecipients() const { return m_checked; }
    // "リストに存在する1,234受信者", or "リスト空き" when there is no row.
    [[nodiscard]] QString ST_UserCount() const;
    // "1,234 受信者が選択されました"
    [[nodiscard]] QString ST_UserSelected() const;
    // "###,###,###"
    [[nodiscard]] static QString formatCount(qint64 n);
    // What a status means to the user: "未送信", "送信中", "送信済み" or
    // "失敗" (the tooltip of the row's picture).
    [[nodiscard]] static QString statusText(const QString &status);

    // ---- Duplicate registry (gAddressBase) -----------------------------
    // Whether a recipient row already holds the address (ignoring case). The
    // address is registered when it is written into a row, not by asking, so
    // a question that adds no row leaves nothing behind.
    [[nodiscard]] bool Recipient_isDuplicate(const QString &address) const;
    [[nodiscard]] static bool Recipient_isValid(QStringView address);
    // Key: the address in lower case; value: how many recipient rows hold it.
    [[nodiscard]] const AddressRegistry &gAddressBase() const { return m_registry; }

    // ---- Operations of the recipients page ----------------------------
    void setPrompter(Prompter *prompter) { m_prompter = prompter; }
    // Whether an address typed into a cell is checked against the other rows
    // first (Prefs_Recipients_DupCheck); the document sets it from the
    // preferences it was made with.
    void setDuplicateCheck(bool on) { m_duplicateCheck = on; }
    [[nodiscard]] bool duplicateCheck() const { return m_duplicateCheck; }
    // The prompter questions go to (the default answers when none was set).
    Prompter &prompter();
    // Asks first when no stored list is selected (once per window); on
    // going ahead appends a checked empty row and asks the view to edit its
    // column 1. Returns whether a row was added.
    bool Recipient_Add();
    // Asks, then removes the selected recipient rows (with their detail
    // rows); selected detail rows alone stay. Returns the number removed.
    int Recipient_Remove();
    // Removes the recipient rows marked in `remove` (indexed by row, with
    // their detail rows) without asking: importers that delete by file.
    // Returns the number of recipient rows removed.
    int removeRecipientRows(const std::vector<bool> &remove);
    // Removes every row without asking.
    void Recipient_RemoveAll();
    // Selects the rows of a kind: 1 sent, 0 unsent ("" or "*"), -1 failed.
    // Returns the number of rows selected; stops early when cancelled.
    int Recipient_Select(int kind, ProgressReporter *progress = nullptr);
    void Recipient_MarkAsSent(bool sent);
    // Gives every recipient row the send check `checks[row]` in one go (the
    // selection rules). Refused, with a beep, while held by a run; false
    // too when `checks` does not have one entry per row.
    bool setAllChecks(const std::vector<bool> &checks);
    // Partial sending: finds the first recipient row whose names, address,
    // tags 1 to 10 or company (joined by blanks) hold `text` in any case,
    // marks it and every recipient row before it sent and makes it the one
    // selected row. The row, or -1 when none holds the text (nothing is
    // marked) or the run holds the table.
    int Recipient_SetStart(const QString &text);
    // Every recipient row unsent with IconRecipient. False when cancelled
    // (or refused while held by a run).
    bool Mail_ResetStatus(ProgressReporter *progress = nullptr);
    // A send check changed on `row`: when the row is selected, every other
    // selected row takes the same check; every changed row becomes unsent.
    void List_CheckEntries(int row, int column, bool checked);

    // The selection changed in the view: Push_Remove follows the first
    // selected row (a recipient enables it, a detail row or nothing disables
    // it). Returns true when the selection is now empty.
    bool Interface_SelectionChanged();

    // The recipient editor's OK: `values` are 姓, 名, 会社, メールアドレス and
    // the 20 tags. False (and a beep) when refused: no "@", a duplicate of
    // another row, an empty surname or address.
    bool Recipient_ApplyEditor(int row, const QStringList &values);

    // ---- Cell editing --------------------------------------------------
    // Editing of a cell begins: remembers the row's address.
    void beginCellEdit(int row, int column);
    void endCellEdit();
    // Commits an edit with the rules of the table (address cleaning,
    // validity, duplicates, detail rows). False when the edit was refused
    // (the cell keeps or gets back its previous text).
    bool commitCellEdit(int row, int column, const QString &text);
    // The cell that Tab (or Shift-Tab) moves editing to.
    struct Cell
    {
        int row = 0;
        int column = 1;
        friend bool operator==(const Cell &, const Cell &) = default;
    };
    [[nodiscard]] static Cell nextEditCell(Cell from, int rowCount, bool backwards);

    // ---- Dragging rows out --------------------------------------------
    // One vCard 3.0 block per selected recipient row, from the first.
    [[nodiscard]] QString vCardText() const;
    [[nodiscard]] QString vCardText(const QList<int> &rows) const;

    // ---- Tag headings --------------------------------------------------
    void setTagNames(const std::array<QString, 20> &names);

    // ---- State of the page --------------------------------------------
    [[nodiscard]] bool Push_Remove() const { return m_pushRemove; }
    [[nodiscard]] bool Push_UpdateAddrList() const { return m_pushUpdateList; }
    void setPush_UpdateAddrList(bool enabled);
    QString CurrentAddressList; // the stored list the table came from
    int CurrentListRow = -1;    // its entry in Popup_Mailists; -1 shows none
    bool DisplayNoListSelectedAlert = true;
    QString SelectedAddress;
    bool AddrListCellFocused = false;
    int RecipientListSelectedRow = -1;
    int RecipientListSelectedColumn = -1;

    // Empty when rows, counters and registry agree; otherwise what is wrong.
    [[nodiscard]] QString checkInvariants() const;

    // ---- Held by a delivery run ---------------------------------------
    // A run (or a run waiting for its time) holds the table: it names rows
    // it has taken, and any sort, expansion, removal, import, list load or
    // re-marking would change what those rows are under it. While held,
    // every operation of the table that changes rows, their order, their
    // checks or their statuses refuses (a user's command with a beep);
    // setStatus, setCell and setPicture stay open for the run itself.
    void setHeldByRun(bool held);
    [[nodiscard]] bool isHeldByRun() const { return m_heldByRun; }

    // Texts of the questions asked here.
    static QString noListSelectedText();
    static QString duplicateText(const QString &address);
    static QString removeSelectedText();
    static QString removeAllText();
    // What a command that would change the rows shows while a run holds them.
    static QString heldByRunText();

Q_SIGNALS:
    // Something the document stores changed (DocHasChanged).
    void documentEdited();
    void countersChanged();
    void buttonsChanged();
    void selectionFlagsChanged();
    // The view should start editing this cell.
    void editCellRequested(int row, int column);
    void beep();
    // The table was taken by a run or given back (setHeldByRun).
    void heldByRunChanged(bool held);
    // Dropped files and text, for the importers.
    void filesDropped(const QStringList &paths);
    void textDropped(const QString &text);

private:
    struct Row
    {
        // Cells in storage order (see RecipientTable.cpp), only as far as
        // the last one written: most rows use a handful of the 28 columns.
        RecipientCellBlock store;
        [[nodiscard]] QStringView cell(int column) const;
        [[nodiscard]] QString text(int column) const { return cell(column).toString(); }
        void setCell(int column, QStringView text);
        // The 28 cells by column number.
        void setCells(const QStringView *cells);
        // Column 25 in short, kept by setCell and setCells: the walks over
        // thousands of rows (select by status, reset, painting) ask this
        // instead of reaching into each row's text block.
        enum class Status : quint8 { Empty, Taken, Sent, Failed, Other };
        [[nodiscard]] static Status statusOf(QStringView text);
        Status status = Status::Empty;
        RecipientId id = kNoRecipient;
        bool checked = false;
        bool selected = false;
        bool expanded = false;
        // Added empty by Recipient_Add: its send check is set, and counted,
        // once an address is written into it.
        bool awaitingAddress = false;
        RecipientRowKind kind = RecipientRowKind::Recipient;
        RecipientPicture picture = RecipientPicture::IconRecipient;
    };

    Row &rowAt(int row);
    const Row &rowAt(int row) const;
    void registerAddress(const QString &address);
    void unregisterAddress(const QString &address);
    void setPushRemove(bool enabled);
    void listEdited();
    // A row added empty gets its send check with its first address.
    void checkOnFirstAddress(Row &r);
    // True (with a beep for the user) when held by a run: the caller stops.
    [[nodiscard]] bool refusedWhileHeld();
    void emitRowsChanged(int first, int last);
    void removeRowsWhere(const std::vector<bool> &remove);
    // Records: a range of RecipientRecord or RecipientRecordView.
    // `keys`: the records' addresses as registry keys, or null.
    template<typename Records>
    void appendRecords(const Records &records, QStringList *skipped, const AddressRegistry::Key *keys = nullptr);
    void writeCell(Row &r, int column, QStringView text);

    // Rows of a large list are tens of megabytes: on large pages (LargePages).
    using Rows = std::vector<Row, LargePageAllocator<Row>>;
    Rows m_rows;
    RecipientId m_lastId = kNoRecipient;
    // Row of each id, rebuilt on the first look-up after rows were added,
    // removed or moved (the model's own structure signals mark it stale).
    mutable QHash<RecipientId, int> m_idRows;
    mutable bool m_idRowsStale = true;
    AddressRegistry m_registry;
    std::array<QString, 20> m_tagNames;
    Prompter *m_prompter = nullptr;
    bool m_duplicateCheck = true;
    int m_recipients = 0;
    int m_checked = 0;
    int m_selected = 0;
    bool m_pushRemove = false;
    bool m_pushUpdateList = false;
    bool m_heldByRun = false;
};

} // namespace qvl
