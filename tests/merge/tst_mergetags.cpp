/*
 * Tests MergeTags::Mail_ProcessTags, which replaces bracketed tag names in a message text with a
 * recipient's values, the numbering and the current date and time. It also tests RecipientEntry's
 * cell layout, count formatting and TextSearch's case-folded equality. The helpers row and names
 * build a 28-cell table row and a 20-name tag set on top of MergeContext's defaults. Each slot
 * builds a context, an entry and a text, then compares the merged result. Date slots install a
 * FixedClock whose scope fixes the instant the tags read.
 */
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"
#include "merge/RecipientEntry.h"
#include "merge/TextSearch.h"
#include "platform/Clock.h"
#include "platform/Fault.h"

#include <QTest>

using namespace qvl;

namespace {

// A recipient row as the table holds it: 28 cells.
QStringList row(const QString &surname, const QString &given, const QString &email, const QString &company,
                const QStringList &tags = {})
{
    // Cells as this helper fills them: 0 holds "1", 1 the surname, 2 the given name, 3 the
    // address, 4 to 23 the twenty optional tags, 26 the company, and 24, 25 and 27 stay empty.
    QStringList cells(28);
    cells[0] = QStringLiteral("1");
    cells[1] = surname;
    cells[2] = given;
    cells[3] = email;
    // Both bounds matter: a tag beyond the twentieth is dropped rather than written into cell 24
    // or later.
    for (int i = 0; i < tags.size() && i < 20; ++i)
        cells[4 + i] = tags.at(i);
    cells[26] = company;
    return cells;
}

// Returns the default names with the first ones replaced in order. For example, names({"Gender",
// "plan", ""}) renames tags 1 to 3 and keeps the defaults for 4 to 20.
std::array<QString, 20> names(std::initializer_list<const char *> first)
{
    std::array<QString, 20> n = MergeContext().tagNames();
    size_t i = 0;
    for (const char *s : first)
        n[i++] = QString::fromUtf8(s);
    return n;
}

// A Monday, the fifth day of 2026, used as the fixed now of the date slots.
const QDateTime kFixedNow(QDate(2026, 1, 5), QTime(9, 7, 3));

} // namespace

