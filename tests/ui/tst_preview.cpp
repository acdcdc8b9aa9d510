/*
 * Tests the mailing window's preview page and the renderer and browser-preview code behind it.
 * Fixture builds a window whose subject and body print the [姓] tag, with three recipients: Alpha,
 * Beta and Gamma. Some tests step through them on the page. Others render PreviewInput values
 * straight into a QTextDocument to check colours, underlines and missing values. Some follow a
 * running delivery against a local SMTP peer and count how often the page redraws. The browser
 * tests pass /bin/true as the browser, read back the file written, compare it with the HTML part
 * of the message a run composes (decoded by the system Python), and check that the files go away
 * with the window.
 */
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "delivery/RunComposer.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"
#include "ui/BrowserPreview.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailPreview.h"
#include "ui/PreviewRenderer.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace qvl;

namespace {

// Same lookup as in the other tests: a missing object aborts the run instead of returning null.
template<typename W>
W *child(QObject *w, const char *name)
{
    W *c = w->findChild<W *>(QLatin1String(name));
    if (!c)
        qFatal("no object %s", name);
    return c;
}

void addRecipient(RecipientTable &t, const QString &surname, const QString &address)
{
    // Column 1 takes the surname that [姓] prints, and column 3 the address.
    const int row = t.addRecipientRow();
    t.setCell(row, 1, surname);
    t.setCell(row, 3, address);
}

// The format of the character at `pos` of the preview document.
QTextCharFormat formatAt(const QTextDocument &doc, int pos)
{
    // QTextCursor needs a non-const document. The cursor only reads.
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    // charFormat gives the format of the character before the cursor, hence pos + 1.
    c.setPosition(pos + 1);
    return c.charFormat();
}

// Each test builds its own window. Main is reset in init, so no state carries over.
struct Fixture
{
    Dlg_Mail w;
    Fixture()
    {
        MailingDocument &d = w.document();
        d.setText(TextField::ED_Subject, QStringLiteral("Hello [姓]"));
        d.setText(TextField::ED_From, QStringLiteral("me@example.com"));
        d.setText(TextField::Ed_Name, QStringLiteral("Me"));
        d.setText(TextField::ED_Body, QStringLiteral("Dear [姓]"));
        RecipientTable &t = d.LB_AddrList();
        addRecipient(t, QStringLiteral("Alpha"), QStringLiteral("a@example.com"));
        addRecipient(t, QStringLiteral("Beta"), QStringLiteral("b@example.com"));
        addRecipient(t, QStringLiteral("Gamma"), QStringLiteral("c@example.com"));
    }
    // child takes a non-const object, so the const fixture casts its window.
    QString text() const { return child<QTextEdit>(const_cast<Dlg_Mail *>(&w), "ED_preview")->toPlainText(); }
    QLabel *step() { return child<QLabel>(&w, "CurrentStep"); }
    QPushButton *back() { return child<QPushButton>(&w, "backButton"); }
    QPushButton *forward() { return child<QPushButton>(&w, "forwardButton"); }
    // Tab 3 is the preview page. Opening it renders the recipient being shown.
    void openPage() { w.tabPanel()->setCurrentIndex(3); }
};

// Counts how often a widget is shown again: the preview hides its text
// field while it fills it.
class ShowCounter : public QObject
{
public:
    int shown = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Each Show event counts as one render.
        if (e->type() == QEvent::Show)
            ++shown;
        // Returning false lets the event reach the widget as usual.
        return false;
    }
};

// The text/html part of a message, decoded by Python's email package, with
// its line ends made LF.
QString htmlPartOf(const QByteArray &message)
{
    QProcess py;
    // The script reads the whole message from stdin and writes the HTML body as UTF-8. It writes
    // nothing when there is no HTML part.
    py.start(
        test::systemPython(),
        {QStringLiteral("-c"),
         QStringLiteral("import email, email.policy, sys\n"
                        "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
                        "p = m.get_body(('html',))\n"
                        "sys.stdout.buffer.write(p.get_content().encode('utf-8') if p else b'')\n")});
    py.write(message);
    // Closing the write channel ends stdin, so the script's read can return.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    QString html = QString::fromUtf8(py.readAllStandardOutput());
    // Normalises line ends so the comparison ignores CRLF against LF.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return html;
}

