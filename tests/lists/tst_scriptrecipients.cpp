/*
 * Tests the three script entry points of ScriptRecipients against a fresh MailingDocument:
 * addDataRecord, addRecipients and deleteRecipients. addDataRecord reads a backslash-separated
 * record with a comma list of addresses and reports each rejected part. addRecipients reads either
 * a semicolon record or a list of named addresses, and deleteRecipients removes one row per
 * address given. addDataRecord reports through a ListActivity, which RecordingActivity captures
 * along with the table's row count at each bar step, so the tests can check when rows arrive and
 * when a cancel stops the import. Each test also checks the changed flag, the checked count and
 * the table's invariants.
 */
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/ListActivity.h"
#include "lists/ScriptRecipients.h"

#include <QTest>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// Records what the data event shows, with the rows the table holds at
// each step of the bar.
class RecordingActivity final : public ListActivity
{
public:
    // Holds a reference to the table so setProgress can read its row count at each step; the table
    // must outlive the activity.
    explicit RecordingActivity(const RecipientTable &table)
        : m_table(table)
    {
    }
    // Every status text is kept in order, so tests can check the first and the last.
    void showStatus(const QString &text, int) override { statuses.append(text); }
    // Stays -1 unless the bar is shown, which lets a test tell a shown bar from none.
    void showProgress(int maximum) override { shownWith = maximum; }
    // Pairs the bar value with the rows already in the table, e.g. {10, 3} after three of thirty
    // addresses.
    void setProgress(int value) override { steps.append({value, m_table.rowCount()}); }
    // Decrements before comparing. With the default -1 the count goes -2, -3 and onward and never
    // reaches zero, so there is no cancel. With 2, the first turn returns true and the second
    // returns false.
    bool giveTurn() override { return --turnsBeforeCancel != 0; }

    QStringList statuses;
    int shownWith = -1;
    QList<QPair<int, int>> steps; // see Steps
    int turnsBeforeCancel = -1;   // the turn on which the user cancels

private:
    const RecipientTable &m_table;
};

// Bar value and the rows in the table at that moment.
using Steps = QList<QPair<int, int>>;

// Lists the address column top to bottom, the shape every test compares against.
QStringList addresses(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.cell(r, C::Address);
    return out;
}

// Appends one row through appendRecipients with only the surname and address set.
void addRow(RecipientTable &t, const QString &surname, const QString &address)
{
    RecipientRecord r;
    r.cells[C::Surname] = surname;
    r.cells[C::Address] = address;
    t.appendRecipients({r});
}

// Builds a comma list of count distinct addresses numbered upward from `from`, e.g. numbered(3)
// gives p0, p1 and p2.
QString numbered(int count, int from = 0)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list << QStringLiteral("p%1@example.net").arg(i);
    return list.join(u',');
}

} // namespace

