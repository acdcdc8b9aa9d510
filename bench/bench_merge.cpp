// Personalisation speed: 100,000 recipient entries through the merge tags and
// the conditional statements of a 5 KB body holding 10 merge tags and 3
// statements, on one core. Also counts heap allocations per message and
// compares with the straightforward sequential algorithm of the tests.

#include "BenchSupport.h"
#include "merge/MergeReference.h"

#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"
#include "merge/RecipientEntry.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Every heap allocation of the process goes through these (Qt's containers
// and operator new both end in malloc), so counting them here counts all.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_calloc(size_t, size_t);
// Shared by the three overrides below and read only before and after the timed loop, so relaxed
// ordering is enough. Only allocating calls are counted, not frees, so each realloc counts as one
// allocation even when it shrinks a block.
static std::atomic<long long> g_allocations{0};
// Defining malloc with C linkage replaces the library's symbol for the whole process. Forwarding
// to __libc_malloc, not malloc, keeps the call from recursing into this same function.
extern "C" void *malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *realloc(void *p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void *calloc(size_t a, size_t b)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}

using namespace qvl;

namespace {

// Processor time of the calling thread only, in seconds. For example, tv_sec 2 and tv_nsec
// 500000000 give 2.5.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Places the three conditionals at roughly the start, a third and two thirds of the body, with
// filler paragraphs between them. Each filler loop stops at the first size past its threshold, so
// the body ends somewhat over 4900 characters; main prints the exact size.
QString makeBody()
{
    const QString para = QStringLiteral(
        "いつも格別のお引き立てを賜り、誠にありがとうございます。This month we are pleased to "
        "announce new products and seasonal offers for our valued customers. 詳しくは当社の"
        "ウエブサイトをご覧ください。\r");
    QString b = QStringLiteral("[会社]\r[氏名] 様 ([メールアドレス])\r\r");
    // The branch depends on 性別 and on whether 姓 is empty. makeEntries alternates the gender and
    // gives every fifth entry an empty surname, so all three branches are taken.
    b += QStringLiteral("<IF [[性別]] = \"男\" <AND> [[姓]] <> \"\">こんにちは[姓]さん！"
                        "<ELSEIF [[性別]] = \"女\" <AND> [[姓]] <> \"\">[姓]様、いつもありがとうございます。"
                        "<ELSE>春の洋服のカタログをお送りします。</IF>\r");
    while (b.size() < 1700)
        b += para;
    b += QStringLiteral("ご購入金額: [購入額] 円 (会員番号 [会員番号])\r");
    // makeEntries sets the purchase cell to (r*37)%20000, so values fall on both sides of 10000.
    // For example, r=1 gives 37 and r=300 gives 11100.
    b += QStringLiteral("<IF [[購入額]] >= \"10000\">送料無料でお届けします。<ELSE>送料は500円です。</IF>\r");
    while (b.size() < 3300)
        b += para;
    b += QStringLiteral("<IF [[地域]] #? \"東京\" <OR> [[地域]] #? \"神奈川\">店舗受け取りもご利用いただけます。</IF>\r");
    while (b.size() < 4900)
        b += para;
    b += QStringLiteral("配信番号 [配信番号] / 受信者番号 [受信者番号] / [日付]\r");
    return b;
}

// Surnames cycle over five values, including an empty one and one holding a comma. Regions cycle
// over three, and odd r gets 男. For example, r=3 gives an empty surname, 男, purchase 111, 東京都,
// member 100003 and RecipientId 4.
RecipientEntries makeEntries(int n)
{
    const QStringList surnames = {QStringLiteral("山田"), QStringLiteral("佐藤"), QStringLiteral("Smith, Jr."),
                                  QStringLiteral(""), QStringLiteral("鈴木")};
    const QStringList regions = {QStringLiteral("東京都"), QStringLiteral("大阪府"), QStringLiteral("神奈川県")};
    RecipientEntries entries;
    entries.reserve(n);
    for (int r = 0; r < n; ++r) {
        QStringList cells(28);
        cells[1] = surnames.at(r % surnames.size());
        cells[2] = QStringLiteral("太郎");
        cells[3] = QStringLiteral("user%1@example.jp").arg(r);
        cells[4] = r % 2 ? QStringLiteral("男") : QStringLiteral("女");
        cells[5] = QString::number((r * 37) % 20000);
        cells[6] = regions.at(r % regions.size());
        cells[7] = QString::number(100000 + r);
        cells[26] = QStringLiteral("株式会社サンプル");
        entries += RecipientEntry::fromCells(RecipientId(r + 1), r, cells);
    }
    return entries;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Starts from the context's default tag names and renames only the first four slots to the
    // names the body uses. The other sixteen keep their defaults.
    std::array<QString, 20> names = MergeContext().tagNames();
    names[0] = QStringLiteral("性別");
    names[1] = QStringLiteral("購入額");
    names[2] = QStringLiteral("地域");
    names[3] = QStringLiteral("会員番号");
    MergeContext ctx(names);
    const int count = 100000;
    // Set before any merge, so the comparison and both timed loops read the same context.
    ctx.SMTP_TotalRecipients = count;
    ctx.Prefs_DeliveryNumber = 41;
    const QString body = makeBody();
    const RecipientEntries entries = makeEntries(count);
    std::printf("body %lld characters\n", static_cast<long long>(body.size()));

    // Identical results first (clock fixed so both read the same time).
    const bool profiling = qEnvironmentVariableIsSet("QVL_BENCH_FAST_ONLY");
    if (!profiling) {
        // The fast path reads the time itself, while the reference is handed Clock::now(). Pinning
        // the clock keeps time-dependent output equal between the two calls.
        FixedClock clock(QDateTime(QDate(2026, 1, 5), QTime(9, 7, 3)));
        // The first 1000 entries pass through every combination of the surname, region and gender
        // cycles many times.
        for (int i = 0; i < 1000; ++i) {
            const QString fast =
                ConditionalStatements_v3::SelectText(MergeTags::Mail_ProcessTags(body, &entries.at(i), ctx));
            const QString slow = reference::selectText(
                reference::processTags(body, &entries.at(i), ctx, Clock::now()));
            if (fast != slow) {
                std::printf("MISMATCH at entry %d\n", i);
                return 1;
            }
        }
    }

    // Both loops add their output lengths here and the total is printed, so neither result goes
    // unused.
    long long chars = 0;
    // The allocation window covers only the fast loop; the reference loop below is left out.
    const long long before = g_allocations.load();
    const double cpuBefore = threadCpuSeconds();
    const double t = bench::seconds([&] {
        for (const RecipientEntry &e : entries)
            chars += ConditionalStatements_v3::SelectText(MergeTags::Mail_ProcessTags(body, &e, ctx)).size();
    });
    const double cpu = threadCpuSeconds() - cpuBefore;
    const long long allocations = g_allocations.load() - before;

    // The reference runs only 300 messages, and its rate is scaled as refCount/tRef.
    const int refCount = profiling ? 1 : 300;
    // Taken once, outside the timed loop, because the clock is no longer fixed here.
    const QDateTime now = Clock::now();
    const double tRef = bench::seconds([&] {
        for (int i = 0; i < refCount; ++i)
            chars += reference::selectText(reference::processTags(body, &entries.at(i), ctx, now)).size();
    });

    // For example, 100,000 messages in 1.25 s give 80,000 msg/s, and a reference rate of 2,000
    // gives a ratio of 40.
    const double rate = count / t;
    const double refRate = refCount / tRef;
    std::printf("output %lld characters\n", chars);
    bench::figure("merge_messages_per_second", rate, "msg/s");
    // The machine is shared: the processor time of this thread is the
    // figure for one core, the wall-clock rate shows what the load left.
    bench::figure("merge_messages_per_cpu_second", count / cpu, "msg/s");
    bench::figure("merge_microseconds_per_message", 1e6 * t / count, "us");
    bench::figure("merge_allocations_per_message", double(allocations) / count, "allocs");
    bench::figure("merge_reference_messages_per_second", refRate, "msg/s");
    bench::ratio("merge_vs_reference", rate / refRate);
    // For example, 1.6 CPU seconds give 62,500 msg/s and 1, while 2.5 s give 40,000 and 0.
    bench::figure("merge_target_met", count / cpu >= 50000 ? 1 : 0, "bool");
    return 0;
}
