// Whole runs that meet a server whose certificate nobody signed (aiosmtpd
// with a certificate made at test time): the question asked once per run,
// the answer kept per host and port, a changed certificate asked about
// again, script runs never trusting. And what a run writes stays the owner's.
#include "delivery/ConnectionLog.h"
#include "delivery/DeliveryRun.h"
#include "delivery/SslByteStream.h"
#include "delivery/TlsMemory.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/ScriptedPrompter.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QFileDevice::Permissions modeOf(const QString &path)
{
    // The "user" bits mirror the owner's on this platform.
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

void setUp(MailingDocument &doc, quint16 port, int rows, int security)
{
    doc.setText(TextField::ED_Subject, QStringLiteral("Hello"));
    doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
    doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(port));
    doc.setText(TextField::ED_Body, QStringLiteral("Body\r"));
    doc.setChoice(ChoiceField::PopupFormat, 0);
    doc.setChoice(ChoiceField::PopAuth, 0);
    doc.setChoice(ChoiceField::Popup_SMTPSSL, security);
    doc.setChoice(ChoiceField::Popup_Connections,
                  int(DocumentFields::entries(ChoiceField::Popup_Connections).indexOf(QStringLiteral("2"))));
    doc.setCheck(CheckField::CheckCustom, true);
    doc.setCheck(CheckField::CheckLogOutput, true);
    doc.Prefs_CharEncoding = 24;
    doc.LB_AddrList().appendRecipients(test::numberedRecipients(rows, QStringLiteral("r%1@example.net")));
}

#define START_PEER(peer, options)                                                                  \
    do {                                                                                           \
        QString why;                                                                               \
        if (!(peer).start(options, &why))                                                          \
            QFAIL(qPrintable(QStringLiteral("peer did not start: ") + why));                      \
    } while (0)

} // namespace

class TestDeliveryTls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefs;
    QTemporaryDir m_logs;

    RunSettings settings(bool scriptDriven = false) const
    {
        RunSettings s;
        s.hostName = QStringLiteral("client.test");
        s.prefs.Prefs_DeliveryReport = 0;
        s.prefs.Prefs_ReconnectOnConnectionDrop = 0;
        s.connectionLogFolder = m_logs.path();
        s.preferencesFolder = m_prefs.path();
        s.scriptDriven = scriptDriven;
        return s;
    }

    // One run of 4 recipients over 2 connections with STARTTLS required;
    // the statuses of the rows afterwards.
    QStringList runOnce(quint16 port, ScriptedPrompter &prompter, bool scriptDriven, QString *log = nullptr)
    {
        MailingDocument doc;
        setUp(doc, port, 4, kStartTlsRequiredIndex);
        DeliveryRun run(doc, settings(scriptDriven), &prompter);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        if (!finished.wait(60000))
            return {QStringLiteral("run did not finish")};
        if (log)
            *log = run.ED_Log();
        QStringList statuses;
        for (int r = 0; r < 4; ++r)
            statuses << doc.LB_AddrList().status(r);
        return statuses;
    }