class TestScriptRecipients : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataEventAddsValidAddressesAndReportsTheRest_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("dupCheck");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("errors");

        QTest::newRow("invalid, empty and repeated parts")
            << ""
            << "Doe\\John\\ACME\\a@example.com,bad,,a@example.com" << true << QStringList{"a@example.com"}
            << "bad\t悪い\n''\t悪い\na@example.com\t複写\n";
        // With the check off, repeats are not compared, so both spellings are added and no error
        // is reported.
        QTest::newRow("duplicate check off adds the repeat")
            << ""
            << "Doe\\John\\ACME\\a@example.com,A@example.com" << false
            << QStringList{"a@example.com", "A@example.com"} << "";
        // The first "bad" yields only the invalid line. The second yields the repeat line first
        // and then the invalid line, so the repeat check comes before the validity check and does
        // not replace it.
        QTest::newRow("an invalid address given twice is a duplicate too")
            << ""
            << "x\\y\\z\\bad,bad" << true << QStringList{} << "bad\t悪い\nbad\t複写\nbad\t悪い\n";
        QTest::newRow("an address the table holds, in another case")
            << "B@Example.com"
            << "x\\y\\z\\b@example.com" << true << QStringList{} << "b@example.com\t複写\n";
        // A record without the address field, and the empty record below, produce one fixed line
        // instead of per-part lines.
        QTest::newRow("no address field at all")
            << ""
            << "Doe\\John\\ACME" << true << QStringList{} << "なし\tFileMaker script ('DATA' field)\n";
        QTest::newRow("an empty record")
            << ""
            << "" << true << QStringList{} << "なし\tFileMaker script ('DATA' field)\n";
    }

    void dataEventAddsValidAddressesAndReportsTheRest()
    {
        QFETCH(QString, existing);
        QFETCH(QString, record);
        QFETCH(bool, dupCheck);
        QFETCH(QStringList, added);
        QFETCH(QString, errors);

        MailingDocument doc;
        RecipientTable &table = doc.LB_AddrList();
        // The existing row goes in before the flag is cleared, so the flag afterwards reflects
        // only what addDataRecord did.
        if (!existing.isEmpty())
            addRow(table, QStringLiteral("Old"), existing);
        doc.setDocHasChanged(false);
        RecordingActivity activity(table);
        const ScriptRecipients::DataEventResult r =
            ScriptRecipients::addDataRecord(doc, record, dupCheck, activity);

        // Added rows follow any existing one, so the expected list is the existing address, then
        // the added ones in input order.
        QStringList expected = existing.isEmpty() ? QStringList{} : QStringList{existing};
        expected << added;
        QCOMPARE(addresses(table), expected);
        QCOMPARE(r.errors, errors);
        QCOMPARE(r.added, int(added.size()));
        // The document counts as changed only when at least one row was added; rejected parts
        // alone leave it unchanged.
        QCOMPARE(doc.DocHasChanged(), !added.isEmpty());
        // Every row, the pre-existing one included, is expected to count as checked afterwards.
        QCOMPARE(table.gCheckedRecipients(), int(expected.size()));
        // The statuses must open with the import message and end with the idle one, whatever was
        // rejected.
        QCOMPARE(activity.statuses.first(), QStringLiteral("受信者をインポート中..."));
        QCOMPARE(activity.statuses.last(), QStringLiteral("アイドル..."));
        QVERIFY(table.checkInvariants().isEmpty());
    }

    void dataEventFillsEveryFieldOfTheRow()
    {
        MailingDocument doc;
        RecipientTable &table = doc.LB_AddrList();
        // Four fixed fields (surname, given name, company, addresses) are followed by twenty tag
        // fields; the two addresses should yield two rows.
        QStringList fields{"Doe", "John", "ACME", "j@example.com, k@example.com"};
        for (int tag = 1; tag <= 20; ++tag)
            fields << QStringLiteral("t%1").arg(tag);
        RecordingActivity activity(table);
        ScriptRecipients::addDataRecord(doc, fields.join(u'\\'), true, activity);

        QCOMPARE(table.rowCount(), 2);
        // Each address gets its own row with a copy of every other field, checked and showing the
        // recipient icon.
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(table.cell(row, C::Surname), QStringLiteral("Doe"));
            QCOMPARE(table.cell(row, C::GivenName), QStringLiteral("John"));
            QCOMPARE(table.cell(row, C::Company), QStringLiteral("ACME"));
            QCOMPARE(table.cell(row, C::forTag(1)), QStringLiteral("t1"));
            QCOMPARE(table.cell(row, C::forTag(20)), QStringLiteral("t20"));
            QVERIFY(table.isChecked(row));
            QCOMPARE(table.picture(row), RecipientPicture::IconRecipient);
        }
        // The blank after the comma is cleaned away.
        QCOMPARE(table.cell(1, C::Address), QStringLiteral("k@example.com"));
    }

    void dataEventShowsProgressAtEveryTenth_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shownWith");
        QTest::addColumn<Steps>("steps");

        // 30 addresses: the bar is shown, and moves (with the rows added so
        // far) after 3, 6, ... 30.
        Steps thirty{{0, 0}};
        // With 30 addresses a tenth is 3, so the bar moves after rows 3, 6 and on to 30. The value
        // is i*100/30, e.g. 10 at i=3 and 100 at i=30.
        for (int i = 3; i <= 30; i += 3)
            thirty.append({i * 100 / 30, i});
        // A closing step at 100 follows the last tenth, so with 30 addresses the pair {100, 30}
        // appears twice.
        thirty.append({100, 30});
        QTest::newRow("30 addresses") << 30 << 100 << thirty;
        // 8: no bar, and the rows all arrive at the end.
        QTest::newRow("8 addresses") << 8 << -1 << Steps{{0, 0}, {100, 8}};
    }

    void dataEventShowsProgressAtEveryTenth()
    {
        QFETCH(int, count);
        QFETCH(int, shownWith);
        QFETCH(Steps, steps);

        MailingDocument doc;
        RecordingActivity activity(doc.LB_AddrList());
        // The three leading fields are filler, so the whole comma list lands in the address field.
        ScriptRecipients::addDataRecord(doc, QStringLiteral("a\\b\\c\\") + numbered(count), true, activity);
        QCOMPARE(activity.shownWith, shownWith);
        QCOMPARE(activity.steps, steps);
    }

    void dataEventStopsOnTheCancelKeys()
    {
        MailingDocument doc;
        RecordingActivity activity(doc.LB_AddrList());
        activity.turnsBeforeCancel = 2; // the second tenth
        // With 50 addresses a tenth is 5 rows. giveTurn returns false on its second call, so the
        // import stops with 10 rows in place.
        const ScriptRecipients::DataEventResult r =
            ScriptRecipients::addDataRecord(doc, QStringLiteral("a\\b\\c\\") + numbered(50), true, activity);
        QVERIFY(r.cancelled);
        // What came before the cancel stays.
        QCOMPARE(doc.LB_AddrList().rowCount(), 10);
        // The cancel is reported through the status text as well as through r.cancelled.
        QVERIFY(activity.statuses.contains(QStringLiteral("操作はユーザーによりキャンセルされました！")));
    }

    void addCommandReadsRecordsAndLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dupCheck");
        QTest::addColumn<QStringList>("surnames");
        QTest::addColumn<QStringList>("added");

        // Semicolons with an @ in the fourth field mark a record: each address in that field
        // becomes a row with the record's surname.
        QTest::newRow("record with two addresses")
            << "Doe;John;ACME;j@example.com, k@example.com;t1;t2" << true << QStringList{"Doe", "Doe"}
            << QStringList{"j@example.com", "k@example.com"};
        // Without that shape the text is a comma list. A part with a display name uses it as the
        // surname, and a bare address uses the text before the @.
        QTest::newRow("list of names with addresses")
            << "Ann Lee <ann@example.org>, bob@example.org" << true << QStringList{"Ann Lee", "bob"}
            << QStringList{"ann@example.org", "bob@example.org"};
        QTest::newRow("\"missing value\" is dropped before reading")
            << "missing valueDoe;John;;j@example.com" << true << QStringList{"Doe"}
            << QStringList{"j@example.com"};
        QTest::newRow("a repeat and a word without @ are dropped")
            << "x;y;z;j@example.com,j@example.com,nobody" << true << QStringList{"x"}
            << QStringList{"j@example.com"};
        QTest::newRow("duplicate check off keeps the repeat")
            << "x;y;z;j@example.com,j@example.com" << false << QStringList{"x", "x"}
            << QStringList{"j@example.com", "j@example.com"};
        QTest::newRow("a record's address field with a part that is no address")
            << "Ann;x;y;nobody, bob@example.org" << true << QStringList{"Ann"}
            << QStringList{"bob@example.org"};
        // The fourth semicolon field "w" has no @, so the text is read as a list; its second part
        // "x;y;z;w" has no @ and is dropped.
        QTest::newRow("semicolons but no @ in the fourth field: a list")
            << "Bob <bob@example.org>, x;y;z;w" << true << QStringList{"Bob"}
            << QStringList{"bob@example.org"};
    }

    void addCommandReadsRecordsAndLists()
    {
        QFETCH(QString, text);
        QFETCH(bool, dupCheck);
        QFETCH(QStringList, surnames);
        QFETCH(QStringList, added);

        MailingDocument doc;
        RecipientTable &table = doc.LB_AddrList();
        // addRecipients returns the number of rows it added.
        QCOMPARE(ScriptRecipients::addRecipients(doc, text, dupCheck), int(added.size()));
        QCOMPARE(addresses(table), added);
        QStringList gotSurnames;
        for (int r = 0; r < table.rowCount(); ++r)
            gotSurnames << table.cell(r, C::Surname);
        QCOMPARE(gotSurnames, surnames);
        QCOMPARE(table.gCheckedRecipients(), int(added.size()));
        QVERIFY(table.checkInvariants().isEmpty());
    }

    void addCommandRecordKeepsCompanyAndTenTags()
    {
        MailingDocument doc;
        QStringList fields{"Doe", "John", "ACME", "j@example.com"};
        // Eleven tags are supplied; a record read by addRecipients keeps only the first ten, while
        // the data event above fills twenty.
        for (int tag = 1; tag <= 11; ++tag)
            fields << QStringLiteral("t%1").arg(tag);
        ScriptRecipients::addRecipients(doc, fields.join(u';'), true);
        const RecipientTable &table = doc.LB_AddrList();
        QCOMPARE(table.cell(0, C::Company), QStringLiteral("ACME"));
        QCOMPARE(table.cell(0, C::forTag(10)), QStringLiteral("t10"));
        QCOMPARE(table.cell(0, C::forTag(11)), QString());
    }

    void deleteCommandRemovesOneRowPerAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("left");

        // The table: a, b, a, c (a twice).
        QTest::newRow("an address held twice loses its lower row")
            << "a@example.com" << QStringList{"a@example.com", "b@example.com", "c@example.com"};
        // Addresses match without regard to case and each one given removes one row, so two
        // mentions remove both "a" rows.
        QTest::newRow("given twice, both go")
            << "A@EXAMPLE.COM, a@example.com" << QStringList{"b@example.com", "c@example.com"};
        // The fourth backslash field supplies the addresses, so the b and c rows both go.
        QTest::newRow("a record's address field")
            << "x\\y\\z\\b@example.com,c@example.com\\t1" << QStringList{"a@example.com", "a@example.com"};
        // The display name is stripped before matching, and an address held by no row removes
        // nothing.
        QTest::newRow("names around the addresses")
            << "Bee <b@example.com>, unknown@example.com"
            << QStringList{"a@example.com", "a@example.com", "c@example.com"};
    }

    void deleteCommandRemovesOneRowPerAddress()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, left);

        MailingDocument doc;
        RecipientTable &table = doc.LB_AddrList();
        for (const char *a : {"a@example.com", "b@example.com", "a@example.com", "c@example.com"})
            addRow(table, QStringLiteral("S"), QLatin1String(a));
        // The rows are told apart by their surname: the first "a" row stays.
        table.setCell(0, C::Surname, QStringLiteral("first"));
        doc.setDocHasChanged(false);

        ScriptRecipients::deleteRecipients(doc, text);
        QCOMPARE(addresses(table), left);
        // An "a" row sits at row 0 only when one is left, and then it must be the upper one.
        if (left.first() == QLatin1String("a@example.com"))
            QCOMPARE(table.cell(0, C::Surname), QStringLiteral("first"));
        // Every data row here removes at least one row, so the document is always marked changed.
        QVERIFY(doc.DocHasChanged());
        QCOMPARE(table.gCheckedRecipients(), int(left.size()));
        QVERIFY(table.checkInvariants().isEmpty());
    }

    void listButtonFollowsTheCurrentList()
    {
        MailingDocument doc;
        RecipientTable &table = doc.LB_AddrList();
        ScriptRecipients::addRecipients(doc, QStringLiteral("a@example.com"), true);
        QVERIFY(!table.Push_UpdateAddrList()); // no stored list: nothing to update

        // Once a stored list path is set, the button should follow whether the table changed
        // since; the flag is cleared so the next add starts unchanged.
        table.CurrentAddressList = QStringLiteral("/lists/Customers");
        doc.setDocHasChanged(false);
        // "nobody" has no @, so nothing is added and the button stays off; the delete that follows
        // does remove a row and turns it on.
        ScriptRecipients::addRecipients(doc, QStringLiteral("nobody"), true);
        QVERIFY(!table.Push_UpdateAddrList()); // nothing changed
        ScriptRecipients::deleteRecipients(doc, QStringLiteral("a@example.com"));
        QVERIFY(table.Push_UpdateAddrList());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestScriptRecipients)
#include "tst_scriptrecipients.moc"
