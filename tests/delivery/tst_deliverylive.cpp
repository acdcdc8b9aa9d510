// Whole delivery runs against aiosmtpd on 127.0.0.1: after every run the
// statuses must be exactly what the server accepted, every accepted
// recipient must have received one message, and the connection log file
// must hold the run's lines.
#include "delivery/RunSettings.h"
#include "delivery/ConnectionLog.h"
#include "delivery/DeliveryRun.h"
#include "delivery/SMTP_Socket.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/ScriptedPrompter.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {

const QString kFrom = QStringLiteral("sender@example.com");

struct Received
{
    QStringList rcpts;
    QByteArray content;
};

// The aiosmtpd peer, restartable on the same port with a new spool each
// time, so a test can stop the server in the middle of a run.
class Peer
{
public:
    ~Peer() { stop(); }

    // Starts the peer script with a new spool folder and reads its stdout until it prints READY,
    // allowing 30 s per attempt. If the process exits or the wait runs out, it kills the process
    // and tries again, up to three attempts. A spool is recorded only after READY, so count() and
    // messages() read the spools of every successful start.
    bool start(const QStringList &extra = {}, quint16 fixedPort = 0)
    {
        const QString script = QDir(sourceDir()).filePath(QStringLiteral("tests/support/smtp_peer.py"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A fixed port lets serverRestart bring the server back on the port the run is already
            // using. Otherwise each attempt picks its own free port, so a port taken before the
            // script binds it costs only that one attempt.
            port = fixedPort ? fixedPort : freePort();
            // The name uses the number of spools kept so far. After stop() and start(), the new
            // server writes to "spool1" while the messages already in "spool0" stay readable.
            const QString spool = QDir(m_dir.path()).filePath(QStringLiteral("spool%1").arg(m_spools.size()));
            QStringList args{script, QStringLiteral("--port"), QString::number(port), QStringLiteral("--spool"), spool};
            m_proc = std::make_unique<QProcess>();
            m_proc->start(systemPython(), args + extra);
            QDeadlineTimer deadline(30000);
            QByteArray out;
            // Polls in 100 ms steps and gathers output across reads, because READY may arrive
            // split over several chunks.
            while (!deadline.hasExpired() && m_proc->state() != QProcess::NotRunning) {
                m_proc->waitForReadyRead(100);
                out += m_proc->readAllStandardOutput();
                if (out.contains("READY")) {
                    m_spools << spool;
                    return true;
                }
            }
            m_proc->kill();
            m_proc->waitForFinished(3000);
            // Short pause before the next attempt, giving the killed process time to release its
            // port.
            QTest::qWait(300);
        }
        return false;
    }

    // Allows 10 s for a clean exit on terminate before killing. Resetting m_proc makes a second
    // call, including the one from the destructor, return at once.
    void stop()
    {
        if (!m_proc)
            return;
        m_proc->terminate();
        if (!m_proc->waitForFinished(10000)) {
            m_proc->kill();
            m_proc->waitForFinished(3000);
        }
        m_proc.reset();
    }

    // Number of .json files over all spools, which is the number of messages accepted so far.
    // serverRestart polls this while a run is going.
    [[nodiscard]] int count() const
    {
        int n = 0;
        for (const QString &s : m_spools)
            n += int(QDir(s).entryList({QStringLiteral("*.json")}, QDir::Files).size());
        return n;
    }

    // Spools are read in start order and files in name order within each spool. The raw message is
    // the .eml file with the same base name, found by cutting the 5-character ".json" suffix, so
    // "x.json" pairs with "x.eml".
    [[nodiscard]] QList<Received> messages() const
    {
        QList<Received> out;
        for (const QString &s : m_spools) {
            const QDir d(s);
            for (const QString &name : d.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
                Received r;
                const QJsonObject o = QJsonDocument::fromJson(readFile(d.filePath(name))).object();
                for (const QJsonValue &v : o.value(QStringLiteral("rcpt_tos")).toArray())
                    r.rcpts << v.toString();
                r.content = readFile(d.filePath(name.left(name.size() - 5) + QStringLiteral(".eml")));
                out << r;
            }
        }
        return out;
    }

    // Set by start() on every attempt, so after a failed start it holds the last port tried.
    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_proc;
    QStringList m_spools;
};

// Looks the count up by its text among the popup entries, so 5 becomes the index of "5". A count
// that is not listed gives -1.
int connectionsIndex(int n)
{
    return int(DocumentFields::entries(ChoiceField::Popup_Connections).indexOf(QString::number(n)));
}

void setUp(MailingDocument &doc, quint16 port, int rows, int connections)
{
    doc.setText(TextField::ED_Subject, QStringLiteral("Hello [姓]"));
    doc.setText(TextField::ED_From, kFrom);
    doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
    doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(port));
    // Lines are split by \r here. The personalised test then expects the merged line "Dear
    // Name<n>" followed by CRLF in each received message.
    doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\rThis is the body.\r"));
    doc.setChoice(ChoiceField::PopupFormat, 0);
    doc.setChoice(ChoiceField::PopAuth, 0);
    // An unlisted count would set the choice to -1, so only counts that appear in the popup are
    // used.
    doc.setChoice(ChoiceField::Popup_Connections, connectionsIndex(connections));
    doc.setCheck(CheckField::CheckCustom, true);
    doc.setCheck(CheckField::CheckLogOutput, true);
    doc.Prefs_CharEncoding = 24; // UTF-8
    doc.LB_AddrList().appendRecipients(test::numberedRecipients(rows, QStringLiteral("r%1@example.net")));
}

