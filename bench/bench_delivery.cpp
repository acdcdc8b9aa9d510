// Delivery speed: 20,000 personalised messages of about 5 KB through whole
// runs (recipient table, merge, MIME, SMTP) to Postfix's smtp-sink on
// 127.0.0.1 with 1, 5 and 10 connections, against smtp-source sending the
// same number of messages of the same size with as many sessions to the
// same sink. Also measures how long the event loop is ever blocked during a
// run and how much the peak memory grows per recipient.
//
// Environment: QVL_BENCH_COUNT overrides the message count (quick checks),
// QVL_BENCH_CONNECTIONS ("5" or "1,10") picks the connection counts,
// QVL_BENCH_REPEATS the runs per side, QVL_BENCH_NO_PEER skips smtp-source
// (profiling our side alone), QVL_BENCH_PIPELINING=0 turns pipelining off.
// QVL_BENCH_DKIM=rsa (2048 bits) or ed25519 adds a signed run after each
// unsigned one, alternated so both see the same machine, and states the
// signed rate and its ratio to the unsigned one.

#include "BenchSupport.h"

#include "delivery/RunSettings.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/DkimKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace qvl;

namespace {

// What every run of the benchmark starts with.
RunSettings g_settings;
QTemporaryDir g_work;
// The signing key of the signed runs (QVL_BENCH_DKIM).
QString g_dkimKey;

struct RunResult
{
    double seconds = 0;
    double maxBlockMs = 0;
    double maxBusyMs = 0;
    double maxBlockAt = 0;
    double bytesPerRecipient = 0;
    double cpuSeconds = 0;
    int sent = 0;
};

// Processor time of the calling thread.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// User + system processor time of this process.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString makeBody()
{
    QString b = QStringLiteral("[会社]\r[氏名] 様 ([メールアドレス])\r\rDear [姓],\r\r");
    // Lines within 72 characters, as the send checks want them.
    const QString para = QStringLiteral(
        "This month we are pleased to announce new products and seasonal\r"
        "offers for our valued customers; see the enclosed details.\r");
    while (b.size() < 4900)
        b += para;
    b += QStringLiteral("Delivery [配信番号] / recipient [受信者番号] / [日付]\r");
    return b;
}

// Postfix's smtp-sink on a free port of 127.0.0.1.
class Sink
{
public:
    ~Sink()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
    }
    bool start()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port = probe.serverPort();
        probe.close();
        m_proc.start(QStringLiteral("/usr/sbin/smtp-sink"),
                     {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("256")});
        for (int i = 0; i < 100 && m_proc.waitForStarted(5000); ++i) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (s.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    quint16 port = 0;

private:
    QProcess m_proc;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

RunResult runOurs(quint16 port, int count, int connections, const QString &body, bool sign = false)
{
    MailingDocument doc;
    doc.setText(TextField::ED_Subject, QStringLiteral("Offers for [姓]"));
    doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
    doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
    doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(port));
    doc.setText(TextField::ED_Body, body);
    doc.setChoice(ChoiceField::PopupFormat, 0);
    doc.setChoice(ChoiceField::Popup_Connections,
                  int(DocumentFields::entries(ChoiceField::Popup_Connections).indexOf(QString::number(connections))));
    doc.setCheck(CheckField::CheckCustom, true);
    doc.setCheck(CheckField::CheckLogOutput, false);
    doc.Prefs_CharEncoding = 24;
    QList<RecipientRecord> recs;
    recs.reserve(count);
    for (int i = 0; i < count; ++i) {
        RecipientRecord r;
        r.cells[RecipientColumn::Surname] = QStringLiteral("Name%1").arg(i);
        r.cells[RecipientColumn::GivenName] = QStringLiteral("Taro");
        r.cells[RecipientColumn::Address] = QStringLiteral("user%1@example.jp").arg(i);
        r.cells[RecipientColumn::Company] = QStringLiteral("Sample Co.");
        recs << r;
    }
    doc.LB_AddrList().appendRecipients(recs);
    // A saved document, as a user's is: its run keeps a status journal.
    doc.Mailfile = QDir(g_work.path()).filePath(QStringLiteral("bench.qvl"));
    if (sign)
        doc.setDkim({true, QStringLiteral("example.com"), QStringLiteral("bench"), g_dkimKey});

    DeliveryRun run(doc, g_settings);
    QEventLoop loop;
    QObject::connect(&run, &DeliveryRun::runFinished, &loop, &QEventLoop::quit);

    // The event loop's longest stall: a 5 ms ticker that notes how late it
    // is woken. On a loaded machine part of that is time the process was not
    // scheduled at all, so the processor time the thread used between two
    // ticks is noted too: that part is work that held the loop.
    QElapsedTimer clock;
    double maxGap = 0;
    double maxBusy = 0;
    double maxGapAt = 0;
    qint64 last = 0;
    double lastCpu = threadCpuMs();
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double gap = double(now - last) / 1e6 - 5.0;
        if (gap > maxGap) {
            maxGap = gap;
            maxGapAt = double(now) / 1e9;
        }
        const double cpu = threadCpuMs();
        maxBusy = std::max(maxBusy, cpu - lastCpu);
        lastCpu = cpu;
        last = now;
    });

    const long long rssBefore = bench::residentBytes();
    resetPeak();
    RunResult r;
    const double cpuBefore = processCpuSeconds();
    clock.start();
    ticker.start();
    run.pushSend();
    if (run.isRunning())
        loop.exec();
    else
        std::fprintf(stderr, "the run did not start: %s\n", qPrintable(run.StatusMessage()));
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.cpuSeconds = processCpuSeconds() - cpuBefore;
    ticker.stop();
    r.sent = run.SMTP_TotalMailSent;
    r.maxBlockMs = maxGap;
    r.maxBusyMs = maxBusy;
    r.maxBlockAt = maxGapAt;
    if (qEnvironmentVariableIsSet("QVL_BENCH_VERBOSE"))
        std::printf("run: %.2f s, %d sent, longest stall %.1f ms at %.2f s, longest busy %.1f ms\n", r.seconds,
                    r.sent, maxGap, maxGapAt, maxBusy);

    r.bytesPerRecipient = double(std::max(0LL, bench::peakResidentBytes() - rssBefore)) / count;
    return r;
}

