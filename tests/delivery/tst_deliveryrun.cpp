// The run without servers: division of the recipients, the document checks,
// the status line, the connection log, the report text and the offer to
// send the rest.
#include "delivery/RunSettings.h"
#include "delivery/ConnectionLog.h"
#include "delivery/DeliveryRun.h"
#include "delivery/SMTP_IntervalStatusUpdate.h"
#include "delivery/UnsentMessagesAlert.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "platform/Clock.h"
#include "support/ScriptedPrompter.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

// Lets QList<int> be used as a data-driven test column, as `sizes` and `answers` are.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Index of a connection count in Popup_Connections.
int connectionsIndex(int n)
{
    // A count not in the popup gives -1.
    return int(DocumentFields::entries(ChoiceField::Popup_Connections).indexOf(QString::number(n)));
}

// Adds n rows starting at number `first`, with surname "Name<i>" and address "r<i>@example.net",
// so each address carries its row number.
void addRows(MailingDocument &doc, int n, int first = 0)
{
    QList<RecipientRecord> recs;
    for (int i = first; i < first + n; ++i) {
        RecipientRecord r;
        r.cells[RecipientColumn::Surname] = QStringLiteral("Name%1").arg(i);
        r.cells[RecipientColumn::Address] = QStringLiteral("r%1@example.net").arg(i);
        recs << r;
    }
    doc.LB_AddrList().appendRecipients(recs);
}

// Fills in a document that passes every check once rows are added. Each row of checks_data then
// breaks one field.
void makeValid(MailingDocument &doc)
{
    doc.setText(TextField::ED_Subject, QStringLiteral("Hello"));
    doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
    doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:2525"));
    doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\r"));
    doc.setChoice(ChoiceField::PopupFormat, 0);
    doc.setChoice(ChoiceField::PopAuth, 0);
}

} // namespace

class TestDeliveryRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so reportText's delivery number and any other changes start
    // fresh.
    void init()
    {
        m_settings = RunSettings();
        m_settings.hostName = QStringLiteral("client.test");
    }

    void division_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QList<int>>("sizes");
        // 10 over 3 connections: the middle connection takes the one left over.
        QTest::newRow("10 on 3") << 10 << 3 << QList<int>{3, 4, 3};
        // Fewer entries than connections puts them all on the first connection.
        QTest::newRow("2 on 3: all on the first") << 2 << 3 << QList<int>{2, 0, 0};
        // 26 over 25 connections: connection 1 gets 1, connections 2 to 13 get 2 each, connection
        // 14 gets 1, and connections 15 to 25 get none, so 1 + 24 + 1 = 26.
        QList<int> s26{1};
        for (int i = 0; i < 12; ++i)
            s26 << 2;
        s26 << 1;
        for (int i = 0; i < 11; ++i)
            s26 << 0;
        QTest::newRow("26 on 25") << 26 << 25 << s26;
        QTest::newRow("1000 on 5") << 1000 << 5 << QList<int>{200, 200, 200, 200, 200};
        QTest::newRow("7 on 1") << 7 << 1 << QList<int>{7};
    }
    void division()
    {
        QFETCH(int, entries);
        QFETCH(int, connections);
        QFETCH(QList<int>, sizes);
        MailingDocument doc;
        doc.setChoice(ChoiceField::Popup_Connections, connectionsIndex(connections));
        addRows(doc, entries);
        DeliveryRun run(doc, m_settings);
        // Send mode fills SMTP_Rcpt by connection number, starting at 1. Preview mode uses slot 0,
        // as eligibleRows shows.
        run.Mail_PrepareRCPTList(DeliveryRun::ModeSend);
        QCOMPARE(run.slotSizes(connections), sizes);
        QCOMPARE(run.SMTP_TotalRecipients, entries);
        // List order is kept across the slots.
        QList<int> order;
        // Reading the slots 1..n in turn must give rows 0..entries-1 in order, and each entry's id
        // must match the id of its row.
        for (int w = 1; w <= connections; ++w)
            for (const RecipientEntry &e : run.SMTP_Rcpt.at(w)) {
                order << e.rowNumber();
                QCOMPARE(e.id(), doc.LB_AddrList().rowId(e.rowNumber()));
            }
        QCOMPARE(order.size(), entries);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order.at(i), i);
    }

    // What a connection reports lands on the row that has the recipient's
    // id, wherever that row has gone; a row that is gone gets nothing and
    // the log says so. A detail row is never marked.
    void statusesFollowIds()
    {
        MailingDocument doc;
        doc.setChoice(ChoiceField::Popup_Connections, connectionsIndex(1));
        addRows(doc, 6);
        DeliveryRun run(doc, m_settings);
        run.Mail_PrepareRCPTList(DeliveryRun::ModeSend);
        const RecipientEntries entries = run.SMTP_Rcpt.at(1);
        QCOMPARE(entries.size(), 6);
        RecipientTable &t = doc.LB_AddrList();
        // Reverse the rows, open a detail row under the first and remove
        // the recipient of r2.
        t.sort(RecipientColumn::Address, Qt::DescendingOrder);
        t.expand(0);
        std::vector<bool> remove(size_t(t.rowCount()), false);
        remove[size_t(t.rowOfId(entries.at(2).id()))] = true;
        QCOMPARE(t.removeRecipientRows(remove), 1);
        QStringList log;
        connect(&run, &DeliveryRun::logAppended, this, [&](const QString &line) { log << line; });
        auto report = [&](ConnectionEvent::Kind kind, int entry) {
            ConnectionEvent e;
            e.kind = kind;
            e.connection = 1;
            e.recipient = entries.at(entry).id();
            run.onConnectionEvent(e);
        };
        // Every entry is taken first. The rows for r3 and r4, which get no result afterwards, keep
        // "*".
        for (int i = 0; i < 6; ++i)
            report(ConnectionEvent::Kind::Taken, i);
        report(ConnectionEvent::Kind::Accepted, 0);
        report(ConnectionEvent::Kind::Refused, 1);
        report(ConnectionEvent::Kind::Accepted, 2); // its row is gone
        report(ConnectionEvent::Kind::Accepted, 5);
        QHash<QString, QString> statusOf;
        for (int r = 0; r < t.rowCount(); ++r) {
            if (t.isDetailRow(r))
                QCOMPARE(t.status(r), QLatin1String(RecipientStatus::DetailRow));
            else
                statusOf.insert(t.cell(r, RecipientColumn::Address), t.status(r));
        }
        const QHash<QString, QString> expected{{"r0@example.net", "Sent"}, {"r1@example.net", "Failed"},
                                               {"r3@example.net", "*"},    {"r4@example.net", "*"},
                                               {"r5@example.net", "Sent"}};
        QCOMPARE(statusOf, expected);
        // Only r0 and r5 count as sent; the acceptance for r2, whose row is gone, is not counted.
        QCOMPARE(run.SMTP_TotalMailSent, 2);
        QCOMPARE(run.Report_ErrorCount, 1);
        QVERIFY(log.join(QString()).contains(
            QStringLiteral(" ~ Status: The row of a recipient is gone; \"Sent\" not recorded\n")));
    }

    // Which rows take part, by mode; the statuses a preparation resets.
    void eligibleRows()
    {
        MailingDocument doc;
        doc.setChoice(ChoiceField::Popup_Connections, connectionsIndex(1));
        addRows(doc, 6);
        RecipientTable &t = doc.LB_AddrList();
        // Row 0 is Sent, row 1 Failed, row 2 "*", row 3 has an invalid address, and row 4 is
        // unchecked.
        t.setStatus(0, QStringLiteral("Sent"));
        t.setStatus(1, QStringLiteral("Failed"));
        t.setStatus(2, QStringLiteral("*"));
        t.setCell(3, RecipientColumn::Address, QStringLiteral("no-at-sign"));
        t.setChecked(4, false);
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        DeliveryRun run(doc, m_settings);
        run.Mail_PrepareRCPTList(DeliveryRun::ModeSend);
        QCOMPARE(run.SMTP_TotalRecipients, 3); // rows 1, 2, 5
        // Preparing clears the Failed and "*" statuses of the rows it takes part in; Sent stays.
        QCOMPARE(t.status(1), QString());
        QCOMPARE(t.status(2), QString());
        QCOMPARE(t.status(0), QStringLiteral("Sent"));
        run.Mail_PrepareRCPTList(DeliveryRun::ModePreview);
        QCOMPARE(run.SMTP_Rcpt.at(0).size(), 4); // the sent row too
        // Test mode ignores the table and makes one test entry addressed to the sender.
        run.Mail_PrepareRCPTList(DeliveryRun::ModeTest);
        QCOMPARE(run.SMTP_TotalRecipients, 1);
        QCOMPARE(run.SMTP_Rcpt.at(1).size(), 1);
        QCOMPARE(run.SMTP_Rcpt.at(1).first().address(), u"sender@example.com");
        QVERIFY(run.SMTP_Rcpt.at(1).first().isTestEntry());
    }

    void checks_data()
    {
        QTest::addColumn<QString>("breakWhat");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("focus");
        // Columns: the field to break, the expected error, the page index sent with checkFailed,
        // and the name of the field that gets focus.
        QTest::newRow("html in plain text") << "htmlInText"
                                            << "エラー：HTMLコードがありますが、HTMLのオプションが選択されていません" << 0
                                            << "ED_Body";
        QTest::newRow("no html in html") << "noHtml" << "エラー：このメールにHTMLコードがありません。" << 0 << "ED_Body";
        QTest::newRow("no recipients") << "noRows" << "エラー：未配達の受信者がありません！" << 1 << "LB_AddrList";
        QTest::newRow("no subject") << "subject" << "エラー：件名が指定されていません。" << 0 << "ED_Subject";
        // A sender address whose domain has no dot is rejected.
        QTest::newRow("sender without dot") << "from" << "エラー：送信者データがありません！" << 2 << "ED_From";
        QTest::newRow("no host") << "host" << "エラー：SMTPホストアドレスが指定されていません。" << 2
                                 << "ED_SMTPHostAdress";
        // Authentication choice 2 with an account but no password.
        QTest::newRow("ESMTP without password")
            << "esmtp" << "エラー：POPホストアドレスまたはパスワードが指定されていません！" << 2 << "ED_POPPassword";
    }
    void checks()
    {
        QFETCH(QString, breakWhat);
        QFETCH(QString, message);
        QFETCH(int, page);
        QFETCH(QString, focus);
        MailingDocument doc;
        makeValid(doc);
        if (breakWhat != QLatin1String("noRows"))
            addRows(doc, 3);
        if (breakWhat == QLatin1String("htmlInText"))
            doc.setText(TextField::ED_Body, QStringLiteral("hi <html><body>x</body></html>"));
        if (breakWhat == QLatin1String("noHtml"))
            doc.setChoice(ChoiceField::PopupFormat, 2);
        if (breakWhat == QLatin1String("subject"))
            doc.setText(TextField::ED_Subject, QStringLiteral("   "));
        if (breakWhat == QLatin1String("from"))
            doc.setText(TextField::ED_From, QStringLiteral("sender@localhost"));
        if (breakWhat == QLatin1String("host"))
            doc.setText(TextField::ED_SMTPHostAdress, QString());
        if (breakWhat == QLatin1String("esmtp")) {
            doc.setChoice(ChoiceField::PopAuth, 2);
            doc.setText(TextField::ED_POPAccountID, QStringLiteral("tim"));
        }
        DeliveryRun run(doc, m_settings);
        QSignalSpy failed(&run, &DeliveryRun::checkFailed);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        // Every check failure must end the run with a single runFinished and no socket opened.
        run.Mail_Send(DeliveryRun::ModeSend, true);
        QCOMPARE(run.StatusMessage(), message);
        // Kind -1 marks an error status.
        QCOMPARE(run.statusKind(), -1);
        // Document errors are logged as connection 0, so the log starts with "[00] ".
        QVERIFY(run.ED_Log().startsWith(QStringLiteral("[00] ")));
        QVERIFY(run.ED_Log().contains(QStringLiteral(" *** ERROR ") + message + QLatin1Char('\n')));
        QVERIFY(run.ED_Log().contains(QStringLiteral(" ~ Status: Error in document.")));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), page);
        QCOMPARE(failed.at(0).at(1).toString(), focus);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!run.isRunning());
        QVERIFY(run.SMTPSocket.isEmpty());
    }

    // 72 characters pass; 73 ask, and only "send anyway" goes on.
    void longLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("passes");
        QTest::newRow("72") << 72 << QList<int>{} << 0 << true;
        QTest::newRow("73, edit again") << 73 << QList<int>{0} << 1 << false;
        QTest::newRow("73, send anyway") << 73 << QList<int>{1} << 1 << true;
    }
    void longLines()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, answers);
        QFETCH(int, asked);
        QFETCH(bool, passes);
        MailingDocument doc;
        makeValid(doc);
        addRows(doc, 1);
        // The line to test sits between two short lines, so only its own length decides the
        // result.
        doc.setText(TextField::ED_Body, QStringLiteral("short\r") + QString(length, QLatin1Char('x')) + QStringLiteral("\rend"));
        ScriptedPrompter prompter;
        prompter.answers = answers;
        DeliveryRun run(doc, m_settings, &prompter);
        run.Mail_PrepareRCPTList(DeliveryRun::ModeSend);
        QCOMPARE(run.Mail_CheckData(), passes);
        QCOMPARE(prompter.asked.size(), asked);
        if (asked) {
            QCOMPARE(prompter.asked.first().id, QStringLiteral("Dlg_AlertBadBody"));
            QCOMPARE(prompter.asked.first().buttons,
                     (QStringList{QStringLiteral("再編集"), QStringLiteral("とにかく送信する")}));
        }
        // The Command key skips the question.
        run.commandKeyDown = [] { return true; };
        QVERIFY(run.Mail_CheckData());
        QCOMPARE(prompter.asked.size(), asked);
    }

    void statusLine()
    {
        MailingDocument doc;
        DeliveryRun run(doc, m_settings);
        QSignalSpy shown(&run, &DeliveryRun::statusMessageChanged);
        QSignalSpy beep(&run, &DeliveryRun::beepRequested);
        run.InterfaceHandler_UpdateStatusMsg(QStringLiteral("Sending"), 0);
        // The same text differing only in case emits no second signal.
        run.InterfaceHandler_UpdateStatusMsg(QStringLiteral("SENDING"), 0);
        QCOMPARE(shown.size(), 1);
        // Kind -1 beeps and turns the status red.
        run.InterfaceHandler_UpdateStatusMsg(QStringLiteral("Error"), -1);
        QCOMPARE(beep.size(), 1);
        QCOMPARE(run.statusColor(), QColor(255, 0, 0));
        run.Interface_ShowStatusMessage(QStringLiteral("note"), 1, false);
        QCOMPARE(run.statusColor(), QColor(0, 0, 255));
        // Kind 7 leaves the colour blue.
        run.Interface_ShowStatusMessage(QStringLiteral("other"), 7, false);
        QCOMPARE(run.statusColor(), QColor(0, 0, 255));
        // Replaces the trailing counts in the title with comma-grouped ones.
        QCOMPARE(DeliveryRun::titleWithCounts(QStringLiteral("doc.qvl – 1/2"), 1234, 5000),
                 QStringLiteral("doc.qvl – 1,234/5,000"));
    }

    void logLines()
    {
        const QDateTime when(QDate(2026, 12, 5), QTime(9, 7, 2));
        // The prefix is the connection number in two digits; the month and day are not padded; the
        // time is HH:MM:SS. A connection of -1 gets no prefix and no stamp.
        QCOMPARE(ConnectionLog::formatLine(when, QStringLiteral("x\n"), 3), QStringLiteral("[03] 12/5 09:07:02 x\n"));
        QCOMPARE(ConnectionLog::formatLine(when, QStringLiteral("x\n"), 12), QStringLiteral("[12] 12/5 09:07:02 x\n"));
        QCOMPARE(ConnectionLog::formatLine(when, QStringLiteral("x\n"), 0), QStringLiteral("[00] 12/5 09:07:02 x\n"));
        QCOMPARE(ConnectionLog::formatLine(when, QStringLiteral("x\n"), -1), QStringLiteral("x\n"));
    }

    // The 501st line empties the field; the note names the day's file,
    // which holds every line.
    void logLimitAndFile_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("with file") << true;
        QTest::newRow("without file") << false;
    }
    void logLimitAndFile()
    {
        QFETCH(bool, toFile);
        QTemporaryDir dir;
        // Fixes "now", so the file name and time stamps below are known in advance.
        FixedClock clock(QDateTime(QDate(2026, 12, 5), QTime(9, 7, 2)));
        ConnectionLog log;
        for (int i = 1; i <= 500; ++i)
            QVERIFY(!log.append(QStringLiteral("line %1\n").arg(i), 1, toFile, dir.path()).cleared);
        const ConnectionLog::Appended a = log.append(QStringLiteral("line 501\n"), 1, toFile, dir.path());
        QVERIFY(a.cleared);
        const QString file = ConnectionLog::fileName(QDate(2026, 12, 5));
        if (toFile) {
            QCOMPARE(log.text(), QStringLiteral("[Prior log entries has been saved to file named \"%1\"]\n\n").arg(file));
            const QString saved = QString::fromUtf8(readAll(QDir(dir.path()).filePath(file)));
            // The file keeps all 501 lines, even though the field was cleared.
            QCOMPARE(saved.count(QLatin1Char('\n')), 501);
            QVERIFY(saved.endsWith(QStringLiteral("[01] 12/5 09:07:02 line 501\n")));
        } else {
            QCOMPARE(log.text(), QString());
            QVERIFY(!QFile::exists(QDir(dir.path()).filePath(file)));
        }
        // A missing folder: the note says only the last lines are kept.
        ConnectionLog lost;
        for (int i = 1; i <= 501; ++i)
            lost.append(QStringLiteral("l\n"), 2, true, dir.path() + QStringLiteral("/missing"));
        QCOMPARE(lost.text(), QStringLiteral("[Connection log only keeps track of the last 500 transaction lines]\n\n"));
    }

    void reportFormats()
    {
        // 3605 s gives 1 hour and 5 seconds, with the zero minutes left out. 120 s gives "2分, ",
        // keeping the separator and dropping the seconds.
        QCOMPARE(DeliveryRun::durationText(3605), QStringLiteral("1時間, 5秒"));
        QCOMPARE(DeliveryRun::durationText(120), QStringLiteral("2分, "));
        QCOMPARE(DeliveryRun::durationText(3723), QStringLiteral("1時間, 2分, 3秒"));
        // 1025/1024 ≈ 1.00098, shown as "1.00". Grouping is applied in the line below, and a value
        // below 1 has no leading zero.
        QCOMPARE(DeliveryRun::formatDecimal(1025.0 / 1024.0, 2), QStringLiteral("1.00"));
        QCOMPARE(DeliveryRun::formatDecimal(1234567.891, 2), QStringLiteral("1,234,567.89"));
        QCOMPARE(DeliveryRun::formatDecimal(0.5, 2), QStringLiteral(".50"));
        // 299 s shows as 00:04:59. Reading it back gives 1·3600 + 4·60 + 59 = 3899 s for the next
        // line; text that is not a countdown gives -1.
        QCOMPARE(SMTP_IntervalStatusUpdate::statusFor(299), QStringLiteral("次の配信は 00:04:59"));
        QCOMPARE(SMTP_IntervalStatusUpdate::shownSeconds(QStringLiteral("次の配信は 01:04:59")), 3899);
        QCOMPARE(SMTP_IntervalStatusUpdate::shownSeconds(QStringLiteral("送信中")), -1);
    }

    // A cancelled run of 10 with 4 sent; the port after the host; body
    // sizes at the byte/KB border.
    void reportText_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("bodyLength");
        QTest::addColumn<QString>("hostLine");
        QTest::addColumn<QString>("sizeLine");
        QTest::newRow("port 587, 1024 chars")
            << "smtp.example.com:587" << 1024 << "SMTPサーバーアドレス: smtp.example.com [ポート: 587] SSL Off"
            << "メールサイズ: 1,024 バイト （添付ファイルを含んでいません）";
        QTest::newRow("no port, 1025 chars")
            << "smtp.example.com" << 1025 << "SMTPサーバーアドレス: smtp.example.com [ポート: デフォルト] SSL Off"
            << "メールサイズ: 1.00 KB （添付ファイルを含んでいません）";
    }
    void reportText()
    {
        QFETCH(QString, host);
        QFETCH(int, bodyLength);
        QFETCH(QString, hostLine);
        QFETCH(QString, sizeLine);
        // The report shows the next number, #42, and stores it back into the settings.
        m_settings.prefs.Prefs_DeliveryNumber = 41;
        MailingDocument doc;
        makeValid(doc);
        doc.setText(TextField::ED_SMTPHostAdress, host);
        doc.setChoice(ChoiceField::Popup_Connections, connectionsIndex(5));
        addRows(doc, 10);
        DeliveryRun run(doc, m_settings);
        // Started 3605 s ago, so the total-time line runs to seconds.
        run.Report_StartDate = Clock::now().addSecs(-3605);
        run.SMTP_TotalRecipients = 10;
        run.SMTP_TotalMailSent = 4;
        run.isCancelled = true;
        // The body length decides the size line: 1024 stays in bytes, while 1025 switches to KB
        // and shows as 1.00.
        run.msgBody = QString(bodyLength, QLatin1Char('a'));
        QSignalSpy advanced(&run, &DeliveryRun::deliveryNumberAdvanced);
        run.Mail_CreateReport();
        const QStringList lines = run.Report_Body.split(QStringLiteral("\r\n"));
        // The report is framed by lines of 71 dashes.
        QCOMPARE(lines.first(), QString(71, QLatin1Char('-')));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("クォーベルメーラー配信レポート [#42] - ")));
        QVERIFY(lines.contains(hostLine));
        QVERIFY(lines.contains(sizeLine));
        // 10 − 4 = 6 recipients not delivered because of the cancel.
        QVERIFY(lines.contains(QStringLiteral("中では: 6配信せず[ユーザーでキャンセルした]")));
        QVERIFY(lines.contains(QStringLiteral("成功送信数: 4")));
        QVERIFY(lines.contains(QStringLiteral("全受信者数: 10受信者 [10/10]")));
        QVERIFY(lines.contains(QStringLiteral("添付ファイル: なし")));
        QVERIFY(lines.contains(QStringLiteral("ストリーム: 5 [0つで送信した]")));
        bool total = false;
        for (const QString &l : lines) {
            if (l.startsWith(QStringLiteral("全時間: "))) {
                total = true;
                QVERIFY2(l.endsWith(QStringLiteral("秒 (ユーザーでキャンセルした)")), qPrintable(l));
                QVERIFY(!l.contains(QStringLiteral("再実行")));
            }
        }
        QVERIFY(total);
        // 4 sent, 0 failed, 10 in total.
        QCOMPARE(run.DeliveryStatus, QStringLiteral("4/0/10"));
        QCOMPARE(run.settings().prefs.Prefs_DeliveryNumber, 42);
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(advanced.at(0).at(0).toLongLong(), 42);
        QVERIFY(run.Report_Body.endsWith(QString(71, QLatin1Char('-')) + QStringLiteral("\r\n")));
    }

    void unsentAlertSettings()
    {
        UnsentMessagesAlert a;
        QSignalSpy saved(&a, &UnsentMessagesAlert::settingsSaved);
        // A first argument of 0 opens the alert without a countdown; the seconds field reads 15
        // from "00:00:15".
        a.open(0, QStringLiteral("00:00:15"));
        QCOMPARE(a.field(2), 15);
        QVERIFY(!a.isCountingDown());
        // Hours stop at 24 however many times they are stepped up.
        for (int i = 0; i < 30; ++i)
            a.stepUp(0);
        QCOMPARE(a.field(0), 24);
        a.stepDown(2);
        a.setField(0, 1);
        a.setField(1, 2);
        a.setField(2, 3);
        // Minutes step down from 2 and stop at 0.
        for (int i = 0; i < 5; ++i)
            a.stepDown(1);
        QCOMPARE(a.field(1), 0);
        a.setField(1, 2);
        QSignalSpy closed(&a, &UnsentMessagesAlert::closed);
        // Cancelling closes with false and saves the fields joined by ':' without padding, so 1, 2
        // and 3 give "1:2:3".
        a.cancel();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toBool(), false);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).at(0).toInt(), 0);
        QCOMPARE(saved.at(0).at(1).toString(), QStringLiteral("1:2:3"));
        // Reopening with the saved text gives the same fields back.
        UnsentMessagesAlert again;
        again.open(0, saved.at(0).at(1).toString());
        QCOMPARE(again.field(0), 1);
        QCOMPARE(again.field(1), 2);
        QCOMPARE(again.field(2), 3);
    }

    void unsentAlertAutoResume()
    {
        UnsentMessagesAlert a;
        QSignalSpy closed(&a, &UnsentMessagesAlert::closed);
        QSignalSpy counter(&a, &UnsentMessagesAlert::counterChanged);
        QSignalSpy saved(&a, &UnsentMessagesAlert::settingsSaved);
        // A first argument of 1 starts a 2 s countdown. When it runs out, the alert closes with
        // true and the settings are saved.
        a.open(1, QStringLiteral("0:0:2"));
        QVERIFY(a.isCountingDown());
        QCOMPARE(a.ST_Counter(), QStringLiteral("00:00:02"));
        QVERIFY(closed.wait(5000));
        QCOMPARE(closed.at(0).at(0).toBool(), true);
        QVERIFY(counter.size() >= 2);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).at(0).toInt(), 1);
    }

private:
    RunSettings m_settings;
    // Returns an empty array when the file cannot be opened, so a missing file reads as empty.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestDeliveryRun)
#include "tst_deliveryrun.moc"
