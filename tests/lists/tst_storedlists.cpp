/*
 * Exercises the stored-list layer: a StoredListMenu works on a MailingDocument's RecipientTable,
 * and the Answers prompter scripts its dialogs. Before each test function, init() resets the Main
 * singleton and gives the function its own list folder under one shared temporary directory, so
 * entry counts and file checks see only that function's files. Tests save and reload lists, merge
 * with Shift, answer the question about unsaved edits, build a list from a selection, delete the
 * current list, refuse changes while a run holds the table and reject list names that leave the
 * folder. The last tests cover ImportPresets stored in the preferences file and ImportMapping's
 * reordering and encoding menu.
 */
#include "app/Main.h"
#include "app/Prompter.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/ImportMapping.h"
#include "lists/ImportPresets.h"
#include "lists/StoredListMenu.h"
#include "lists/StoredLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// Scripted prompter: each ask() records the prompt id, then pops the next queued answer, or
// returns the prompt's default button once the queue is empty; chooseFile always returns an empty
// path.
class Answers final : public Prompter
{
public:
    // Button indices consumed from the front, one per prompt; tests fill this just before the call
    // that should ask.
    QList<int> answers;
    // Prompt ids in the order asked, so a test can prove that a question came, came twice, or
    // never came.
    QStringList asked;
    int ask(const Prompt &p) override
    {
        asked.append(p.id);
        return answers.isEmpty() ? p.defaultButton : answers.takeFirst();
    }
    QString chooseFile(const QString &, const QString &) override { return {}; }
};

// Appends a single recipient through appendRecipients; company defaults to empty and the row is
// checked unless told otherwise.
void addRow(RecipientTable &t, const QString &surname, const QString &address, bool checked = true,
            const QString &company = {})
{
    RecipientRecord r;
    r.cells[C::Surname] = surname;
    r.cells[C::Address] = address;
    r.cells[C::Company] = company;
    r.checked = checked;
    t.appendRecipients({r});
}

// Address column of every row in table order, duplicates included, so merges that keep repeats can
// be compared exactly.
QStringList addresses(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out.append(t.cell(r, C::Address));
    return out;
}

// Builds the name callback the menu calls when saving: it ignores the suggested text, reports
// `replace` through the out-parameter and returns `name`; with replace false an existing list of
// the same name is not overwritten.
StoredListMenu::AskListName answer(const QString &name, bool replace = false)
{
    return [name, replace](const QString &, bool &r) {
        r = replace;
        return name;
    };
}

} // namespace