class TestMergeTags : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An entry reads each field by name from its column, whatever the cells
    // hold: a tab, a line break or an empty cell in one field never moves
    // another.
    void entryLayout()
    {
        QStringList cells = row(QStringLiteral("山田"), QStringLiteral("太郎"), QStringLiteral("t@example.jp"),
                                QStringLiteral("山田商事"), {QStringLiteral("a"), QStringLiteral(" b")});
        // Cell 23 is tag 20, while cells 24 and 25 belong to no checked field, so the checks show
        // they reach neither tag 20 nor the company.
        cells[23] = QStringLiteral("last");
        cells[24] = QStringLiteral("reserved");
        cells[25] = QStringLiteral("Sent");
        // fromCells takes the id, then the row number, then the cells.
        const RecipientEntry e = RecipientEntry::fromCells(77, 41, cells);
        QCOMPARE(e.id(), RecipientId(77));
        QCOMPARE(e.rowNumber(), 41);
        QCOMPARE(e.surname(), u"山田");
        QCOMPARE(e.givenName(), u"太郎");
        QCOMPARE(e.address(), u"t@example.jp");
        QCOMPARE(e.company(), u"山田商事");
        QCOMPARE(e.tag(1), u"a");
        QCOMPARE(e.tag(2), u" b");
        QVERIFY(e.tag(3).isEmpty());
        QCOMPARE(e.tag(20), u"last");
        // Tags are numbered 1 to 20, and 0 and 21 read as empty rather than failing.
        QVERIFY(e.tag(0).isEmpty());
        QVERIFY(e.tag(21).isEmpty());
        QVERIFY(!e.isTestEntry());

        // A tab and a CRLF inside cells show that fields are not split on those characters.
        cells[1] = QStringLiteral("Sm\tith");
        cells[2] = QStringLiteral("a\r\nb");
        const RecipientEntry odd = RecipientEntry::fromCells(1, 0, cells);
        QCOMPARE(odd.surname(), u"Sm\tith");
        QCOMPARE(odd.givenName(), u"a\r\nb");
        QCOMPARE(odd.address(), u"t@example.jp");
        QCOMPARE(odd.tag(20), u"last");
        // Copies share the texts and compare equal.
        const RecipientEntry copy = odd;
        // Equality compares content: the copy equals its source and differs from the entry built
        // from other cells.
        QVERIFY(copy == odd);
        QVERIFY(!(copy == e));
        // Short rows leave the missing fields empty.
        const RecipientEntry shortRow = RecipientEntry::fromCells(2, 3, {QString(), QStringLiteral("S")});
        QCOMPARE(shortRow.surname(), u"S");
        QVERIFY(shortRow.address().isEmpty() && shortRow.tag(20).isEmpty());
    }

    void tagValues_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString mail = QStringLiteral("a@b.jp");
        // With no given name, the full name is the surname alone, with no blank added.
        QTest::newRow("surname only: no trailing blank")
            << row(QStringLiteral("山田"), {}, mail, {}) << QStringLiteral("<[氏名]>") << QStringLiteral("<山田>");
        // The full name turns "Smith, Jr." into "Smith Jr." and joins it to the given name with
        // one blank, while [姓] and [名] keep the cells as they are.
        QTest::newRow("comma blank in the full name only")
            << row(QStringLiteral("Smith, Jr."), QStringLiteral("John"), mail, {})
            << QStringLiteral("[氏名]|[姓]|[名]") << QStringLiteral("Smith Jr. John|Smith, Jr.|John");
        // Surname, given name, address and company are trimmed, the optional tag [Gender] keeps
        // its blanks, and [氏名] joins the trimmed parts.
        QTest::newRow("identity fields trimmed, tags not")
            << row(QStringLiteral("  Tanaka "), QStringLiteral(" Ken"), QStringLiteral(" x@y.jp "),
                   QStringLiteral(" ACME "), {QStringLiteral("  indented ")})
            << QStringLiteral("[姓]|[名]|[メールアドレス]|[会社]|[Gender]|[氏名]")
            << QStringLiteral("Tanaka|Ken|x@y.jp|ACME|  indented |Tanaka Ken");
        // Tag 1 is named Gender and tag 2 plan in tagValues, so [gender] and [GENDER] both give v1
        // and [Plan] gives v2.
        QTest::newRow("case of latin tag names ignored")
            << row(QStringLiteral("a"), {}, mail, {}, {QStringLiteral("v1"), QStringLiteral("v2")})
            << QStringLiteral("[gender] [GENDER] [Plan]") << QStringLiteral("v1 v1 v2");
        // Tag 3 has the empty name, so [] is its tag and gives the third value.
        QTest::newRow("empty tag name")
            << row(QStringLiteral("a"), {}, mail, {}, {{}, {}, QStringLiteral("third")})
            << QStringLiteral("x[]y") << QStringLiteral("xthirdy");
        // Replacement goes on over inserted values: the surname [会社] is itself a company tag,
        // which is then filled with Corp.
        QTest::newRow("surname holding a tag is replaced again")
            << row(QStringLiteral("[会社]"), {}, mail, QStringLiteral("Corp")) << QStringLiteral("[姓]")
            << QStringLiteral("Corp");
        // Only the inner [姓] is a tag, and Sato between the outer brackets forms no known name, so
        // those brackets remain.
        QTest::newRow("double brackets become a bracketed value")
            << row(QStringLiteral("Sato"), {}, mail, {}) << QStringLiteral("[[姓]]") << QStringLiteral("[Sato]");
        // Here the surname 会社 between the outer brackets forms [会社], which is then replaced with
        // Corp.
        QTest::newRow("a value completing a later tag")
            << row(QStringLiteral("会社"), {}, mail, QStringLiteral("Corp")) << QStringLiteral("[[姓]]")
            << QStringLiteral("Corp");
        // Lenticular or round brackets, and blanks inside square brackets, form no tag.
        QTest::newRow("look-alikes pass")
            << row(QStringLiteral("a"), {}, mail, {}) << QStringLiteral("【姓】 [姓 ] (姓) [ 姓]")
            << QStringLiteral("【姓】 [姓 ] (姓) [ 姓]");
        // With row 9, a total of 1500 and delivery number 1233 (all set in tagValues), [受信者番号] is
        // 9+1 = 10, [全受信者数] is 1,500 with separators, and [配信番号] is 1233+1 = 1,234.
        QTest::newRow("numbering of row 9")
            << row(QStringLiteral("a"), {}, mail, {}) << QStringLiteral("[受信者番号]/[全受信者数] #[配信番号]")
            << QStringLiteral("10/1,500 #1,234");
    }

    void tagValues()
    {
        QFETCH(QStringList, cells);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Tag 1 "Gender", tag 2 "plan" and tag 3 the empty name used by the empty-tag row.
        MergeContext ctx(names({"Gender", "plan", ""}));
        ctx.SMTP_TotalRecipients = 1500;
        ctx.Prefs_DeliveryNumber = 1233;
        const RecipientEntry entry = RecipientEntry::fromCells(1, 9, cells);
        QCOMPARE(MergeTags::Mail_ProcessTags(text, &entry, ctx), expected);
    }

    void shortEntryLeavesNoTag()
    {
        const MergeContext ctx;
        // Only cells 0 to 3: surname Ono, an empty given name and the address. Company and tags
        // are missing, so their tags become empty, and [受信者番号] is row 0 + 1.
        const RecipientEntry entry = RecipientEntry::fromCells(1, 0, {QString(), QStringLiteral("Ono"), QString(),
                                                                      QStringLiteral("o@x.jp")});
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("[姓]-[名]-[会社]-[オプション20]-[受信者番号]"), &entry, ctx),
                 QStringLiteral("Ono----1"));
    }

    void batchPosition()
    {
        // The connection has already moved past the recipient it writes for:
        // pointer 3 means the second entry of the batch. The row number, not
        // the position, gives the recipient number.
        const MergeContext ctx;
        const RecipientEntries batch = {RecipientEntry::fromCells(8, 7, row(QStringLiteral("A"), {}, {}, {})),
                                        RecipientEntry::fromCells(10, 9, row(QStringLiteral("B"), {}, {}, {}))};
        // Pointer 3 selects the second entry B, row 9, giving 9+1 = 10. Pointer 2 selects A, row
        // 7, giving 8.
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("[姓][受信者番号]"), batch, 3, ctx), QStringLiteral("B10"));
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("[姓][受信者番号]"), batch, 2, ctx), QStringLiteral("A8"));
        // A pointer past the batch (4) or before its first entry (1) raises Fault instead of
        // reading another recipient.
        QVERIFY_THROWS_EXCEPTION(Fault, (void)MergeTags::Mail_ProcessTags(QStringLiteral("[姓]"), batch, 4, ctx));
        QVERIFY_THROWS_EXCEPTION(Fault, (void)MergeTags::Mail_ProcessTags(QStringLiteral("[姓]"), batch, 1, ctx));
        // An empty batch has no recipient: the tags go, nothing is read.
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("<[姓]>"), RecipientEntries(), 2, ctx), QStringLiteral("<>"));
    }

    void notPersonalised()
    {
        FixedClock clock(kFixedNow);
        MergeContext ctx(names({"Gender"}));
        // With SMTP_Custom false the name, optional, numbering and company tags all become empty,
        // but [日付] still fills from the clock.
        ctx.SMTP_Custom = false;
        ctx.SMTP_TotalRecipients = 20;
        const RecipientEntry entry = RecipientEntry::fromCells(1, 3, row(QStringLiteral("Ono"), {}, {}, {}, {QStringLiteral("m")}));
        QCOMPARE(MergeTags::Mail_ProcessTags(
                     QStringLiteral("Dear [氏名],\r[日付] [gender][配信番号][受信者番号][全受信者数][会社]."), &entry, ctx),
                 QStringLiteral("Dear ,\r2026年01月05日 ."));
    }

    void dateTags_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // For Monday 5 January 2026 09:07:03, [日付] and [年.月.日] pad month and day but the weekday
        // form does not. The hour is unpadded while minutes and seconds are padded. [通週] is 2
        // because Sunday 4 January began the second week.
        QTest::newRow("5 January 2026 09:07:03")
            << kFixedNow
            << QStringLiteral("[日付]|[年.月.日]|[年.月.日.曜日]|[曜日]|[日]|[月]|[年]|[通週]|[通日]|[時]|[分]|[秒]")
            << QStringLiteral("2026年01月05日|2026年01月05日|2026年1月5日(月)|月曜日|5日|1月|2026年|2|5|9|07|03");
        // 1 January is day 1 of week 1, and midnight gives hour 0 and minute 00.
        QTest::newRow("new year's day, a Thursday")
            << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)) << QStringLiteral("[通週] [通日] [曜日] [時]:[分]")
            << QStringLiteral("1 1 木曜日 0:00");
        // 2026 has 365 days, and 31 December falls in week 53 under Sunday-start weeks.
        QTest::newRow("last day of the year")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))
            << QStringLiteral("[通週] [通日] [年.月.日.曜日] [時]") << QStringLiteral("53 365 2026年12月31日(木) 23");
        // Sunday 4 January already opens week 2, which shows weeks begin on Sunday.
        QTest::newRow("a Sunday starts a week")
            << QDateTime(QDate(2026, 1, 4), QTime(12, 0)) << QStringLiteral("[通週][曜日][年.月.日.曜日]")
            << QStringLiteral("2日曜日2026年1月4日(日)");
    }

    void dateTags()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The clock stays fixed until the slot ends, so every tag of one merge reads the same
        // instant.
        FixedClock clock(now);
        const RecipientEntry entry = RecipientEntry::fromCells(1, 0, row(QStringLiteral("x"), {}, {}, {}));
        QCOMPARE(MergeTags::Mail_ProcessTags(text, &entry, MergeContext()), expected);
    }

    // These tags follow the system locale, so only the locale-independent parts are checked: the
    // year, the day, the short weekday name, and the minutes and seconds.
    void localeFormattedTags()
    {
        FixedClock clock(QDateTime(QDate(2026, 1, 5), QTime(21, 7, 3)));
        const MergeContext ctx;
        const QString abbreviated = MergeTags::Mail_ProcessTags(QStringLiteral("[年.月.日.(曜日)]"), nullptr, ctx);
        QVERIFY2(abbreviated.contains(u"2026") && abbreviated.contains(u'5') && !abbreviated.contains(u'['),
                 qPrintable(abbreviated));
        QVERIFY2(abbreviated.contains(QLocale::system().dayName(1, QLocale::ShortFormat)), qPrintable(abbreviated));
        const QString longTime = MergeTags::Mail_ProcessTags(QStringLiteral("[時:分:秒 AM/PM]"), nullptr, ctx);
        QVERIFY2(longTime.contains(QStringLiteral(":07:03")), qPrintable(longTime));
        const QString shortTime = MergeTags::Mail_ProcessTags(QStringLiteral("[時:分 AM/PM]"), nullptr, ctx);
        QVERIFY2(shortTime.contains(QStringLiteral(":07")) && !shortTime.contains(QStringLiteral(":03")),
                 qPrintable(shortTime));
    }

    // Each FixedClock lives only in its block, and the two merges show different minutes, so the
    // time is read at each call and not held in the context.
    void clockReadForEachMessage()
    {
        const MergeContext ctx;
        QString first, second;
        {
            FixedClock clock(QDateTime(QDate(2026, 1, 5), QTime(9, 7)));
            first = MergeTags::Mail_ProcessTags(QStringLiteral("[時]:[分]"), nullptr, ctx);
        }
        {
            FixedClock clock(QDateTime(QDate(2026, 1, 5), QTime(9, 8)));
            second = MergeTags::Mail_ProcessTags(QStringLiteral("[時]:[分]"), nullptr, ctx);
        }
        QCOMPARE(first, QStringLiteral("9:07"));
        QCOMPARE(second, QStringLiteral("9:08"));
        // Unfixed, the tags show the local wall-clock time.
        const QDateTime local = Clock::localNow();
        QVERIFY(qAbs(local.secsTo(QDateTime::currentDateTime())) <= 2);
        QCOMPARE(local.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("[通日]"), nullptr, ctx),
                 QString::number(QDate::currentDate().dayOfYear()));
    }

    void testAndReportEntries()
    {
        const std::array<QString, 20> tagNames = names({"Gender", "Plan"});
        MergeContext ctx(tagNames);
        // With first argument 1 the entry addresses the sender itself: surname Sender, the
        // sender's address, id kNoRecipient, and each tag holding its own tag name.
        const RecipientEntry toSender = RecipientEntry::testEntry(
            1, QStringLiteral("boss@x.jp"), QStringLiteral("Sender"), QStringLiteral("me@x.jp"), tagNames);
        QVERIFY(toSender.isTestEntry());
        QCOMPARE(toSender.id(), kNoRecipient);
        QCOMPARE(toSender.tag(2), u"Plan");
        // Expected: the sender's name and address, recipient number 0, the tags showing their
        // names, and an empty company.
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("[氏名]|[メールアドレス]|[受信者番号]|[gender]|[plan]|[会社]"),
                                             &toSender, ctx),
                 QStringLiteral("Sender|me@x.jp|0|Gender|Plan|"));
        // Without a usable other address the report goes to the sender too.
        QCOMPARE(RecipientEntry::testEntry(0, QStringLiteral("nobody"), QStringLiteral("S"), QStringLiteral("s@x"),
                                           tagNames),
                 RecipientEntry::testEntry(1, QString(), QStringLiteral("S"), QStringLiteral("s@x"), tagNames));
        // With first argument 0 and a usable address, the entry goes to that address under the
        // surname Postmaster, with empty tags.
        const RecipientEntry toOther = RecipientEntry::testEntry(0, QStringLiteral("boss@x.jp"), QStringLiteral("S"),
                                                                 QStringLiteral("s@x"), tagNames);
        QCOMPARE(toOther.surname(), u"Postmaster");
        QCOMPARE(toOther.address(), u"boss@x.jp");
        QVERIFY(toOther.isTestEntry() && toOther.tag(1).isEmpty());
        // The recipient number is 0 here too, and [gender] is empty because the tags are blank.
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("[姓] [受信者番号] [gender]."), &toOther, ctx),
                 QStringLiteral("Postmaster 0 ."));
    }

    void formatting_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        // formatCount puts a comma every three digits from the right and keeps the sign in front,
        // so -1234 becomes -1,234.
        QTest::newRow("0") << qint64(0) << QStringLiteral("0");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1,000");
        QTest::newRow("1500") << qint64(1500) << QStringLiteral("1,500");
        QTest::newRow("1234567890") << qint64(1234567890) << QStringLiteral("1,234,567,890");
        QTest::newRow("-1234") << qint64(-1234) << QStringLiteral("-1,234");
    }

    void formatting()
    {
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        QCOMPARE(MergeTags::formatCount(n), expected);
    }

    void hugeTexts()
    {
        // Large inputs check results at scale: 200000 [姓] tags each become [会社] and then C, a
        // million open brackets hold no tag, and each [[]] with an empty tag-1 name keeps only [].
        const MergeContext ctx;
        const RecipientEntry entry = RecipientEntry::fromCells(1, 0, row(QStringLiteral("[会社]"), {}, {}, QStringLiteral("C")));
        QCOMPARE(MergeTags::Mail_ProcessTags(QStringLiteral("[姓]").repeated(200000), &entry, ctx),
                 QString(200000, u'C'));
        const QString brackets(1000000, u'[');
        QCOMPARE(MergeTags::Mail_ProcessTags(brackets, &entry, ctx), brackets);
        const QString empties = QStringLiteral("[[]]").repeated(100000);
        const MergeContext emptyName(names({""}));
        QCOMPARE(MergeTags::Mail_ProcessTags(empties, &entry, emptyName), QStringLiteral("[]").repeated(100000));
    }

    // The quick case-insensitive equality must decide exactly as Qt's
    // comparison, including units that fold outside ASCII.
    void foldedEqualityAsQt_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("same") << QStringLiteral("[姓]") << QStringLiteral("[姓]");
        QTest::newRow("ascii case") << QStringLiteral("<ElseIf ") << QStringLiteral("<ELSEIF ");
        // @ and [ sit beside A and Z, and ` and { beside a and z, so folding by a fixed offset of
        // 32 alone would wrongly match them.
        QTest::newRow("not letters") << QStringLiteral("@[") << QStringLiteral("`{");
        QTest::newRow("kelvin sign") << QStringLiteral("[\u212Aey]") << QStringLiteral("[key]");
        QTest::newRow("fullwidth") << QStringLiteral("[\uFF30lan]") << QStringLiteral("[\uFF50LAN]");
        QTest::newRow("deseret pair") << QStringLiteral("a\U00010400") << QStringLiteral("A\U00010428");
        QTest::newRow("pair differs") << QStringLiteral("\U00010400") << QStringLiteral("\U00010401");
        QTest::newRow("other kanji") << QStringLiteral("[名]") << QStringLiteral("[姓]");
        QTest::newRow("lengths") << QStringLiteral("[姓") << QStringLiteral("[姓]");
    }
    void foldedEqualityAsQt()
    {
        // Expected value: equal length plus Qt's case-insensitive compare, and the result must not
        // depend on argument order.
        QFETCH(QString, a);
        QFETCH(QString, b);
        QCOMPARE(TextSearch::equalFolded(a, b), a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0);
        QCOMPARE(TextSearch::equalFolded(b, a), TextSearch::equalFolded(a, b));
    }

    void untouchedTextIsShared()
    {
        // No known tag is present, so the result must be the same shared QString with no copy
        // made.
        const QString text = QString(5000, u'x') + QStringLiteral("[unknown tag]");
        const RecipientEntry entry = RecipientEntry::fromCells(1, 0, row(QStringLiteral("x"), {}, {}, {}));
        const QString out = MergeTags::Mail_ProcessTags(text, &entry, MergeContext());
        QCOMPARE(out, text);
        QVERIFY(out.isSharedWith(text));
    }
};

QTEST_GUILESS_MAIN(TestMergeTags)
#include "tst_mergetags.moc"
