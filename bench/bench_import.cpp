// Delimited import at scale: a 100,000-line and a 1,000,000-line
// comma-separated file with tags (duplicate checking on), and saving and
// loading a 100,000-recipient stored list. The 1,000,000-line file is read
// twice: into a bare table, and into one shown by the window's table view.
// The files are generated in a temporary folder at run time. The
// 1,000,000-line file is also read by Python's csv module with a set for the
// duplicate check, in the same run: the reference the import is measured
// against (the medians of three rounds of each). Cases named on the command
// line ("100k", "1m") run alone.

#include "BenchSupport.h"

#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/ListImporter.h"
#include "lists/StoredLists.h"

#include "ui/RecipientView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace qvl;

namespace {

// Stands for the window: lets the event loop run at every turn and records
// the longest stretch without one (how long the window would not repaint
// or see the cancel keys).
class LoopActivity final : public ListActivity
{
public:
    LoopActivity() { m_clock.start(); }
    bool giveTurn() override
    {
        QCoreApplication::processEvents();
        maxGapMs = std::max(maxGapMs, m_clock.restart());
        ++turns;
        return true;
    }
    qint64 maxGapMs = 0;
    int turns = 0;

private:
    QElapsedTimer m_clock;
};

qint64 writeCsv(const QString &path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    qint64 total = 0;
    for (int i = 0; i < lines; ++i) {
        const QByteArray n = QByteArray::number(i);
        chunk += "\"Yamada " + n + "\",Taro,\"Example, Inc. " + n + "\",user" + n + "@example.com";
        for (int t = 1; t <= 20; ++t)
            chunk += ",tag" + QByteArray::number(t);
        chunk += "\r\n";
        if (chunk.size() > (1 << 20)) {
            total += f.write(chunk);
            chunk.clear();
        }
    }
    total += f.write(chunk);
    // On the disk before anything is timed: the system writing the file back
    // would otherwise take its share of the machine from whichever reader
    // runs first.
    f.flush();
    ::fsync(f.handle());
    return total;
}

// Processor time of this process: on a shared, loaded machine the wall
// time also counts the time spent waiting for a core.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The part of it spent in the system (mostly handing out fresh memory).
double systemSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
}

struct Run
{
    double seconds = 0;
    double cpu = 0;
    double system = 0;
    int rows = 0;
    qint64 maxGapMs = 0;
};

Run importFile(MailingDocument &doc, const QString &path)
{
    LoopActivity activity;
    ListImporter importer(doc, &activity);
    importer.Delimiter = QStringLiteral(",");
    Run r;
    const double cpu0 = cpuSeconds();
    const double system0 = systemSeconds();
    r.seconds = bench::seconds([&] {
        importer.List_ImportAddressList(path, true, DelimitedText::DefaultImportOrder(), false, "UTF-8");
    });
    r.cpu = cpuSeconds() - cpu0;
    r.system = systemSeconds() - system0;
    r.rows = importer.lastReport().added;
    r.maxGapMs = activity.maxGapMs;
    return r;
}

