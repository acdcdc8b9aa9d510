#include "document/MailingDocument.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/MenuBar.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

using namespace qvl;

class TestFormatMenu : public QObject
{
    Q_OBJECT

private:
    static QTextEdit *body(Dlg_Mail &w) { return w.findChild<QTextEdit *>(QStringLiteral("ED_Body")); }
    static void selectAll(QTextEdit *e)
    {
        QTextCursor c(e->document());
        c.select(QTextCursor::Document);
        e->setTextCursor(c);
    }

private Q_SLOTS:
    void rewrapAndCentreThePlainBody()
    {
        Dlg_Mail w;
        QTextEdit *e = body(w);
        QVERIFY(e);
        w.document().setChoice(ChoiceField::PopupFormat, 0);
        const QString words = QStringLiteral("word ").repeated(40).trimmed();
        e->setPlainText(words);
        w.document().setDocHasChanged(false);
        selectAll(e);
        MenuBar::action(&w, QStringLiteral("FormatRewrapText"))->trigger();
        const QStringList lines = e->toPlainText().split(u'\n');
        QVERIFY(lines.size() > 1);
        for (const QString &l : lines)
            QVERIFY2(l.size() <= 72, qPrintable(l));
        QCOMPARE(lines.join(u' ').simplified(), words);
        QVERIFY(w.document().DocHasChanged());

        e->setPlainText(QStringLiteral("abc"));
        selectAll(e);
        MenuBar::action(&w, QStringLiteral("FormatCentertext"))->trigger();
        const QString centred = e->toPlainText();
        QVERIFY(centred.startsWith(u' '));
        QCOMPARE(centred.trimmed(), QStringLiteral("abc"));
    }

    void stylesApplyToTheStyledBodyOnly()
    {
        Dlg_Mail w;
        QTextEdit *e = body(w);
        w.document().setChoice(ChoiceField::PopupFormat, 0);
        e->setPlainText(QStringLiteral("Hello world"));
        QTextCursor c(e->document());
        c.setPosition(0);
        c.setPosition(5, QTextCursor::KeepAnchor);
        e->setTextCursor(c);
        MenuBar::action(&w, QStringLiteral("StyleBoldMenu"))->trigger();
        QTextCursor probe(e->document());
        probe.setPosition(3);
        QVERIFY(probe.charFormat().fontWeight() < QFont::Bold); // plain format: no styles

        w.document().setChoice(ChoiceField::PopupFormat, 4);
        e->setTextCursor(c);
        MenuBar::action(&w, QStringLiteral("StyleBoldMenu"))->trigger();
        probe.setPosition(3);
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
        probe.setPosition(8);
        QVERIFY(probe.charFormat().fontWeight() < QFont::Bold);

        e->setTextCursor(c);
        MenuBar::action(&w, QStringLiteral("FormatCentertext"))->trigger();
        QCOMPARE(e->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        QCOMPARE(e->toPlainText(), QStringLiteral("Hello world")); // styled text is not rewrapped

        MenuBar::action(&w, QStringLiteral("FormatMenuMakePlainText"))->trigger();
        probe.setPosition(3);
        QVERIFY(probe.charFormat().fontWeight() < QFont::Bold);
        QCOMPARE(w.document().choice(ChoiceField::PopupFormat), 0);
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestFormatMenu t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_formatmenu.moc"
