/*
 * Checks that HyperlinkTagsMerge replaces each <<name>> tag whose name matches an entry of a
 * HyperlinkList, ignoring case, with that entry's target, or in HTML mode with an anchor that
 * shows the stored name, while unknown or differently spaced names stay as they are. The pair
 * merge_data and merge runs each row against one three-entry list. Other slots cover an empty
 * list, entries applied in list order over the running text, and the application's own list
 * reached through Main, whose singleton is reset before and after use.
 */
#include "app/HyperlinkList.h"
#include "app/Main.h"
#include "merge/HyperlinkTagsMerge.h"

#include <QTest>

using namespace qvl;

class TestHyperlinkMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merge_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("expected");
        // Both spellings resolve because name matching ignores case, and in plain text the tag
        // becomes the bare target.
        QTest::newRow("text: target alone")
            << QStringLiteral("See <<Home>> and <<home>>.") << false
            << QStringLiteral("See http://example.jp/ and http://example.jp/.");
        QTest::newRow("html: anchor shows the stored name")
            << QStringLiteral("See <<HOME>>!") << true
            << QStringLiteral("See <A HREF=\"http://example.jp/\">Home</A>!");
        // A blank inside the brackets, or single angle brackets, keeps the text unchanged, so only
        // the name itself between << and >> matches.
        QTest::newRow("unknown names stay") << QStringLiteral("<<Shop>> <<Home >> <Home>") << true
                                            << QStringLiteral("<<Shop>> <<Home >> <Home>");
        // Non-ASCII names match too, and each tag in one text gets its own entry's target.
        QTest::newRow("every entry in list order")
            << QStringLiteral("<<Mail>>|<<お問い合わせ>>") << false
            << QStringLiteral("mailto:info@example.jp|ftp://example.jp/form");
    }

    void merge()
    {
        QFETCH(QString, text);
        QFETCH(bool, html);
        QFETCH(QString, expected);
        HyperlinkList links;
        QVERIFY(links.add(QStringLiteral("Home"), QStringLiteral("http://example.jp/")));
        QVERIFY(links.add(QStringLiteral("Mail"), QStringLiteral("mailto:info@example.jp")));
        QVERIFY(links.add(QStringLiteral("お問い合わせ"), QStringLiteral("ftp://example.jp/form")));
        QCOMPARE(HyperlinkTagsMerge(links, text, html), expected);
    }

    void emptyListLeavesTags()
    {
        const HyperlinkList none;
        const QString text = QStringLiteral("<<なし>> <<Home>>");
        QCOMPARE(HyperlinkTagsMerge(none, text, true), text);
        QCOMPARE(HyperlinkTagsMerge(none, text, false), text);
    }

    void laterEntryMayUseAnEarlierResult()
    {
        // The entries replace in turn over the running text, as the list is
        // walked in order.
        HyperlinkList links;
        QVERIFY(links.add(QStringLiteral("a"), QStringLiteral("<<b>>")));
        QVERIFY(links.add(QStringLiteral("b"), QStringLiteral("B")));
        // Trace: entry a turns <<A>> into <<b>>, then entry b, walked later, turns that into B.
        QCOMPARE(HyperlinkTagsMerge(links, QStringLiteral("<<A>>"), false), QStringLiteral("B"));
    }

    void applicationList()
    {
        // Resetting first stops entries left by earlier tests from making the first add fail, and
        // the final reset keeps Shop out of later tests.
        Main::resetInstance();
        Main &m = Main::instance();
        QVERIFY(m.Interface_UpdateHyperlinksMenu(QStringLiteral("Shop"), QStringLiteral("http://shop.example.jp")));
        // A name differing only in case or surrounding blanks is refused.
        QVERIFY(!m.Interface_UpdateHyperlinksMenu(QStringLiteral(" shop "), QStringLiteral("http://other")));
        // The list keeps the name as Shop, yet <<SHOP>> still matches it through prefs.hyperlinks.
        QCOMPARE(HyperlinkTagsMerge(m.prefs.hyperlinks, QStringLiteral("<<SHOP>>"), false),
                 QStringLiteral("http://shop.example.jp"));
        Main::resetInstance();
    }
};

QTEST_GUILESS_MAIN(TestHyperlinkMerge)
#include "tst_hyperlinkmerge.moc"
