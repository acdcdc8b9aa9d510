/*
 * Exercises the mail-merge insertion UI on a bare main window that is never shown: menu tag items,
 * the tag popup, the conditional-statement dialog, and the hyperlink editor and submenu. Each
 * insertion check follows the same steps. It puts a known string in a field with a known
 * selection, fires a menu action or dialog button, and compares the resulting text exactly. The
 * shared Main is reset before each test, so hyperlink and tag preferences set by one test start
 * fresh in the next.
 */
#include "app/Main.h"
#include "ui/Dlg_Conditional.h"
#include "ui/Dlg_Hyperlinks.h"
#include "ui/MenuBar.h"
#include "ui/PopupTags.h"
#include "ui/TagMenu.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace qvl;

namespace {

// A stand-in for the mailing window's message page: subject and body, the
// tag button and the statement button, and the menu bar.
struct Window
{
    // The window owns every widget through Qt parenting; the four pointers are non-owning and stay
    // valid while the Window lives.
    QMainWindow window;
    QLineEdit *subject = nullptr;
    QTextEdit *body = nullptr;
    QToolButton *tags = nullptr;
    QPushButton *conditional = nullptr;

    Window()
    {
        auto *page = new QWidget(&window);
        subject = new QLineEdit(page);
        subject->setObjectName(QStringLiteral("ED_Subject"));
        body = new QTextEdit(page);
        body->setObjectName(QStringLiteral("ED_Body"));
        // Pasted or dropped content enters the body as plain text only.
        body->setAcceptRichText(false);
        tags = new QToolButton(page);
        tags->setObjectName(QStringLiteral("PopupTags"));
        conditional = new QPushButton(QStringLiteral("条件文"), page);
        auto *l = new QVBoxLayout(page);
        l->addWidget(subject);
        l->addWidget(body);
        l->addWidget(tags);
        l->addWidget(conditional);
        window.setCentralWidget(page);
        // Menus are installed on the finished window, and action() below finds their items by
        // name.
        MenuBar::install(&window);
    }

    // const_cast lets this const accessor pass the window to MenuBar::action, which takes a
    // non-const pointer.
    QAction *action(const char *name) const { return MenuBar::action(const_cast<QMainWindow *>(&window), QString::fromLatin1(name)); }
};

// Replaces the text, then selects positions 2 to 4. With "ab--cd" the "--" is selected, so an
// insertion that replaces the selection gives "ab" + inserted + "cd", the shape every insertion
// check compares against.
void selectAll(QTextEdit *e, const QString &text)
{
    e->setPlainText(text);
    QTextCursor c = e->textCursor();
    c.setPosition(2);
    c.setPosition(4, QTextCursor::KeepAnchor);
    e->setTextCursor(c);
}

// Default tag names with only the first optional name changed to 性別. That label appears on
// TagsOpt1, as the [性別] tag, and as popup entry 21, while the twentieth keeps its default
// ([オプション20] in the data table).
std::array<QString, 20> names()
{
    std::array<QString, 20> n = Preferences::defaultTagNames();
    n[0] = QStringLiteral("性別");
    return n;
}

} // namespace

class TestMergeDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, so state such as the stored hyperlink list never carries
    // over.
    void init() { Main::resetInstance(); }

    // Each row pairs a menu command name with the exact tag text it must insert.
    void tagMenuInsertsIntoFocusedField_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("tag");
        QTest::newRow("surname") << QStringLiteral("TagsFirstName") << QStringLiteral("[姓]");
        QTest::newRow("given name") << QStringLiteral("TagsSurname") << QStringLiteral("[名]");
        QTest::newRow("full name") << QStringLiteral("TagsFullName") << QStringLiteral("[氏名]");
        QTest::newRow("date") << QStringLiteral("TagsDate") << QStringLiteral("[日付]");
        QTest::newRow("abbreviated date") << QStringLiteral("TagsDateAbbreviatedDate") << QStringLiteral("[年.月.日.(曜日)]");
        QTest::newRow("week") << QStringLiteral("TagsDateWeekofYear") << QStringLiteral("[通週]");
        QTest::newRow("optional 1") << QStringLiteral("TagsOpt1") << QStringLiteral("[性別]");
        QTest::newRow("optional 20") << QStringLiteral("TagsOpt20") << QStringLiteral("[オプション20]");
        QTest::newRow("total") << QStringLiteral("TagsTotalRecipients") << QStringLiteral("[全受信者数]");
    }

    void tagMenuInsertsIntoFocusedField()
    {
        QFETCH(QString, command);
        QFETCH(QString, tag);
        Window w;
        // Relabels the optional items from names(); the compare proves TagsOpt1 now reads 性別.
        TagMenu::updateOptionalNames(&w.window, names());
        QCOMPARE(w.action("TagsOpt1")->text(), QStringLiteral("性別"));
        selectAll(w.body, QStringLiteral("ab--cd"));
        w.body->setFocus();
        // With the body focused, the tag replaces the selected "--": for example, TagsDate turns
        // ab--cd into ab[日付]cd.
        MenuBar::action(&w.window, command)->trigger();
        QCOMPARE(w.body->toPlainText(), QStringLiteral("ab") + tag + QStringLiteral("cd"));
        // In the subject the same item goes there instead.
        w.subject->setText(QStringLiteral("Re: "));
        w.subject->setFocus();
        MenuBar::action(&w.window, command)->trigger();
        QCOMPARE(w.subject->text(), QStringLiteral("Re: ") + tag);
    }

    // Name tags need a focused text field, while TagsDateLongDate stays enabled on the button.
    // updateEnabling is called after each focus change and checked right after.
    void tagMenuNeedsATextField()
    {
        Window w;
        w.tags->setFocus();
        TagMenu::updateEnabling(&w.window);
        QVERIFY(!w.action("TagsFirstName")->isEnabled());
        QVERIFY(w.action("TagsDateLongDate")->isEnabled());
        w.body->setFocus();
        TagMenu::updateEnabling(&w.window);
        QVERIFY(w.action("TagsFirstName")->isEnabled());
    }

    void popupTags()
    {
        Window w;
        // PopupTags binds the tag button and the statement button to the body's focus, as the
        // events below show.
        auto *popup = new PopupTags(w.tags, w.body, w.conditional);
        popup->Interface_UpdateTags(names());
        // 41 items: six fixed entries with empty text at 5, fifteen more up to empty text at 20,
        // then the twenty optional names at 21 to 40.
        const QStringList items = popup->itemTexts();
        QCOMPARE(items.mid(0, 6), (QStringList{QStringLiteral("氏名"), QStringLiteral("姓"), QStringLiteral("名"),
                                               QStringLiteral("会社"), QStringLiteral("メールアドレス"), QString()}));
        QCOMPARE(items.at(6), QStringLiteral("年.月.日.曜日"));
        QCOMPARE(items.at(20), QString());
        QCOMPARE(items.at(21), QStringLiteral("性別"));
        QCOMPARE(items.size(), 41);
        // Neither 日付 nor 配信番号 is offered in the popup, though the menu's TagsDate inserts [日付].
        QVERIFY(!items.contains(QStringLiteral("日付")));
        QVERIFY(!items.contains(QStringLiteral("配信番号")));

        // Enabled only while the body has the focus.
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason), out(QEvent::FocusOut, Qt::OtherFocusReason);
        // Focus events are sent straight to the body, so the enabling logic is tested without
        // showing the window or moving real focus.
        QApplication::sendEvent(w.body, &in);
        QVERIFY(w.tags->isEnabled() && w.conditional->isEnabled());
        // A focus loss caused by a popup leaves the tag button enabled; only the ordinary FocusOut
        // disables both buttons.
        QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(w.body, &popupOut);
        QVERIFY(w.tags->isEnabled());
        QApplication::sendEvent(w.body, &out);
        QVERIFY(!w.tags->isEnabled() && !w.conditional->isEnabled());

        selectAll(w.body, QStringLiteral("ab--cd"));
        // Menu action indices match itemTexts, so action 21 is 性別 and replaces the "--" with [性別].
        w.tags->menu()->actions().at(21)->trigger();
        QCOMPARE(w.body->toPlainText(), QStringLiteral("ab[性別]cd"));
    }

    void conditionalEditor()
    {
        Window w;
        selectAll(w.body, QStringLiteral("ab--cd"));
        // The dialog targets the body, whose "--" is still selected; OK later inserts at that
        // selection.
        Dlg_Conditional dlg(w.body, names());
        // Triggers the first action on the button's menu whose text matches exactly, and fails the
        // test when none does.
        auto choose = [](QToolButton *b, const QString &text) {
            for (QAction *a : b->menu()->actions())
                if (a->text() == text) {
                    a->trigger();
                    return;
                }
            QFAIL(qPrintable(QStringLiteral("no item ") + text));
        };
        // The pieces build the statement in order: <IF, the condition tag [[性別]], then the rule #?
        // with an empty quoted value and the caret inside, so typing 男 gives "男". The cursor is
        // moved to the end before <AND> and before > so those land after the quotes.
        choose(dlg.BB_CSTags, QStringLiteral("<IF"));
        choose(dlg.BB_CSTag, QStringLiteral("性別"));
        choose(dlg.BB_Rule, QStringLiteral("で始まる"));
        // The caret waits between the two quotes.
        dlg.ED_Message->insertPlainText(QStringLiteral("男"));
        QTextCursor c = dlg.ED_Message->textCursor();
        c.movePosition(QTextCursor::End);
        dlg.ED_Message->setTextCursor(c);
        choose(dlg.BB_Instr, QStringLiteral("<AND>"));
        choose(dlg.BB_CSTag, QStringLiteral("姓"));
        choose(dlg.BB_Rule, QStringLiteral("と異なる"));
        c.movePosition(QTextCursor::End);
        dlg.ED_Message->setTextCursor(c);
        dlg.ED_Message->insertPlainText(QStringLiteral(">"));
        // BB_Tag inserts the plain tag [姓], unlike BB_CSTag's condition form [[姓]].
        choose(dlg.BB_Tag, QStringLiteral("姓"));
        choose(dlg.BB_CSTags, QStringLiteral("</IF>"));
        const QString statement = QStringLiteral("<IF [[性別]] #? \"男\"<AND> [[姓]] <> \"\">[姓] </IF> ");
        QCOMPARE(dlg.ED_Message->toPlainText(), statement);

        // Keywords are highlighted.
        const QTextBlock block = dlg.ED_Message->document()->firstBlock();
        // Records where each bold range starts in the first block; exactly three must start, at
        // <IF (offset 0), <AND> and </IF>.
        QList<int> bold;
        for (const QTextLayout::FormatRange &r : block.layout()->formats())
            if (r.format.fontWeight() == QFont::Bold)
                bold << r.start;
        QCOMPARE(bold, (QList<int>{0, int(statement.indexOf(u"<AND>")), int(statement.indexOf(u"</IF>"))}));

        // Accepting replaces the body's selected "--" with the whole statement, trailing space
        // included.
        dlg.PB_Ok->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(w.body->toPlainText(), QStringLiteral("ab") + statement + QStringLiteral("cd"));

        // A blank statement leaves the body alone.
        Dlg_Conditional blank(w.body, names());
        blank.ED_Message->setPlainText(QStringLiteral("  \n "));
        blank.PB_Ok->click();
        QCOMPARE(w.body->toPlainText(), QStringLiteral("ab") + statement + QStringLiteral("cd"));
    }

    void hyperlinkEditor()
    {
        Main &m = Main::instance();
        // One stored link, Home, which the dialog loads as its single row; all three buttons stay
        // off until fields or a selection allow them.
        QVERIFY(m.Interface_UpdateHyperlinksMenu(QStringLiteral("Home"), QStringLiteral("http://example.jp/")));
        Dlg_Hyperlinks dlg;
        QCOMPARE(dlg.LB_HyperLinks->topLevelItemCount(), 1);
        QVERIFY(!dlg.Push_add->isEnabled() && !dlg.Push_Edit->isEnabled() && !dlg.Push_Remove->isEnabled());

        // Add needs both name and URL. Both are trimmed, so " Shop " and "shop.example.jp " are
        // stored as Shop and shop.example.jp, and the name field is then cleared.
        dlg.ED_Name->setText(QStringLiteral(" Shop "));
        QVERIFY(!dlg.Push_add->isEnabled());
        dlg.ED_URL->setText(QStringLiteral("shop.example.jp "));
        QVERIFY(dlg.Push_add->isEnabled());
        dlg.Push_add->click();
        QCOMPARE(dlg.rows().last(), (HyperlinkList::Entry{QStringLiteral("Shop"), QStringLiteral("shop.example.jp")}));
        QVERIFY(dlg.ED_Name->text().isEmpty());
        // Not a link address: drawn red; a link: blue and underlined.
        QCOMPARE(dlg.LB_HyperLinks->topLevelItem(1)->foreground(1).color(), QColor(Qt::red));
        QVERIFY(dlg.LB_HyperLinks->topLevelItem(0)->font(1).underline());
        QCOMPARE(dlg.LB_HyperLinks->topLevelItem(0)->background(0).color(), QColor(237, 243, 254));

        // The same name in another case is refused.
        dlg.LB_HyperLinks->clearSelection();
        dlg.ED_Name->setText(QStringLiteral("HOME"));
        dlg.ED_URL->setText(QStringLiteral("http://x"));
        dlg.Push_add->click();
        QCOMPARE(dlg.rows().size(), 2);

        // Selecting copies the row into the fields; editing keeps the texts.
        dlg.LB_HyperLinks->setCurrentItem(dlg.LB_HyperLinks->topLevelItem(1));
        QCOMPARE(dlg.ED_Name->text(), QStringLiteral("Shop"));
        QVERIFY(dlg.Push_Edit->isEnabled() && dlg.Push_Remove->isEnabled());
        dlg.ED_URL->setText(QStringLiteral("http://shop.example.jp/"));
        dlg.Push_Edit->click();
        QCOMPARE(dlg.rows().at(1).target, QStringLiteral("http://shop.example.jp/"));
        // Reselecting row 1 refills the fields from its stored row. The new name home would clash
        // with Home, so Edit keeps Shop.
        dlg.LB_HyperLinks->setCurrentItem(dlg.LB_HyperLinks->topLevelItem(1));
        dlg.ED_Name->setText(QStringLiteral("home"));
        dlg.Push_Edit->click();
        QCOMPARE(dlg.rows().at(1).name, QStringLiteral("Shop"));

        dlg.LB_HyperLinks->clearSelection();
        dlg.ED_Name->setText(QStringLiteral("Mail"));
        dlg.ED_URL->setText(QStringLiteral("mailto:a@example.jp"));
        dlg.Push_add->click();
        // After Mail is added, removing row 0 (Home) leaves Shop and Mail in that order.
        dlg.LB_HyperLinks->setCurrentItem(dlg.LB_HyperLinks->topLevelItem(0));
        dlg.Push_Remove->click();
        QCOMPARE(dlg.rows().size(), 2);

        // Cancel would keep the old list; OK replaces it.
        QCOMPARE(m.prefs.hyperlinks.entries().size(), 1);
        dlg.PB_Ok->click();
        QCOMPARE(m.prefs.hyperlinks.entries(),
                 (QList<HyperlinkList::Entry>{{QStringLiteral("Shop"), QStringLiteral("http://shop.example.jp/")},
                                              {QStringLiteral("Mail"), QStringLiteral("mailto:a@example.jp")}}));
    }

    void hyperlinkSubmenu()
    {
        Main &m = Main::instance();
        // Stored as First, Second, Third; the submenu lists them in reverse, then a separator and
        // the edit item.
        m.replaceHyperlinks({{QStringLiteral("First"), QStringLiteral("http://1")},
                             {QStringLiteral("Second"), QStringLiteral("http://2")},
                             {QStringLiteral("Third"), QStringLiteral("http://3")}});
        Window w;
        QMenu *links = MenuBar::menu(&w.window, QStringLiteral("EditInsertHyperLink"));
        MenuBar::fillHyperlinkMenu(links, &w.window);
        QStringList texts;
        for (QAction *a : links->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("Third"), QStringLiteral("Second"), QStringLiteral("First"),
                                     QStringLiteral("-"), QStringLiteral("編集...")}));
        selectAll(w.body, QStringLiteral("ab--cd"));
        // Action 1 is Second, which replaces the selected "--" with the name between << and >>.
        links->actions().at(1)->trigger();
        QCOMPARE(w.body->toPlainText(), QStringLiteral("ab<<Second>>cd"));
    }
};

// QTEST_MAIN supplies main with an application object and runs each private slot as a test; the
// moc include is needed because this Q_OBJECT class lives in a .cpp.
QTEST_MAIN(TestMergeDialogs)
#include "tst_mergedialogs.moc"