double runSource(quint16 port, int count, int connections)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/usr/sbin/smtp-source"),
            {QStringLiteral("-d"), QStringLiteral("-N"), QStringLiteral("-l"), QStringLiteral("5120"), QStringLiteral("-s"),
             QString::number(connections), QStringLiteral("-m"), QString::number(count), QStringLiteral("-f"),
             QStringLiteral("sender@example.com"), QStringLiteral("-t"), QStringLiteral("user@example.jp"),
             QStringLiteral("127.0.0.1:%1").arg(port)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "smtp-source failed: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RunSettings &m = g_settings;
    m.hostName = QStringLiteral("client.bench");
    m.prefs.Prefs_DeliveryReport = 0;
    m.prefs.Prefs_ReconnectOnConnectionDrop = 0;
    m.journalFolder = QDir(g_work.path()).filePath(QStringLiteral("Journals"));
    // QVL_BENCH_PIPELINING=0 measures the run one command at a time.
    if (qEnvironmentVariableIsSet("QVL_BENCH_PIPELINING"))
        m.pipelining = qEnvironmentVariableIntValue("QVL_BENCH_PIPELINING") != 0;
    const int count = qEnvironmentVariableIntValue("QVL_BENCH_COUNT") > 0
                          ? qEnvironmentVariableIntValue("QVL_BENCH_COUNT")
                          : 20000;
    Sink sink;
    if (!sink.start()) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }
    const QString body = makeBody();
    std::printf("messages %d, body %lld characters\n", count, static_cast<long long>(body.size()));
    QList<int> connectionCounts{1, 5, 10};
    if (qEnvironmentVariableIsSet("QVL_BENCH_CONNECTIONS")) {
        connectionCounts.clear();
        for (const QString &n : qEnvironmentVariable("QVL_BENCH_CONNECTIONS").split(QLatin1Char(',')))
            if (n.toInt() > 0)
                connectionCounts << n.toInt();
    }
    const int repeats = std::max(1, qEnvironmentVariableIsSet("QVL_BENCH_REPEATS")
                                        ? qEnvironmentVariableIntValue("QVL_BENCH_REPEATS")
                                        : 3);
    const bool withPeer = !qEnvironmentVariableIsSet("QVL_BENCH_NO_PEER");
    if (qEnvironmentVariableIsSet("QVL_BENCH_DKIM")) {
        const bool ed25519 = qEnvironmentVariable("QVL_BENCH_DKIM") == QLatin1String("ed25519");
        g_dkimKey =
            test::makeDkimKey(g_work.path(), ed25519 ? QStringLiteral("ed25519") : QStringLiteral("rsa2048"));
        if (g_dkimKey.isEmpty()) {
            std::fprintf(stderr, "no DKIM key could be made\n");
            return 1;
        }
    }
    for (int connections : std::as_const(connectionCounts)) {
        std::vector<double> ours, theirs, blocks, busy, memory, cpu, signedRates, signedRatios;
        for (int rep = 0; rep < repeats; ++rep) {
            const RunResult r = runOurs(sink.port, count, connections, body);
            if (r.sent != count)
                std::fprintf(stderr, "only %d of %d sent\n", r.sent, count);
            ours.push_back(count / r.seconds);
            blocks.push_back(r.maxBlockMs);
            busy.push_back(r.maxBusyMs);
            memory.push_back(r.bytesPerRecipient);
            cpu.push_back(r.cpuSeconds / count * 1e6);
            if (!g_dkimKey.isEmpty()) {
                const RunResult d = runOurs(sink.port, count, connections, body, true);
                if (d.sent != count)
                    std::fprintf(stderr, "signed: only %d of %d sent\n", d.sent, count);
                signedRates.push_back(count / d.seconds);
                signedRatios.push_back(r.seconds / d.seconds);
            }
            if (withPeer) {
                const double s = runSource(sink.port, count, connections);
                theirs.push_back(s > 0 ? count / s : 0);
            }
        }
        auto name = [connections](const char *prefix) {
            QByteArray n(prefix);
            n += QByteArray::number(connections);
            n += "conn";
            return n;
        };
        const double a = median(ours);
        const double b = median(theirs);
        bench::figure(name("delivery_rate_").constData(), a, "msg/s");
        bench::figure(name("delivery_cpu_per_message_").constData(), median(cpu), "us");
        if (withPeer)
            bench::figure(name("smtp_source_rate_").constData(), b, "msg/s");
        bench::figure(name("event_loop_max_block_").constData(),
                      *std::max_element(blocks.begin(), blocks.end()), "ms");
        bench::figure(name("event_loop_max_busy_").constData(), *std::max_element(busy.begin(), busy.end()),
                      "ms");
        bench::figure(name("peak_memory_growth_").constData(), median(memory), "bytes/recipient");
        if (b > 0)
            bench::ratio(name("delivery_vs_smtp_source_").constData(), a / b);
        if (!signedRates.empty()) {
            bench::figure(name("delivery_rate_dkim_").constData(), median(signedRates), "msg/s");
            // The median of the ratios of runs taken one after the other.
            bench::ratio(name("delivery_dkim_vs_unsigned_").constData(), median(signedRatios));
        }
    }
    return 0;
}
