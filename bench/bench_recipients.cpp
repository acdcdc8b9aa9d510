// Recipient table at the sizes our users have: appending with duplicate
// checks, checking all rows through a selection, selecting by status,
// resetting statuses, sorting, and the memory a row costs.
#include "BenchSupport.h"

#include "document/RecipientTable.h"
#include "ui/RecipientView.h"

#include <QApplication>
#include <QRandomGenerator>

#include <malloc.h>
#include <time.h>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// CPU time of this thread: the machine is shared, and wall time mostly
// measures the other processes' load.
template<typename Fn>
double cpuSeconds(Fn &&fn)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
}

const char *const kSurnames[] = {"佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本",
                                 "中村", "小林", "加藤", "Smith", "Johnson", "Müller"};
const char *const kGiven[] = {"太郎", "花子", "一郎", "美咲", "健太", "John", "Anna", "陽菜"};
const char *const kCompanies[] = {"株式会社サンプル", "Example Corp.", "有限会社テスト", "",
                                  "Acme, Inc."};

QList<RecipientRecord> makeRecords(int n, QRandomGenerator &rng)
{
    QList<RecipientRecord> records(n);
    for (int i = 0; i < n; ++i) {
        RecipientRecord &r = records[i];
        r.cells[C::Surname] = QString::fromUtf8(kSurnames[rng.bounded(int(std::size(kSurnames)))]);
        r.cells[C::GivenName] = QString::fromUtf8(kGiven[rng.bounded(int(std::size(kGiven)))]);
        // About one in a hundred addresses repeats an earlier one.
        const int id = (i > 0 && rng.bounded(100) == 0) ? rng.bounded(i) : i;
        r.cells[C::Address] = QStringLiteral("customer.%1.%2@mail%3.example.co.jp")
                                  .arg(id)
                                  .arg(QChar(u'a' + id % 26))
                                  .arg(id % 97);
        r.cells[C::Company] = QString::fromUtf8(kCompanies[rng.bounded(int(std::size(kCompanies)))]);
        r.cells[C::forTag(1)] = QStringLiteral("M%1").arg(100000 + i);
        r.cells[C::forTag(2)] = QStringLiteral("東京都");
        r.cells[C::forTag(3)] = QString::number(rng.bounded(20, 80));
        r.checked = true;
    }
    return records;
}

struct Figures
{
    double append = 0, checkAll = 0, uncheckAll = 0, select = 0, reset = 0, sort = 0;
    double bytesPerRow = 0;
};

Figures run(int n)
{
    QRandomGenerator rng(4242 + n);
    Figures f;

    // The ordinary heap and the large mappings the rows and the registry
    // live in.
    const auto heapBytes = [] { return mallinfo2().uordblks + LargePages::mappedBytes(); };
    const size_t before = heapBytes();
    auto *table = new RecipientTable;
    // The window's own view: delegate, row-flag selection model, sorting.
    RecipientView view(table);
    view.resize(900, 600);
    {
        // The records die after the append, so the table alone owns its
        // strings when memory is measured, as after an import.
        const QList<RecipientRecord> records = makeRecords(n, rng);
        f.append = cpuSeconds([&] { table->appendRecipientsSkippingDuplicates(records); });
    }
    const size_t after = heapBytes();
    f.bytesPerRow = double(after - before) / table->rowCount();

    // About a third of the rows have been sent.
    for (int i = 0; i < table->rowCount(); ++i) {
        if (rng.bounded(3) == 0)
            table->setStatus(i, QStringLiteral("Sent"));
    }

    f.uncheckAll = cpuSeconds([&] {
        view.selectAll(); // Edit > Select All, through the view's selection model
        table->setData(table->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    });
    if (table->gCheckedRecipients() != 0)
        qFatal("uncheck all left %d checked", table->gCheckedRecipients());
    f.checkAll = cpuSeconds([&] {
        table->setData(table->index(table->rowCount() / 2, 0), Qt::Checked, Qt::CheckStateRole);
    });
    if (table->gCheckedRecipients() != table->rowCount())
        qFatal("check all left %d unchecked", table->rowCount() - table->gCheckedRecipients());

    for (int i = 0; i < table->rowCount(); ++i) {
        if (rng.bounded(3) == 0)
            table->setStatus(i, QStringLiteral("Sent"));
    }
    f.select = cpuSeconds([&] { table->Recipient_Select(1); });
    f.reset = cpuSeconds([&] { table->Mail_ResetStatus(); });
    f.sort = cpuSeconds([&] { view.sortByColumn(C::Surname, Qt::AscendingOrder); });
    const QString problem = table->checkInvariants();
    if (!problem.isEmpty())
        qFatal("%s", qPrintable(problem));
    delete table;
    return f;
}

void print(const char *size, const Figures &f)
{
    const auto name = [size](const char *op) { return QByteArray(QByteArray(op) + '_' + size); };
    bench::figure(name("append_dupcheck").constData(), f.append, "s");
    bench::figure(name("uncheck_all_selection").constData(), f.uncheckAll, "s");
    bench::figure(name("check_all_selection").constData(), f.checkAll, "s");
    bench::figure(name("select_sent").constData(), f.select, "s");
    bench::figure(name("reset_status").constData(), f.reset, "s");
    bench::figure(name("sort_surname").constData(), f.sort, "s");
    bench::figure(name("memory_per_row").constData(), f.bytesPerRow, "bytes");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    run(2000); // warm-up
    const Figures small = run(10000);
    const Figures large = run(100000);
    print("10k", small);
    print("100k", large);
    // Cost growth from 10,000 to 100,000 rows: 10 means linear.
    const auto growth = [](const char *op, double a, double b) {
        bench::figure(QByteArray(QByteArray("growth_") + op).constData(), a > 0 ? b / a : 0, "x");
    };
    growth("append_dupcheck", small.append, large.append);
    growth("uncheck_all_selection", small.uncheckAll, large.uncheckAll);
    growth("select_sent", small.select, large.select);
    growth("reset_status", small.reset, large.reset);
    growth("sort_surname", small.sort, large.sort);
    return 0;
}
