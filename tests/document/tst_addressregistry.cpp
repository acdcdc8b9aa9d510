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

    // A key made once answers in every registry as the address itself does,
    // beyond ASCII too, and adding by key stores the folded text.
    void keyMadeOnceServesEveryRegistry()
    {
        AddressRegistry a, b;
        a.add(u"\u212Aen@x.jp"_s);
        b.add(u"Taro@x.jp"_s);
        std::u16string buffer;
        for (const QString &asked : {u"KEN@X.JP"_s, u"taro@X.jp"_s, u"\u00C9t\u00E9@x.fr"_s}) {
            const AddressRegistry::Key k = AddressRegistry::makeKey(asked, buffer);
            QCOMPARE(a.count(k), a.count(asked));
            QCOMPARE(b.count(k), b.count(asked));
        }
        const AddressRegistry::Key k = AddressRegistry::makeKey(u"\u00C9T\u00C9@X.FR"_s, buffer);
        QCOMPARE(a.add(k), 0);
        QCOMPARE(a.add(k, true), 1);
        QCOMPARE(a.count(u"\u00E9t\u00E9@x.fr"_s), 1);
        QVERIFY(a.toHash().contains(u"\u00E9t\u00E9@x.fr"_s));
    }

    // Emptied while keeping its room, again and again (as a batch registry
    // is): nothing of an earlier round is found, and each round holds what a
    // fresh registry would, with keys that fill a chunk of text and one
    // longer than a chunk.
    void clearKeepingRoomStartsAfresh()
    {
        AddressRegistry r;
        for (int round = 0; round < 4; ++round) {
            QHash<QString, int> model;
            const int n = 3000 + round * 2500; // rounds beyond the first grow past the kept room
            for (int i = 0; i < n; ++i) {
                const QString a = u"r%1-%2-padding-to-fill-chunks@example.com"_s.arg(round).arg(i);
                QCOMPARE(r.add(a), 0);
                model.insert(a, 1);
            }
            if (round == 2) {
                const QString huge = QString(70000, u'x') + u"@example.com"_s;
                QCOMPARE(r.add(huge), 0);
                model.insert(huge, 1);
                QCOMPARE(r.add(u"after-huge@example.com"_s), 0);
                model.insert(u"after-huge@example.com"_s, 1);
            }
            QCOMPARE(r.toHash(), model);
            r.clearKeepingRoom();
            QVERIFY(r.isEmpty());
            QVERIFY(r.toHash().isEmpty());
            QVERIFY(!r.contains(u"r%1-0-padding-to-fill-chunks@example.com"_s.arg(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestAddressRegistry)
#include "tst_addressregistry.moc"
