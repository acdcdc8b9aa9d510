#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailPreview.h"
#include "ui/PreviewRenderer.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace qvl;

namespace {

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
    const int row = t.addRecipientRow();
    t.setCell(row, 1, surname);
    t.setCell(row, 3, address);
}

// The format of the character at `pos` of the preview document.
QTextCharFormat formatAt(const QTextDocument &doc, int pos)
{
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    c.setPosition(pos + 1);
    return c.charFormat();
}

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
    QString text() const { return child<QTextEdit>(const_cast<Dlg_Mail *>(&w), "ED_preview")->toPlainText(); }
    QLabel *step() { return child<QLabel>(&w, "CurrentStep"); }
    QPushButton *back() { return child<QPushButton>(&w, "backButton"); }
    QPushButton *forward() { return child<QPushButton>(&w, "forwardButton"); }
    void openPage() { w.tabPanel()->setCurrentIndex(3); }
};

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Main::resetInstance(); }

    void firstRecipientWithoutSelectionAndNavigation()
    {
        Fixture f;
        f.openPage();
        QCOMPARE(f.step()->text(), QStringLiteral("1"));
        QVERIFY(!f.back()->isEnabled());
        QVERIFY(f.forward()->isEnabled());
        QVERIFY(f.text().contains(QStringLiteral("件名: Hello Alpha")));
        QVERIFY(f.text().contains(QStringLiteral("Alpha <a@example.com>")));
        QVERIFY(f.text().contains(QStringLiteral("Dear Alpha")));
        f.forward()->click();
        f.forward()->click();
        QCOMPARE(f.step()->text(), QStringLiteral("3"));
        QVERIFY(!f.forward()->isEnabled());
        QVERIFY(f.text().contains(QStringLiteral("Dear Gamma")));
        f.back()->click();
        QVERIFY(f.forward()->isEnabled());
        QVERIFY(f.text().contains(QStringLiteral("Dear Beta")));
        // The labels are padded to ten and bold.
        QVERIFY(f.text().contains(QStringLiteral("        件名: ")));
        QCOMPARE(formatAt(*child<QTextEdit>(&f.w, "ED_preview")->document(), 0).fontWeight(), int(QFont::Bold));
    }

    void selectedThirdRowBelowADetailRow()
    {
        Fixture f;
        RecipientTable &t = f.w.document().LB_AddrList();
        t.expand(0); // a detail row now sits above the third recipient
        int third = -1;
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.cell(r, 3) == QLatin1String("c@example.com"))
                third = r;
        QVERIFY(third >= 3);
        t.setSelected(third, true);
        f.openPage();
        QCOMPARE(f.step()->text(), QStringLiteral("3"));
        QVERIFY(f.text().contains(QStringLiteral("Dear Gamma")));
    }

    void nonPersonalisedShowsTheDefaultToAndNoNavigation()
    {
        Fixture f;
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
        f.w.document().setChoice(ChoiceField::PopupFormat, 2);
        f.openPage();
        QVERIFY(f.text().contains(QStringLiteral("\nHTMLのみ !")));
        QVERIFY(child<QPushButton>(&f.w, "PreviewBrowserButton")->isEnabled());
    }

    void quoteLevelsAndOneAddress()
    {
        PreviewInput in;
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
        for (int i = url - 4; i < urlEnd + 4; ++i)
            QCOMPARE(formatAt(doc, i).fontUnderline(), i >= url && i < urlEnd);
        QCOMPARE(PreviewRenderer::lineAddress(QStringLiteral("a https://x.jp b http://y.jp")),
                 (QPair<int, int>{17, 11}));
        // What the mouse points at.
        const QString line = QStringLiteral("go (http://example.com/x) now");
        const auto [start, length] = PreviewRenderer::wordAt(line, 10);
        QCOMPARE(line.mid(start, length), QStringLiteral("http://example.com/x"));
        QVERIFY(PreviewRenderer::isValidURL(line.mid(start, length)));
        QVERIFY(!PreviewRenderer::isValidURL(QStringLiteral("mailto:a@b.jp")));
    }

    void missingValuesInRed()
    {
        PreviewInput in;
        in.replyTo = QStringLiteral("not an address");
        QTextDocument doc;
        PreviewRenderer::render(in, doc);
        const QString text = doc.toPlainText();
        // A personalised message with no recipient to show.
        for (const char *v : {"不明", "指定されていない", "なし", "エラー"}) {
            const int at = int(text.indexOf(QString::fromUtf8(v)));
            QVERIFY2(at >= 0, v);
            QCOMPARE(formatAt(doc, at).foreground().color(), QColor(255, 0, 0));
        }
        in.personalised = false;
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
            path = f.w.preview()->PreviewInBrowser(QStringLiteral("/bin/true"));
            QVERIFY(!path.isEmpty());
            QFile file(path);
            QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("Hi Alpha"));
        }
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
