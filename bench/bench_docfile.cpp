// Saving and opening a large mailing document: 100,000 recipients (every
// tag filled on half of them) and a 2,000-line body, against 10,000 for the
// growth. Targets: under a second each, growing linearly.

#include "BenchSupport.h"

#include "app/Main.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <malloc.h>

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

struct Times
{
    double save = 0;
    double load = 0;
    qint64 bytes = 0;
};

Times run(int recipients, const QString &folder)
{
    Times t;
    const QString file = folder + QStringLiteral("/bench%1.qvl").arg(recipients);
    {
        // The saved document is gone before the file is opened, as when a
        // user opens a document in a fresh window.
        MailingDocument doc;
        fill(doc, recipients);
        doc.Mailfile = file;
        DocumentSaveOptions opt;
        opt.updateRecentDocuments = false;
        bool ok = false;
        t.save = bench::seconds([&] { ok = Document_Save(doc, opt).ok; });
        if (!ok)
            std::fprintf(stderr, "save failed\n");
    }
    t.bytes = QFileInfo(file).size();
    MailingDocument back;
    back.Mailfile = file;
    int rows = 0;
    t.load = bench::seconds([&] {
        Document_Load(back, {});
        rows = back.LB_AddrList().rowCount();
    });
    if (rows != recipients)
        std::fprintf(stderr, "loaded %d of %d rows\n", rows, recipients);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Main::instance();
    // The best of three runs each: these machines are shared.
    auto best = [&](int n) {
        Times b{1e9, 1e9, 0};
        for (int i = 0; i < 3; ++i) {
            const Times t = run(n, dir.path());
            b.save = std::min(b.save, t.save);
            b.load = std::min(b.load, t.load);
            b.bytes = t.bytes;
        }
        return b;
    };
    const Times small = best(10000);
    const Times large = best(100000);
    bench::figure("docfile_save_10k", small.save, "s");
    bench::figure("docfile_load_10k", small.load, "s");
    bench::figure("docfile_save_100k", large.save, "s");
    bench::figure("docfile_load_100k", large.load, "s");
    bench::figure("docfile_size_100k", double(large.bytes) / 1e6, "MB");
    // 10 means linear growth from 10,000 to 100,000 recipients.
    bench::figure("docfile_save_growth_10k_to_100k", large.save / small.save, "x");
    bench::figure("docfile_load_growth_10k_to_100k", large.load / small.load, "x");
    // The same with the allocator keeping freed memory instead of handing it
    // back to the system between runs: on these virtual machines first-touch
    // page faults are dear, and they, not the reader, make the cold figures
    // above grow faster than the row count.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    const Times smallWarm = best(10000);
    const Times largeWarm = best(100000);
    bench::figure("docfile_save_100k_warm_heap", largeWarm.save, "s");
    bench::figure("docfile_load_100k_warm_heap", largeWarm.load, "s");
    bench::figure("docfile_save_growth_warm_heap", largeWarm.save / smallWarm.save, "x");
    bench::figure("docfile_load_growth_warm_heap", largeWarm.load / smallWarm.load, "x");
    bench::figure("docfile_peak_rss", double(bench::peakResidentBytes()) / 1e6, "MB");
    return 0;
}
