// Styled mail sent to a real SMTP peer, its HTML part read back with
// Python's email package and html.parser: what counts is what a mail reader
// gets from the body as it stood when the send was pressed.
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "mime/StyleScrap.h"
#include "mime/StyledText.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/DocumentActions.h"
#include "ui/MailCommands.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace qvl;

namespace {

const QString kTitle = QStringLiteral("Spring news");
const QString kGreeting = QStringLiteral("Hello bold world");
const QString kClosing = QStringLiteral("See you soon");
const QString kRecipient = QStringLiteral("r0@example.net");
// Where "bold" stands in the body.
const int kBoldStart = int(kTitle.size()) + 1 + 6;
const int kBoldEnd = kBoldStart + 4;
const QColor kBackground(255, 255, 204);

// A styled mailing to one recipient on the local peer: the three lines
// separated by `lineBreak`, in one plain style unless `styled` (then "bold"
// is bold and the first paragraph centred), on a light yellow background.
void fillMailing(MailingDocument &doc, quint16 port, const QString &lineBreak, bool styled)
{
    doc.setText(TextField::ED_Subject, QStringLiteral("News"));
    doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
    doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
    doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(port));
    doc.setChoice(ChoiceField::PopAuth, 0);
    doc.setChoice(ChoiceField::PopupFormat, FormatStyledText);
    doc.Prefs_CharEncoding = 24; // UTF-8
    doc.setText(TextField::ED_Body, QStringList{kTitle, kGreeting, kClosing}.join(lineBreak));
    StyledText style;
    style.text = QStringList{kTitle, kGreeting, kClosing}.join(StyledText::kLineBreak);
    const StyleRun plain{0, QStringLiteral("Helvetica"), 0, 12, {}};
    style.runs = {plain};
    if (styled) {
        StyleRun bold = plain;
        bold.start = kBoldStart;
        bold.face = FaceBold;
        StyleRun after = plain;
        after.start = kBoldEnd;
        style.runs << bold << after;
        doc.ED_Body_Alignment = {{0, AlignCenter}};
    }
    doc.ED_Body_Style = StyleScrap::encode(style);
    doc.bodyBackgroundColor = kBackground;
    doc.LB_AddrList().appendRecipients(test::numberedRecipients(1, QStringLiteral("r%1@example.net")));
}

QByteArray messageTo(const test::SmtpPeer &peer, const QString &address)
{
    for (const test::SmtpPeer::Received &m : peer.messages())
        if (m.rcptTos.contains(address))
            return m.content;
    return {};
}

// The HTML part as tests/support/html_check.py reads it.
QJsonObject readHtml(const QByteArray &message)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("message.eml"));
    if (!test::writeFile(file, message))
        return {};
    QProcess p;
    p.start(test::systemPython(),
            {QDir(test::sourceDir()).filePath(QStringLiteral("tests/support/html_check.py")), file});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out << s.toString();
    return out;
}

} // namespace

class TestStyledSend : public QObject, public test::WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        freshMain().prefs.Prefs_DeliveryReport = 0;
    }

    void styledBodyReachesTheHtml_data()
    {
        QTest::addColumn<bool>("fromWindow");
        // The window: a plain saved body, then a word made bold and the first
        // paragraph centred in the editor, and sent without saving. Without
        // a window: what the document keeps, its lines separated by LF as
        // the editor's plain text gives them.
        QTest::newRow("edited in the window, not saved") << true;
        QTest::newRow("kept by the document, no window") << false;
    }

    void styledBodyReachesTheHtml()
    {
        QFETCH(bool, fromWindow);
        test::SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));

        std::unique_ptr<Dlg_Mail> w;
        std::unique_ptr<MailingDocument> headless;
        std::unique_ptr<DeliveryRun> headlessRun;
        DeliveryRun *run = nullptr;
        if (fromWindow) {
            MailingDocument stored;
            fillMailing(stored, peer.port(), QStringLiteral("\r"), false);
            stored.Mailfile = m_dir.filePath(QStringLiteral("news.qvl"));
            const DocumentSaveResult saved = Document_Save(stored, DocumentSaveOptions());
            QVERIFY2(saved.ok, qPrintable(saved.detail));

            w = newMailWindow();
            w->show();
            QVERIFY(w->loadDocument(stored.Mailfile));
            const QByteArray savedStyle = w->document().ED_Body_Style;
            auto *body = w->findChild<QTextEdit *>(QStringLiteral("ED_Body"));
            QVERIFY(body);
            QTextCursor c(body->document());
            c.setPosition(kBoldStart);
            c.setPosition(kBoldEnd, QTextCursor::KeepAnchor);
            QCOMPARE(c.selectedText(), QStringLiteral("bold"));
            body->setTextCursor(c);
            // As the user chooses them: the body focused, the items enabled.
            body->setFocus();
            w->commands()->EnableMenuItems();
            MenuBar::action(w.get(), QStringLiteral("StyleBoldMenu"))->trigger();
            c.setPosition(0);
            c.setPosition(2, QTextCursor::KeepAnchor); // in the title alone
            body->setTextCursor(c);
            w->commands()->EnableMenuItems();
            MenuBar::action(w.get(), QStringLiteral("FormatCentertext"))->trigger();
            QVERIFY(w->document().DocHasChanged());
            QCOMPARE(w->document().ED_Body_Style, savedStyle); // nothing saved
            run = w->deliveryRun();
            w->findChild<QPushButton *>(QStringLiteral("PushSendCancel"))->click();
        } else {
            headless = std::make_unique<MailingDocument>();
            fillMailing(*headless, peer.port(), QStringLiteral("\n"), true);
            RunSettings settings;
            settings.prefs.Prefs_DeliveryReport = 0;
            headlessRun = std::make_unique<DeliveryRun>(*headless, settings);
            run = headlessRun.get();
            run->pushSend();
        }
        QVERIFY(run->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning(), 60000);
        QVERIFY(peer.waitForMessages(1));
        const QByteArray message = messageTo(peer, kRecipient);
        QVERIFY2(!message.isEmpty(), qPrintable(run->ED_Log()));

        const QJsonObject html = readHtml(message);
        QVERIFY2(!html.isEmpty(), message.constData());
        QCOMPARE(strings(html.value(QStringLiteral("defects"))), QStringList());
        QCOMPARE(html.value(QStringLiteral("html_parts")).toInt(), 1);
        // Each paragraph on its own line, only the word made bold in bold,
        // the title centred, the editor's background on the body.
        QCOMPARE(strings(html.value(QStringLiteral("lines"))), (QStringList{kTitle, kGreeting, kClosing}));
        QCOMPARE(strings(html.value(QStringLiteral("bold"))), QStringList{QStringLiteral("bold")});
        QCOMPARE(strings(html.value(QStringLiteral("centred"))), QStringList{kTitle});
        QCOMPARE(html.value(QStringLiteral("bgcolor")).toString().toUpper(), QStringLiteral("#FFFFCC"));
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestStyledSend t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_styledsend.moc"
