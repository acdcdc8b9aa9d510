/*
 * Tests SelectionRule and TagRenaming. Selection rules run over four fixed rows, and the tests
 * compare the checked rows, the returned count and the status text. Further tests cover keeping
 * checks, deselecting, refusal while the table is held by a run, cancelling through a
 * ProgressReporter, and speed on 100000 rows. The renaming tests check that new tag names are
 * written, in tag order, into the subject, body, signature and custom headers. They also check
 * that a conflicting set of names is refused and leaves the document untouched.
 */
#include "app/Preferences.h"
#include "document/MailingDocument.h"
#include "document/ProgressReporter.h"
#include "document/RecipientTable.h"
#include "lists/SelectionRule.h"
#include "lists/TagRenaming.h"

#include <QtTest>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// Surname, given name, address, company, tag 1.
void addRow(RecipientTable &t, const QString &surname, const QString &given, const QString &address,
            const QString &company, const QString &tag1 = {})
{
    // The row is added first and then filled cell by cell; column 4 holds tag 1, which the rules
    // below address as entry 4.
    const int row = t.addRecipientRow();
    t.setCell(row, C::Surname, surname);
    t.setCell(row, C::GivenName, given);
    t.setCell(row, C::Address, address);
    t.setCell(row, C::Company, company);
    t.setCell(row, 4, tag1);
}

void fill(RecipientTable &t)
{
    // Tag 1 mixes words and digit strings so the ordering rules can show text comparison, where
    // "10" sorts before "9" and digits before letters.
    addRow(t, "Tanaka", "Ichiro", "ichiro@shop.example.jp", "Tanaka Shoten", "Tokyo");
    addRow(t, "Suzuki", "Hanako", "hanako@mail.example.com", "Suzuki Kogyo", "Osaka");
    // The lower-case surname and upper-case domain test case-blind matching; the empty company
    // serves the negative rules.
    addRow(t, "tanabe", "Jiro", "jiro@SHOP.example.jp", "", "10");
    addRow(t, "Sato", "Saburo", "saburo@example.org", "Sato Shop", "9");
}

// Returns the checked rows in ascending order.
QList<int> checkedRows(const RecipientTable &t)
{
    QList<int> rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (t.isChecked(r))
            rows << r;
    }
    return rows;
}

class CountingProgress final : public ProgressReporter
{
public:
    int steps = 0;
    bool cancelAt = false;
    void begin(const QString &, const QString &, int) override {}
    // The comma operator increments steps and then returns !cancelAt, so a cancelling step is
    // still counted.
    bool step(int) override { return ++steps, !cancelAt; }
    void end() override {}
};

} // namespace

class TestSelectionRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Condition × column × text over the same four rows, each rule from a
    // clean start ("選択", no modifier): the rows that end checked.
    void rules_data()
    {
        // entry picks the field: 0 surname, 1 given name, 2 company, 3 address, 4 tag 1, -1 the
        // whole row.
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("checked");
        using R = SelectionRule;
        // Matching ignores case, so row 2's SHOP.example.jp matches too.
        QTest::newRow("address contains a domain, any case") << 3 << int(R::Contains) << "shop.example.jp"
                                                             << QList<int>{0, 2};
        QTest::newRow("surname begins with") << 0 << int(R::BeginsWith) << "TANA" << QList<int>{0, 2};
        // Ichiro, Jiro and Saburo end in "ro"; Hanako does not.
        QTest::newRow("given name ends with") << 1 << int(R::EndsWith) << "RO" << QList<int>{0, 2, 3};
        QTest::newRow("company equals") << 2 << int(R::Equals) << "sato shop" << QList<int>{3};
        QTest::newRow("company differs") << 2 << int(R::Differs) << "sato shop" << QList<int>{0, 1, 2};
        // Only row 2's empty company lacks an "o"; Shoten, Kogyo and Shop each have one.
        QTest::newRow("company lacks") << 2 << int(R::NotContains) << "o" << QList<int>{2};
        // Compared as text without regard to case, "Tokyo" and "Osaka" come after "9" while "10"
        // comes before it.
        QTest::newRow("tag 1 after, as text") << 4 << int(R::After) << "9" << QList<int>{0, 1};
        QTest::newRow("tag 1 before: 10 sorts before 9") << 4 << int(R::Before) << "9" << QList<int>{2};
        QTest::newRow("tag 1 at most") << 4 << int(R::BeforeOrEqual) << "9" << QList<int>{2, 3};
        // "Osaka" equals "osaka" when case is ignored, and "Tokyo" is after it; the digit strings
        // sort before letters.
        QTest::newRow("tag 1 at least") << 4 << int(R::AfterOrEqual) << "osaka" << QList<int>{0, 1};
        // The whole row joins the cells with tabs, with surname, given name and address in that
        // order, so these two fields reversed never match.
        QTest::newRow("whole row contains") << -1 << int(R::Contains) << "hanako\tSUZUKI" << QList<int>{};
        QTest::newRow("whole row, tab-joined") << -1 << int(R::Contains) << "Suzuki\tHanako\thanako@"
                                               << QList<int>{1};
        // Equals on the whole row compares the joined text, so one cell's value alone does not
        // match.
        QTest::newRow("whole row never equals one cell") << -1 << int(R::Equals) << "Sato" << QList<int>{};
    }

    void rules()
    {
        QFETCH(int, entry);
        QFETCH(int, condition);
        QFETCH(QString, text);
        QFETCH(QList<int>, checked);
        RecipientTable t;
        fill(t);
        SelectionRule rule;
        rule.nameEntry = entry;
        rule.condition = SelectionRule::Condition(condition);
        rule.text = text;
        // apply returns the number of rows checked afterwards; the tests below show an empty
        // optional when it is refused or cancelled.
        QCOMPARE(rule.apply(t), std::optional<int>(int(checked.size())));
        // checkedRows yields ascending rows, so the expected list is put in the same order.
        std::sort(checked.begin(), checked.end());
        QCOMPARE(checkedRows(t), checked);
        QCOMPARE(t.gCheckedRecipients(), int(checked.size()));
        QCOMPARE(t.ST_UserSelected(), QStringLiteral("%1 受信者が選択されました").arg(checked.size()));
    }

    void startingStateAndModifiers()
    {
        RecipientTable t;
        fill(t);
        SelectionRule rule;
        // Entry 3 is the address; "example.org" matches only row 3.
        rule.nameEntry = 3;
        rule.text = QStringLiteral("example.org");

        // Keeping the checks: rows 0 and 1 checked before stay, row 3 joins.
        t.setAllChecks({true, true, false, false});
        rule.keepChecks = true;
        QCOMPARE(rule.apply(t), std::optional<int>(3));
        QCOMPARE(checkedRows(t), (QList<int>{0, 1, 3}));

        // "非選択" without a modifier: everything checked first, matches cleared.
        rule.keepChecks = false;
        // Rows 0 and 2 have "shop" in their address, so only rows 1 and 3 stay checked. apply
        // returns 2, the count checked rather than the count matched.
        rule.deselect = true;
        rule.text = QStringLiteral("shop");
        QCOMPARE(rule.apply(t), std::optional<int>(2));
        QCOMPARE(checkedRows(t), (QList<int>{1, 3}));

        // "非選択" keeping the checks only takes matches away.
        rule.keepChecks = true;
        // "saburo" matches row 3, which is taken from {1, 3}, leaving row 1.
        rule.text = QStringLiteral("saburo");
        QCOMPARE(rule.apply(t), std::optional<int>(1));
        QCOMPARE(checkedRows(t), (QList<int>{1}));
    }

    void refusedOrCancelledChangesNothing()
    {
        RecipientTable t;
        fill(t);
        QSignalSpy beeps(&t, &RecipientTable::beep);
        SelectionRule rule;
        rule.text = QStringLiteral("nothing matches this");
        // While the table is held by a run, apply refuses, beeps once and returns no count.
        t.setHeldByRun(true);
        QCOMPARE(rule.apply(t), std::nullopt);
        QCOMPARE(beeps.size(), 1);
        // No row matches, so a rule that ran from a clean start would leave nothing checked; all
        // four still checked shows nothing was applied.
        QCOMPARE(checkedRows(t), (QList<int>{0, 1, 2, 3}));
        t.setHeldByRun(false);

        CountingProgress cancel;
        cancel.cancelAt = true;
        // The first step already reports a cancel, so apply returns no count and the checks stay
        // as they were.
        QCOMPARE(rule.apply(t, &cancel), std::nullopt);
        QCOMPARE(checkedRows(t), (QList<int>{0, 1, 2, 3}));
    }

    void manyRowsStepTheProgress()
    {
        RecipientTable t;
        QList<RecipientRecord> records;
        for (int i = 0; i < 100000; ++i) {
            RecipientRecord r;
            r.cells[C::Surname] = QStringLiteral("Name%1").arg(i);
            // Every third row (i = 0, 3, up to 99999) gets the "even" domain: 33334 rows in all.
            r.cells[C::Address] = QStringLiteral("r%1@%2.example.com").arg(i).arg(i % 3 == 0 ? "even" : "odd");
            records << r;
        }
        QVERIFY(t.appendRecipients(records));
        CountingProgress progress;
        SelectionRule rule;
        rule.nameEntry = 3;
        rule.text = QStringLiteral("@even.");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rule.apply(t, &progress), std::optional<int>(33334));
        // The rule must finish on 100000 rows in under 5000 ms.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Exactly 1000 progress steps are expected over the 100000 rows.
        QCOMPARE(progress.steps, 1000);
        // 99999 is a multiple of 3 and 99998 is not, so the last row is checked and the one before
        // it is not.
        QVERIFY(t.isChecked(99999) && !t.isChecked(99998));
        QVERIFY(t.checkInvariants().isEmpty());
    }

    void renamingRewritesTheTags()
    {
        MailingDocument doc;
        std::array<QString, 20> names;
        for (int i = 0; i < 20; ++i)
            names[std::size_t(i)] = QStringLiteral("Opt%1").arg(i + 1);
        doc.setTagNames(names);
        // Tag references are matched without regard to case, so [Opt1], [opt1] and [OPT1] are all
        // rewritten.
        doc.setText(TextField::ED_Subject, QStringLiteral("[Opt1] and [opt1]"));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [OPT1] of [Opt2]\n"));
        doc.setText(TextField::ED_Signature, QStringLiteral("[Opt1]"));
        QList<CustomHeaderRow> headers{{QStringLiteral("X-Area"), QStringLiteral("[opt1]-[Opt3]")}};
        names[0] = QStringLiteral("Area");
        // Renames run in tag order: tag 2 turns [Opt2] into [Opt3], then tag 3 turns every [Opt3]
        // into [City], including the header's own one.
        names[1] = QStringLiteral("Opt3"); // rewritten again by tag 3
        names[2] = QStringLiteral("City");
        // An empty optional means the renaming was accepted.
        QCOMPARE(TagRenaming::rename(doc, names, headers), std::nullopt);
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("[Area] and [Area]"));
        QCOMPARE(doc.text(TextField::ED_Body), QStringLiteral("Dear [Area] of [City]\n"));
        QCOMPARE(doc.text(TextField::ED_Signature), QStringLiteral("[Area]"));
        QCOMPARE(headers.first().value, QStringLiteral("[Area]-[City]"));
        QCOMPARE(doc.tagNames(), names);
        // Column 4's header follows tag 1's name.
        QCOMPARE(doc.LB_AddrList().headerData(4, Qt::Horizontal).toString(), QStringLiteral("Area"));

        // A styled body keeps its text.
        doc.setChoice(ChoiceField::PopupFormat, 4);
        names[0] = QStringLiteral("Region");
        QCOMPARE(TagRenaming::rename(doc, names, headers), std::nullopt);
        // The body still shows [Area] while the subject is rewritten to [Region].
        QCOMPARE(doc.text(TextField::ED_Body), QStringLiteral("Dear [Area] of [City]\n"));
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("[Region] and [Region]"));
    }

    void renamingRefusesConflicts_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QString>("named");
        // The conflicting name is returned; reserved names and reserved date tags count as
        // conflicts.
        QTest::newRow("reserved name") << QStringList{"姓"} << "姓";
        QTest::newRow("reserved date tag") << QStringList{"Opt1", "年.月.日"} << "年.月.日";
        QTest::newRow("same name twice") << QStringList{"Shop", "Shop"} << "Shop";
        // Repeats are found without regard to case, and the later spelling is the one returned.
        QTest::newRow("twice, other case") << QStringList{"Shop", "shop"} << "shop";
        // After the first conflict, names are no longer recorded, so the later "Shop" pair is not
        // caught and the first name is returned.
        QTest::newRow("after a conflict, names are no longer kept") << QStringList{"会社", "Shop", "Shop"} << "会社";
        // The first "Shop" was recorded before the conflict in the second slot, so the third slot
        // still repeats it and, as the last conflict, is named.
        QTest::newRow("the last conflict is named") << QStringList{"Shop", "会社", "Shop"} << "Shop";
    }

    void renamingRefusesConflicts()
    {
        QFETCH(QStringList, first);
        QFETCH(QString, named);
        MailingDocument doc;
        std::array<QString, 20> before;
        for (int i = 0; i < 20; ++i)
            before[std::size_t(i)] = QStringLiteral("Opt%1").arg(i + 1);
        doc.setTagNames(before);
        doc.setText(TextField::ED_Subject, QStringLiteral("[Opt1]"));
        std::array<QString, 20> names = before;
        // Only the first few slots are overridden; the rest keep their Opt names.
        for (int i = 0; i < first.size(); ++i)
            names[std::size_t(i)] = first.at(i);
        QList<CustomHeaderRow> headers;
        QCOMPARE(TagRenaming::rename(doc, names, headers), std::optional<QString>(named));
        // A refused renaming changes neither the tag names nor the subject text.
        QCOMPARE(doc.tagNames(), before);
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("[Opt1]"));
        // conflictText puts the conflicting name into a fixed message.
        QCOMPARE(TagRenaming::conflictText(named),
                 QStringLiteral("タグ \"%1\" は既存しています。 他の名前を選んでください。").arg(named));
    }
};

QTEST_GUILESS_MAIN(TestSelectionRules)
#include "tst_selectionrules.moc"
