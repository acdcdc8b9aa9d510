// Saving and opening a large mailing document: 100,000 recipients (every
// tag filled on half of them) and a 2,000-line body, against 10,000 for the
// growth. Targets: under a second each, growing linearly.
//
// Every save and every open runs in a fresh process of its own: a process
// that has already held a large document has its heap mapped and touched,
// and would open the next one faster than a user's freshly started window.
// The figures are the medians of three processes, as wall-clock time and as
// processor time (user + system); the open also reports its peak memory per
// recipient.

#include "BenchSupport.h"

#include "app/Main.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace qvl;

namespace {

void fill(MailingDocument &doc, int recipients)
{
    QString body;
    for (int i = 0; i < 2000; ++i)
        body += QStringLiteral("[姓]様\tline %1 of the message body, with some text to carry.\r").arg(i);
    doc.setText(TextField::ED_Body, body);
    doc.setText(TextField::ED_Subject, QStringLiteral("ご案内"));
    QList<RecipientRecord> rows;
    rows.reserve(recipients);
    for (int i = 0; i < recipients; ++i) {
        RecipientRecord r;
        r.cells[RecipientColumn::Surname] = QStringLiteral("山田%1").arg(i);
        r.cells[RecipientColumn::GivenName] = QStringLiteral("太郎");
        r.cells[RecipientColumn::Address] = QStringLiteral("user%1@example.jp").arg(i);
        r.cells[RecipientColumn::Company] = QStringLiteral("山田商事");
        r.cells[RecipientColumn::Status] = i % 3 == 0 ? QStringLiteral("Sent") : QString();
        if (i % 2 == 0)
            for (int n = 1; n <= 20; ++n)
                r.cells[std::size_t(RecipientColumn::forTag(n))] = QStringLiteral("tag%1-%2").arg(n).arg(i);
        r.checked = i % 5 != 0;
        rows.append(r);
    }
    doc.LB_AddrList().appendRecipients(rows);
}

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One measured operation of a child process, printed for the parent.
void report(double wall, double cpu, long long memory)
{
    std::printf("%.6f %.6f %lld\n", wall, cpu, memory);
    std::fflush(stdout);
}

int childSave(const QString &file, int recipients)
{
    MailingDocument doc;
    fill(doc, recipients);
    doc.Mailfile = file;
    DocumentSaveOptions opt;
    bool ok = false;
    const double cpu0 = processSeconds();
    const double wall = bench::seconds([&] { ok = Document_Save(doc, opt).ok; });
    const double cpu = processSeconds() - cpu0;
    if (!ok) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    report(wall, cpu, 0);
    return 0;
}

int childLoad(const QString &file, int recipients)
{
    MailingDocument doc;
    doc.Mailfile = file;
    int rows = 0;
    const long long before = bench::residentBytes();
    const double cpu0 = processSeconds();
    const double wall = bench::seconds([&] {
        Document_Load(doc, {});
        rows = doc.LB_AddrList().rowCount();
    });
    const double cpu = processSeconds() - cpu0;
    const RecipientTable &t = doc.LB_AddrList();
    const int last = recipients - 1;
    const bool same = rows == recipients && t.cell(0, RecipientColumn::Surname) == u"山田0"
                      && t.cell(0, RecipientColumn::forTag(20)) == u"tag20-0"
                      && t.cell(0, RecipientColumn::Status) == u"Sent"
                      && t.cell(last, RecipientColumn::Address) == QStringLiteral("user%1@example.jp").arg(last)
                      && t.cell(last, RecipientColumn::Company) == u"山田商事";
    if (!same) {
        std::fprintf(stderr, "loaded %d of %d rows, or not the rows saved\n", rows, recipients);
        return 1;
    }
    // What the open added to the process at its peak.
    report(wall, cpu, bench::peakResidentBytes() - before);
    return 0;
}

struct Sample
{
    double wall = 0;
    double cpu = 0;
    double memory = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs this program as a child three times and gives the medians.
Sample measure(const QString &op, const QString &file, int recipients)
{
    std::vector<double> wall, cpu, memory;
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {op, file, QString::number(recipients)});
        child.waitForFinished(-1);
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || parts.size() != 3) {
            std::fprintf(stderr, "%s %d failed: %s\n", qPrintable(op), recipients,
                         child.readAllStandardError().constData());
            continue;
        }
        wall.push_back(parts[0].toDouble());
        cpu.push_back(parts[1].toDouble());
        memory.push_back(parts[2].toDouble());
    }
    return {median(wall), median(cpu), median(memory)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Main::instance();
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"save")
        return childSave(args[2], args[3].toInt());
    if (args.size() == 4 && args[1] == u"load")
        return childLoad(args[2], args[3].toInt());

    QTemporaryDir dir;
    const auto file = [&](int n) { return dir.path() + QStringLiteral("/bench%1.qvl").arg(n); };
    const Sample save10 = measure(QStringLiteral("save"), file(10000), 10000);
    const Sample save100 = measure(QStringLiteral("save"), file(100000), 100000);
    const Sample load10 = measure(QStringLiteral("load"), file(10000), 10000);
    const Sample load100 = measure(QStringLiteral("load"), file(100000), 100000);

    bench::figure("docfile_save_10k", save10.wall, "s");
    bench::figure("docfile_save_100k", save100.wall, "s");
    bench::figure("docfile_load_10k", load10.wall, "s");
    bench::figure("docfile_load_100k", load100.wall, "s");
    bench::figure("docfile_save_10k_cpu", save10.cpu, "s");
    bench::figure("docfile_save_100k_cpu", save100.cpu, "s");
    bench::figure("docfile_load_10k_cpu", load10.cpu, "s");
    bench::figure("docfile_load_100k_cpu", load100.cpu, "s");
    bench::figure("docfile_size_100k", double(QFileInfo(file(100000)).size()) / 1e6, "MB");
    // 10 means linear growth from 10,000 to 100,000 recipients.
    bench::figure("docfile_save_growth_10k_to_100k", save100.wall / save10.wall, "x");
    bench::figure("docfile_load_growth_10k_to_100k", load100.wall / load10.wall, "x");
    bench::figure("docfile_save_growth_cpu", save100.cpu / save10.cpu, "x");
    bench::figure("docfile_load_growth_cpu", load100.cpu / load10.cpu, "x");
    // Peak memory the open added, file bytes included, per recipient.
    bench::figure("docfile_load_peak_100k", load100.memory / 1e6, "MB");
    bench::figure("docfile_load_bytes_per_recipient", load100.memory / 100000, "B");
    return 0;
}
