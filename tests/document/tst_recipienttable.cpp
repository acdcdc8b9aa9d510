/*
 * Tests of RecipientTable, the item model that holds mail recipients. They cover counters and
 * status texts, duplicate detection by address regardless of case, how a check spreads over a
 * selection, expandable detail rows, removal, and selection by status with progress and
 * cancellation. They also cover painting, tab navigation, vCard export, sorting, packed cell
 * storage, and the lock a sending run places on the table. The anonymous namespace supplies a
 * Prompter that answers from a script, a ProgressReporter that records steps and can cancel, a row
 * builder, a text snapshot of all visible state, and a list of every operation that changes rows.
 * Most cases end with checkInvariants, which must return an empty string while the table's
 * bookkeeping agrees with its rows.
 */
#include "app/Prompter.h"
#include "document/ProgressReporter.h"
#include "document/RecipientTable.h"

#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// Answers with a fixed button and remembers what was asked.
class ScriptedPrompter final : public Prompter
{
public:
    // The button index that ask returns. Cases set it before an expected question; in the
    // duplicate prompt 0 means OK and 1 means cancel.
    int answer = 0;
    // Every prompt in order, so cases can count the questions and read each one's id and message.
    QList<Prompt> asked;
    int ask(const Prompt &p) override
    {
        asked.append(p);
        return answer;
    }
    // Returns an empty path, as if no file were chosen.
    QString chooseFile(const QString &, const QString &) override { return {}; }
};

class RecordingProgress final : public ProgressReporter
{
public:
    QString text, picture;
    QList<int> steps;
    int cancelAfter = -1; // number of steps after which the user cancels
    bool ended = false;
    // Keeps the text and picture name shown for the task and ignores the maximum.
    void begin(const QString &t, const QString &p, int) override
    {
        text = t;
        picture = p;
    }
    // Records every step value. With cancelAfter 3 the first two calls return true and the third
    // returns false, so the caller stops after its third step.
    bool step(int v) override
    {
        steps.append(v);
        return cancelAfter < 0 || steps.size() < cancelAfter;
    }
    void end() override { ended = true; }
};

// Appends one record through appendRecipients and returns rowCount() - 1, the index of the row
// just added. Rows are checked unless told otherwise.
int addRow(RecipientTable &t, const QString &surname, const QString &address,
           const QString &status = {}, bool checked = true)
{
    RecipientRecord r;
    r.cells[C::Surname] = surname;
    r.cells[C::Address] = address;
    r.cells[C::Status] = status;
    r.checked = checked;
    t.appendRecipients({r});
    return t.rowCount() - 1;
}

// Everything a change could touch, row by row (identity, kind, check,
// expansion, picture, selection, the 27 text cells) and the table's own
// bookkeeping.
QStringList tableState(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        // Column 0 is skipped here because the send check is captured through isChecked.
        for (int c = 1; c < C::Count; ++c)
            cells << t.cell(r, c);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6|")
                       .arg(t.rowId(r))
                       .arg(int(t.rowKind(r)))
                       .arg(t.isChecked(r))
                       .arg(t.isExpanded(r))
                       .arg(int(t.picture(r)))
                       .arg(t.isSelected(r)) +
                   cells.join(u'\t');
    }
    QStringList registry;
    // The address registry is a hash, so its entries are sorted to make the snapshot the same
    // whatever the hash order.
    const QHash<QString, int> held = t.gAddressBase().toHash();
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        registry << it.key() + u'=' + QString::number(it.value());
    registry.sort();
    out << registry.join(u',');
    // Counts and list bookkeeping that an operation might change even when no row changes.
    out << QStringLiteral("%1 %2 %3 %4 %5")
               .arg(t.recipientCount())
               .arg(t.gCheckedRecipients())
               .arg(t.selectedCount())
               .arg(t.CurrentListRow)
               .arg(t.Push_UpdateAddrList());
    return out;
}

// A table with every kind of row a run can meet: statuses of each kind, an
// unchecked row, an expanded row with its detail row, a selection of two.
void fillForHolding(RecipientTable &t)
{
    addRow(t, QStringLiteral("delta"), QStringLiteral("d@x.jp"), QStringLiteral("Sent"));
    addRow(t, QStringLiteral("alpha"), QStringLiteral("a@x.jp"));
    addRow(t, QStringLiteral("echo"), QStringLiteral("e@x.jp"), QStringLiteral("Failed"), false);
    addRow(t, QStringLiteral("bravo"), QStringLiteral("b@x.jp"), QStringLiteral("*"));
    addRow(t, QStringLiteral("charlie"), QStringLiteral("c@x.jp"));
    // The company gives alpha's detail row something to show. After expand(1) the rows are delta,
    // alpha, detail, echo, bravo, charlie.
    t.setCell(1, C::Company, QStringLiteral("ACME"));
    t.expand(1); // detail row 2
    t.setSelected(0, true);
    t.setSelected(4, true); // bravo, "*"
    // With a list selected, Recipient_Add asks no question (see addAsksOnceWithoutList) and edits
    // can turn on Push_UpdateAddrList, which tableState records.
    t.CurrentAddressList = QStringLiteral("/lists/members");
    t.CurrentListRow = 0;
}

// Two addresses that fillForHolding does not use, so even the duplicate-skipping append adds both.
QList<RecipientRecord> twoNewRecords()
{
    QList<RecipientRecord> recs(2);
    recs[0].cells[C::Address] = QStringLiteral("new1@x.jp");
    recs[1].cells[C::Address] = QStringLiteral("new2@x.jp");
    return recs;
}

// The operations of the table that change rows, their order, checks or
// statuses; `beeps` when a user's command reaches them directly.
struct ChangingOperation
{
    // Used as the data-row tag and as the failure message.
    const char *name;
    // Whether a refused call must emit exactly one beep. Calls marked false are expected to refuse
    // without one.
    bool beeps;
    std::function<void(RecipientTable &)> run;
};

