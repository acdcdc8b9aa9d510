#include "MergeGenerator.h"
#include "MergeReference.h"

#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeTags.h"
#include "merge/MergeTemplate.h"
#include "platform/Clock.h"

#include <QTest>

using namespace qvl;

// The fast merge must give exactly what the straightforward sequential
// algorithm gives, whatever the text, the entry and the tag names.
class TestMergeEquivalence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tagsMatchReference()
    {
        const QDateTime now(QDate(2026, 1, 5), QTime(9, 7, 3));
        FixedClock clock(now);
        QRandomGenerator rng(20260105);
        for (int i = 0; i < 4000; ++i) {
            MergeContext ctx(generated::tagNames(rng));
            ctx.SMTP_Custom = rng.bounded(5u) != 0;
            ctx.SMTP_TotalRecipients = rng.bounded(3000u);
            ctx.Prefs_DeliveryNumber = rng.bounded(3000u);
            const QString text = i % 2 ? generated::body(rng) : generated::text(rng, 30);
            const RecipientEntry entry = generated::entry(rng);
            const RecipientEntry *e = rng.bounded(8u) ? &entry : nullptr;
            const QString fast = MergeTags::Mail_ProcessTags(text, e, ctx);
            const QString slow = reference::processTags(text, e, ctx, now);
            if (fast != slow)
                QFAIL(qPrintable(QStringLiteral("case %1\ntext: %2\nentry: %3\nfast: %4\nslow: %5")
                                     .arg(i)
                                     .arg(text, generated::describe(entry), fast, slow)));
        }
    }

    // A text's tags found once and filled for many entries: each fill that
    // is taken gives what the reference gives, and the shared stretches are
    // the same text in every message of the run.
    void templateFillsMatchReference()
    {
        const QDateTime now(QDate(2026, 1, 5), QTime(9, 7, 3));
        FixedClock clock(now);
        QRandomGenerator rng(1214);
        int templates = 0, filled = 0, refused = 0;
        for (int i = 0; i < 1500; ++i) {
            MergeContext ctx(generated::tagNames(rng));
            ctx.SMTP_Custom = rng.bounded(5u) != 0;
            ctx.SMTP_TotalRecipients = rng.bounded(3000u);
            const QString text = i % 2 ? generated::body(rng) : generated::text(rng, 30);
            const auto tpl = MergeTemplate::make(text, ctx);
            if (!tpl)
                continue;
            ++templates;
            QMap<int, QString> stretches;
            for (int k = 0; k < 8; ++k) {
                const RecipientEntry entry = generated::entry(rng);
                const RecipientEntry *e = rng.bounded(8u) ? &entry : nullptr;
                QString out;
                MergeTemplate::Pieces pieces;
                if (!tpl->fill(e, ctx, out, pieces)) {
                    ++refused;
                    continue;
                }
                ++filled;
                const QString slow = reference::processTags(text, e, ctx, now);
                if (out != slow)
                    QFAIL(qPrintable(QStringLiteral("case %1\ntext: %2\nentry: %3\nfilled: %4\nslow: %5")
                                         .arg(i)
                                         .arg(text, generated::describe(entry), out, slow)));
                qsizetype at = 0;
                for (const MergeTemplate::Piece &p : pieces) {
                    QVERIFY(p.length > 0);
                    QVERIFY(p.stretch < tpl->stretchCount());
                    const QString piece = out.mid(at, p.length);
                    if (p.stretch >= 0) {
                        const auto known = stretches.constFind(p.stretch);
                        if (known != stretches.cend())
                            QCOMPARE(piece, *known);
                        stretches.insert(p.stretch, piece);
                    }
                    at += p.length;
                }
                QCOMPARE(at, out.size());
            }
        }
        // The generator makes both kinds often: the comparison above ran.
        QVERIFY2(templates > 100 && filled > 800 && refused > 100,
                 qPrintable(QStringLiteral("%1 templates, %2 filled, %3 refused").arg(templates).arg(filled).arg(refused)));
    }

    // Texts a value could change: no template, or a refused fill.
    void templateRefusesWhatValuesCouldChange()
    {
        const QDateTime now(QDate(2026, 1, 5), QTime(9, 7, 3));
        FixedClock clock(now);
        const MergeContext ctx;
        // A "[" left open before a tag: an empty or short value would join it
        // with what follows into a tag of a later step.
        QVERIFY(!MergeTemplate::make(QStringLiteral("[[名]会社]"), ctx));
        QVERIFY(!MergeTemplate::make(QStringLiteral("[x [姓] y]"), ctx));
        // Closed before the tag: fine.
        QVERIFY(MergeTemplate::make(QStringLiteral("[x] [姓] y]"), ctx));
        // The marks stand for tags inside the template: a text holding one
        // is left to the usual way.
        QVERIFY(!MergeTemplate::make(QStringLiteral("[姓]\uE001"), ctx));
        // A tag name with a bracket in it.
        std::array<QString, 20> names = ctx.tagNames();
        names[3] = QStringLiteral("a]b");
        QVERIFY(!MergeTemplate::make(QStringLiteral("[姓]"), MergeContext(names)));

        const auto tpl = MergeTemplate::make(QStringLiteral("Dear [姓] [名],\r[会社]"), ctx);
        QVERIFY(tpl);
        QString out;
        MergeTemplate::Pieces pieces;
        const RecipientEntry hard = generated::entryOf({QStringLiteral("[名]"), QString(), QStringLiteral("Taro")});
        QVERIFY(!tpl->fill(&hard, ctx, out, pieces));
        const RecipientEntry plain = generated::entryOf({QStringLiteral(" 山田 "), QString(), QString(), QStringLiteral("ACME")});
        QVERIFY(tpl->fill(&plain, ctx, out, pieces));
        QCOMPARE(out, QStringLiteral("Dear 山田 ,\rACME"));
        QCOMPARE(int(pieces.size()), 5); // "Dear ", "山田", " ", ",\r", "ACME" (the empty given name adds nothing)
    }

    void statementsMatchReference()
    {
        QRandomGenerator rng(5012026);
        for (int i = 0; i < 6000; ++i) {
            const QString text = i % 3 ? generated::body(rng) : generated::text(rng, 40);
            const QString fast = ConditionalStatements_v3::SelectText(text);
            const QString slow = reference::selectText(text);
            if (fast != slow)
                QFAIL(qPrintable(QStringLiteral("case %1\ntext: %2\nfast: %3\nslow: %4").arg(i).arg(text, fast, slow)));
        }
    }

    void pipelineMatchesReference()
    {
        const QDateTime now(QDate(2026, 1, 5), QTime(9, 7, 3));
        FixedClock clock(now);
        QRandomGenerator rng(42);
        for (int i = 0; i < 3000; ++i) {
            MergeContext ctx(generated::tagNames(rng));
            const QString text = generated::body(rng);
            const RecipientEntry entry = generated::entry(rng);
            const QString fast = ConditionalStatements_v3::SelectText(MergeTags::Mail_ProcessTags(text, &entry, ctx));
            const QString slow = reference::selectText(reference::processTags(text, &entry, ctx, now));
            if (fast != slow)
                QFAIL(qPrintable(QStringLiteral("case %1\ntext: %2\nentry: %3\nfast: %4\nslow: %5")
                                     .arg(i)
                                     .arg(text, generated::describe(entry), fast, slow)));
        }
    }
};

QTEST_GUILESS_MAIN(TestMergeEquivalence)
#include "tst_mergeequivalence.moc"