// Wall time of Python's csv reader with a set of lower-cased addresses (the
// fourth field) over the same file, or a negative figure without Python.
double pythonCsvSeconds(const QString &path)
{
    static const char *script = R"(import csv, sys, time
t = time.perf_counter()
seen = set()
rows = 0
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for r in csv.reader(f):
        if len(r) < 4:
            continue
        k = r[3].strip().lower()
        if k in seen:
            continue
        seen.add(k)
        rows += 1
print(time.perf_counter() - t, rows)
)";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!py.waitForFinished(600000) || py.exitCode() != 0)
        return -1;
    const QList<QByteArray> out = py.readAllStandardOutput().trimmed().split(' ');
    return out.isEmpty() ? -1 : out.front().toDouble();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen, so that the run with the window's table view needs no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    Main::instance().prefs.Prefs_Recipients_DupCheck = 1;
    Main::instance().prefs.Prefs_Recipients_Titlecase = 1;
    const QStringList only = app.arguments().mid(1);
    const auto wanted = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    if (wanted("100k")) {
        const QString small = dir.filePath(QStringLiteral("100k.csv"));
        writeCsv(small, 100000);
        MailingDocument doc;
        const Run r = importFile(doc, small);
        bench::figure("import_100k_lines", r.seconds, "s");
        bench::figure("import_100k_lines_cpu", r.cpu, "s");
        bench::figure("import_100k_rows", r.rows, "rows");
        bench::figure("import_100k_max_turn_gap", double(r.maxGapMs), "ms");

        const QString list = dir.filePath(QStringLiteral("stored list"));
        double cpu0 = cpuSeconds();
        bench::figure("list_save_100k", bench::seconds([&] { StoredLists::writeList(doc, list, 0); }), "s");
        bench::figure("list_save_100k_cpu", cpuSeconds() - cpu0, "s");
        cpu0 = cpuSeconds();
        MailingDocument loaded;
        LoopActivity activity;
        int rows = 0;
        bench::figure("list_load_100k", bench::seconds([&] {
                          rows = StoredLists::List_Load(loaded, list, false, "UTF-8", &activity);
                      }),
                      "s");
        bench::figure("list_load_100k_cpu", cpuSeconds() - cpu0, "s");
        bench::figure("list_load_100k_rows", rows, "rows");
        bench::figure("list_load_100k_max_turn_gap", double(activity.maxGapMs), "ms");
        QFile::remove(small);
    }

    if (wanted("1m")) {
        const QString big = dir.filePath(QStringLiteral("1m.csv"));
        const qint64 size = writeCsv(big, 1000000);
        bench::figure("import_1m_file_size", double(size) / 1e6, "MB");
        // Three rounds, ours then Python's in each, and the medians compared:
        // one round alone measures the machine's state as much as the reader
        // (the first round of a process pays for memory the system has not
        // handed out since a pause; Python's run pays for its own). The
        // memory figures are the first round's, the longest turn without the
        // event loop the worst of the three.
        constexpr int kRounds = 3;
        std::vector<double> ours, theirs;
        qint64 maxGapMs = 0;
        for (int round = 1; round <= kRounds; ++round) {
            MailingDocument doc;
            const long long before = bench::residentBytes();
            const Run r = importFile(doc, big);
            if (round == 1) {
                const long long peak = bench::peakResidentBytes();
                const long long after = bench::residentBytes();
                bench::figure("import_1m_rows", r.rows, "rows");
                bench::figure("import_1m_peak_beyond_file_per_row", double(peak - before - size) / r.rows, "B");
                bench::figure("import_1m_resident_per_row", double(after - before) / r.rows, "B");
            }
            const std::string name = "import_1m_lines_round" + std::to_string(round);
            bench::figure(name.c_str(), r.seconds, "s");
            bench::figure((name + "_cpu").c_str(), r.cpu, "s");
            bench::figure((name + "_cpu_system").c_str(), r.system, "s");
            bench::figure((name + "_max_turn_gap").c_str(), double(r.maxGapMs), "ms");
            ours.push_back(r.seconds);
            maxGapMs = std::max(maxGapMs, r.maxGapMs);
            const double py = pythonCsvSeconds(big);
            if (py > 0) {
                bench::figure(("import_1m_python_csv_round" + std::to_string(round)).c_str(), py, "s");
                theirs.push_back(py);
            }
        }
        const double lines = median(ours);
        bench::figure("import_1m_lines", lines, "s");
        bench::figure("import_1m_max_turn_gap", double(maxGapMs), "ms");
        if (theirs.size() == ours.size()) {
            const double py = median(theirs);
            bench::figure("import_1m_python_csv_reference", py, "s");
            bench::figure("import_1m_speed_vs_python_csv", py / lines, "x");
        }

        // The same file into a table shown by the window's view: every batch
        // of rows also updates the view, which repaints at each turn.
        MailingDocument shown;
        RecipientView view(&shown.LB_AddrList());
        view.resize(640, 400);
        view.show();
        QCoreApplication::processEvents();
        const Run v = importFile(shown, big);
        bench::figure("import_1m_view_lines", v.seconds, "s");
        bench::figure("import_1m_view_lines_cpu", v.cpu, "s");
        bench::figure("import_1m_view_rows", v.rows, "rows");
        bench::figure("import_1m_view_max_turn_gap", double(v.maxGapMs), "ms");
        QFile::remove(big);
    }
    return 0;
}