// Received count per address (lower case).
QHash<QString, int> receipts(const QList<Received> &msgs)
{
    // Addresses are lower-cased here and in compareWithServer, so the two sides match whatever
    // case the server reports.
    QHash<QString, int> n;
    for (const Received &m : msgs)
        for (const QString &a : m.rcpts)
            ++n[a.toLower()];
    return n;
}

// Statuses against the server: "Sent" only for accepted addresses, and each
// accepted address once, but for `resendsAllowed` in-flight messages sent
// again and `unmarkedAllowed` accepted messages whose reply never came.
QString compareWithServer(const MailingDocument &doc, const QList<Received> &msgs, int resendsAllowed,
                          int unmarkedAllowed)
{
    const QHash<QString, int> got = receipts(msgs);
    const RecipientTable &t = doc.LB_AddrList();
    int extra = 0;
    int unmarked = 0;
    // For each row: marked Sent with no receipt fails at once; received but not marked Sent adds
    // to `unmarked`; every receipt past the first adds to `extra`. A row received 3 times, for
    // example, adds 2.
    for (int r = 0; r < t.rowCount(); ++r) {
        const QString a = t.cell(r, RecipientColumn::Address).toLower();
        const int n = got.value(a);
        const bool sent = t.status(r) == QLatin1String("Sent");
        if (sent && n == 0)
            return QStringLiteral("row %1 marked Sent but never accepted").arg(r);
        if (!sent && n > 0)
            ++unmarked;
        if (n > 1)
            extra += n - 1;
    }
    if (extra > resendsAllowed)
        return QStringLiteral("%1 duplicate deliveries, %2 allowed").arg(extra).arg(resendsAllowed);
    if (unmarked > unmarkedAllowed)
        return QStringLiteral("%1 accepted recipients not marked Sent").arg(unmarked);
    // An empty string means the statuses agree with the server. Callers pass the same call as the
    // QVERIFY2 message.
    return {};
}

QString logFileText(const QString &folder)
{
    // The file is named for today's date, the way ConnectionLog names its daily file.
    return QString::fromUtf8(readFile(QDir(folder)
                                          .filePath(ConnectionLog::fileName(QDate::currentDate()))));
}

// Undoes quoted-printable: "=" followed by CRLF is a soft break and is dropped, "=" followed by
// two hex digits becomes that byte ("=3D" gives '='), and anything else is copied unchanged.
QByteArray qpDecode(const QByteArray &in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '=' && i + 2 < in.size() + 1) {
            if (in.mid(i + 1, 2) == "\r\n") {
                i += 2;
                continue;
            }
            bool ok = false;
            // A non-hex pair leaves ok false, so the "=" is copied as it is and the following
            // characters are handled normally.
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += in.at(i);
    }
    return out;
}

