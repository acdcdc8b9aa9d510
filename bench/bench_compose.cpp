// Composition speed: messages for 20,000 recipients written into a sink
// that discards them, for the plain, text-and-HTML, HTML-only and styled
// formats with a 5 KB body, and for the plain format with a 1 MB attachment
// compared with a plain memcpy of the encoded attachment.
#include "BenchSupport.h"

#include "mime/AttachmentList.h"
#include "mime/ComposeRun.h"
#include "mime/MailPrepare.h"
#include "mime/Send_Message.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstring>
#include <vector>

using namespace qvl;
using namespace qvl::bench;

namespace {

constexpr int kRecipients = 20000;

RecipientEntry entry(int i)
{
    RecipientEntry::Values v;
    v.surname = QStringLiteral("山田%1").arg(i);
    v.address = QStringLiteral("user%1@example.com").arg(i);
    v.givenName = QStringLiteral("太郎");
    v.company = QStringLiteral("ACME");
    v.tags.fill(QStringLiteral("value"));
    return RecipientEntry(RecipientId(i + 1), i, v);
}

QString paragraph()
{
    return QStringLiteral("[姓] [名] 様、いつもお世話になっております。This is line text of the newsletter, "
                          "with some words to wrap.\r");
}

QString body5k(bool html)
{
    QString text;
    while (text.size() < 2500) // about 5 KB once encoded as UTF-8
        text += paragraph();
    if (!html)
        return text;
    QString h = QStringLiteral("<html><body>");
    for (const QString &line : text.split(QLatin1Char('\r')))
        h += QStringLiteral("<p>") + line + QStringLiteral("</p>\r");
    return QStringLiteral("Text alternative for [名]\r") + h + QStringLiteral("</body></html>");
}

// Processor time (user + system) of this process so far, in seconds: the
// machine is shared, so the wall-clock rate alone says little.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Writes every message into one reused buffer; returns messages per second
// of wall-clock time, and per second of processor time in `cpuRate`.
double composeAll(const ComposeRun &run, int count, qint64 *bytes = nullptr, double *cpuRate = nullptr)
{
    QByteArray sink;
    sink.reserve(1 << 17);
    qint64 total = 0;
    const double cpu0 = cpuSeconds();
    const double s = seconds([&] {
        for (int i = 0; i < count; ++i) {
            Send_Message m(run, RecipientContext{entry(i), QStringLiteral("<%1@bench>").arg(i)});
            for (;;) {
                sink.resize(0);
                const qsizetype n = m.nextChunk(sink, 65536);
                if (n == 0)
                    break;
                total += n;
            }
        }
    });
    const double cpu = cpuSeconds() - cpu0;
    if (bytes)
        *bytes = total;
    if (cpuRate)
        *cpuRate = count / std::max(cpu, 1e-9);
    return count / s;
}

void prepareRun(ComposeRun &run, int format, AttachmentList &list)
{
    run.format = format;
    run.charset.SetEncoding(24);
    run.header.fromAddress = QStringLiteral("sender@example.com");
    run.header.fromName = QStringLiteral("Sender");
    run.header.personalised = true;
    bindMergeTags(run, std::make_shared<MergeContext>());
    MailPrepareInputs in;
    in.format = format == FormatStyledText ? FormatText : format;
    in.edSubject = QStringLiteral("Newsletter for [姓]");
    in.edBody = body5k(format == FormatTextAndHTML || format == FormatHTMLOnly);
    in.edSignature = QStringLiteral("-- \rSender, [会社]");
    const PreparedMessage p = Mail_Prepare(in);
    run.Subject = p.msgSubject;
    run.Body = p.msgBody;
    run.Signature = p.msgSig;
    if (format == FormatStyledText) {
        // The styled HTML is made once per run; here a body of the same size.
        run.StyledTextHTMLCode = body5k(true).section(QLatin1Char('\r'), 1);
        run.StyledTextSigCode = QStringLiteral("<p>Sender, [会社]</p>");
    }
    prepareRunAttachments(list, run);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Cases named on the command line ("text", "styled", "1mb", ...) run
    // alone; all of them without arguments.
    const QStringList only = app.arguments().mid(1);
    const auto wanted = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    const struct { int format; const char *name; } formats[] = {
        {FormatText, "text"}, {FormatTextAndHTML, "text_html"}, {FormatHTMLOnly, "html"}, {FormatStyledText, "styled"}};
    for (const auto &f : formats) {
        if (!wanted(f.name))
            continue;
        AttachmentList list;
        ComposeRun run;
        prepareRun(run, f.format, list);
        composeAll(run, 200); // warm up
        qint64 bytes = 0;
        double cpuRate = 0;
        const double rate = composeAll(run, kRecipients, &bytes, &cpuRate);
        figure(QByteArray("compose_").append(f.name).append("_messages_per_s").constData(), rate, "msg/s");
        figure(QByteArray("compose_").append(f.name).append("_messages_per_cpu_s").constData(), cpuRate, "msg/s");
        figure(QByteArray("compose_").append(f.name).append("_bytes_per_message").constData(),
               double(bytes) / kRecipients, "B");
        figure(QByteArray("compose_").append(f.name).append("_peak_rss").constData(),
               double(peakResidentBytes()) / 1048576.0, "MB");
    }

    if (!wanted("1mb"))
        return 0;
    // The plain format with a 1 MB attachment.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("attachment.pdf"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray data(1 << 20, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 2654435761u) >> 24);
        f.write(data);
    }
    AttachmentList list;
    list.Attachment_AddToList(QStringLiteral("attachment.pdf"), path);
    ComposeRun run;
    prepareRun(run, FormatText, list);
    const qint64 encodedSize = run.prepared->entry(0)->transmit->bytes().size();