private Q_SLOTS:
    void certificateQuestion()
    {
        SmtpPeer peer;
        SmtpPeer::Options o;
        o.tls = "starttls";
        o.requireStartTls = true;
        START_PEER(peer, o);
        const QString fp = peer.certificateFingerprint();
        const QStringList sent(4, QStringLiteral("Sent"));

        // Refused by default: asked once for both connections, nothing sent.
        ScriptedPrompter no;
        QString log;
        QStringList statuses = runOnce(peer.port(), no, false, &log);
        QCOMPARE(no.asked.size(), 1);
        const Prompt &p = no.asked.first();
        QCOMPARE(p.id, QStringLiteral("Dlg_AlertCertificate"));
        QCOMPARE(p.buttons, (QStringList{"信頼しない", "信頼する"}));
        QCOMPARE(p.defaultButton, 0);
        QVERIFY(p.message.contains(SslByteStream::displayFingerprint(fp)));
        QVERIFY(p.message.contains(QStringLiteral("127.0.0.1:%1").arg(peer.port())));
        QVERIFY(p.message.contains("localhost")); // subject and issuer
        QVERIFY(p.message.contains("self signed") || p.message.contains("self-signed"));
        QVERIFY(!statuses.contains("Sent"));
        QVERIFY(peer.messages().isEmpty());
        QVERIFY(log.contains("SHA-256 " + SslByteStream::displayFingerprint(fp)));
        QVERIFY(!QFile::exists(QDir(m_prefs.path()).filePath(TlsMemory::kCertificatesFile)));

        // Accepted: asked once, everything goes out over TLS, the answer is
        // kept owner-only.
        ScriptedPrompter yes;
        yes.answers = {1};
        QCOMPARE(runOnce(peer.port(), yes, false), sent);
        QCOMPARE(yes.asked.size(), 1);
        QVERIFY(peer.waitForMessages(4));
        for (const SmtpPeer::Received &m : peer.messages())
            QVERIFY(m.tls);
        const QString stored = QDir(m_prefs.path()).filePath(TlsMemory::kCertificatesFile);
        QCOMPARE(modeOf(stored), kOwnerOnly);
        QVERIFY(readFile(stored).contains(fp.toLatin1()));
        const QString logFile = QDir(m_logs.path()).filePath(ConnectionLog::fileName(QDate::currentDate()));
        QCOMPARE(modeOf(logFile), kOwnerOnly);
        QCOMPARE(modeOf(QDir(m_prefs.path()).filePath(TlsMemory::kStartTlsFile)), kOwnerOnly);

        // A later run trusts it without a word.
        ScriptedPrompter later;
        QCOMPARE(runOnce(peer.port(), later, false), sent);
        QVERIFY(later.asked.isEmpty());
        QVERIFY(peer.waitForMessages(8));

        // Same host and port, another certificate: asked again, and a
        // script's run never trusts it.
        const quint16 port = peer.port();
        peer.stop();
        o.port = port;
        START_PEER(peer, o);
        QVERIFY(peer.certificateFingerprint() != fp);
        ScriptedPrompter again;
        statuses = runOnce(port, again, false);
        QCOMPARE(again.asked.size(), 1);
        QVERIFY(!statuses.contains("Sent"));
        ScriptedPrompter script;
        script.answers = {1};
        statuses = runOnce(port, script, true);
        QVERIFY(script.asked.isEmpty());
        QVERIFY(!statuses.contains("Sent"));
        QVERIFY(peer.messages().isEmpty());
    }

    // A document's rows with parameters after the address, or an address
    // SMTP cannot carry, fail; the others go out.
    void documentAddressesAreRefused()
    {
        SmtpPeer peer;
        START_PEER(peer, SmtpPeer::Options{});
        MailingDocument doc;
        setUp(doc, peer.port(), 3, 0);
        RecipientTable &t = doc.LB_AddrList();
        t.setCell(0, RecipientColumn::Address, "a@example.net> NOTIFY=SUCCESS ORCPT=rfc822;evil@evil.example");
        t.setCell(2, RecipientColumn::Address, QString(65, 'x') + "@example.net");
        ScriptedPrompter prompter;
        DeliveryRun run(doc, settings(), &prompter);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        QVERIFY(finished.wait(60000));
        QCOMPARE(t.status(0), QStringLiteral("Failed"));
        QCOMPARE(t.status(1), QStringLiteral("Sent"));
        QCOMPARE(t.status(2), QStringLiteral("Failed"));
        QVERIFY(peer.waitForMessages(1));
        QCOMPARE(peer.messages().size(), 1);
        QCOMPARE(peer.messages().first().rcptTos, QStringList{"r1@example.net"});

        // A sender with parameters does not pass the checks.
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com> BODY=8BITMIME RET=FULL ENVID=x"));
        QSignalSpy failed(&run, &DeliveryRun::checkFailed);
        run.pushSend();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("ED_From"));
        QCOMPARE(peer.messages().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDeliveryTls)
#include "tst_deliverytls.moc"