// Fails the test with a message when the peer will not start. The do/while(0) makes it a single
// statement. QFAIL returns from the calling slot, so the macro only works inside a test function.
#define START(peer, ...)                                                                           \
    do {                                                                                           \
        if (!(peer).start(__VA_ARGS__))                                                            \
            QFAIL("the SMTP peer did not start");                                                 \
    } while (0)

} // namespace

class TestDeliveryLive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logs;
    // Copied into each DeliveryRun. init() rebuilds it, so one test's changes, such as the short
    // timeouts in serverRestart, do not carry into the next.
    RunSettings m_settings;

private Q_SLOTS:
    // Settings for every test: no delivery report, reconnection after a dropped connection with a
    // 1 s delay, a 100 ms deferral, and a connection-log folder emptied before the test.
    void init()
    {
        RunSettings &m = m_settings;
        m = RunSettings();
        m.hostName = QStringLiteral("client.test");
        m.prefs.Prefs_DeliveryReport = 0;
        m.prefs.Prefs_ReconnectOnConnectionDrop = 1;
        m.prefs.Prefs_ReconnectOnConnectionDropDelay = QStringLiteral("0:0:1");
        m.deferDelayMs = 100;
        // removeRecursively deletes the folder itself as well, so mkpath has to create it again
        // before it is used as the log folder.
        QDir(m_logs.path()).removeRecursively();
        QDir().mkpath(m_logs.path());
        m.connectionLogFolder = m_logs.path();
    }

    // 1,000 personalised recipients over 5 connections.
    void personalised()
    {
        Peer peer;
        START(peer);
        MailingDocument doc;
        setUp(doc, peer.port, 1000, 5);
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        // What a window shows: the log as its signals build it, the status
        // and the title counts as last told.
        QString shownLog;
        connect(&run, &DeliveryRun::logAppended, this, [&](const QString &lines) { shownLog += lines; });
        connect(&run, &DeliveryRun::logCleared, this, [&](const QString &note) { shownLog = note; });
        QSignalSpy statuses(&run, &DeliveryRun::statusMessageChanged);
        QSignalSpy titles(&run, &DeliveryRun::titleCountsChanged);
        run.pushSend();
        // 1000 live messages can take a while. finished.wait returns as soon as runFinished
        // arrives, so 240 s is only a ceiling.
        QVERIFY(finished.wait(240000));
        // The status reads sent/failed/total, as "8/2/10" in refusalsAndReport shows.
        QCOMPARE(run.DeliveryStatus, QStringLiteral("1000/0/1000"));
        // Every log line reaches the window, gathered a few times a second
        // rather than five status changes and six lines per message.
        QCOMPARE(shownLog, run.ED_Log());
        // Fewer than 1000 status signals for 1000 messages shows that updates are batched, not
        // sent once per message.
        QVERIFY2(statuses.size() < 1000, qPrintable(QString::number(statuses.size())));
        QCOMPARE(statuses.last().at(0).toString(), run.StatusMessage());
        QVERIFY(!titles.isEmpty() && titles.size() < 1000);
        // Both counts in the last title signal must reach 1000.
        QCOMPARE(titles.last().at(0).toLongLong(), 1000);
        QCOMPARE(titles.last().at(1).toLongLong(), 1000);
        const QList<Received> msgs = peer.messages();
        QCOMPARE(msgs.size(), 1000);
        QVERIFY2(compareWithServer(doc, msgs, 0, 0).isEmpty(), qPrintable(compareWithServer(doc, msgs, 0, 0)));
        for (const Received &m : msgs) {
            QCOMPARE(m.rcpts.size(), 1);
            const QString n = m.rcpts.first().section(QLatin1Char('@'), 0, 0).mid(1);
            QVERIFY2(m.content.contains(QByteArray("Dear Name" + n.toUtf8() + "\r\n")), m.content.constData());
        }
        const QString log = logFileText(m_settings.connectionLogFolder);
        // Every one of the 5 connections must have written lines with its own prefix, from "[01] "
        // to "[05] ".
        for (int w = 1; w <= 5; ++w)
            QVERIFY(log.contains(QStringLiteral("[0%1] ").arg(w) + QStringLiteral("%1").arg(QString())));
        // 1000 recipients over 5 connections gives 200 to connection 5. The port appears twice in
        // the expected line.
        QVERIFY(log.contains(QStringLiteral(" --> Connecting socket [5] with 200 entries to 127.0.0.1:%1 Port:%1\n").arg(peer.port)));
        QVERIFY(log.contains(QStringLiteral(" ~ Status: [-----]\n")));
        QVERIFY(log.contains(QStringLiteral(" ~ Status: Creating report...\n")));
        QVERIFY(log.contains(QStringLiteral("成功送信数: 1,000\n")));
        QVERIFY(log.contains(QStringLiteral(" ~ Status: Finished.\n")));
        QVERIFY(!run.isRunning());
        QCOMPARE(run.progressValue(), 100);
    }

    // The same in bulk, groups of 50, with a short pause between groups.
    void bulkGroups()
    {
        Peer peer;
        START(peer);
        MailingDocument doc;
        setUp(doc, peer.port, 1000, 5);
        doc.setCheck(CheckField::CheckCustom, false);
        doc.setChoice(ChoiceField::Pop_BulkNum, int(DocumentFields::entries(ChoiceField::Pop_BulkNum).indexOf(QStringLiteral("50"))));
        DeliveryRun run(doc, m_settings);
        // Shortens the pause between groups to 200 ms so the 20 groups finish quickly.
        run.intervalOverrideMs = 200;
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        QVERIFY(finished.wait(240000));
        const QList<Received> msgs = peer.messages();
        QVERIFY2(compareWithServer(doc, msgs, 0, 0).isEmpty(), qPrintable(compareWithServer(doc, msgs, 0, 0)));
        QCOMPARE(receipts(msgs).size(), 1000);
        QCOMPARE(run.DeliveryStatus, QStringLiteral("1000/0/1000"));
        // Each message carries at most 51 envelope recipients.
        for (const Received &m : msgs)
            QVERIFY(m.rcpts.size() <= 51);
        // 1000 recipients in groups of 50 need at least 1000/50 = 20 messages.
        QVERIFY(msgs.size() >= 20);
        const QString log = logFileText(m_settings.connectionLogFolder);
        // The countdown is logged when it reaches zero before the next group.
        QVERIFY(log.contains(QStringLiteral(" ~ Status: 次の配信は 00:00:00\n")));
        // At least one "Connected" line for each of the 20 groups.
        QVERIFY(log.count(QStringLiteral(" ~ Status: Connected")) >= 20);
    }

    // Refused recipients (550 at once, 451 after its tries) are marked
    // Failed, the others Sent; the report mail arrives with the right counts
    // and lists.
    void refusalsAndReport()
    {
        // Turns the report on. It is expected to arrive at kFrom as one extra message, which is
        // how it is told apart from the mailing below.
        m_settings.prefs.Prefs_DeliveryReport = 1;
        m_settings.prefs.Prefs_DeliveryReportType = 1;
        Peer peer;
        // r3 is refused with the permanent code 550 and r6 with the temporary code 451. The test
        // expects both to end up Failed.
        START(peer, {QStringLiteral("--refuse"), QStringLiteral("r3@example.net=550"), QStringLiteral("--refuse"),
                     QStringLiteral("r6@example.net=451")});
        MailingDocument doc;
        setUp(doc, peer.port, 10, 2);
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        QVERIFY(finished.wait(120000));
        // 8 sent, 2 failed, 10 in total.
        QCOMPARE(run.DeliveryStatus, QStringLiteral("8/2/10"));
        const RecipientTable &t = doc.LB_AddrList();
        for (int r = 0; r < 10; ++r)
            QCOMPARE(t.status(r), (r == 3 || r == 6) ? QStringLiteral("Failed") : QStringLiteral("Sent"));
        QList<Received> msgs = peer.messages();
        QList<Received> reports;
        QList<Received> mails;
        for (const Received &m : msgs)
            (m.rcpts == QStringList{kFrom} ? reports : mails) << m;
        QVERIFY2(compareWithServer(doc, mails, 0, 0).isEmpty(), qPrintable(compareWithServer(doc, mails, 0, 0)));
        QCOMPARE(mails.size(), 8);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(run.reportStage(), 2);
        // The last status line says where the report went.
        QVERIFY2(run.StatusMessage().endsWith(QStringLiteral("（配信レポートを %1 に送信しました）").arg(kFrom)),
                 qPrintable(run.StatusMessage()));
        const QByteArray raw = reports.first().content;
        QVERIFY(raw.contains("Content-transfer-encoding: quoted-printable\r\n"));
        QVERIFY(raw.contains("Subject: =?"));
        // The report body starts after the first blank line. It is decoded from quoted-printable
        // first and then read as UTF-8.
        const QString text = QString::fromUtf8(qpDecode(raw.mid(raw.indexOf("\r\n\r\n") + 4)));
        QVERIFY2(text.contains(QStringLiteral("成功送信数: 8\r\n")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("失敗数: 2 （戻したメールは含ふくまれていません)\r\n")));
        QVERIFY(text.contains(QStringLiteral("     Sent OK: r0@example.net\r\n")));
        QVERIFY(text.contains(QStringLiteral("  SMTP Error: r3@example.net\r\n")));
        QVERIFY(text.contains(QStringLiteral("  SMTP Error: r6@example.net\r\n")));
        QVERIFY(text.contains(QString(14, QLatin1Char(' ')) + QStringLiteral("8 mail(s) sent.\r\n")));
        QVERIFY(text.contains(QString(14, QLatin1Char(' ')) + QStringLiteral("2 error(s) detected.\r\n")));
        // The 451 recipient is counted in the temporary-error line as 0 sent and 1 failed.
        QVERIFY(text.contains(QStringLiteral("一時エラー後: 0送信, 1失敗\r\n")));
        const QString log = logFileText(m_settings.connectionLogFolder);
        QVERIFY(log.contains(QStringLiteral(" ~ Status: Sending report...\n")));
        // The report is sent before the run logs that it is finishing.
        QVERIFY(log.indexOf(QStringLiteral(" ~ Status: Sending report...")) < log.indexOf(QStringLiteral(" ~ Status: Finishing...")));
    }

    // The server goes away in the middle of the run and comes back on the
    // same port: the connections reconnect and finish the job.
    void serverRestart()
    {
        // Short timeouts let the run notice the stopped server within about 1.5 s. The log check
        // below expects "TIME-OUT 1 - 1 s".
        m_settings.timeOutMs = 1500;
        m_settings.timeOutAfterReplyMs = 1500;
        Peer peer;
        START(peer);
        const quint16 port = peer.port;
        MailingDocument doc;
        setUp(doc, port, 200, 2);
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        // Waits for 40 accepted messages so that the stop lands in the middle of the 200.
        QTRY_VERIFY_WITH_TIMEOUT(peer.count() >= 40, 120000);
        peer.stop();
        QTest::qWait(1000);
        // Restarts on the same port with a new spool. messages() still reads the first spool, so
        // the comparison covers the whole run.
        START(peer, {}, port);
        QVERIFY(finished.wait(180000));
        const QList<Received> msgs = peer.messages();
        const QString log = logFileText(m_settings.connectionLogFolder);
        // Each logged lost reply marks a message that may have arrived twice. That count is the
        // number of duplicates allowed.
        const int resends = int(log.count(QStringLiteral("The reply to the last message was lost; it goes out again")));
        QVERIFY2(compareWithServer(doc, msgs, resends, 0).isEmpty(),
                 qPrintable(compareWithServer(doc, msgs, resends, 0)));
        // Every one of the 200 addresses received at least one copy.
        QCOMPARE(receipts(msgs).size(), 200);
        QVERIFY(log.contains(QStringLiteral("*** SMTP TIME-OUT 1 - 1 s")));
        QVERIFY(log.contains(QStringLiteral("--> Reconnecting attempt 1 of 5")));
        const QStringList parts = run.DeliveryStatus.split(QLatin1Char('/'));
        // sent + failed must equal the total, with no recipient left uncounted.
        QCOMPARE(parts.value(2).toInt(), parts.value(0).toInt() + parts.value(1).toInt());
    }

    // Cancel in the middle: what was accepted is Sent, nothing else (the
    // answer to a message already written is waited for); no offer to send
    // the rest.
    void cancelMidRun()
    {
        Peer peer;
        START(peer);
        MailingDocument doc;
        // A single connection with 300 rows leaves plenty still queued when the cancel comes after
        // 20 sent.
        setUp(doc, peer.port, 300, 1);
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        QTRY_VERIFY_WITH_TIMEOUT(run.SMTP_TotalMailSent >= 20, 120000);
        run.Mail_Cancel();
        QVERIFY(finished.wait(30000));
        // Extra wait so that a reply still on its way after runFinished is in before the statuses
        // are compared with the spool.
        QTest::qWait(500);
        QVERIFY(run.isCancelled);
        // A run cancelled by the user must not offer to send the rest.
        QVERIFY(!run.unsentAlert());
        const QList<Received> msgs = peer.messages();
        QVERIFY2(compareWithServer(doc, msgs, 0, 0).isEmpty(), qPrintable(compareWithServer(doc, msgs, 0, 0)));
        QVERIFY(msgs.size() < 300);
        QVERIFY(run.Report_Body.contains(QStringLiteral("配信せず[ユーザーでキャンセルした]")));
        QCOMPARE(run.StatusMessage(), QStringLiteral("操作はユーザーによりキャンセルされました！"));
        QVERIFY(logFileText(m_settings.connectionLogFolder).contains(QStringLiteral(" ~ Status: Canceling process...\n")));
    }

    // A test send: one message to the sender, no row marked.
    void testSend()
    {
        Peer peer;
        START(peer);
        MailingDocument doc;
        // There are 5 rows, but test mode sends only one message, to the sender.
        setUp(doc, peer.port, 5, 2);
        doc.setCheck(CheckField::CK_TestMode, true);
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        QVERIFY(finished.wait(60000));
        const QList<Received> msgs = peer.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.first().rcpts, QStringList{kFrom});
        for (int r = 0; r < 5; ++r)
            QCOMPARE(doc.LB_AddrList().status(r), QString());
        // The only recipient counted is the test entry.
        QCOMPARE(run.SMTP_TotalRecipients, 1);
        QVERIFY(!run.unsentAlert());
        QVERIFY(run.Report_Body.contains(QStringLiteral("全受信者数: テキスト形式のメール")));
    }

    // A Shift_JIS mailing where some recipients' messages hold what Shift_JIS
    // has no code for (a Hangul name, an emoji in a merged value): the check
    // names those recipients with the fields, and the messages of exactly
    // those recipients go out in UTF-8, unless the user goes back to edit.
    void charsetCheck_data()
    {
        // The index of the button the prompter presses. -1 runs script-driven, where no question
        // is asked.
        QTest::addColumn<int>("answer");
        QTest::newRow("send in UTF-8") << 1;
        QTest::newRow("edit again") << 0;
        QTest::newRow("script-driven: nothing asked, UTF-8") << -1;
    }
    void charsetCheck()
    {
        QFETCH(int, answer);
        Peer peer;
        START(peer);
        MailingDocument doc;
        setUp(doc, peer.port, 0, 1);
        doc.Prefs_CharEncoding = 21; // Shift_JIS
        doc.setText(TextField::ED_Subject, QStringLiteral("ご案内 [姓]"));
        doc.setText(TextField::ED_Body, QStringLiteral("[会社] 様\r〜ご連絡〜\r"));
        struct Row
        {
            const char *surname, *given, *company;
        };
        // Row 0 raises no charset question. The expected prompt names row 1 for the subject and
        // the To field, and row 2 for the body only.
        const Row rows[] = {{"山田", "太郎", "山田商事"}, {"김", "민수", "ACME"}, {"髙橋", "一郎", "Café ☕"}};
        QList<RecipientRecord> recs;
        for (int i = 0; i < 3; ++i) {
            RecipientRecord r;
            r.cells[RecipientColumn::Surname] = QString::fromUtf8(rows[i].surname);
            r.cells[RecipientColumn::GivenName] = QString::fromUtf8(rows[i].given);
            r.cells[RecipientColumn::Company] = QString::fromUtf8(rows[i].company);
            r.cells[RecipientColumn::Address] = QStringLiteral("r%1@example.net").arg(i);
            recs << r;
        }
        QVERIFY(doc.LB_AddrList().appendRecipients(recs));
        ScriptedPrompter prompter;
        prompter.answers = {answer};
        // A script-driven run must go on in UTF-8 without asking, which the asked count below
        // confirms.
        m_settings.scriptDriven = answer < 0;
        DeliveryRun run(doc, m_settings, &prompter);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        // Going back to edit ends the run before pushSend returns.
        QVERIFY(!finished.isEmpty() || finished.wait(60000));

        QCOMPARE(prompter.asked.size(), answer < 0 ? 0 : 1);
        const Prompt p = prompter.asked.value(0);
        if (answer >= 0) {
            QCOMPARE(p.buttons, (QStringList{QStringLiteral("再編集"), QStringLiteral("UTF-8で送信")}));
            // The UTF-8 button is the default.
            QCOMPARE(p.defaultButton, 1);
            QVERIFY2(p.message.contains(QStringLiteral("文字セット Shift_JIS で表せない文字")), qPrintable(p.message));
            QVERIFY2(p.message.contains(QStringLiteral("・김 민수 <r1@example.net>：件名、宛先\n")),
                     qPrintable(p.message));
            QVERIFY2(p.message.contains(QStringLiteral("・髙橋 一郎 <r2@example.net>：本文\n")), qPrintable(p.message));
            QVERIFY2(!p.message.contains(QStringLiteral("山田")), qPrintable(p.message));
        }
        // After choosing to edit again, nothing reaches the server and the log records a document
        // error.
        if (answer == 0) {
            QCOMPARE(peer.count(), 0);
            QVERIFY(run.ED_Log().contains(QStringLiteral(" ~ Status: Error in document.")));
            return;
        }
        QVERIFY(run.ED_Log().contains(
            QStringLiteral(" ~ Status: 2 message(s) sent in UTF-8: characters outside Shift_JIS\n")));
        // All 3 messages go out; per the log line above, 2 of them are in UTF-8.
        QCOMPARE(run.DeliveryStatus, QStringLiteral("3/0/3"));

        // Read back by Python's email package: charset, subject and body.
        QTemporaryDir dir;
        QStringList files;
        QStringList order;
        // Writes each message to its own file and notes its first envelope recipient.
        // mime_check.py reports in file order, so `order` maps result i back to its recipient.
        for (const Received &m : peer.messages()) {
            files << dir.filePath(QStringLiteral("m%1.eml").arg(files.size()));
            QVERIFY(writeFile(files.last(), m.content));
            order << m.rcpts.value(0);
        }
        QProcess py;
        py.start(systemPython(), QStringList{sourceDir() + QStringLiteral("/tests/support/mime_check.py")} + files);
        QVERIFY(py.waitForFinished(60000));
        QCOMPARE(py.exitCode(), 0);
        const QJsonArray parsed = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
        QCOMPARE(parsed.size(), 3);
        // For each recipient: expected charset, decoded subject, and the merged first line of the
        // body.
        const QHash<QString, QStringList> expected{
            {QStringLiteral("r0@example.net"), {QStringLiteral("shift_jis"), QStringLiteral("ご案内 山田"), QStringLiteral("山田商事 様")}},
            {QStringLiteral("r1@example.net"), {QStringLiteral("utf-8"), QStringLiteral("ご案内 김"), QStringLiteral("ACME 様")}},
            {QStringLiteral("r2@example.net"), {QStringLiteral("utf-8"), QStringLiteral("ご案内 髙橋"), QStringLiteral("Café ☕ 様")}},
        };
        for (int i = 0; i < parsed.size(); ++i) {
            const QJsonObject m = parsed.at(i).toObject();
            const QStringList want = expected.value(order.at(i));
            QVERIFY(m.value(QStringLiteral("defects")).toArray().isEmpty());
            const QJsonObject part = m.value(QStringLiteral("parts")).toArray().first().toObject();
            QCOMPARE(part.value(QStringLiteral("charset")).toString(), want.at(0));
            QString subject;
            for (const QJsonValue &h : m.value(QStringLiteral("headers")).toArray())
                if (h.toArray().at(0).toString() == QLatin1String("Subject"))
                    subject = h.toArray().at(1).toString();
            QCOMPARE(subject, want.at(1));
            const QString text = part.value(QStringLiteral("text")).toString();
            // The body starts with the merged company line, then CRLF, then the second line of the
            // body.
            QVERIFY2(text.startsWith(want.at(2) + QStringLiteral("\r\n〜ご連絡〜")), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestDeliveryLive)
#include "tst_deliverylive.moc"
