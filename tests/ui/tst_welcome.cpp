// The sample mailing that ./run opens: prepared for this machine, loaded into
// a window and sent to the capture server, every recipient ends "Sent" and
// every message shows the tags, the statement and the attachment at work.
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_PreflightReport.h"
#include "ui/DocumentActions.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace qvl;
using namespace qvl::test;

class TestWelcome : public QObject, public WindowFixture
{
    Q_OBJECT

    QProcess m_capture;

private Q_SLOTS:
    void initTestCase() { freshMain(); }

    void cleanupTestCase()
    {
        m_capture.terminate();
        if (!m_capture.waitForFinished(5000))
            m_capture.kill();
    }

    void sampleSendsToTheCaptureServer()
    {
        const QDir src(sourceDir());
        const QString messages = m_dir.filePath(QStringLiteral("messages"));
        m_capture.start(systemPython(), {src.filePath(QStringLiteral("scripts/capture-smtp")), messages,
                                         QString::number(freePort())});
        QVERIFY(m_capture.waitForReadyRead(30000));
        const QList<QByteArray> first = m_capture.readLine().trimmed().split(' ');
        QCOMPARE(first.value(0), QByteArray("PORT"));
        const QString port = QString::fromLatin1(first.value(1));

        const QString copy = m_dir.filePath(QStringLiteral("welcome.qvl"));
        QProcess prepare;
        prepare.start(systemPython(), {src.filePath(QStringLiteral("scripts/prepare-welcome")),
                                       src.filePath(QStringLiteral("examples/welcome.qvl")), copy, port});
        QVERIFY(prepare.waitForFinished(30000));
        QCOMPARE(prepare.exitCode(), 0);

        ScriptedPrompter prompter; // nothing may be asked: the sample is complete
        std::unique_ptr<Dlg_Mail> w(new Dlg_Mail());
        w->documentActions()->setPrompter(&prompter);
        w->documentActions()->showProgress = false;
        QVERIFY(w->loadDocument(copy));
        w->show();
        const RecipientTable &t = w->document().LB_AddrList();
        QCOMPARE(t.rowCount(), 50);
        QCOMPARE(w->document().ListAttachments.size(), 1);

        // The guide lies beside the sample, outside the test's home: the
        // check before the send lists it for the user, who sends anyway.
        test::whenModal<Dlg_PreflightReport>([](Dlg_PreflightReport *report) {
            QCOMPARE(report->problems().size(), 1);
            QCOMPARE(report->problems().constFirst().kind, PreflightProblem::Kind::OutsideHome);
            report->findChild<QPushButton *>(QStringLiteral("PB_SendAnyway"))->click();
        });
        MenuBar::action(w.get(), QStringLiteral("MailSend"))->trigger();
        QTRY_VERIFY(w->deliveryRun()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!w->deliveryRun()->isRunning(), 120000);
        for (int r = 0; r < t.rowCount(); ++r)
            QCOMPARE(t.status(r), QStringLiteral("Sent"));
        QVERIFY(prompter.asked.isEmpty());

        // Fifty messages and the report; each parsed by Python's email
        // package: personalised greeting, the statement's branch for the
        // recipient's plan, and the guide attached byte for byte.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(messages).entryList({QStringLiteral("*.eml")}).size() >= 51, 30000);
        const QString check = QStringLiteral(R"(
import email, email.policy, glob, sys
guide = open(sys.argv[2], 'rb').read()
seen = {}
for path in sorted(glob.glob(sys.argv[1] + '/*.eml')):
    m = email.message_from_binary_file(open(path, 'rb'), policy=email.policy.default)
    to = m['X-Envelope-To']
    if not to.startswith('guest'):
        continue
    text = m.get_body(('plain',)).get_content()
    atts = [p for p in m.iter_attachments()]
    assert len(atts) == 1 and atts[0].get_filename() == 'welcome-guide.txt', path
    assert atts[0].get_payload(decode=True) == guide, path
    assert '様' in text and '[姓]' not in text and '<IF' not in text, path
    premium = 'プレミアムプランをご利用いただき' in text
    standard = '現在のプランは「スタンダード」です' in text
    assert premium != standard, (path, text)
    n = int(to[5:7])
    assert premium == ((n - 1) % 4 == 0), (path, to)
    seen[to] = seen.get(to, 0) + 1
assert len(seen) == 50 and set(seen.values()) == {1}, seen
print('OK')
)");
        QProcess py;
        py.start(systemPython(), {QStringLiteral("-c"), check, messages,
                                  src.filePath(QStringLiteral("examples/welcome-guide.txt"))});
        QVERIFY(py.waitForFinished(60000));
        QVERIFY2(py.readAllStandardOutput().trimmed() == "OK", py.readAllStandardError().constData());
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestWelcome t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_welcome.moc"
