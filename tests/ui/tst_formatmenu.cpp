/*
 * Checks that the Format menu's rewrap, centre, bold and make-plain commands act on the mail body
 * according to the mailing's format choice. In plain format (0) rewrap and centre change the
 * characters and bold does nothing. In the styled format (4) bold and centring set character and
 * block formats and leave the text unchanged.
 */
#include "document/MailingDocument.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailCommands.h"
#include "ui/MenuBar.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

using namespace qvl;

namespace {
// Chooses a Format item as the user does: with the body focused, and the
// items enabled by the window's rules first.
void chooseOnBody(qvl::Dlg_Mail &w, QTextEdit *body, const char *name)
{
    body->setFocus();
    w.commands()->EnableMenuItems();
    qvl::MenuBar::action(&w, QString::fromLatin1(name))->trigger();
}
} // namespace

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
        // Forty words joined by spaces make 199 characters, far past the 72-character limit
        // checked below, so the rewrap must break the line several times.
        const QString words = QStringLiteral("word ").repeated(40).trimmed();
        e->setPlainText(words);
        // Clearing the changed flag here lets the check at the end prove that the rewrap itself
        // marked the document changed.
        w.document().setDocHasChanged(false);
        selectAll(e);
        chooseOnBody(w, e, "FormatRewrapText");
        const QStringList lines = e->toPlainText().split(u'\n');
        QVERIFY(lines.size() > 1);
        for (const QString &l : lines)
            QVERIFY2(l.size() <= 72, qPrintable(l));
        // Joining the lines back with spaces gives the original words, so the rewrap only moved
        // breaks and dropped or split no word.
        QCOMPARE(lines.join(u' ').simplified(), words);
        QVERIFY(w.document().DocHasChanged());

        e->setPlainText(QStringLiteral("abc"));
        selectAll(e);
        chooseOnBody(w, e, "FormatCentertext");
        const QString centred = e->toPlainText();
        // In plain format centring pads the line with leading spaces rather than setting an
        // alignment.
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
        // Selects the first five characters, "Hello", so positions 3 and 8 fall inside and outside
        // the selection.
        c.setPosition(5, QTextCursor::KeepAnchor);
        e->setTextCursor(c);
        chooseOnBody(w, e, "StyleBoldMenu");
        QTextCursor probe(e->document());
        probe.setPosition(3);
        QVERIFY(probe.charFormat().fontWeight() < QFont::Bold); // plain format: no styles

        w.document().setChoice(ChoiceField::PopupFormat, 4);
        e->setTextCursor(c);
        chooseOnBody(w, e, "StyleBoldMenu");
        probe.setPosition(3);
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
        probe.setPosition(8);
        QVERIFY(probe.charFormat().fontWeight() < QFont::Bold);

        e->setTextCursor(c);
        chooseOnBody(w, e, "FormatCentertext");
        // Styled centring sets the first block's alignment; only the horizontal bits are compared.
        QCOMPARE(e->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        QCOMPARE(e->toPlainText(), QStringLiteral("Hello world")); // styled text is not rewrapped

        chooseOnBody(w, e, "FormatMenuMakePlainText");
        probe.setPosition(3);
        QVERIFY(probe.charFormat().fontWeight() < QFont::Bold);
        // Making the body plain drops the bold and sets the format choice back to 0.
        QCOMPARE(w.document().choice(ChoiceField::PopupFormat), 0);
    }
};

int main(int argc, char **argv)
{
    // The program's own Application is created instead of using QTEST_MAIN, and the slots then run
    // through QTest::qExec.
    Application app(argc, argv);
    TestFormatMenu t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_formatmenu.moc"