const std::vector<ChangingOperation> &changingOperations()
{
    // Built once on first use. Each entry is tied to the rows of fillForHolding: collapse(1)
    // targets alpha's expanded row, commitCellEdit(2, ...) writes into its detail row, and row 4
    // is the selected bravo.
    static const std::vector<ChangingOperation> ops = {
        {"sort by address", true, [](RecipientTable &t) { t.sort(C::Address, Qt::AscendingOrder); }},
        {"sort by send check", true, [](RecipientTable &t) { t.sort(C::Send, Qt::AscendingOrder); }},
        {"expand", true, [](RecipientTable &t) { t.expand(0); }},
        {"collapse", true, [](RecipientTable &t) { t.collapse(1); }},
        {"collapseAll", false, [](RecipientTable &t) { t.collapseAll(); }},
        {"Recipient_Add", true, [](RecipientTable &t) { t.Recipient_Add(); }},
        {"addRecipientRow", false, [](RecipientTable &t) { t.addRecipientRow(); }},
        {"Recipient_Remove", true, [](RecipientTable &t) { t.Recipient_Remove(); }},
        {"removeRecipientRows", false,
         [](RecipientTable &t) {
             // One true per row, so every row is marked for removal.
             t.removeRecipientRows(std::vector<bool>(std::size_t(t.rowCount()), true));
         }},
        {"Recipient_RemoveAll", true, [](RecipientTable &t) { t.Recipient_RemoveAll(); }},
        {"mark sent", true, [](RecipientTable &t) { t.Recipient_MarkAsSent(true); }},
        {"mark unsent", true, [](RecipientTable &t) { t.Recipient_MarkAsSent(false); }},
        {"Mail_ResetStatus", true, [](RecipientTable &t) { t.Mail_ResetStatus(); }},
        {"List_CheckEntries", true, [](RecipientTable &t) { t.List_CheckEntries(0, C::Send, false); }},
        {"setChecked", false, [](RecipientTable &t) { t.setChecked(0, false); }},
        {"send check clicked", true,
         [](RecipientTable &t) { t.setData(t.index(3, C::Send), Qt::Unchecked, Qt::CheckStateRole); }},
        {"cell typed", true,
         [](RecipientTable &t) {
             t.setData(t.index(0, C::Address), QStringLiteral("z@x.jp"), Qt::EditRole);
         }},
        {"commitCellEdit", true,
         [](RecipientTable &t) { t.commitCellEdit(4, C::Surname, QStringLiteral("Bravo2")); }},
        {"detail row edited", true,
         [](RecipientTable &t) { t.commitCellEdit(2, C::Surname, QStringLiteral("Other Co")); }},
        {"Recipient_ApplyEditor", true,
         [](RecipientTable &t) {
             // The editor gets the 24 text columns in order, with index 0 the surname and index 3
             // the address; the rest are padded with empty texts.
             QStringList values{QStringLiteral("Z"), QString(), QString(), QStringLiteral("z@x.jp")};
             while (values.size() < 24)
                 values << QString();
             t.Recipient_ApplyEditor(0, values);
         }},
        {"appendRecipients", false, [](RecipientTable &t) { t.appendRecipients(twoNewRecords()); }},
        {"appendRecipientsSkippingDuplicates", false,
         [](RecipientTable &t) { t.appendRecipientsSkippingDuplicates(twoNewRecords()); }},
        {"appendRecipientViews", false,
         [](RecipientTable &t) {
             std::vector<RecipientRecordView> views(1);
             // The view is given a string literal, which lives for the whole program.
             views[0].cells[C::Address] = u"view@x.jp";
             t.appendRecipientViews(views);
         }},
        {"files dropped", true,
         [](RecipientTable &t) {
             QMimeData files;
             files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/list.txt"))});
             // Row and column -1 with an invalid parent make this a drop onto the table as a
             // whole. The drop is announced through filesDropped; the held-table case counts that
             // signal instead of a change in rows.
             t.dropMimeData(&files, Qt::CopyAction, -1, -1, {});
         }},
        {"text dropped", true,
         [](RecipientTable &t) {
             QMimeData text;
             text.setText(QStringLiteral("x@y.jp"));
             t.dropMimeData(&text, Qt::CopyAction, -1, -1, {});
         }},
    };
    return ops;
}

} // namespace

class TestRecipientTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 1234 records with every even index checked gives 617. ST_UserSelected reports that number,
    // so it counts checked rows, not selected ones. formatCount puts a comma every three digits
    // counted from the right.
    void countersAndTexts()
    {
        RecipientTable t;
        QCOMPARE(t.ST_UserCount(), QStringLiteral("リスト空き"));
        QCOMPARE(t.ST_UserSelected(), QStringLiteral("0 受信者が選択されました"));
        QList<RecipientRecord> many(1234);
        for (int i = 0; i < many.size(); ++i) {
            many[i].cells[C::Address] = QStringLiteral("u%1@x.jp").arg(i);
            many[i].checked = i % 2 == 0;
        }
        t.appendRecipients(many);
        QCOMPARE(t.ST_UserCount(), QStringLiteral("リストに存在する1,234受信者"));
        QCOMPARE(t.ST_UserSelected(), QStringLiteral("617 受信者が選択されました"));
        QCOMPARE(RecipientTable::formatCount(1234567890), QStringLiteral("1,234,567,890"));
        QCOMPARE(RecipientTable::formatCount(999), QStringLiteral("999"));
        QCOMPARE(RecipientTable::formatCount(100000), QStringLiteral("100,000"));
        QCOMPARE(t.checkInvariants(), QString());
    }

    // 28 columns: 0 holds the send check, 3 the address and 4 the first optional tag. Column 23 is
    // editable but 25 is not. A detail row has no check box and returns no check state at all.
    void headingsAndFlags()
    {
        RecipientTable t;
        QCOMPARE(t.columnCount(), 28);
        QCOMPARE(t.headerData(0, Qt::Horizontal).toString(), QStringLiteral("送信"));
        QCOMPARE(t.headerData(3, Qt::Horizontal).toString(), QStringLiteral("メールアドレス"));
        QCOMPARE(t.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Opt1"));
        const int r = addRow(t, QStringLiteral("a"), QStringLiteral("a@x.jp"));
        QVERIFY(t.flags(t.index(r, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(t.flags(t.index(r, 23)) & Qt::ItemIsEditable);
        QVERIFY(!(t.flags(t.index(r, 25)) & Qt::ItemIsEditable));
        t.expand(r);
        QVERIFY(!(t.flags(t.index(r + 1, 0)) & Qt::ItemIsUserCheckable));
        QVERIFY(!t.data(t.index(r + 1, 0), Qt::CheckStateRole).isValid());
    }

    // Addresses are registered without regard to case, and looking one up does not register it.
    // Typing another row's address in other letters asks first: cancel empties the cell, OK stores
    // the address.
    void duplicateRegistryIgnoresCase()
    {
        RecipientTable t;
        ScriptedPrompter ask;
        t.setPrompter(&ask);
        addRow(t, QStringLiteral("a"), QStringLiteral("Taro@Example.com"));
        const int b = addRow(t, QStringLiteral("b"), QStringLiteral("b@x.jp"));
        QVERIFY(t.Recipient_isDuplicate(QStringLiteral("taro@example.COM")));
        QVERIFY(!t.Recipient_isDuplicate(QStringLiteral("jiro@example.com")));
        QVERIFY(!t.Recipient_isDuplicate(QStringLiteral("jiro@example.com"))); // asking adds nothing

        // Typing the address of another row in other letters asks first.
        ask.answer = 1; // キャンセル
        QVERIFY(!t.commitCellEdit(b, C::Address, QStringLiteral("TARO@example.com")));
        QCOMPARE(ask.asked.size(), 1);
        QCOMPARE(ask.asked[0].id, QStringLiteral("Dlg_AlertRecipientAlreadyExists"));
        QCOMPARE(ask.asked[0].message,
                 QStringLiteral("受信者のアドレス <TARO@example.com> は既存しています。 再度追加しますか？"));
        QCOMPARE(t.cell(b, C::Address), QString()); // declining empties the cell
        QVERIFY(!t.Recipient_isDuplicate(QStringLiteral("b@x.jp")));
        QCOMPARE(t.checkInvariants(), QString());

        ask.answer = 0; // OK
        t.setStatus(b, QStringLiteral("Sent"));
        // The angle brackets are stripped before storing. Accepting the duplicate clears the row's
        // Sent status and resets its picture, and the registry then counts the case-folded address
        // twice.
        QVERIFY(t.commitCellEdit(b, C::Address, QStringLiteral("<TARO@example.com>")));
        QCOMPARE(t.cell(b, C::Address), QStringLiteral("TARO@example.com"));
        QCOMPARE(t.status(b), QString());
        QCOMPARE(t.picture(b), RecipientPicture::IconRecipient);
        QCOMPARE(t.gAddressBase().count(QStringLiteral("taro@example.com")), 2);
        QCOMPARE(t.checkInvariants(), QString());

        // With the duplicate check off nothing is asked.
        t.setDuplicateCheck(false);
        const int c = addRow(t, QStringLiteral("c"), QStringLiteral("c@x.jp"));
        QVERIFY(t.commitCellEdit(c, C::Address, QStringLiteral("taro@example.com")));
        // The count stays at the one earlier question, because with the check off nothing new is
        // asked.
        QCOMPARE(ask.asked.size(), 2);
        QCOMPARE(t.checkInvariants(), QString());
    }

    // Retyping a row's own address in other letters is no duplicate of itself. Nothing is asked,
    // even though the scripted answer would cancel, and the new spelling is stored.
    void ownAddressInOtherCaseIsNoDuplicate()
    {
        RecipientTable t;
        ScriptedPrompter ask;
        ask.answer = 1;
        t.setPrompter(&ask);
        const int r = addRow(t, QStringLiteral("a"), QStringLiteral("taro@example.com"));
        QVERIFY(t.commitCellEdit(r, C::Address, QStringLiteral("Taro@Example.com")));
        QVERIFY(ask.asked.isEmpty());
        QCOMPARE(t.cell(r, C::Address), QStringLiteral("Taro@Example.com"));
        QVERIFY(t.Recipient_isDuplicate(QStringLiteral("taro@example.com")));
        QCOMPARE(t.checkInvariants(), QString());
    }

    // setData rejects an address without a dotted domain with one beep. The old address stays in
    // the cell and in SelectedAddress.
    void invalidAddressRestored()
    {
        RecipientTable t;
        QSignalSpy beeps(&t, &RecipientTable::beep);
        const int r = addRow(t, QStringLiteral("a"), QStringLiteral("taro@example.com"));
        QVERIFY(!t.setData(t.index(r, C::Address), QStringLiteral("taro@example")));
        QCOMPARE(t.cell(r, C::Address), QStringLiteral("taro@example.com"));
        QCOMPARE(beeps.count(), 1);
        QCOMPARE(t.SelectedAddress, QStringLiteral("taro@example.com"));
        QCOMPARE(t.checkInvariants(), QString());
    }

    // Clicking the box of a selected row gives every selected row the new state, and unchecking
    // also clears a Sent status and its picture. Unchecking rows 1 to 3 leaves 5 - 3 = 2 checked.
    void checkPropagatesOverSelection()
    {
        RecipientTable t;
        for (int i = 0; i < 5; ++i)
            addRow(t, QString::number(i), QStringLiteral("u%1@x.jp").arg(i), QStringLiteral("Sent"));
        QCOMPARE(t.gCheckedRecipients(), 5);
        t.selectRows(1, 3, true);
        QSignalSpy changed(&t, &RecipientTable::documentEdited);
        // The click on row 2's box unchecks all three selected rows.
        QVERIFY(t.setData(t.index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(t.gCheckedRecipients(), 2);
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(!t.isChecked(i));
            QCOMPARE(t.status(i), QString());
            QCOMPARE(t.picture(i), RecipientPicture::IconRecipient);
        }
        QVERIFY(t.isChecked(0) && t.isChecked(4));
        QCOMPARE(t.status(0), QStringLiteral("Sent"));
        QCOMPARE(t.ST_UserSelected(), QStringLiteral("2 受信者が選択されました"));

        // A click on an unselected row changes that row only.
        QVERIFY(t.setData(t.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(t.gCheckedRecipients(), 1);
        QVERIFY(t.isChecked(4));
        // Repeating the state of a box changes no counter.
        t.List_CheckEntries(4, 0, true);
        QCOMPARE(t.gCheckedRecipients(), 1);
        QCOMPARE(t.checkInvariants(), QString());
    }

    // A detail row is never removed on its own. Removing its parent takes it along, and
    // Recipient_Remove counts recipients rather than rows.
    void removeWithExpandedRow()
    {
        RecipientTable t;
        ScriptedPrompter ask;
        t.setPrompter(&ask);
        for (int i = 0; i < 4; ++i)
            addRow(t, QString::number(i), QStringLiteral("u%1@x.jp").arg(i));
        t.setCell(1, C::Company, QStringLiteral("Acme"));
        t.expand(1); // rows: 0, 1, detail, 2, 3
        QCOMPARE(t.rowCount(), 5);
        QCOMPARE(t.cell(2, C::Surname), QStringLiteral("Acme"));
        // The detail row shows the parent's company in the surname column and carries the marker
        // status LOCKEDFORDELETION.
        QCOMPARE(t.status(2), QStringLiteral("LOCKEDFORDELETION"));

        // A selected detail row alone is not removed.
        t.setSelected(2, true);
        ask.answer = 0;
        // The question is still asked, but no recipient is removed.
        QCOMPARE(t.Recipient_Remove(), 0);
        QCOMPARE(t.rowCount(), 5);
        QCOMPARE(ask.asked.at(0).message, QStringLiteral("選択した受信者を取り除きますか？"));

        // Declining changes nothing.
        t.clearSelection();
        t.setSelected(1, true);
        ask.answer = 1;
        QCOMPARE(t.Recipient_Remove(), 0);
        QCOMPARE(t.rowCount(), 5);

        ask.answer = 0;
        t.setSelected(4, true);
        // Rows 1 (u1) and 4 (u3) are selected. Removing u1, its detail row and u3 takes 3 of 5
        // rows, leaving u0 and u2, and returns 2, the number of recipients.
        QCOMPARE(t.Recipient_Remove(), 2);
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.cell(0, C::Address), QStringLiteral("u0@x.jp"));
        QCOMPARE(t.cell(1, C::Address), QStringLiteral("u2@x.jp"));
        QVERIFY(!t.Recipient_isDuplicate(QStringLiteral("u1@x.jp")));
        QCOMPARE(t.gCheckedRecipients(), 2);
        QCOMPARE(t.checkInvariants(), QString());

        t.selectAll();
        // Removing every row also empties the address registry and returns the count text to the
        // empty-list text.
        t.Recipient_Remove();
        QCOMPARE(t.rowCount(), 0);
        QVERIFY(t.gAddressBase().isEmpty());
        QCOMPARE(t.ST_UserCount(), QStringLiteral("リスト空き"));
    }

    // Every third row of 200 (0, 3, ..., 198) is 67 rows, leaving 133. Row 0 was removed, so u1
    // comes first, and no selection remains.
    void removeScatteredRows()
    {
        RecipientTable t;
        QList<RecipientRecord> rows(200);
        for (int i = 0; i < rows.size(); ++i)
            rows[i].cells[C::Address] = QStringLiteral("u%1@x.jp").arg(i);
        t.appendRecipients(rows);
        for (int i = 0; i < 200; i += 3)
            t.setSelected(i, true);
        QCOMPARE(t.Recipient_Remove(), 67);
        QCOMPARE(t.rowCount(), 133);
        QCOMPARE(t.cell(0, C::Address), QStringLiteral("u1@x.jp"));
        QCOMPARE(t.selectedCount(), 0);
        QCOMPARE(t.checkInvariants(), QString());
    }

    // RemoveAll also resets the current list row to -1, clears the pending list-save flag and
    // reports exactly one edit.
    void removeAll()
    {
        RecipientTable t;
        t.CurrentAddressList = QStringLiteral("/lists/a");
        t.CurrentListRow = 2;
        addRow(t, QStringLiteral("a"), QStringLiteral("a@x.jp"));
        t.setPush_UpdateAddrList(true);
        QSignalSpy changed(&t, &RecipientTable::documentEdited);
        t.Recipient_RemoveAll();
        QCOMPARE(t.rowCount(), 0);
        QCOMPARE(t.gCheckedRecipients(), 0);
        QVERIFY(t.gAddressBase().isEmpty());
        QVERIFY(!t.Push_UpdateAddrList());
        QCOMPARE(t.CurrentListRow, -1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(t.ST_UserCount(), QStringLiteral("リスト空き"));
    }

    // Kind 1 selects Sent rows in any case, kind 0 selects unsent rows (empty status or "*"), and
    // kind -1 selects Failed rows. Each kind shows its own progress text and picture.
    void selectByStatus_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("picture");
        QTest::newRow("sent") << 1 << QList<int>{1, 4} << "送信した項目を選択中..." << "IconSent";
        QTest::newRow("unsent") << 0 << QList<int>{0, 2} << "未送信項目を選択中..." << "IconRecipient";
        QTest::newRow("failed") << -1 << QList<int>{3} << "失敗した項目を選択中..." << "IconStop";
    }
    void selectByStatus()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, rows);
        QFETCH(QString, text);
        QFETCH(QString, picture);
        RecipientTable t;
        addRow(t, "a", "a@x.jp", "");
        addRow(t, "b", "b@x.jp", "Sent");
        addRow(t, "c", "c@x.jp", "*");
        addRow(t, "d", "d@x.jp", "Failed");
        addRow(t, "e", "e@x.jp", "sent"); // statuses compare without case
        t.expand(4); // its detail row is never selected
        // This earlier selection is replaced: afterwards only the matching rows are selected.
        t.setSelected(5, true);
        RecordingProgress bar;
        QCOMPARE(t.Recipient_Select(kind, &bar), rows.size());
        QCOMPARE(t.selectedRows(), rows);
        QCOMPARE(bar.text, text);
        QCOMPARE(bar.picture, picture);
        QVERIFY(bar.ended);
        // A non-empty selection enables the remove button.
        QVERIFY(t.Push_Remove());
        QCOMPARE(t.checkInvariants(), QString());
    }

    void selectStopsWhenCancelled()
    {
        RecipientTable t;
        QList<RecipientRecord> rows(1000);
        for (int i = 0; i < rows.size(); ++i)
            rows[i].cells[C::Address] = QStringLiteral("u%1@x.jp").arg(i);
        t.appendRecipients(rows);
        RecordingProgress bar;
        bar.cancelAfter = 3; // steps at rows 0, 100, 200
        // Progress is reported as a percentage, so row 100 of 1000 is 10. The row at the
        // cancelling step is still selected, giving rows 0 to 200, 201 in all.
        QCOMPARE(t.Recipient_Select(0, &bar), 201);
        QCOMPARE(bar.steps, (QList<int>{0, 10, 20}));
        QCOMPARE(t.selectedCount(), 201);
        QVERIFY(bar.ended);
        // Without a reporter, selecting Sent rows finds none and replaces the earlier selection
        // with an empty one, which disables removing.
        QCOMPARE(t.Recipient_Select(1), 0);
        QVERIFY(!t.Push_Remove());
    }

    // "*" keeps the plain recipient icon. Failed shows the stop icon with black text. Sent shows
    // the sent icon with grey text.
    void statusWalk()
    {
        RecipientTable t;
        const int r = addRow(t, "a", "a@x.jp");
        QCOMPARE(t.picture(r), RecipientPicture::IconRecipient);
        t.setStatus(r, QStringLiteral("*"));
        QCOMPARE(t.picture(r), RecipientPicture::IconRecipient);
        t.setStatus(r, QStringLiteral("Failed"));
        QCOMPARE(t.picture(r), RecipientPicture::IconStop);
        QCOMPARE(t.data(t.index(r, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        t.setStatus(r, QStringLiteral("Sent"));
        QCOMPARE(t.picture(r), RecipientPicture::IconSent);
        QCOMPARE(t.data(t.index(r, 1), Qt::ForegroundRole).value<QColor>(), QColor(150, 150, 150));

        t.setSelected(r, true);
        // Marking applies to the selected rows; marking as unsent clears the status and resets the
        // picture.
        t.Recipient_MarkAsSent(false);
        QCOMPARE(t.status(r), QString());
        QCOMPARE(t.picture(r), RecipientPicture::IconRecipient);
        t.Recipient_MarkAsSent(true);
        QCOMPARE(t.status(r), QStringLiteral("Sent"));
        QCOMPARE(t.picture(r), RecipientPicture::IconSent);

        // A detail row keeps its marker whatever is marked.
        t.expand(r);
        t.setSelected(r + 1, true);
        t.Recipient_MarkAsSent(true);
        QCOMPARE(t.status(r + 1), QStringLiteral("LOCKEDFORDELETION"));

        RecordingProgress bar;
        // Resetting clears the status of every recipient row, selected or not, but leaves the
        // detail row's marker, and shows its own progress text.
        QVERIFY(t.Mail_ResetStatus(&bar));
        QCOMPARE(t.status(r), QString());
        QCOMPARE(t.status(r + 1), QStringLiteral("LOCKEDFORDELETION"));
        QCOMPARE(bar.text, QStringLiteral("配信状態をリセット中..."));
        QCOMPARE(t.checkInvariants(), QString());
    }

    // Resetting an empty table still succeeds and reports one edit.
    void resetOnEmptyTableStillMarksChanged()
    {
        RecipientTable t;
        QSignalSpy changed(&t, &RecipientTable::documentEdited);
        QVERIFY(t.Mail_ResetStatus());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(t.rowCount(), 0);
    }

    // Expected colours per role. Row 0's column 2 has background (237, 243, 254) and row 1's is
    // white. Row 0's address "-123" is drawn red while its other text stays black. A selected row
    // has background (61, 128, 223) behind white text.
    void painting()
    {
        RecipientTable t;
        addRow(t, "a", "-123");
        addRow(t, "b", "b@x.jp");
        QCOMPARE(t.data(t.index(0, 2), Qt::BackgroundRole).value<QColor>(), QColor(237, 243, 254));
        QCOMPARE(t.data(t.index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
        QCOMPARE(t.data(t.index(0, 3), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(t.data(t.index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        t.setSelected(1, true);
        QCOMPARE(t.data(t.index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(61, 128, 223));
        QCOMPARE(t.data(t.index(1, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    }

    // nextEditCell in a 3-row table, where editable columns run from 1 to 23. Moving forward past
    // 23 goes to column 1 of the next row, and past the last row back to row 0. Moving back before
    // column 1 goes to column 23 of the previous row, except at row 0 column 1, where it stays.
    void tabNavigation_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("back");
        QTest::addColumn<int>("toRow");
        QTest::addColumn<int>("toColumn");
        QTest::newRow("next cell") << 1 << 5 << false << 1 << 6;
        QTest::newRow("end of row") << 1 << 23 << false << 2 << 1;
        QTest::newRow("end of table wraps") << 2 << 23 << false << 0 << 1;
        QTest::newRow("back a cell") << 1 << 2 << true << 1 << 1;
        QTest::newRow("back over the row start") << 1 << 1 << true << 0 << 23;
        QTest::newRow("back at the very start stays") << 0 << 1 << true << 0 << 1;
    }
    void tabNavigation()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, back);
        QFETCH(int, toRow);
        QFETCH(int, toColumn);
        // The 3 is the number of rows in the table being navigated.
        const RecipientTable::Cell to = RecipientTable::nextEditCell({row, column}, 3, back);
        QCOMPARE(to.row, toRow);
        QCOMPARE(to.column, toColumn);
    }

    // Only the selected rows are exported, in row order. N holds the given name then the surname,
    // FN the surname then the given name, and ORG ends with ";" even when empty. Commas inside
    // values are escaped with a backslash.
    void vCardOfTwoRows()
    {
        RecipientTable t;
        const int a = addRow(t, QStringLiteral("山田"), QStringLiteral("taro@example.jp"));
        t.setCell(a, C::GivenName, QStringLiteral("太郎"));
        t.setCell(a, C::Company, QStringLiteral("Acme, Inc."));
        addRow(t, QStringLiteral("skip"), QStringLiteral("skip@x.jp"));
        const int b = addRow(t, QStringLiteral("Smith, Jr."), QStringLiteral("js@x.com"));
        t.setCell(b, C::GivenName, QStringLiteral("John"));
        t.setSelected(a, true);
        t.setSelected(b, true);
        const QString expected = QStringLiteral(
            "BEGIN:VCARD\nVERSION:3.0\nN:太郎;山田;;;\nFN:山田 太郎\nORG:Acme\\, Inc.;\n"
            "EMAIL;type=HOME;type=pref:taro@example.jp\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:3.0\nN:John;Smith\\, Jr.;;;\nFN:Smith\\, Jr. John\nORG:;\n"
            "EMAIL;type=HOME;type=pref:js@x.com\nEND:VCARD\n");
        QCOMPARE(t.vCardText(), expected);
        // One index is passed, yet the drag text covers every selected row.
        std::unique_ptr<QMimeData> data(t.mimeData({t.index(a, 1)}));
        QVERIFY(data);
        QCOMPARE(data->text(), expected);
    }

    // Recipient_Add asks about a missing list only when DisplayNoListSelectedAlert is set and no
    // list is current, and it clears the flag so the question comes at most once. Each add asks
    // the view to start editing the new row.
    void addAsksOnceWithoutList()
    {
        RecipientTable t;
        ScriptedPrompter ask;
        t.setPrompter(&ask);
        QSignalSpy edit(&t, &RecipientTable::editCellRequested);
        QVERIFY(t.Recipient_Add()); // empty table: no question
        QVERIFY(ask.asked.isEmpty());
        QCOMPARE(edit.count(), 1);
        // The second argument of editCellRequested is the column to edit; 1 is the first text
        // column.
        QCOMPARE(edit.at(0).at(1).toInt(), 1);
        QCOMPARE(t.gCheckedRecipients(), 0); // no address yet

        t.DisplayNoListSelectedAlert = true;
        ask.answer = 1; // いいえ
        // Declining adds nothing: the table still holds just the row from the first add, and the
        // flag is cleared anyway.
        QVERIFY(!t.Recipient_Add());
        QCOMPARE(ask.asked.size(), 1);
        QCOMPARE(ask.asked[0].message, RecipientTable::noListSelectedText());
        QCOMPARE(t.rowCount(), 1);
        QVERIFY(!t.DisplayNoListSelectedAlert);
        QVERIFY(t.Recipient_Add()); // asked at most once
        QCOMPARE(ask.asked.size(), 1);

        t.CurrentAddressList = QStringLiteral("/lists/x");
        t.CurrentListRow = 0;
        t.DisplayNoListSelectedAlert = true;
        // With a list selected nothing is asked even though the flag is set, and the list is
        // marked as needing an update.
        QVERIFY(t.Recipient_Add());
        QCOMPARE(ask.asked.size(), 1);
        QVERIFY(t.Push_UpdateAddrList());
        QCOMPARE(t.checkInvariants(), QString());
    }

    // A row added empty is no recipient to send to until it has an address:
    // an invalid one is refused with a beep and leaves it uncounted; a
    // valid one (typed or from the editor) checks and counts it once.
    void newRowCountsOnceItHasAnAddress_data()
    {
        QTest::addColumn<bool>("viaEditor");
        QTest::newRow("cell") << false;
        QTest::newRow("editor") << true;
    }
    void newRowCountsOnceItHasAnAddress()
    {
        QFETCH(bool, viaEditor);
        RecipientTable t;
        ScriptedPrompter ask;
        t.setPrompter(&ask);
        QSignalSpy beeps(&t, &RecipientTable::beep);
        QVERIFY(t.Recipient_Add());
        QVERIFY(!t.isChecked(0));
        t.beginCellEdit(0, C::Address);
        // An address without an @ is refused with a beep, and the new row stays empty and
        // uncounted.
        QVERIFY(!t.commitCellEdit(0, C::Address, QStringLiteral("taro.example.jp")));
        QCOMPARE(beeps.count(), 1);
        QCOMPARE(t.cell(0, C::Address), QString());
        QCOMPARE(t.gCheckedRecipients(), 0);

        const QString address = QStringLiteral("taro@example.jp");
        if (viaEditor) {
            QStringList values(24);
            values[0] = QStringLiteral("山田");
            values[3] = address;
            // Index 3 of the editor values is the address column.
            QVERIFY(t.Recipient_ApplyEditor(0, values));
        } else {
            t.beginCellEdit(0, C::Address);
            QVERIFY(t.commitCellEdit(0, C::Address, address));
        }
        QVERIFY(t.isChecked(0));
        QCOMPARE(t.gCheckedRecipients(), 1);
        // Only the first address checks it: unchecked later, it stays so.
        QVERIFY(t.setData(t.index(0, C::Send), Qt::Unchecked, Qt::CheckStateRole));
        t.beginCellEdit(0, C::Address);
        // A later address change leaves the check as the user set it.
        QVERIFY(t.commitCellEdit(0, C::Address, QStringLiteral("hanako@example.jp")));
        QVERIFY(!t.isChecked(0));
        QCOMPARE(t.gCheckedRecipients(), 0);
        QCOMPARE(t.checkInvariants(), QString());
    }

    // Columns 1 and 2 of a detail row write through to the parent's Company and Detail cells, and
    // expanding again shows the saved company.
    void detailRowEditCopiesToParent()
    {
        RecipientTable t;
        const int r = addRow(t, "a", "a@x.jp");
        t.expand(r);
        QVERIFY(t.setData(t.index(r + 1, 1), QStringLiteral("New Co")));
        QVERIFY(t.setData(t.index(r + 1, 2), QStringLiteral("extra")));
        QCOMPARE(t.cell(r, C::Company), QStringLiteral("New Co"));
        QCOMPARE(t.cell(r, C::Detail), QStringLiteral("extra"));
        t.collapse(r);
        t.expand(r);
        QCOMPARE(t.cell(r + 1, C::Surname), QStringLiteral("New Co"));
    }

    void sortKeepsDetailRowsAndSelection()
    {
        RecipientTable t;
        addRow(t, "charlie", "c@x.jp");
        addRow(t, "Alpha", "a@x.jp", {}, false);
        addRow(t, "bravo", "b@x.jp");
        // After expand(0) row 1 is charlie's detail row and bravo is row 3.
        t.expand(0);
        t.setSelected(3, true); // bravo
        // Sorting ignores case (Alpha before bravo), keeps each detail row after its parent and
        // lets the selection follow its row.
        t.sort(C::Surname, Qt::AscendingOrder);
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Alpha"));
        QCOMPARE(t.cell(1, C::Surname), QStringLiteral("bravo"));
        QVERIFY(t.isSelected(1));
        QCOMPARE(t.cell(2, C::Surname), QStringLiteral("charlie"));
        QVERIFY(t.isDetailRow(3));
        QCOMPARE(t.checkInvariants(), QString());

        // By the send check: unchecked first, and every row collapsed.
        t.sort(C::Send, Qt::AscendingOrder);
        QCOMPARE(t.rowCount(), 3);
        QVERIFY(!t.isChecked(0));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Alpha"));
        t.sort(C::Send, Qt::DescendingOrder);
        QVERIFY(!t.isChecked(2));
        QCOMPARE(t.checkInvariants(), QString());
    }

    // Sorting by a text column orders by the case-folded text in UTF-16
    // code unit order, equal keys keeping their order, whatever the script.
    void sortOrdersByFoldedText()
    {
        // The names mix case pairs, accented letters, a full-width letter, a CJK name, two
        // characters outside the BMP, an empty text and equal folded keys. The expected order
        // comes from a stable sort on toCaseFolded, in the same direction as the table's sort.
        const QStringList names{QStringLiteral("émile"), QStringLiteral("Zeta"), QStringLiteral("ÉMILE"),
                                QStringLiteral("zeta"), QStringLiteral("\uFF21lpha"), QStringLiteral("山田"),
                                QStringLiteral("\U00010400x"), QStringLiteral("\U00010428a"), QString(),
                                QStringLiteral("alpha"), QStringLiteral("Alpha")};
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            RecipientTable t;
            for (int i = 0; i < names.size(); ++i)
                addRow(t, names.at(i), QStringLiteral("u%1@x.jp").arg(i));
            QStringList expected = names;
            std::stable_sort(expected.begin(), expected.end(), [order](const QString &a, const QString &b) {
                return order == Qt::AscendingOrder ? a.toCaseFolded() < b.toCaseFolded()
                                                   : b.toCaseFolded() < a.toCaseFolded();
            });
            t.sort(C::Surname, order);
            QStringList got;
            for (int r = 0; r < t.rowCount(); ++r)
                got << t.cell(r, C::Surname);
            QCOMPARE(got, expected);
            QCOMPARE(t.checkInvariants(), QString());
        }
    }

    // Rows keep their texts packed together: any mix of appends (as strings
    // or as views), writes, status changes, expands and sorts must read back
    // exactly what a plain copy of the cells says, long and empty texts
    // between filled ones included.
    void cellsReadBackAsWritten()
    {
        RecipientTable t;
        // A fixed seed makes every failure repeat the same way.
        QRandomGenerator rng(1213);
        // One text longer than 16-bit offsets could address, now and then.
        const QString longText(66000, u'w');
        const QStringList pool = {QString(), QStringLiteral("a"), QStringLiteral("山田"),
                                  QStringLiteral("😀x"), QString(QChar(0xD800)),
                                  QStringLiteral("Sent"), QStringLiteral("Failed")};
        // About one pick in 60 is the 66000-character text; the rest come from the pool, including
        // a lone surrogate.
        const auto pick = [&] { return rng.bounded(60) == 0 ? longText : pool[rng.bounded(pool.size())]; };
        std::vector<RecipientCells> shadow;
        const auto randomRecord = [&] {
            RecipientRecord rec;
            for (int c = 1; c < C::Count; ++c)
                if (rng.bounded(3) == 0)
                    rec.cells[std::size_t(c)] = pick();
            // Each record gets its own address, so appends never run into the duplicate check.
            rec.cells[C::Address] = QStringLiteral("u%1@example.jp").arg(shadow.size());
            return rec;
        };
        QList<RecipientRecord> asStrings;
        for (int i = 0; i < 40; ++i) {
            asStrings.append(randomRecord());
            shadow.push_back(asStrings.last().cells);
        }
        t.appendRecipients(asStrings);
        QList<RecipientRecord> kept; // the views below point into these
        for (int i = 0; i < 40; ++i) {
            kept.append(randomRecord());
            shadow.push_back(kept.last().cells);
        }
        std::vector<RecipientRecordView> views(std::size_t(kept.size()));
        for (qsizetype i = 0; i < kept.size(); ++i)
            for (std::size_t c = 0; c < std::size_t(C::Count); ++c)
                views[std::size_t(i)].cells[c] = kept[i].cells[c];
        QVERIFY(t.appendRecipientViews(views).isEmpty());
        for (RecipientCells &c : shadow)
            c[C::Send].clear();
        for (int step = 0; step < 3000; ++step) {
            const int row = rng.bounded(int(shadow.size()));
            const int column = 1 + rng.bounded(C::Count - 1);
            const QString text = pick();
            // Addresses are left alone so the registry and the unique addresses stay as they were.
            if (column == C::Address)
                continue;
            // The status column is written through setStatus, the path a sending run uses; every
            // other column goes through setCell.
            if (column == C::Status)
                t.setStatus(row, text);
            else
                t.setCell(row, column, text);
            shadow[std::size_t(row)][std::size_t(column)] = text;
        }
        for (std::size_t r = 0; r < shadow.size(); ++r) {
            for (int c = 1; c < C::Count; ++c) {
                QCOMPARE(t.cell(int(r), c), shadow[r][std::size_t(c)]);
                // Both the copying accessor and the view accessor must return the written text.
                QCOMPARE(t.cellView(int(r), c), QStringView(shadow[r][std::size_t(c)]));
            }
        }
        // A detail row takes its texts from the packed parent.
        t.expand(3);
        // A detail row shows the parent's Company as its surname and its Detail as its given name.
        QCOMPARE(t.cell(4, C::Surname), shadow[3][C::Company]);
        QCOMPARE(t.cell(4, C::GivenName), shadow[3][C::Detail]);
        t.collapse(3);
        t.sort(C::Surname);
        QCOMPARE(t.rowCount(), int(shadow.size()));
        QCOMPARE(t.checkInvariants(), QString());
    }

    void appendViewsSkipsDuplicates()
    {
        RecipientTable t;
        addRow(t, QStringLiteral("old"), QStringLiteral("Old@Example.jp"));
        const QString a = QStringLiteral("old@example.JP"), b = QStringLiteral("new@example.jp"),
                      c = QStringLiteral("NEW@example.jp");
        std::vector<RecipientRecordView> views(3);
        views[0].cells[C::Address] = a;
        views[1].cells[C::Address] = b;
        views[1].cells[C::Surname] = u"kept";
        views[2].cells[C::Address] = c;
        views[1].checked = false;
        QCOMPARE(t.appendRecipientViews(views, true), QStringList({a, c}));
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.cell(1, C::Surname), QStringLiteral("kept"));
        QCOMPARE(t.gCheckedRecipients(), 1);
        QCOMPARE(t.checkInvariants(), QString());
    }

    // While a run holds the table each changing operation leaves rows,
    // order, checks, statuses and the registry exactly as they were, asks
    // nothing and hands nothing to the importers; given back, the same call
    // works again.
    void heldTableRefusesEveryChange_data()
    {
        QTest::addColumn<int>("op");
        const auto &ops = changingOperations();
        for (std::size_t i = 0; i < ops.size(); ++i)
            QTest::newRow(ops[i].name) << int(i);
    }

    void heldTableRefusesEveryChange()
    {
        QFETCH(int, op);
        const ChangingOperation &operation = changingOperations()[std::size_t(op)];
        RecipientTable t;
        ScriptedPrompter ask;
        t.setPrompter(&ask);
        fillForHolding(t);
        QCOMPARE(t.checkInvariants(), QString());
        QSignalSpy held(&t, &RecipientTable::heldByRunChanged);
        QSignalSpy beeps(&t, &RecipientTable::beep);
        QSignalSpy files(&t, &RecipientTable::filesDropped);
        QSignalSpy texts(&t, &RecipientTable::textDropped);
        QSignalSpy edited(&t, &RecipientTable::documentEdited);

        // Setting the same held state twice emits heldByRunChanged only once.
        t.setHeldByRun(true);
        t.setHeldByRun(true);
        QCOMPARE(held.size(), 1);
        QVERIFY(t.isHeldByRun());
        const QStringList before = tableState(t);
        operation.run(t);
        QCOMPARE(tableState(t), before);
        QCOMPARE(t.checkInvariants(), QString());
        // Calls made by the user beep once when refused; internal calls refuse without a beep.
        QCOMPARE(beeps.size(), operation.beeps ? 1 : 0);
        QVERIFY(ask.asked.isEmpty());
        QCOMPARE(files.size() + texts.size(), 0);
        QCOMPARE(edited.size(), 0);

        t.setHeldByRun(false);
        QCOMPARE(held.size(), 2);
        QCOMPARE(held.last().at(0).toBool(), false);
        operation.run(t);
        // Once released, the same call must change the snapshot. Drops are the exception: they
        // only emit filesDropped or textDropped.
        QVERIFY2(tableState(t) != before || files.size() + texts.size() == 1, operation.name);
        QCOMPARE(t.checkInvariants(), QString());
    }

    // What a run and a user may still do with a held table: select (by hand
    // and by status), read, drag out, and the run's own status writes.
    void heldTableStillSelectsAndTakesTheRunsStatuses()
    {
        RecipientTable t;
        fillForHolding(t);
        t.setHeldByRun(true);
        const RecipientId sentId = t.rowId(0);

        t.clearSelection();
        QCOMPARE(t.selectedCount(), 0);
        t.selectRows(3, 5, true);
        QCOMPARE(t.selectedRows(), (QList<int>{3, 4, 5}));
        t.setSelected(4, false);
        QVERIFY(!t.isSelected(4));
        t.selectAll();
        QCOMPARE(t.selectedCount(), t.rowCount());
        // Selecting Sent rows still works while held and picks only delta.
        QCOMPARE(t.Recipient_Select(1), 1);
        QCOMPARE(t.selectedRows(), QList<int>{0});
        // Only delta is selected, so the vCard text holds one card.
        QCOMPARE(t.vCardText().count(QStringLiteral("BEGIN:VCARD")), 1);
        // A drag with no indexes still carries the selected rows.
        const std::unique_ptr<QMimeData> drag(t.mimeData({}));
        QVERIFY(drag && drag->text().contains(QStringLiteral("d@x.jp")));

        // The run marks its rows.
        t.setStatus(5, QStringLiteral("*"));
        t.setStatus(5, QStringLiteral("Sent"));
        QCOMPARE(t.status(5), QStringLiteral("Sent"));
        QCOMPARE(t.picture(5), RecipientPicture::IconSent);
        // Writing the Status column through setCell counts as a status write too, so it is allowed
        // while held.
        t.setCell(4, C::Status, QStringLiteral("Failed"));
        QCOMPARE(t.status(4), QStringLiteral("Failed"));
        // Status writes do not move rows: delta keeps its id at row 0.
        QCOMPARE(t.rowOfId(sentId), 0);
        QCOMPARE(t.checkInvariants(), QString());

        // Nothing can be edited, checked or dropped while held; rows can
        // still be selected and dragged out.
        for (int c = 0; c < C::Count; ++c) {
            const Qt::ItemFlags f = t.flags(t.index(0, c));
            QVERIFY(!(f & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)));
            QVERIFY(f & Qt::ItemIsSelectable);
        }
        QVERIFY(!(t.flags(t.index(2, C::Surname)) & Qt::ItemIsEditable));
        // The invalid index stands for the table as a whole; dropping there is disabled while held
        // and enabled again afterwards.
        QVERIFY(!(t.flags({}) & Qt::ItemIsDropEnabled));
        QMimeData text;
        text.setText(QStringLiteral("x@y.jp"));
        QVERIFY(!t.canDropMimeData(&text, Qt::CopyAction, -1, -1, {}));

        t.setHeldByRun(false);
        QVERIFY(t.flags(t.index(0, C::Send)) & Qt::ItemIsUserCheckable);
        QVERIFY(t.flags(t.index(0, C::Address)) & Qt::ItemIsEditable);
        QVERIFY(t.flags({}) & Qt::ItemIsDropEnabled);
        QVERIFY(t.canDropMimeData(&text, Qt::CopyAction, -1, -1, {}));
    }

    // 3000 random steps over twelve operations with a fixed seed. Forty addresses in two spellings
    // make case-only duplicates arise, prompt answers are random, and the invariants are checked
    // after every step.
    void invariantsAfterMixedSequence()
    {
        RecipientTable t;
        ScriptedPrompter ask;
        t.setPrompter(&ask);
        QRandomGenerator rng(20261213);
        const QStringList statuses = {"", "*", "Sent", "Failed"};
        for (int step = 0; step < 3000; ++step) {
            const int rows = t.rowCount();
            const int op = rng.bounded(12);
            const int row = rows > 0 ? rng.bounded(rows) : 0;
            const QString addr = QStringLiteral("User%1@Example.com").arg(rng.bounded(40));
            ask.answer = rng.bounded(2);
            switch (op) {
            case 0:
                addRow(t, QStringLiteral("n%1").arg(step), rng.bounded(2) ? addr : addr.toLower(),
                       statuses[rng.bounded(4)], rng.bounded(2));
                break;
            case 1:
                t.Recipient_Add();
                break;
            case 2:
                if (rows)
                    t.commitCellEdit(row, C::Address, rng.bounded(5) ? addr : QStringLiteral("bad@"));
                break;
            case 3:
                if (rows)
                    t.setData(t.index(row, 0), rng.bounded(2) ? Qt::Checked : Qt::Unchecked,
                              Qt::CheckStateRole);
                break;
            case 4:
                if (rows)
                    t.setSelected(row, !t.isSelected(row));
                break;
            case 5:
                if (rows)
                    rng.bounded(2) ? t.expand(row) : t.collapse(row);
                break;
            case 6:
                t.Recipient_Remove();
                break;
            case 7:
                // Sorting by columns 0 to 3 covers the send check and the first text columns,
                // including the address.
                t.sort(rng.bounded(4), rng.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
                break;
            case 8:
                // The kind is -1, 0 or 1: failed, unsent or sent.
                t.Recipient_Select(rng.bounded(3) - 1);
                break;
            case 9:
                rng.bounded(2) ? t.Recipient_MarkAsSent(rng.bounded(2)) : (void)t.Mail_ResetStatus();
                break;
            case 10:
                if (rows)
                    t.commitCellEdit(row, 1 + rng.bounded(3), addr);
                break;
            case 11:
                // RemoveAll runs only about once in 20 of its turns, so the table usually grows.
                if (rng.bounded(20) == 0)
                    t.Recipient_RemoveAll();
                break;
            }
            const QString problem = t.checkInvariants();
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("step %1 op %2: %3").arg(step).arg(op).arg(problem)));
        }
        // The table must end non-empty, so the final invariant check covers real rows.
        QVERIFY(t.rowCount() > 0);
    }
};

QTEST_GUILESS_MAIN(TestRecipientTable)
#include "tst_recipienttable.moc"