    composeAll(run, 50);
    const long long rssBefore = residentBytes();
    const double small = composeAll(run, kRecipients / 10);
    const long long peakSmall = peakResidentBytes();
    qint64 bytes = 0;
    double cpuRate = 0;
    const double rate = composeAll(run, kRecipients, &bytes, &cpuRate);
    const long long peakLarge = peakResidentBytes();
    figure("compose_text_1mb_messages_per_s", rate, "msg/s");
    figure("compose_text_1mb_messages_per_cpu_s", cpuRate, "msg/s");
    figure("compose_text_1mb_bytes_per_message", double(bytes) / kRecipients, "B");
    figure("compose_text_1mb_peak_rss", double(peakLarge) / 1048576.0, "MB");
    figure("compose_text_1mb_peak_growth_2000_to_20000", double(peakLarge - peakSmall) / 1048576.0, "MB");
    figure("compose_text_1mb_rss_before", double(rssBefore) / 1048576.0, "MB");
    Q_UNUSED(small);

    // The peer: copying the encoded attachment into a buffer of the same
    // kind, chunk by chunk, with nothing else.
    const QByteArrayView encoded = run.prepared->entry(0)->transmit->bytes();
    QByteArray sink;
    sink.reserve(1 << 17);
    const double memcpyCpu0 = cpuSeconds();
    const double memcpySeconds = seconds([&] {
        for (int i = 0; i < kRecipients; ++i) {
            for (qsizetype off = 0; off < encoded.size(); off += 65536) {
                sink.resize(0);
                sink.append(encoded.constData() + off, std::min<qsizetype>(65536, encoded.size() - off));
            }
        }
    });
    const double memcpyRate = kRecipients / memcpySeconds;
    const double memcpyCpuRate = kRecipients / std::max(cpuSeconds() - memcpyCpu0, 1e-9);
    figure("memcpy_encoded_attachment_per_s", memcpyRate, "copies/s");
    figure("memcpy_encoded_attachment_per_cpu_s", memcpyCpuRate, "copies/s");
    figure("encoded_attachment_size", double(encodedSize), "B");
    ratio("compose_text_1mb_vs_memcpy", rate / memcpyRate);
    ratio("compose_text_1mb_vs_memcpy_cpu", cpuRate / memcpyCpuRate);
    return 0;
}
