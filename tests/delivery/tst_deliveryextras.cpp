// List headers and DKIM signing through whole runs against aiosmtpd: the
// messages as the server received them (un-stuffed) are verified by
// python3-dkim and their list headers read by Python's email package, per
// recipient; a document whose values cannot be used is refused before
// anything is sent.
#include "delivery/DeliveryRun.h"
#include "delivery/RunSettings.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "mime/Dkim.h"
#include "support/DkimKeys.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

class TestDeliveryExtras : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_key;
    RunSettings m_settings;

    void setUp(MailingDocument &doc, quint16 port)
    {
        doc.setText(TextField::ED_Subject, QStringLiteral("お知らせ [姓]"));
        doc.setText(TextField::ED_From, QStringLiteral("news@example.com"));
        doc.setText(TextField::Ed_Name, QStringLiteral("Example News"));
        doc.setText(TextField::ED_ReplyTo, QStringLiteral("reply@example.com"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(port));
        // A line that starts with a dot: signed as written, stuffed on the wire.
        doc.setText(TextField::ED_Body, QStringLiteral("[姓] 様\r.hidden dot line   \r本文です。\r"));
        doc.setChoice(ChoiceField::PopupFormat, FormatText);
        doc.setChoice(ChoiceField::Popup_Connections, 1);
        doc.setCheck(CheckField::CheckCustom, true);
        doc.Prefs_CharEncoding = 12; // ISO-2022-JP
        const QString file = QDir(m_dir.path()).filePath(QStringLiteral("案内.txt"));
        writeFile(file, QByteArray(".starts with a dot\r\n\r\n\r\n").repeated(2000));
        doc.ListAttachments = {{QStringLiteral("案内.txt"), file}};
        doc.LB_AddrList().appendRecipients(numberedRecipients(3, QStringLiteral("r%1@example.net")));
        doc.setListHeaders({QStringLiteral("leave@example.com"), QStringLiteral("https://example.com/u?m=[メールアドレス]"),
                            QStringLiteral("Example News")});
        doc.setDkim({true, QStringLiteral("example.com"), QStringLiteral("mail2026"), m_key});
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_key = makeDkimKey(m_dir.path(), QStringLiteral("rsa2048"));
        QVERIFY(!m_key.isEmpty());
        m_settings.hostName = QStringLiteral("client.test");
        m_settings.prefs.Prefs_DeliveryReport = 0;
    }

    void signedRun()
    {
        SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        MailingDocument doc;
        setUp(doc, peer.port());
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        run.pushSend();
        QVERIFY(finished.wait(120000));
        QCOMPARE(run.DeliveryStatus, QStringLiteral("3/0/3"));
        QVERIFY(run.ED_Log().contains(QLatin1String(" ~ Status: DKIM signing as d=example.com s=mail2026 (rsa-sha256)")));
        QVERIFY(!run.ED_Log().contains(QLatin1String("PRIVATE")));

        QList<QByteArray> received;
        for (const SmtpPeer::Received &r : peer.messages())
            received << r.content;
        QCOMPARE(received.size(), 3);
        const DkimSigner::Loaded key = DkimSigner::load(doc.dkim());
        QVERIFY(key.signer);
        const QJsonArray checked = dkimCheck(m_dir.path(), key.signer->publicKeyRecord(), received);
        QCOMPARE(checked.size(), 3);
        QSet<QString> unsubscribed;
        for (const QJsonValue &v : checked) {
            const QJsonObject o = v.toObject();
            QVERIFY(o.value(QStringLiteral("verified")).toBool());
            QCOMPARE(o.value(QStringLiteral("a")).toString(), QStringLiteral("rsa-sha256"));
            QCOMPARE(o.value(QStringLiteral("h")).toVariant().toStringList(),
                     QStringList({QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Subject"),
                                  QStringLiteral("Date"), QStringLiteral("Message-ID"), QStringLiteral("MIME-Version"),
                                  QStringLiteral("Content-Type"), QStringLiteral("Reply-To"),
                                  QStringLiteral("List-Unsubscribe"), QStringLiteral("List-Unsubscribe-Post")}));
            QCOMPARE(o.value(QStringLiteral("defects")).toInt(), 0);
            const QString to = o.value(QStringLiteral("to")).toString();
            const QString address = to.mid(to.indexOf(u'<') + 1).chopped(1);
            // Each recipient's own address in the web address.
            QCOMPARE(o.value(QStringLiteral("list_unsubscribe")).toString(),
                     QStringLiteral("<mailto:leave@example.com>, <https://example.com/u?m=%1>").arg(address));
            QCOMPARE(o.value(QStringLiteral("list_unsubscribe_post")).toString(),
                     QStringLiteral("List-Unsubscribe=One-Click"));
            QCOMPARE(o.value(QStringLiteral("list_id")).toString(),
                     QStringLiteral("Example News <example-news.example.com>"));
            unsubscribed << address;
        }
        QCOMPARE(unsubscribed, QSet<QString>({QStringLiteral("r0@example.net"), QStringLiteral("r1@example.net"),
                                              QStringLiteral("r2@example.net")}));
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::newRow("web address without scheme") << "web" << "https://";
        QTest::newRow("key readable by others") << "key" << "chmod 600";
        QTest::newRow("key file missing") << "missing" << "開けません";
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        SmtpPeer peer;
        QVERIFY(peer.start({}));
        MailingDocument doc;
        setUp(doc, peer.port());
        const QString open = QDir(m_dir.path()).filePath(QStringLiteral("open.pem"));
        if (fault == u"web") {
            ListHeaderSettings list = doc.listHeaders();
            list.unsubscribeWeb = QStringLiteral("example.com/u?m=[メールアドレス]");
            doc.setListHeaders(list);
        } else {
            QFile::remove(open);
            QVERIFY(QFile::copy(m_key, open));
            if (fault == u"missing")
                QVERIFY(QFile::remove(open));
            else
                QVERIFY(QFile(open).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
            DkimSettings dkim = doc.dkim();
            dkim.keyFile = open;
            doc.setDkim(dkim);
        }
        DeliveryRun run(doc, m_settings);
        QSignalSpy finished(&run, &DeliveryRun::runFinished);
        QSignalSpy checks(&run, &DeliveryRun::checkFailed);
        run.pushSend();
        QTRY_VERIFY(!run.isRunning());
        QVERIFY2(run.StatusMessage().contains(status), qPrintable(run.StatusMessage()));
        QCOMPARE(run.statusKind(), -1);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().at(0).toInt(), 2); // the settings page
        QCOMPARE(checks.first().at(1).toString(), QStringLiteral("PB_DeliveryExtras"));
        QTest::qWait(300);
        QCOMPARE(peer.messages().size(), 0);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(doc.LB_AddrList().status(r), QString());
    }
};

QTEST_GUILESS_MAIN(TestDeliveryExtras)
#include "tst_deliveryextras.moc"
