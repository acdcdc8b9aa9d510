#include "MergeGenerator.h"
#include "MergeReference.h"

#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeTags.h"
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
