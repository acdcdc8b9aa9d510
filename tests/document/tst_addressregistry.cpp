#include "document/AddressRegistry.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace qvl;
using namespace Qt::Literals::StringLiterals;

// The registry against a plain hash of lower-cased keys doing the same
// operations: counts, removal down to nothing, the slots reused after
// removals and the text block compacted, with addresses whose case folding
// Qt does beyond ASCII.
class TestAddressRegistry : public QObject
{
    Q_OBJECT

private slots:
    void foldsCaseAsQtDoes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("same");
        QTest::newRow("ascii") << u"Taro@Example.COM"_qs << u"taro@example.com"_qs << true;
        QTest::newRow("kelvin sign folds to k") << u"\u212Aen@x.jp"_qs << u"ken@x.jp"_qs << true;
        QTest::newRow("latin-1") << u"\u00C4bc@x.de"_qs << u"\u00E4BC@X.DE"_qs << true;
        QTest::newRow("full width stays apart") << u"\uFF21@x.jp"_qs << u"a@x.jp"_qs << false;
        QTest::newRow("trailing blank differs") << u"a@x.jp "_qs << u"a@x.jp"_qs << false;
        QTest::newRow("kanji") << u"山田@例え.jp"_qs << u"山田@例え.JP"_qs << true;
    }
    void foldsCaseAsQtDoes()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, same);
        AddressRegistry r;
        QCOMPARE(r.add(stored), 0);
        QCOMPARE(r.contains(asked), same);
        QCOMPARE(r.contains(asked), stored.toLower() == asked.toLower());
        QCOMPARE(r.toHash().keys(), QList<QString>{stored.toLower()});
    }

    void emptyAddressIsNeverHeld()
    {
        AddressRegistry r;
        QCOMPARE(r.add(QString()), 0);
        QCOMPARE(r.add(QString()), 0);
        QVERIFY(r.isEmpty());
        QVERIFY(!r.contains(QString()));
        r.remove(QString());
        QVERIFY(r.isEmpty());
    }

    void ifAbsentLeavesAHeldAddress()
    {
        AddressRegistry r;
        QCOMPARE(r.add(QStringLiteral("a@x.jp"), true), 0);
        QCOMPARE(r.add(QStringLiteral("A@x.jp"), true), 1);
        QCOMPARE(r.count(QStringLiteral("a@x.jp")), 1);
        QCOMPARE(r.add(QStringLiteral("A@x.jp")), 1);
        QCOMPARE(r.count(QStringLiteral("a@x.jp")), 2);
    }

    // Random adds and removes over a small pool (so that addresses come
    // back after being removed) and a growing one (so that the table grows
    // and compacts), checked against a QHash after every step.
    void matchesAPlainHash()
    {
        QRandomGenerator rng(20261214);
        AddressRegistry r;
        QHash<QString, int> model;
        const auto address = [&rng](int pool) {
            const int n = int(rng.bounded(pool));
            QString a = QStringLiteral("user%1@Example.com").arg(n);
            if (n % 7 == 0)
                a = a.toUpper();
            if (n % 11 == 0)
                a.prepend(u'\u00C9');
            return a;
        };
        for (int step = 0; step < 60000; ++step) {
            const int pool = step < 30000 ? 50 : 20000;
            const QString a = address(pool);
            const QString key = a.toLower();
            if (rng.bounded(3) == 0) {
                r.remove(a);
                if (auto it = model.find(key); it != model.end() && --it.value() == 0)
                    model.erase(it);
            } else {
                QCOMPARE(r.add(a), model.value(key));
                ++model[key];
            }
            if (step % 997 == 0) {
                QCOMPARE(r.toHash(), model);
                QCOMPARE(r.size(), model.size());
            }
            QCOMPARE(r.count(a), model.value(key));
        }
        QCOMPARE(r.toHash(), model);
        AddressRegistry copy;
        for (auto it = model.cbegin(); it != model.cend(); ++it) {
            for (int i = 0; i < it.value(); ++i)
                copy.add(it.key());
        }
        QVERIFY(copy == r);
        copy.add(QStringLiteral("new@x.jp"));
        QVERIFY(!(copy == r));
        r.clear();
        QVERIFY(r.isEmpty());
        QVERIFY(!r.contains(QStringLiteral("user1@example.com")));
    }
};

QTEST_GUILESS_MAIN(TestAddressRegistry)
#include "tst_addressregistry.moc"