QString lf(QString text)
{
    // CRLF must be replaced before lone CR. In the other order, each CRLF would become two line
    // ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fresh Main singleton for every test.
    void init() { Main::resetInstance(); }

    void firstRecipientWithoutSelectionAndNavigation()
    {
        Fixture f;
        f.openPage();
        // With no row selected, the page starts at the first recipient: step 1, back off, forward
        // on.
        QCOMPARE(f.step()->text(), QStringLiteral("1"));
        QVERIFY(!f.back()->isEnabled());
        QVERIFY(f.forward()->isEnabled());
        QVERIFY(f.text().contains(QStringLiteral("件名: Hello Alpha")));
        QVERIFY(f.text().contains(QStringLiteral("Alpha <a@example.com>")));
        QVERIFY(f.text().contains(QStringLiteral("Dear Alpha")));
        f.forward()->click();
        f.forward()->click();
        QCOMPARE(f.step()->text(), QStringLiteral("3"));
        // At the third and last recipient, forward turns off.
        QVERIFY(!f.forward()->isEnabled());
        QVERIFY(f.text().contains(QStringLiteral("Dear Gamma")));
        f.back()->click();
        QVERIFY(f.forward()->isEnabled());
        QVERIFY(f.text().contains(QStringLiteral("Dear Beta")));
        // The labels are padded to ten and bold.
        QVERIFY(f.text().contains(QStringLiteral("        件名: ")));
        // Position 0 lies in the padded label, which is bold.
        QCOMPARE(formatAt(*child<QTextEdit>(&f.w, "ED_preview")->document(), 0).fontWeight(), int(QFont::Bold));
    }

    void selectedThirdRowBelowADetailRow()
    {
        Fixture f;
        RecipientTable &t = f.w.document().LB_AddrList();
        // Expanding row 0 inserts a detail row, so Gamma moves to table row 3 or later while still
        // being recipient 3.
        t.expand(0); // a detail row now sits above the third recipient
        int third = -1;
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.cell(r, 3) == QLatin1String("c@example.com"))
                third = r;
        QVERIFY(third >= 3);
        t.setSelected(third, true);
        f.openPage();
        // The step counts recipients, not table rows.
        QCOMPARE(f.step()->text(), QStringLiteral("3"));
        QVERIFY(f.text().contains(QStringLiteral("Dear Gamma")));
    }

    void nonPersonalisedShowsTheDefaultToAndNoNavigation()
    {
        Fixture f;
        // Turning off the personalised setting hides navigation and shows the default group on the
        // To line.
        f.w.document().setCheck(CheckField::CheckCustom, false);
        f.w.document().setText(TextField::ED_DefaultToHeader, QStringLiteral("Friends"));
        f.w.show();
        f.openPage();
        QVERIFY(f.back()->isHidden());
        QVERIFY(f.forward()->isHidden());
        QVERIFY(f.step()->isHidden());
        QVERIFY(f.text().contains(QStringLiteral("宛先: Friends:;")));
    }

    void htmlOnlyBody()
    {
        Fixture f;
        f.w.document().setText(TextField::ED_Body, QStringLiteral("<HTML><BODY>x</BODY></HTML>"));
        // Format 2 is HTML only. The plain preview shows a notice and enables the browser button.
        f.w.document().setChoice(ChoiceField::PopupFormat, 2);
        f.openPage();
        QVERIFY(f.text().contains(QStringLiteral("\nHTMLのみ !")));
        QVERIFY(child<QPushButton>(&f.w, "PreviewBrowserButton")->isEnabled());
    }

    void quoteLevelsAndOneAddress()
    {
        PreviewInput in;
        // The renderer takes lines separated by CR. Spaces between the ">" marks do not count, so
        // "> > >" is level 3 (red), ">" level 1 (blue) and ">>" level 2 (dark green).
        in.body = QStringLiteral("> > > deep\r> shallow\r>> middle\rsee http://example.com/a?b now\rplain");
        QTextDocument doc;
        PreviewRenderer::render(in, doc);
        const QString text = doc.toPlainText();
        const auto colourOf = [&](const QString &needle) {
            return formatAt(doc, int(text.indexOf(needle))).foreground().color();
        };
        QCOMPARE(colourOf(QStringLiteral("> > > deep")), QColor(255, 0, 0));
        QCOMPARE(colourOf(QStringLiteral("> shallow")), QColor(0, 0, 255));
        QCOMPARE(colourOf(QStringLiteral(">> middle")), QColor(0, 100, 0));
        const int url = int(text.indexOf(QStringLiteral("http://")));
        const int urlEnd = url + int(QStringLiteral("http://example.com/a?b").size());
        // Checks four characters on each side, so the underline neither starts early nor runs past
        // the address.
        for (int i = url - 4; i < urlEnd + 4; ++i)
            QCOMPARE(formatAt(doc, i).fontUnderline(), i >= url && i < urlEnd);
        QCOMPARE(PreviewRenderer::lineAddress(QStringLiteral("a https://x.jp b http://y.jp")),
                 (QPair<int, int>{17, 11}));
        // What the mouse points at.
        const QString line = QStringLiteral("go (http://example.com/x) now");
        // Position 10 is inside the address. The parentheses around it are left out of the word.
        const auto [start, length] = PreviewRenderer::wordAt(line, 10);
        QCOMPARE(line.mid(start, length), QStringLiteral("http://example.com/x"));
        QVERIFY(PreviewRenderer::isValidURL(line.mid(start, length)));
        // A mailto address does not count as a valid URL here.
        QVERIFY(!PreviewRenderer::isValidURL(QStringLiteral("mailto:a@b.jp")));
    }

    void missingValuesInRed()
    {
        // A default input is personalised but has no recipient, and its Reply-To is not an
        // address.
        PreviewInput in;
        in.replyTo = QStringLiteral("not an address");
        QTextDocument doc;
        PreviewRenderer::render(in, doc);
        const QString text = doc.toPlainText();
        // A personalised message with no recipient to show.
        for (const char *v : {"不明", "指定されていない", "なし", "エラー"}) {
            // Each of the four placeholder words must appear, and in red.
            const int at = int(text.indexOf(QString::fromUtf8(v)));
            QVERIFY2(at >= 0, v);
            QCOMPARE(formatAt(doc, at).foreground().color(), QColor(255, 0, 0));
        }
        in.personalised = false;
        // Rendering again into the same document replaces its content.
        PreviewRenderer::render(in, doc);
        QVERIFY(doc.toPlainText().contains(QStringLiteral("宛先: Undisclosed-Recipients:;")));
    }

    void browserPreviewFileIsPrivateAndRemovedWithTheWindow()
    {
        QString path;
        {
            Fixture f;
            f.w.document().setChoice(ChoiceField::PopupFormat, 2);
            f.w.document().setText(TextField::ED_Body, QStringLiteral("<HTML><BODY>Hi [姓]</BODY></HTML>"));
            f.openPage();
            // /bin/true stands in for the browser, so nothing opens but the file is still written.
            // The return value is its path.
            path = f.w.preview()->PreviewInBrowser(QStringLiteral("/bin/true"));
            QVERIFY(!path.isEmpty());
            QFile file(path);
            // No group or other read or write bits.
            QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("Hi Alpha"));
        }
        // The file goes away when the window is destroyed at the end of the block.
        QVERIFY(!QFile::exists(path));
    }

    // A run shows the message it is writing while the page is open and the
    // preference asks for it: spaced out, the latest message winning, and
    // nothing at all otherwise.
    void followsTheRun_data()
    {
        // preference is the preview-on-delivery setting, page is the tab shown during the run, and
        // shows says whether the page must redraw.
        QTest::addColumn<bool>("preference");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("shows");
        QTest::newRow("preference on, page shown") << true << 3 << true;
        QTest::newRow("preference off") << false << 3 << false;
        QTest::newRow("page not shown") << true << 0 << false;
    }

    void followsTheRun()
    {
        QFETCH(bool, preference);
        QFETCH(int, page);
        QFETCH(bool, shows);
        test::SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        QTemporaryDir dir;
        Main &m = Main::instance();
        // Points the preference and connection-log folders into a temporary directory that the
        // test removes.
        m.Folder_Prefs = dir.filePath(QStringLiteral("prefs"));
        m.Folder_ConnectionLogs = dir.filePath(QStringLiteral("logs"));
        QDir().mkpath(m.Folder_Prefs);
        QDir().mkpath(m.Folder_ConnectionLogs);
        // No delivery report, so the peer receives exactly one message per row.
        m.prefs.Prefs_DeliveryReport = 0;
        m.prefs.Prefs_PreviewOnDelivery = preference ? 1 : 0;

        Dlg_Mail w;
        MailingDocument &doc = w.document();
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello [姓]"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\r"));
        doc.setChoice(ChoiceField::PopAuth, 0);
        // One connection: the last message written is the last row's.
        doc.setChoice(ChoiceField::Popup_Connections, 0);
        // 60 rows give many previewMessage signals, which makes spacing the renders measurable.
        constexpr int kRows = 60;
        doc.LB_AddrList().appendRecipients(
            test::numberedRecipients(kRows, QStringLiteral("r%1@example.net")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.tabPanel()->setCurrentIndex(page);
        auto *preview = child<QTextEdit>(&w, "ED_preview");
        const QString before = preview->toPlainText();
        ShowCounter renders;
        // The preview hides its field while it fills it, so each Show is one render.
        preview->installEventFilter(&renders);
        DeliveryRun *run = w.deliveryRun();
        int noted = 0;
        // Counts every preview signal, whether or not it leads to a render.
        connect(run, &DeliveryRun::previewMessage, this, [&noted] { ++noted; });
        QSignalSpy finished(run, &DeliveryRun::runFinished);

        QElapsedTimer clock;
        clock.start();
        child<QPushButton>(&w, "PushSendCancel")->click();
        QVERIFY(run->isRunning());
        for (const char *button : {"backButton", "forwardButton", "PreviewBrowserButton"})
            QVERIFY2(!child<QPushButton>(&w, button)->isEnabled() || page != 3, button);
        QVERIFY(finished.wait(120000));
        const qint64 elapsed = clock.elapsed();
        // 400 ms is longer than the 250 ms spacing, so a pending render has happened by now.
        QTest::qWait(400); // a message still waiting is shown by now
        QCOMPARE(peer.messages().size(), kRows);
        QCOMPARE(noted, preference ? kRows : 0);
        if (!shows) {
            QCOMPARE(renders.shown, 0);
            QCOMPARE(preview->toPlainText(), before);
            return;
        }
        QVERIFY(renders.shown >= 1);
        // At most one render per 250 ms plus two, and fewer renders than signals. For example, a
        // 2000 ms run allows at most 10 renders.
        QVERIFY2(renders.shown <= elapsed / 250 + 2 && renders.shown < noted,
                 qPrintable(QStringLiteral("%1 renders in %2 ms").arg(renders.shown).arg(elapsed)));
        // The latest message wins: the last row, index 59.
        QVERIFY(preview->toPlainText().contains(QStringLiteral("Dear Name%1").arg(kRows - 1)));
        QVERIFY(preview->toPlainText().contains(QStringLiteral("<r%1@example.net>").arg(kRows - 1)));
        // The run is over; the page steps through the list once reopened.
        QVERIFY(!child<QPushButton>(&w, "forwardButton")->isEnabled());
        // Leaving and reopening the page restores stepping through the list.
        w.tabPanel()->setCurrentIndex(0);
        w.tabPanel()->setCurrentIndex(3);
        QVERIFY(child<QPushButton>(&w, "forwardButton")->isEnabled());
        QVERIFY(child<QPushButton>(&w, "PreviewBrowserButton")->isEnabled() == false); // plain text
    }

    // The browser gets the HTML part of the message the run would send to
    // the recipient shown, character for character.
    void browserPreviewIsTheMessagesHtmlPart_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("declared"); // the set the HTML names; none: UTF-8 with its mark
        // The plain part comes first, then the HTML after a CR. The browser gets only the HTML
        // part.
        QTest::newRow("text and HTML")
            << 1 << QStringLiteral("Plain [姓]\r<HTML><BODY>Hi [姓]<IF [姓] = \"Beta\">!</IF></BODY></HTML>")
            << QStringLiteral("Hi Beta</BODY>") << QString();
        QTest::newRow("HTML only") << 2
                                   << QStringLiteral("<!DOCTYPE html><HTML><BODY>Hi [姓] 日本</BODY></HTML>")
                                   << QStringLiteral("Hi Beta 日本") << QString();
        QTest::newRow("styled text") << 4 << QStringLiteral("Hi [姓] 日本") << QStringLiteral("Hi Beta 日本")
                                     << QStringLiteral("Shift_JIS");
    }

    void browserPreviewIsTheMessagesHtmlPart()
    {
        QFETCH(int, format);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QFETCH(QString, declared);
        Fixture f;
        MailingDocument &doc = f.w.document();
        doc.setChoice(ChoiceField::PopupFormat, format);
        doc.setText(TextField::ED_Body, body);
        // Styled text also fills the body editor with the same text.
        if (format == 4)
            child<QTextEdit>(&f.w, "ED_Body")->setPlainText(body);
        // The signature prints [姓] as well, so Beta's page ends with "Beta's friend".
        doc.setText(TextField::ED_Signature, QStringLiteral("-- \r[姓]'s friend"));
        f.openPage();
        // One step forward shows Beta.
        f.forward()->click(); // Beta
        const QString path = f.w.preview()->PreviewInBrowser(QStringLiteral("/bin/true"));
        QVERIFY(!path.isEmpty());
        const QByteArray bytes = test::readFile(path);
        QString written;
        if (declared.isEmpty()) {
            // With no declared set, the file must start with the UTF-8 mark, which is skipped
            // before decoding.
            QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), bytes.constData());
            written = QString::fromUtf8(bytes.mid(3));
        } else {
            QStringDecoder decoder(declared.toLatin1().constData());
            QVERIFY(decoder.isValid());
            written = decoder.decode(bytes);
            // The bytes must decode in the declared set without error.
            QVERIFY(!decoder.hasError());
        }
        QVERIFY2(written.contains(expected), qPrintable(written));
        QCOMPARE(child<QLabel>(&f.w, "StatusMessage")->text(), QStringLiteral("アイドル..."));

        // The message a run writes for the same recipient.
        DeliveryRun *run = f.w.deliveryRun();
        const RunComposition c = composeRun(run->messageTexts(run->settingsSource()), {});
        // The second entry of the first recipient group, which is Beta.
        const RecipientEntry &beta = run->SMTP_Rcpt.at(0).at(1);
        QByteArray message;
        std::unique_ptr<MessageProducer> producer =
            makeMessageProducer(c.run, beta, QStringLiteral("<id@x>"));
        QByteArray chunk;
        // Collects the message in chunks of up to 64 KiB until nextChunk returns 0. chunk is
        // emptied after each append.
        while (producer->nextChunk(chunk, 65536) > 0) {
            message += chunk;
            chunk.clear();
        }
        const QString sent = htmlPartOf(message);
        QVERIFY2(sent.contains(expected), qPrintable(sent));
        // Apart from line ends and surrounding white space, the page and the sent HTML part must
        // match exactly.
        QCOMPARE(lf(written).trimmed(), lf(sent).trimmed());
        if (format == 4)
            QVERIFY(written.indexOf(QStringLiteral("Beta's friend")) <
                    written.indexOf(QStringLiteral("</BODY>"), 0, Qt::CaseInsensitive));
    }

    // Attached pictures the page shows are copied beside it, into a folder
    // of the owner's named after the time, and go away with the window.
    void browserPreviewShowsAttachedPictures()
    {
        QTemporaryDir source;
        const QString picture = source.filePath(QStringLiteral("pic 1.png"));
        // 20 bytes that are only compared, never read as an image.
        const QByteArray pixels("\x89PNG\r\n\x1a\n-not-really-", 20);
        QVERIFY(test::writeFile(picture, pixels));
        QString page, folder;
        {
            Fixture f;
            MailingDocument &doc = f.w.document();
            doc.setChoice(ChoiceField::PopupFormat, 2);
            // The tag names the picture in another letter case, and it is still matched to the
            // attachment "pic 1.png".
            doc.setText(TextField::ED_Body,
                        QStringLiteral("<HTML><BODY><IMG SRC=\"PIC 1.png\">[姓]</BODY></HTML>"));
            doc.ListAttachments = {{QStringLiteral("pic 1.png"), picture}};
            f.openPage();
            page = f.w.preview()->PreviewInBrowser(QStringLiteral("/bin/true"));
            QVERIFY(!page.isEmpty());
            // mid(3) skips the UTF-8 mark.
            const QString html = QString::fromUtf8(test::readFile(page).mid(3));
            // The folder name is 12 digits, with an optional "_n" suffix. The space in the
            // picture's name is written as %20.
            const QRegularExpression ref(QStringLiteral("SRC=\"(\\d{12}(?:_\\d+)?)/pic%201\\.png\""));
            const QRegularExpressionMatch match = ref.match(html);
            QVERIFY2(match.hasMatch(), qPrintable(html));
            folder = QFileInfo(page).dir().filePath(match.captured(1));
            const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
            // The folder gives group and others no bits at all, while the owner can read, write
            // and enter it.
            QCOMPARE(QFileInfo(folder).permissions() & others, QFile::Permissions());
            QVERIFY(QFileInfo(folder).permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner));
            const QString copy = folder + QStringLiteral("/pic 1.png");
            QCOMPARE(test::readFile(copy), pixels);
            QCOMPARE(QFile::permissions(copy) & others, QFile::Permissions());
            QVERIFY(html.contains(QStringLiteral("Alpha")));
            // The window records the folder among its temporary files, and it is removed together
            // with the page.
            QVERIFY(f.w.preview()->temporaryFiles().contains(folder));
        }
        QVERIFY(!QFile::exists(page));
        QVERIFY(!QFileInfo::exists(folder));
        // The name holds two digits each for year, month, day, hour, minute and second, in that
        // order.
        QCOMPARE(BrowserPreview::pictureFolderName(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
                 QStringLiteral("240305070809"));
    }

    // A page by address is fetched as a run fetches it and written in the
    // set it declares, ISO-8859-1 when it declares none.
    void browserPreviewOfAPageByAddress_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("expected");
        // ownBase marks a page that names its own base address.
        QTest::addColumn<bool>("ownBase");
        QTest::newRow("Shift_JIS declared")
            << QStringLiteral("sjis.html") << QByteArray("\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd") << false;
        QTest::newRow("nothing declared") << QStringLiteral("latin1.html") << QByteArray("caf\xe9<") << true;
    }

    void browserPreviewOfAPageByAddress()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, expected);
        QFETCH(bool, ownBase);
        // Serves the test data folder on a free loopback port with Python's http.server.
        const quint16 port = test::freePort();
        QProcess http;
        http.setWorkingDirectory(test::dataPath(QStringLiteral("webpage")));
        http.start(test::systemPython(), {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1"});
        QVERIFY(http.waitForStarted());
        // Polls until the server accepts connections, for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(([port] {
                                     QTcpSocket s;
                                     s.connectToHost(QHostAddress::LocalHost, port);
                                     return s.waitForConnected(200);
                                 }()),
                                 10000);
        Fixture f;
        // Format 3 takes the body as the address of a page.
        f.w.document().setChoice(ChoiceField::PopupFormat, 3);
        f.w.document().setText(TextField::ED_Body,
                               QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(page));
        f.openPage();
        QSignalSpy written(f.w.preview()->browserPreview(), &BrowserPreview::written);
        // The fetch is asynchronous. The call returns no path, and written later carries the
        // file's path.
        QVERIFY(f.w.preview()->PreviewInBrowser(QStringLiteral("/bin/true")).isEmpty()); // not yet
        QVERIFY(written.wait(20000));
        // The path is the first argument of the first written signal.
        const QByteArray bytes = test::readFile(written.first().first().toString());
        http.kill();
        http.waitForFinished();
        QVERIFY2(bytes.contains(expected), bytes.constData());
        // The base address it was fetched from, unless it names its own.
        QCOMPARE(bytes.contains(QStringLiteral("http://127.0.0.1:%1/").arg(port).toLatin1()), !ownBase);
        // The status line is back to idle after the page is written.
        QCOMPARE(child<QLabel>(&f.w, "StatusMessage")->text(), QStringLiteral("アイドル..."));
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
