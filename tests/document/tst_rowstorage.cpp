#include "document/RecipientCellBlock.h"
#include "document/RowTextPool.h"
#include "platform/LargePages.h"
#include "platform/Prefault.h"

#include <QRandomGenerator>
#include <QtTest>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using namespace qvl;
using namespace Qt::Literals::StringLiterals;

// Where a recipient row's texts are kept. The pool the rows' texts and the
// registry's key chunks live in: blocks of every kept size, mixed the way an
// import mixes them, must never share a byte, must come back through the
// free lists, and the slabs must go back to the system once nothing is out.
// A row's block: every slot reads back as written, in rows short enough for
// 16-bit offsets and in rows that need 32-bit ones, and across a change
// from one to the other.
class TestRowStorage : public QObject
{
    Q_OBJECT

    struct Block
    {
        std::size_t bytes;
        unsigned char fill;
    };

    static bool holds(const void *p, const Block &b)
    {
        const auto *c = static_cast<const unsigned char *>(p);
        for (std::size_t i = 0; i < b.bytes; ++i)
            if (c[i] != b.fill)
                return false;
        return true;
    }

private slots:
    void blocksNeverOverlapAndSlabsGoBack()
    {
        const std::size_t slabsBefore = RowTextPool::reservedBytes();
        QCOMPARE(slabsBefore, std::size_t(0));
        QRandomGenerator rng(7);
        std::map<void *, Block> live;
        // Row-sized blocks with now and then a 128 KB key chunk, a long key
        // (its own size, from the ordinary heap) and releases in between:
        // enough to fill several slabs and spill their ends.
        for (int step = 0; step < 60000; ++step) {
            const quint32 r = rng.bounded(100);
            if (r < 30 && !live.empty()) {
                auto it = live.begin();
                std::advance(it, rng.bounded(int(std::min<std::size_t>(live.size(), 64))));
                QVERIFY2(holds(it->first, it->second), "a block was written through another");
                RowTextPool::release(it->first, it->second.bytes);
                live.erase(it);
                continue;
            }
            std::size_t bytes = 8 + rng.bounded(600);
            if (r == 99)
                bytes = 128 * 1024;
            else if (r == 98)
                bytes = 4096 << rng.bounded(7);
            else if (r == 97)
                bytes = 1500 + rng.bounded(3000);
            void *p = RowTextPool::allocate(bytes);
            QVERIFY(p);
            QVERIFY(!live.contains(p));
            if (bytes >= 4096 && (bytes & (bytes - 1)) == 0)
                QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % bytes, std::uintptr_t(0));
            const Block b{bytes, static_cast<unsigned char>(rng.bounded(256))};
            std::memset(p, b.fill, bytes);
            live.emplace(p, b);
        }
        QVERIFY(RowTextPool::reservedBytes() > 4 * LargePages::kPageBytes);
        for (const auto &[p, b] : live) {
            QVERIFY2(holds(p, b), "a block was written through another");
            RowTextPool::release(p, b.bytes);
        }
        QCOMPARE(RowTextPool::reservedBytes(), std::size_t(0));
        // And the pool starts over cleanly.
        void *again = RowTextPool::allocate(48);
        std::memset(again, 1, 48);
        QCOMPARE(RowTextPool::reservedBytes(), LargePages::kPageBytes);
        RowTextPool::release(again, 48);
        QCOMPARE(RowTextPool::reservedBytes(), std::size_t(0));
    }

    // Slabs backed ahead (asked for by another thread, as an import's reader
    // does, and backed by the pool's own) are the ones the next blocks come
    // from; what is not used goes back.
    void slabsReservedAheadAreUsedFirst()
    {
        QCOMPARE(RowTextPool::reservedBytes(), std::size_t(0));
        std::thread reader([] { RowTextPool::reserveAhead(2 * LargePages::kPageBytes + 1); });
        reader.join();
        QTRY_COMPARE(RowTextPool::reservedBytes(), 3 * LargePages::kPageBytes);
        // Asking again for what waits already maps nothing more.
        RowTextPool::reserveAhead(LargePages::kPageBytes);
        QCOMPARE(RowTextPool::reservedBytes(), 3 * LargePages::kPageBytes);

        // Two slabs' worth of row blocks: taken from the waiting slabs.
        std::vector<void *> blocks;
        for (std::size_t used = 0; used + 1024 <= 2 * LargePages::kPageBytes; used += 1024) {
            blocks.push_back(RowTextPool::allocate(1024));
            std::memset(blocks.back(), 0x5A, 1024);
        }
        QCOMPARE(RowTextPool::reservedBytes(), 3 * LargePages::kPageBytes);
        RowTextPool::releaseAhead();
        QCOMPARE(RowTextPool::reservedBytes(), 2 * LargePages::kPageBytes);
        QVERIFY(std::all_of(blocks.begin(), blocks.end(),
                            [](void *b) { return holds(b, Block{1024, 0x5A}); }));
        for (void *b : blocks)
            RowTextPool::release(b, 1024);
        QCOMPARE(RowTextPool::reservedBytes(), std::size_t(0));

        // Waiting slabs go back with the rest when the last block goes.
        RowTextPool::reserveAhead(LargePages::kPageBytes);
        void *one = RowTextPool::allocate(32);
        RowTextPool::reserveAhead(LargePages::kPageBytes);
        QTRY_COMPARE(RowTextPool::reservedBytes(), 2 * LargePages::kPageBytes);
        RowTextPool::release(one, 32);
        QCOMPARE(RowTextPool::reservedBytes(), std::size_t(0));

        // A wish dropped while its slabs are being backed: the slab being
        // backed then is given back as well, once done.
        const std::size_t mapped = LargePages::mappedBytes();
        RowTextPool::reserveAhead(8 * LargePages::kPageBytes);
        // Dropped as soon as the first slab is mapped, while more are.
        QDeadlineTimer deadline(10000);
        while (LargePages::mappedBytes() == mapped && !deadline.hasExpired())
            std::this_thread::yield();
        RowTextPool::releaseAhead();
        QTRY_COMPARE(LargePages::mappedBytes(), mapped);
        QCOMPARE(RowTextPool::reservedBytes(), std::size_t(0));
    }

    // Memory backed ahead on the helper thread keeps what was written in it
    // before; a range given back while queued or being backed is let go.
    void prefaultKeepsContents()
    {
        const Prefault::Scope scope;
        const std::size_t bytes = 8 * LargePages::kPageBytes;
        auto *p = static_cast<unsigned char *>(LargePages::allocate(bytes, true));
        for (std::size_t at = 0; at < bytes; at += 3 * 4096 + 7)
            p[at] = static_cast<unsigned char>(at % 251 + 1);
        Prefault::request(p, bytes);
        QVERIFY(Prefault::waitIdle(10000));
        QVERIFY(!Prefault::busy());
        for (std::size_t at = 0; at < bytes; at += 3 * 4096 + 7) {
            QCOMPARE(int(p[at]), int(at % 251 + 1));
            if (at + 1 < bytes)
                QCOMPARE(int(p[at + 1]), 0);
        }
        LargePages::release(p, bytes);

        for (int round = 0; round < 20; ++round) {
            void *q = LargePages::allocate(bytes, true);
            Prefault::request(q, bytes);
            LargePages::release(q, bytes);
        }
        QVERIFY(Prefault::waitIdle(10000));
    }

    // A range that starts inside a page (the room after a table's last row)
    // is backed, and later ranges still are: the pages of the second are
    // found ready, with no fault left for this thread.
    void prefaultBacksRangesStartingInsideAPage()
    {
        const Prefault::Scope scope;
        const std::size_t bytes = 8 * LargePages::kPageBytes;
        auto *probe = static_cast<char *>(LargePages::allocate(bytes, true));
        if (::madvise(probe, 4096, MADV_POPULATE_WRITE) != 0) {
            LargePages::release(probe, bytes);
            QSKIP("this system cannot back pages ahead");
        }
        Prefault::request(probe + 100, bytes - 100);
        QVERIFY(Prefault::waitIdle(10000));

        auto *fresh = static_cast<volatile char *>(LargePages::allocate(bytes, true));
        // Small pages, so that a page left to the first touch shows as a fault.
        ::madvise(const_cast<char *>(fresh), bytes, MADV_NOHUGEPAGE);
        Prefault::request(const_cast<char *>(fresh), bytes);
        QVERIFY(Prefault::waitIdle(10000));
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        for (std::size_t at = 0; at < bytes; at += 4096)
            fresh[at] = 1;
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        // A page left to the first touch faults here; a sanitizer's shadow
        // memory adds one for every eight pages.
        const long faults = after.ru_minflt - before.ru_minflt;
        QVERIFY2(faults < 1024, qPrintable(QString::number(faults) + u" faults in 2048 pages"_s));
        LargePages::release(const_cast<char *>(fresh), bytes);
        LargePages::release(probe, bytes);
    }

    void largeMappingsAreAlignedZeroedAndCounted()
    {
        const std::size_t before = LargePages::mappedBytes();
        const std::size_t bytes = 3 * LargePages::kPageBytes + 123;
        auto *p = static_cast<unsigned char *>(LargePages::allocate(bytes, true));
        QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % LargePages::kPageBytes, std::uintptr_t(0));
        QCOMPARE(LargePages::mappedBytes() - before, 4 * LargePages::kPageBytes);
        QVERIFY(p[0] == 0 && p[bytes / 2] == 0 && p[bytes - 1] == 0);
        std::memset(p, 0xAB, bytes);
        LargePages::release(p, bytes);
        QCOMPARE(LargePages::mappedBytes(), before);

        // Small requests stay on the ordinary heap, zeroed when asked.
        auto *s = static_cast<unsigned char *>(LargePages::allocate(1000, true));
        QCOMPARE(LargePages::mappedBytes(), before);
        QVERIFY(std::all_of(s, s + 1000, [](unsigned char c) { return c == 0; }));
        LargePages::release(s, 1000);
    }

    void cellBlockKeepsEverySlot_data()
    {
        QTest::addColumn<QStringList>("texts");
        const QString tag = QStringLiteral("tag");
        QTest::newRow("empty row") << QStringList(5);
        QTest::newRow("trailing empties dropped") << QStringList{u"a"_s, QString(), u"b@x.jp"_s, QString(), QString()};
        QTest::newRow("kanji, wave dash, emoji, CR LF")
            << QStringList{u"\u5C71\u7530"_s, u"\u301C\uFF5E"_s, u"\U0001F600"_s, u"a\r\nb"_s};
        // 65,535 units still fit 16-bit offsets; one more does not.
        QTest::newRow("at the 16-bit limit") << QStringList{QString(65000, u'x'), u""_s, QString(535, u'y')};
        QTest::newRow("past the 16-bit limit") << QStringList{QString(65000, u'x'), u""_s, QString(536, u'y'), u"z"_s};
        QStringList full;
        for (int i = 0; i < RecipientCellBlock::kMaxSlots; ++i)
            full << tag + QString::number(i);
        QTest::newRow("every slot") << full;
    }
    void cellBlockKeepsEverySlot()
    {
        QFETCH(QStringList, texts);
        std::vector<QStringView> views(texts.cbegin(), texts.cend());
        RecipientCellBlock block;
        block.assign(views.data(), int(views.size()));
        const auto check = [&](const RecipientCellBlock &b, const QStringList &want) {
            for (int i = 0; i < RecipientCellBlock::kMaxSlots; ++i)
                QCOMPARE(b.text(i), want.value(i));
        };
        check(block, texts);
        std::size_t chars = 0;
        for (const QString &t : texts)
            chars += std::size_t(t.size());
        QVERIFY(block.heapBytes() >= chars * sizeof(char16_t));

        // Copies, and a slot rewritten so that the row crosses the 16-bit
        // limit one way and back.
        RecipientCellBlock copy(block);
        check(copy, texts);
        QStringList grown = texts;
        while (grown.size() < 3)
            grown << QString();
        grown[1] = QString(70000, u'w');
        copy.set(1, grown[1]);
        check(copy, grown);
        copy.set(1, u"short"_s);
        grown[1] = u"short"_s;
        check(copy, grown);
        check(block, texts);
        block = copy;
        check(block, grown);
    }
};

QTEST_GUILESS_MAIN(TestRowStorage)
#include "tst_rowstorage.moc"