class TestStoredLists : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Folder holding this test function's lists, set by init(); its name includes the test
    // function's name.
    QString m_lists;

    // Writes raw bytes as a stored list in the current folder; a failed open fails the test and
    // returns from this helper before any write.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(m_lists).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    // Runs before every test function; the fresh folder keeps lists written by one test out of
    // another's menu.
    void init()
    {
        // Clears the shared Main instance, so a Folder_Prefs or preference set by one test is not
        // seen by the next.
        Main::resetInstance();
        m_lists = m_dir.filePath(QStringLiteral("Lists %1").arg(QTest::currentTestFunction()));
        QDir().mkpath(m_lists);
    }

    // A saved list keeps checked state, company and tag columns but not the status column, and
    // loading it sets CurrentAddressList without raising the update flag.
    void roundTripWithUncheckedRowAndCompany()
    {
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        addRow(t, "A", "a@example.com", true, "Co A");
        addRow(t, "B", "b@example.com", false);
        addRow(t, "C", "c@example.com", true, "Co C");
        t.setCell(2, C::forTag(7), QStringLiteral("seven"));
        t.setCell(2, C::forTag(15), QStringLiteral("fifteen"));
        t.setStatus(0, QStringLiteral("Sent"));
        Answers prompts;
        StoredListMenu menu(doc, prompts);
        // The menu reads its entries from the folder first; List_Save then adds "Customers" as
        // entry 0 and makes it current.
        menu.Interface_LoadLists(m_lists);
        QVERIFY(menu.List_Save(0, answer(QStringLiteral("Customers"))));
        QCOMPARE(menu.entries().size(), 1);
        QCOMPARE(menu.CurrentListRow(), 0);
        // The user's address book: nobody else reads it.
        QCOMPARE(QFile::permissions(QDir(m_lists).filePath(QStringLiteral("Customers")))
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

        // A second menu on a new document reads the same folder, so the reload goes only through
        // the file just written.
        MailingDocument fresh;
        StoredListMenu other(fresh, prompts);
        other.Interface_LoadLists(m_lists);
        // Menu layout: one item per list, a "-" separator, then save-as and remove; with one list,
        // index 3 is the remove item.
        QCOMPARE(other.menuItems(), (QStringList{"Customers", "-", StoredListMenu::saveAsItem(),
                                                 StoredListMenu::removeItem()}));
        // Reading the folder alone chooses nothing: no row is current until an entry is picked.
        QCOMPARE(other.CurrentListRow(), -1);
        // Picking entry 0 without Shift replaces the empty table with the file's rows.
        other.Popup_Mailists_Change(0, false, {});
        const RecipientTable &u = fresh.LB_AddrList();
        QCOMPARE(addresses(u), (QStringList{"a@example.com", "b@example.com", "c@example.com"}));
        QVERIFY(u.isChecked(0) && !u.isChecked(1) && u.isChecked(2));
        QCOMPARE(u.gCheckedRecipients(), 2);
        QCOMPARE(u.cell(0, C::Company), QStringLiteral("Co A"));
        QCOMPARE(u.cell(2, C::forTag(7)), QStringLiteral("seven"));
        QCOMPARE(u.cell(2, C::forTag(15)), QStringLiteral("fifteen"));
        // Row 0 had status "Sent" when saved; it comes back empty.
        QCOMPARE(u.status(0), QString());
        QCOMPARE(u.CurrentAddressList, QDir(m_lists).filePath(QStringLiteral("Customers")));
        // A fresh load leaves nothing to write back.
        QVERIFY(!u.Push_UpdateAddrList());
    }

    // Lines with four, three and two fields load; the line whose last field is not an address is
    // skipped, so 3 of 4 lines arrive.
    void shortShapesLoad()
    {
        writeFile("shapes", "Sur\tGiven\tCo\tfour@example.com\n"
                            "Sur\tGiven\tthree@example.com\n"
                            "Sur\ttwo@example.com\n"
                            "Sur\tGiven\tCo\tnot-an-address\n");
        MailingDocument doc;
        QCOMPARE(StoredLists::List_Load(doc, QDir(m_lists).filePath("shapes"), false), 3);
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(addresses(t), (QStringList{"four@example.com", "three@example.com", "two@example.com"}));
        QCOMPARE(t.cell(0, C::Company), QStringLiteral("Co"));
        // In a two-field line the second field fills the given name as well as the address.
        QCOMPARE(t.cell(2, C::GivenName), QStringLiteral("two@example.com"));
    }

    void shiftMergesWithoutDuplicateCheck()
    {
        writeFile("first", "A\t\t\ta@example.com\t\n");
        writeFile("second", "B\t\t\tb@example.com\t\nA\t\t\ta@example.com\t\n");
        MailingDocument doc;
        Answers prompts;
        StoredListMenu menu(doc, prompts);
        menu.Interface_LoadLists(m_lists);
        menu.Popup_Mailists_Change(0, false, {});
        // Entry 1 with Shift appends "second" after "first"; CurrentListRow moves to 1.
        menu.Popup_Mailists_Change(1, true, {});
        QCOMPARE(addresses(doc.LB_AddrList()),
                 (QStringList{"a@example.com", "b@example.com", "a@example.com"}));
        QCOMPARE(menu.CurrentListRow(), 1);
        // Without Shift the table is replaced.
        menu.Popup_Mailists_Change(0, false, {});
        QCOMPARE(addresses(doc.LB_AddrList()), QStringList{"a@example.com"});
        // No update question in the whole sequence: the test never sets the update flag.
        QVERIFY(prompts.asked.isEmpty());
    }

    // With unsaved edits, choosing another list asks Dlg_AlertUpdateListChanges each time;
    // cancelling keeps the edited table, while answer 0 writes it back to "first" and then loads
    // "second".
    void updateQuestionBeforeChoosingAnotherList()
    {
        writeFile("first", "A\t\t\ta@example.com\t\n");
        writeFile("second", "B\t\t\tb@example.com\t\n");
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        Answers prompts;
        StoredListMenu menu(doc, prompts);
        menu.Interface_LoadLists(m_lists);
        menu.Popup_Mailists_Change(0, false, {});
        t.setCell(0, C::Surname, QStringLiteral("Edited"));
        t.setPush_UpdateAddrList(true); // what the window does after an edit
        // Answer 2: nothing changes, neither the current row, the flag nor the edited cell.
        prompts.answers = {2}; // キャンセル
        menu.Popup_Mailists_Change(1, false, {});
        QCOMPARE(menu.CurrentListRow(), 0);
        QVERIFY(t.Push_UpdateAddrList());
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Edited"));
        // Answer 0: the edit is saved into "first" before "second" replaces the table.
        prompts.answers = {0}; // 更新
        menu.Popup_Mailists_Change(1, false, {});
        QCOMPARE(prompts.asked, (QStringList{"Dlg_AlertUpdateListChanges", "Dlg_AlertUpdateListChanges"}));
        QFile f(QDir(m_lists).filePath("first"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Edited\t\t\ta@example.com"));
        QCOMPARE(addresses(t), QStringList{"b@example.com"});
    }

    // Save-as with unsaved edits asks the update question; cancelling it still writes the copy
    // (two entries) but stays on "first" with the edit and the flag kept.
    void saveAsCancelledAtTheUpdateQuestionStaysOnThePreviousList()
    {
        writeFile("first", "A\t\t\ta@example.com\t\n");
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        Answers prompts;
        StoredListMenu menu(doc, prompts);
        menu.Interface_LoadLists(m_lists);
        menu.Popup_Mailists_Change(0, false, {});
        t.setCell(0, C::Surname, QStringLiteral("Edited"));
        t.setPush_UpdateAddrList(true);
        prompts.answers = {2}; // キャンセル
        QVERIFY(menu.List_Save(0, answer(QStringLiteral("copy"))));
        QCOMPARE(menu.entries().size(), 2);
        QCOMPARE(menu.CurrentListRow(), 0);
        QCOMPARE(t.CurrentAddressList, QDir(m_lists).filePath("first"));
        QVERIFY(t.Push_UpdateAddrList());
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Edited"));
    }

    // A list built from the selected rows 1 and 3 (r2 and r4) is written and replaces the table;
    // the name check ignores case.
    void newListFromSelection()
    {
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        for (int i = 1; i <= 5; ++i)
            addRow(t, QString::number(i), QStringLiteral("r%1@example.com").arg(i));
        t.setSelected(1, true);
        t.setSelected(3, true);
        Answers prompts;
        StoredListMenu menu(doc, prompts);
        menu.Interface_LoadLists(m_lists);
        QVERIFY(menu.ListNewListfromSelection(answer(QStringLiteral("Two"))));
        QCOMPARE(addresses(t), (QStringList{"r2@example.com", "r4@example.com"}));
        QFile f(QDir(m_lists).filePath("Two"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Three line ends for the two selected rows.
        QCOMPARE(f.readAll().count('\n'), 3);
        // Saving again under the same name (any case) needs the replace answer.
        QVERIFY(!menu.List_Save(0, answer(QStringLiteral("two"))));
        QVERIFY(menu.List_Save(0, answer(QStringLiteral("two"), true)));
        QCOMPARE(menu.entries().size(), 1);
    }

    // Removal needs a current list and a confirming answer; once confirmed, the file, the menu
    // entry, the table's rows and the current-list path all go.
    void deleteCurrentList()
    {
        writeFile("doomed", "A\t\t\ta@example.com\t\n");
        MailingDocument doc;
        Answers prompts;
        StoredListMenu menu(doc, prompts);
        menu.Interface_LoadLists(m_lists);
        // Nothing current: nothing asked, nothing removed.
        QVERIFY(!menu.removeCurrentList());
        QVERIFY(prompts.asked.isEmpty());
        menu.Popup_Mailists_Change(0, false, {});
        // Answer 1 declines the confirmation, so the file stays.
        prompts.answers = {1};
        QVERIFY(!menu.removeCurrentList());
        QVERIFY(QFile::exists(QDir(m_lists).filePath("doomed")));
        // The queue is empty by now, so the prompt's default button is returned and the removal
        // goes ahead.
        menu.Popup_Mailists_Change(3, false, {}); // 現在のリストを取り除く, OK
        QVERIFY(!QFile::exists(QDir(m_lists).filePath("doomed")));
        QVERIFY(menu.entries().isEmpty());
        QCOMPARE(doc.LB_AddrList().rowCount(), 0);
        QCOMPARE(menu.CurrentListRow(), -1);
        QVERIFY(doc.LB_AddrList().CurrentAddressList.isEmpty());
    }

    // While a run holds the table nothing loads into it or empties it: the
    // list entries, the save that reloads, the new list and deleting the
    // current list all refuse with the reason and touch no file; writing
    // the current list back still works.
    void heldTableRefusesListsThatChangeIt()
    {
        writeFile("first", "A\t\t\ta@example.com\t\n");
        writeFile("second", "B\t\t\tb@example.com\t\n");
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        Answers prompts;
        // Collects every status text, so the refusals can be counted.
        class Status final : public ListActivity
        {
        public:
            QStringList shown;
            void showStatus(const QString &text, int) override { shown << text; }
        } status;
        StoredListMenu menu(doc, prompts, &status);
        menu.Interface_LoadLists(m_lists);
        menu.Popup_Mailists_Change(0, false, {});
        t.setCell(0, C::Surname, QStringLiteral("Edited"));
        t.setHeldByRun(true);
        // Drops the statuses shown by the load above; from here on only refusals should appear.
        status.shown.clear();

        // Six refusals follow: change without Shift, change with Shift, save, new list, remove and
        // a direct List_Load; hence six held texts below.
        menu.Popup_Mailists_Change(1, false, {});
        menu.Popup_Mailists_Change(1, true, {});
        QVERIFY(!menu.List_Save(0, answer(QStringLiteral("third"))));
        QVERIFY(!menu.ListNewListMenu(answer(QStringLiteral("fourth"))));
        QVERIFY(!menu.removeCurrentList());
        QCOMPARE(StoredLists::List_Load(doc, QDir(m_lists).filePath("second"), false, "UTF-8", &status), 0);
        QCOMPARE(status.shown, QStringList(6, RecipientTable::heldByRunText()));
        QCOMPARE(addresses(t), QStringList{"a@example.com"});
        QCOMPARE(menu.CurrentListRow(), 0);
        QCOMPARE(QFileInfo(t.CurrentAddressList).fileName(), QStringLiteral("first"));
        QCOMPARE(QDir(m_lists).entryList(QDir::Files), (QStringList{"first", "second"}));
        QVERIFY(prompts.asked.isEmpty());

        // Writing the current list back is allowed while held, and the edit reaches the file.
        QVERIFY(menu.List_Update());
        QFile f(QDir(m_lists).filePath("first"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Edited\t\t\ta@example.com"));
    }

    // A run taking the table while a long list loads stops the load there.
    void runTakingTheTableStopsALoad()
    {
        // Sixty thousand lines give the load more than one turn, so the table can be taken while
        // the load is under way.
        QByteArray lines;
        for (int i = 0; i < 60000; ++i)
            lines += "N\t\t\tu" + QByteArray::number(i) + "@example.com\t\n";
        writeFile("long", lines);
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        class TakenAtSecondTurn final : public ListActivity
        {
        public:
            RecipientTable *table = nullptr;
            int turns = 0;
            QString last;
            void showStatus(const QString &text, int) override { last = text; }
            bool giveTurn() override
            {
                // The table is taken on the second turn; giveTurn still returns true, so only the
                // hold stops the load.
                if (++turns == 2)
                    table->setHeldByRun(true);
                return true;
            }
        } activity;
        activity.table = &t;
        const int added =
            StoredLists::List_Load(doc, QDir(m_lists).filePath("long"), false, "UTF-8", &activity);
        // The returned count matches the rows actually added, and the table stays consistent after
        // the early stop.
        QCOMPARE(added, t.rowCount());
        QVERIFY2(added < 60000, qPrintable(QString::number(added)));
        QCOMPARE(activity.last, RecipientTable::heldByRunText());
        QCOMPARE(t.checkInvariants(), QString());
    }

    // Names with a slash, "..", a colon or only blanks are refused; plain and Japanese names pass.
    void listNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "Customers 2026" << true;
        QTest::newRow("japanese") << "顧客リスト" << true;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("parent") << "../escape" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("colon") << "a:b" << false;
        QTest::newRow("empty") << "  " << false;
    }
    void listNamesStayInTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        // listNameProblem returns an empty reason for a name it accepts.
        QCOMPARE(StoredLists::listNameProblem(name).isEmpty(), accepted);
        MailingDocument doc;
        addRow(doc.LB_AddrList(), "A", "a@example.com");
        Answers prompts;
        StoredListMenu menu(doc, prompts);
        menu.Interface_LoadLists(m_lists);
        QCOMPARE(menu.List_Save(0, answer(name)), accepted);
        // Lists live in a subfolder of m_dir, so a name like "../escape" that left the folder
        // would leave a file in m_dir itself; there must be none.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 0);
    }

    // Presets survive a save and reload of the preferences file: a bad name is refused with -1,
    // the name is trimmed, update replaces the value and a removed preset does not come back.
    void presetsThroughThePreferencesFile()
    {
        const QString prefsDir = m_dir.filePath(QStringLiteral("prefs"));
        QDir().mkpath(prefsDir);
        Main::instance().Folder_Prefs = prefsDir;
        ImportPresets presets(Main::instance().prefs);
        QCOMPARE(presets.add(QStringLiteral("bad/name"), {}), -1);
        // A preset value is an importation order, an encoding index and a delimiter index; below,
        // 20 and 1 map to Shift-JIS and ",".
        const ImportPresets::Value csv{QStringLiteral("4\t1\t0\t0\t"), 20, 1};
        const int a = presets.add(QStringLiteral("  Excel  "), csv);
        const int b = presets.add(QStringLiteral("Old"), {DelimitedText::DefaultImportOrder(), 0, 0});
        presets.update(a, {QStringLiteral("4\t1\t2\t0\t"), 20, 1});
        presets.remove(b);
        QCOMPARE(presets.liveNames(), QStringList{"Excel"});
        QVERIFY(Main::instance().Prefs_Save());

        // A fresh Main reading the same folder sees only what Prefs_Save wrote.
        Main::resetInstance();
        Main::instance().Folder_Prefs = prefsDir;
        Main::instance().Prefs_Load();
        ImportPresets loaded(Main::instance().prefs);
        QCOMPARE(loaded.liveNames(), QStringList{"Excel"});
        const ImportPresets::Value v = loaded.value(loaded.live().first());
        QCOMPARE(v, (ImportPresets::Value{QStringLiteral("4\t1\t2\t0\t"), 20, 1}));

        // Applying it to the mapping reproduces the order.
        ImportMapping mapping;
        // The order "4\t1\t2\t0\t" puts the address on the first row and the surname on the
        // second, and importationOrder returns the same leading digits.
        mapping.applyOrder(v.order);
        QCOMPARE(mapping.rows().at(0).destination, QStringLiteral("メールアドレス"));
        QCOMPARE(mapping.rows().at(1).destination, QStringLiteral("姓"));
        QVERIFY(mapping.importationOrder().startsWith(QStringLiteral("4\t1\t2\t0\t")));
        QCOMPARE(ImportMapping::encodingFor(v.encoding), QByteArray("Shift-JIS"));
        QCOMPARE(ImportMapping::delimiterFor(v.delimiter), QStringLiteral(","));
    }

    // ImportMapping starts with 24 rows mapped 1 to 4 and then unmapped; exchanges and moves carry
    // rows with their check state, and ensureRows adds extra rows.
    void mappingExchanges()
    {
        ImportMapping m;
        QCOMPARE(m.size(), 24);
        QCOMPARE(m.importationOrder().left(8), QStringLiteral("1\t2\t3\t4\t"));
        QCOMPARE(m.importationOrder().mid(8, 4), QStringLiteral("0\t0\t"));
        // Swapping rows 0 and 3 swaps their destinations, so the order's first four digits read 4,
        // 2, 3, 1.
        m.exchange(0, 3); // the first field goes to the address
        QCOMPARE(m.importationOrder().left(8), QStringLiteral("4\t2\t3\t1\t"));
        // moveDown returns the row's new index; the row numbered 1 is now at index 4.
        QCOMPARE(m.moveDown(3), 4);
        QCOMPARE(m.rows().at(4).number, 1);
        QVERIFY(!m.rows().at(4).checked); // checks stay with the rows
        m.ensureRows(30);
        QCOMPARE(m.size(), 30);
        QVERIFY(m.rows().at(29).extra);
        QCOMPARE(ImportMapping::encodingMenu().size(), 34);
        QCOMPARE(ImportMapping::encodingIndexOf("Shift_JIS"), 20);
        // Every encoding menu entry from index 1 on maps to a non-empty encoding name.
        for (int i = 1; i < ImportMapping::encodingMenu().size(); ++i)
            QVERIFY2(!ImportMapping::encodingFor(i).isEmpty(), qPrintable(ImportMapping::encodingMenu().at(i)));
    }
};

QTEST_GUILESS_MAIN(TestStoredLists)
#include "tst_storedlists.moc"
