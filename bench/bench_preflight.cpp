// The check before a send over 100,000 recipients: plain text with tags, a
// conditional statement and a by-tag attachment reference, and styled text
// with its generated HTML. Wall time of the whole check, and the longest
// time the event loop waited for a turn while it ran (a 1 ms timer notes
// the gaps between its firings).
#include "BenchSupport.h"

#include "delivery/PreflightCheck.h"
#include "document/RecipientTable.h"
#include "mime/StyleScrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <ctime>

using namespace qvl;
using namespace qvl::bench;

namespace {

constexpr int kRecipients = 100000;

// User plus system time of the whole process, so other threads count too, unlike threadCpuMs. For
// example, 1.2 s of user time and 0.3 s of system time give 1.5.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The greeting's conditional depends on whether 会社 is empty, and filler pads the body past 1500
// characters. The attachment reference takes its file name from the 資料 tag.
QString body()
{
    QString text = QStringLiteral(
        "[氏名]様\r\r<IF [[会社]] = \"\">いつもご利用ありがとうございます。<ELSE>[会社]の皆様へ</IF>\r");
    while (text.size() < 1500)
        text += QStringLiteral("今月のお知らせです。This is line text of the newsletter, with some words.\r");
    return text + QStringLiteral("資料：{ファイル:\"[資料]\"}\r配信番号 [配信番号] [日付]\r");
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall and cpu are in seconds, both gaps in milliseconds, and problems is the count the check
// reported.
struct Result
{
    double wall = 0;
    double cpu = 0;
    double maxGapMs = 0;
    double maxCpuGapMs = 0;
    qsizetype problems = 0;
};

// The 1 ms timer only fires when the event loop gets a turn. The largest interval between firings
// is therefore the longest stretch the check held the loop. loop.exec returns once the check emits
// finished.
Result measure(const RecipientTable &table, const RunTexts &texts, const QString &home)
{
    PreflightOptions o;
    o.homePath = home;
    PreflightCheck check(table, texts, o);
    QTimer ticker;
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    double maxGap = 0;
    double maxCpuGap = 0;
    // Read before the check starts, so the first gap also covers its start-up.
    double cpuAtTick = threadCpuMs();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Nanoseconds to milliseconds: 3,500,000 ns gives 3.5 ms.
        maxGap = std::max(maxGap, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        // The same gap in processor time: what the loop itself held, with
        // the time other processes had the processor left out.
        const double now = threadCpuMs();
        maxCpuGap = std::max(maxCpuGap, now - cpuAtTick);
        cpuAtTick = now;
    });
    QEventLoop loop;
    QObject::connect(&check, &PreflightCheck::finished, &loop, &QEventLoop::quit);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Started just before the ticker and the check, so the first interval is measured from the
    // start of the run.
    sinceTick.start();
    ticker.start();
    check.start();
    loop.exec();
    Result r;
    r.wall = double(wall.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds() - cpu0;
    r.maxGapMs = maxGap;
    r.maxCpuGapMs = maxCpuGap;
    r.problems = check.problems().size();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const QString brochure = home.filePath(QStringLiteral("brochure.pdf"));
    {
        QFile f(brochure);
        // Writes a 200 KiB file and gives up if any byte is missing. The block closes the file
        // before the check reads it.
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(200 * 1024, 'a')) != 200 * 1024)
            return 1;
    }

    RecipientTable table;
    QList<RecipientRecord> recs;
    recs.reserve(kRecipients);
    for (int i = 0; i < kRecipients; ++i) {
        RecipientRecord r;
        // Surnames and addresses are unique per row. Company is empty for two rows in three (i%3
        // nonzero), so both branches of the conditional are taken. FirstTag names the attachment
        // listed below.
        r.cells[RecipientColumn::Surname] = QStringLiteral("山田%1").arg(i);
        r.cells[RecipientColumn::GivenName] = QStringLiteral("太郎");
        r.cells[RecipientColumn::Address] = QStringLiteral("user%1@example.com").arg(i);
        r.cells[RecipientColumn::Company] = i % 3 ? QString() : QStringLiteral("ACME");
        r.cells[RecipientColumn::FirstTag] = QStringLiteral("brochure.pdf");
        recs << r;
    }
    table.appendRecipients(recs);

    RunTexts t;
    t.format = 0;
    t.charEncoding = 24; // UTF-8
    t.subject = QStringLiteral("[姓]様へ今月のご案内");
    t.body = body();
    t.signature = QStringLiteral("--\rACME サポート");
    t.fromName = QStringLiteral("ACME");
    t.fromAddress = QStringLiteral("news@example.com");
    // All twenty tags get a name, and slot 0 is then renamed 資料, the tag the body's attachment
    // reference reads.
    for (int i = 0; i < 20; ++i)
        t.tagNames[size_t(i)] = QStringLiteral("オプション%1").arg(i + 1);
    t.tagNames[0] = QStringLiteral("資料");
    t.attachments.append({QStringLiteral("brochure.pdf"), brochure});

    // Adds a suffix to the run's name for each figure, so the three runs report under separate
    // names.
    const auto report = [](const char *name, const Result &r) {
        const QByteArray n(name);
        figure(QByteArray(n + "_100k_wall").constData(), r.wall, "s");
        figure(QByteArray(n + "_100k_cpu").constData(), r.cpu, "s");
        figure(QByteArray(n + "_max_loop_gap").constData(), r.maxGapMs, "ms");
        figure(QByteArray(n + "_max_loop_gap_cpu").constData(), r.maxCpuGapMs, "ms");
        figure(QByteArray(n + "_problems").constData(), double(r.problems), "problems");
    };
    report("preflight_plain", measure(table, t, home.path()));

    // A copy of t, so only the encoding differs; the same table and home directory are reused.
    RunTexts iso = t;
    iso.charEncoding = 12; // ISO-2022-JP: every message also looked at for its set
    report("preflight_iso2022jp", measure(table, iso, home.path()));

    // Built from the same plain body, so the styled run merges the same text.
    RunTexts styled = t;
    styled.format = 4;
    styled.styledBody = StyleScrap::styledText(styled.body, {}, {});
    report("preflight_styled", measure(table, styled, home.path()));
    return 0;
}
