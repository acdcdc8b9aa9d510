/*
 * Qt Test cases that drive the mailing window Dlg_Mail, its recipient table and the recipient
 * editor, checking that widgets and MailingDocument follow each other in both directions. Each
 * test slot builds its own window or document, and init runs before each one. Widgets are reached
 * by object name through the child helper. Questions to the user go to ScriptedPrompter, which
 * returns a fixed answer and records each prompt id. Several checks wait with QTRY_ macros or
 * processEvents because layout, title and editors update through later events.
 */
#include "app/Main.h"
#include "app/Prompter.h"
#include "delivery/DeliveryRun.h"
#include "document/DocumentFields.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_Recipients.h"
#include "ui/MailRecipientsPage.h"
#include "ui/RecipientView.h"
#include "ui/cEmailEditField.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// Prompter that never shows anything. ask appends the prompt id to asked and returns answer, and
// chooseFile returns a default-constructed QString, so a test can both steer and inspect every
// question.
class ScriptedPrompter final : public Prompter
{
public:
    // Value every ask returns. Tests set it before the action that prompts.
    int answer = 0;
    // Ids of all prompts in the order asked, so a test can check that none came up or that the
    // last one was a given id.
    QStringList asked;
    int ask(const Prompt &p) override
    {
        asked << p.id;
        return answer;
    }
    QString chooseFile(const QString &, const QString &) override { return {}; }
};

// Looks up a descendant of w by type and object name. qFatal stops the whole run at once, naming
// the widget, instead of leaving a null pointer to crash a later line.
template<typename W>
W *child(QWidget *w, const char *name)
{
    W *c = w->findChild<W *>(QLatin1String(name));
    if (!c)
        qFatal("no widget %s", name);
    return c;
}

} // namespace

class TestMailWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test slot, so every test starts after Main::resetInstance.
    void init() { Main::resetInstance(); }

    // Checks a freshly activated window: the five pages in order, the default text, enabled state
    // and label of the settings controls, and that an untouched document is not marked changed.
    void newWindowShowsDefaults()
    {
        Dlg_Mail w;
        w.applyFirstActivation();
        QTabWidget *tabs = w.tabPanel();
        QCOMPARE(tabs->count(), 5);
        const QStringList pages = {"メッセージ", "受信者", "設定", "プレビュー", "配信"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(tabs->tabText(i), pages.at(i));
        QCOMPARE(child<QComboBox>(&w, "PopupFormat")->currentText(), QStringLiteral("テキスト形式"));
        QCOMPARE(child<QComboBox>(&w, "Popup_Priority")->currentText(), QStringLiteral("標準"));
        QCOMPARE(child<QComboBox>(&w, "Popup_Connections")->currentText(), QStringLiteral("5"));
        QCOMPARE(child<QComboBox>(&w, "PopUp_Encoding")->currentText(), QStringLiteral("Base64"));
        QCOMPARE(child<QComboBox>(&w, "Popup_SMTPSSL")->currentText(), QStringLiteral("SSLが無効になりました"));
        QCOMPARE(child<QComboBox>(&w, "PopAuth")->currentText(), QStringLiteral("なし"));
        QCOMPARE(child<QComboBox>(&w, "Pop_BulkNum")->currentText(), QStringLiteral("全て同時に"));
        // The interval stays disabled while the bulk count is the all-at-once default.
        // widgetsAndDocumentBothWays shows it enabling once 300 is chosen.
        QVERIFY(!child<QComboBox>(&w, "Pop_Interval")->isEnabled());
        QVERIFY(child<QCheckBox>(&w, "CheckCustom")->isChecked());
        QCOMPARE(child<QCheckBox>(&w, "CheckCustom")->text(), QStringLiteral("一個ずつ（お勧めします）"));
        // With CheckCustom checked, the default To header field is disabled. Unchecking it enables
        // the field, as widgetsAndDocumentBothWays checks.
        QVERIFY(!child<QLineEdit>(&w, "ED_DefaultToHeader")->isEnabled());
        QVERIFY(!child<QPushButton>(&w, "Push_Update")->isEnabled());
        QCOMPARE(child<QPushButton>(&w, "Push_Update")->text(), QStringLiteral("保存"));
        QVERIFY(child<QCheckBox>(&w, "CheckLogOutput")->isChecked());
        QCOMPARE(child<QCheckBox>(&w, "CB_72Chars")->text(), QStringLiteral("文書の長さを確認"));
        QVERIFY(child<QLineEdit>(&w, "ED_POPPassword")->echoMode() == QLineEdit::Password);
        // qobject_cast yields null unless ED_From is the filtering cEmailEditField rather than a
        // plain QLineEdit.
        QVERIFY(qobject_cast<cEmailEditField *>(child<QLineEdit>(&w, "ED_From")));
        QCOMPARE(child<QLabel>(&w, "ST_UserCount")->text(), QStringLiteral("リスト空き"));
        QVERIFY(!w.document().DocHasChanged());
    }

    // Every page fits the window at the smallest size a user is likely to
    // have and at a large one: no control lies outside the window (a
    // scrolled page may hide its lower part, within its own viewport).
    void everyPageFitsTheWindow_data()
    {
        // One row per window size. The test body runs once for each.
        QTest::addColumn<QSize>("size");
        QTest::newRow("640x480") << QSize(640, 480);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void everyPageFitsTheWindow()
    {
        QFETCH(QSize, size);
        Dlg_Mail w;
        w.resize(size);
        w.show();
        // Waiting for exposure makes the geometry read below come from a shown, laid-out window.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Confirms the window really took the requested size, otherwise the containment checks
        // would test some other size.
        QCOMPARE(w.size(), size);
        QTabWidget *tabs = w.tabPanel();
        const QRect inside = w.rect();
        for (int page = 0; page < tabs->count(); ++page) {
            // Each page is made current and events are processed so its layout settles before
            // positions are read.
            tabs->setCurrentIndex(page);
            QCoreApplication::processEvents();
            const QList<QWidget *> widgets = w.findChildren<QWidget *>();
            for (QWidget *c : widgets) {
                // Hidden widgets and separate top-level windows such as popups are outside this
                // check.
                if (!c->isVisible() || c->isWindow())
                    continue;
                // Walks up to the window looking for a scroll area viewport. A widget inside one
                // may lie beyond the visible part by design, so it is skipped.
                bool scrolled = false;
                for (QWidget *p = c->parentWidget(); p && p != &w; p = p->parentWidget())
                    if (p->objectName() == QLatin1String("qt_scrollarea_viewport"))
                        scrolled = true;
                if (scrolled)
                    continue;
                // The widget's rectangle in window coordinates must lie wholly inside w.rect().
                // The message names its class, object name, page and geometry.
                const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
                QVERIFY2(inside.contains(r), qPrintable(QStringLiteral("%1 %2 on page %3 at %4,%5 %6x%7")
                                                            .arg(QString::fromLatin1(c->metaObject()->className()),
                                                                 c->objectName())
                                                            .arg(page)
                                                            .arg(r.x())
                                                            .arg(r.y())
                                                            .arg(r.width())
                                                            .arg(r.height())));
            }
        }
        // The message page: the body keeps most of the room, the statement
        // button its natural width, the address column room for an address.
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        auto *body = child<QTextEdit>(&w, "ED_Body");
        // The body must end up taller than the attachment area at both sizes.
        const int attachments = child<QWidget>(&w, "AttachmentArea")->height();
        QVERIFY2(body->height() > attachments,
                 qPrintable(QStringLiteral("body %1, attachments %2").arg(body->height()).arg(attachments)));
        auto *conditional = child<QPushButton>(&w, "PushConditional");
        // A width equal to the size hint means the layout did not stretch or squeeze the button.
        QCOMPARE(conditional->width(), conditional->sizeHint().width());
        tabs->setCurrentIndex(1);
        QCoreApplication::processEvents();
        RecipientView *view = w.recipientsPage()->view();
        // The address column must be wider than a typical long address drawn in the view's own
        // font.
        QVERIFY(view->columnWidth(C::Address)
                > view->fontMetrics().horizontalAdvance(QStringLiteral("taro.yamada@example.co.jp")));
        // The first tag column must stay narrower than the address column.
        QVERIFY(view->columnWidth(C::forTag(1)) < view->columnWidth(C::Address));
        // The document keeps its widths until the user drags one.
        QCOMPARE(w.document().ColumnWidths, QString::fromLatin1(DocumentFields::kDefaultColumnWidths));
    }

    // The row picture says what it means.
    void statusPictureTooltips()
    {
        // Four rows share one address. Their Status values are empty, Sent, Failed and an
        // asterisk, and each maps to its own tooltip on the Send column.
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        RecipientRecord r;
        r.cells[C::Address] = QStringLiteral("a@example.jp");
        QVERIFY(t.appendRecipients({r, r, r, r}));
        t.setCell(1, C::Status, QStringLiteral("Sent"));
        t.setCell(2, C::Status, QStringLiteral("Failed"));
        t.setCell(3, C::Status, QStringLiteral("*"));
        const QStringList expected = {"未送信", "送信済み", "失敗", "送信中"};
        for (int row = 0; row < 4; ++row)
            QCOMPARE(t.index(row, C::Send).data(Qt::ToolTipRole).toString(), expected.at(row));
        // An invalid QVariant means the address column has no tooltip at all.
        QVERIFY(!t.index(0, C::Address).data(Qt::ToolTipRole).isValid());
        Dlg_Mail w;
        // The legend on the window must hold at least six labels.
        QVERIFY(child<QWidget>(&w, "StatusLegend")->findChildren<QLabel *>().size() >= 6);
    }

    // What the window says about itself stays true: the title shows unsaved
    // changes, a cancel message goes at the next key press, a finished
    // run's result at the reset of the statuses, and the log follows its
    // newest lines unless the user scrolled up.
    void statusLinesThatNoLongerHold()
    {
        Dlg_Mail w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Baseline title before any change is flagged.
        const QString title = w.windowTitle();
        w.document().setDocHasChanged(true);
        // Only the native window title gains the asterisk, and windowTitle stays as set. QTRY
        // waits because the native title updates later.
        QTRY_COMPARE(w.windowHandle()->title(), title + u'*');
        w.setWindowTitle(title + QStringLiteral(" – 1/2"));
        // The asterisk goes before the progress suffix, not at the very end, while windowTitle
        // keeps the plain text.
        QCOMPARE(w.windowHandle()->title(), title + QStringLiteral("* – 1/2"));
        QCOMPARE(w.windowTitle(), title + QStringLiteral(" – 1/2")); // what the commands read
        w.document().setDocHasChanged(false);
        // Clearing the flag removes the asterisk and leaves the suffix in place.
        QTRY_COMPARE(w.windowHandle()->title(), title + QStringLiteral(" – 1/2"));

        auto *status = child<QLabel>(&w, "StatusMessage");
        auto *subject = child<QLineEdit>(&w, "ED_Subject");
        status->setText(QStringLiteral("操作はユーザーによりキャンセルされました！"));
        // A key press in the subject field clears the cancel message. The success message survives
        // a key press and is cleared only by Mail_ResetStatus.
        QTest::keyClick(subject, Qt::Key_A);
        QCOMPARE(status->text(), QString());
        status->setText(QStringLiteral("メールの送信が成功しました！"));
        QTest::keyClick(subject, Qt::Key_B);
        QCOMPARE(status->text(), QStringLiteral("メールの送信が成功しました！"));
        w.Mail_ResetStatus();
        QCOMPARE(status->text(), QString());

        w.tabPanel()->setCurrentIndex(4);
        auto *log = child<QPlainTextEdit>(&w, "ED_Log");
        QScrollBar *bar = log->verticalScrollBar();
        // Two hundred lines give the log a scroll range, and the view must stay at the bottom as
        // lines arrive.
        for (int i = 0; i < 200; ++i)
            Q_EMIT w.deliveryRun()->logAppended(QStringLiteral("[1] line %1\n").arg(i));
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // Once the user scrolls up, a new line must leave the position alone.
        bar->setValue(0);
        Q_EMIT w.deliveryRun()->logAppended(QStringLiteral("[1] one more\n"));
        QCOMPARE(bar->value(), 0);
    }

    void widgetsAndDocumentBothWays()
    {
        Dlg_Mail w;
        w.show();
        MailingDocument &doc = w.document();
        auto *from = child<QLineEdit>(&w, "ED_From");
        // Everything from the line break on is dropped, both in the document and in the widget,
        // and the edit marks the document changed.
        from->setText(QStringLiteral("taro@example.com\r\nJunk"));
        QCOMPARE(doc.text(TextField::ED_From), QStringLiteral("taro@example.com"));
        QCOMPARE(from->text(), QStringLiteral("taro@example.com"));
        QVERIFY(doc.DocHasChanged());
        // STARTTLS required, after the old entries, chosen as the next index.
        auto *ssl = child<QComboBox>(&w, "Popup_SMTPSSL");
        // Seven entries, with STARTTLS required last at index 6. The document stores that index.
        QCOMPARE(ssl->count(), 7);
        QCOMPARE(ssl->itemText(6), QStringLiteral("STARTTLS（必須）"));
        ssl->setCurrentIndex(6);
        QCOMPARE(doc.choice(ChoiceField::Popup_SMTPSSL), 6);

        // Document-to-widget direction: setting the document text updates the field.
        doc.setText(TextField::ED_Subject, QStringLiteral("ご案内"));
        QCOMPARE(child<QLineEdit>(&w, "ED_Subject")->text(), QStringLiteral("ご案内"));
        child<QTextEdit>(&w, "ED_Body")->setPlainText(QStringLiteral("本文\n二行目"));
        QCOMPARE(doc.text(TextField::ED_Body), QStringLiteral("本文\n二行目"));

        // PopAuth drives what the settings page shows.
        w.tabPanel()->setCurrentIndex(2);
        // The settings page is current and the window shown, so isVisible reflects the layout.
        // Index 2 shows the ESMTP auth choice and hides the POP host.
        child<QComboBox>(&w, "PopAuth")->setCurrentIndex(2);
        QCOMPARE(doc.choice(ChoiceField::PopAuth), 2);
        QVERIFY(child<QComboBox>(&w, "Popup_ESMTPAuth")->isVisible());
        QVERIFY(!child<QLineEdit>(&w, "ED_POPHostAddress")->isVisible());
        QVERIFY(child<QLineEdit>(&w, "ED_POPAccountID")->isEnabled());
        // Setting the choice in the document moves the combo back and reverses the visibility.
        doc.setChoice(ChoiceField::PopAuth, 1);
        QCOMPARE(child<QComboBox>(&w, "PopAuth")->currentIndex(), 1);
        QVERIFY(!child<QComboBox>(&w, "Popup_ESMTPAuth")->isVisible());
        QVERIFY(child<QLineEdit>(&w, "ED_POPHostAddress")->isVisible());

        // Choosing "300" stores code 50 through the index the file writer reads.
        auto *bulk = child<QComboBox>(&w, "Pop_BulkNum");
        // findText locates the item by its text, so the test does not depend on where 300 sits in
        // the list.
        bulk->setCurrentIndex(bulk->findText(QStringLiteral("300")));
        QCOMPARE(DocumentFields::bulkNumCode(doc.choice(ChoiceField::Pop_BulkNum)), 50);
        // Once a bulk count other than the default is chosen, the interval becomes enabled.
        QVERIFY(child<QComboBox>(&w, "Pop_Interval")->isEnabled());
        child<QCheckBox>(&w, "CheckCustom")->setChecked(false);
        QVERIFY(child<QLineEdit>(&w, "ED_DefaultToHeader")->isEnabled());

        // The reset restores the settings defaults and clears From, but leaves message fields such
        // as the subject untouched.
        w.Interface_ResetSettingsPanel();
        QCOMPARE(from->text(), QString());
        QCOMPARE(child<QComboBox>(&w, "Popup_Connections")->currentText(), QStringLiteral("5"));
        QCOMPARE(bulk->currentIndex(), 0);
        QVERIFY(child<QCheckBox>(&w, "CheckCustom")->isChecked());
        QCOMPARE(child<QLineEdit>(&w, "ED_Subject")->text(), QStringLiteral("ご案内"));
    }

    void addressFieldSwallowsOtherKeys()
    {
        cEmailEditField field;
        // The space and both parentheses are swallowed as typed, so the text is left as the bare
        // address.
        QTest::keyClicks(&field, QStringLiteral("ta ro(@)x.jp"));
        QCOMPARE(field.text(), QStringLiteral("taro@x.jp"));
    }

    void tableEditingAndCounters()
    {
        Dlg_Mail w;
        // With answer 0, any question during these edits gets 0.
        ScriptedPrompter ask;
        RecipientTable &table = w.document().LB_AddrList();
        table.setPrompter(&ask);
        w.tabPanel()->setCurrentIndex(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        RecipientView *view = w.recipientsPage()->view();

        // Add appends one row and opens an editor in column 1.
        child<QPushButton>(&w, "Push_add")->click();
        QCOMPARE(table.rowCount(), 1);
        QTRY_VERIFY(view->isEditing());
        QCOMPARE(view->currentIndex().column(), 1);
        QCOMPARE(child<QLabel>(&w, "ST_UserCount")->text(), QStringLiteral("リストに存在する1受信者"));
        // Not selected for sending until it has an address.
        QCOMPARE(child<QLabel>(&w, "ST_UserSelected")->text(), QStringLiteral("0 受信者が選択されました"));

        // Type the surname, Tab on to the given name and the address.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->insert(QStringLiteral("山田"));
        QTest::keyClick(editor, Qt::Key_Tab);
        QTRY_COMPARE(view->currentIndex().column(), 2);
        editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->insert(QStringLiteral("太郎"));
        QTest::keyClick(editor, Qt::Key_Tab);
        QTRY_COMPARE(view->currentIndex().column(), 3);
        editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        // The angle brackets are typed but stored without them, as the address check below shows.
        QTest::keyClicks(editor, QStringLiteral("<taro@example.com>"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!view->isEditing());
        QCOMPARE(table.cell(0, C::Surname), QStringLiteral("山田"));
        QCOMPARE(table.cell(0, C::GivenName), QStringLiteral("太郎"));
        QCOMPARE(table.cell(0, C::Address), QStringLiteral("taro@example.com"));
        QCOMPARE(child<QLabel>(&w, "ST_UserSelected")->text(), QStringLiteral("1 受信者が選択されました"));
        // The duplicate lookup ignores case: the uppercase local part still matches the stored
        // address.
        QVERIFY(table.Recipient_isDuplicate(QStringLiteral("TARO@example.com")));
        QVERIFY(w.document().DocHasChanged());

        // The first add on an empty table used up the one warning about
        // editing without a stored list.
        ask.answer = 0;
        // The second add raises no prompt at all, so asked stays empty.
        child<QPushButton>(&w, "Push_add")->click();
        QVERIFY(ask.asked.isEmpty());
        QCOMPARE(table.rowCount(), 2);
        QTRY_VERIFY(view->isEditing());
        // Escape closes the editor and leaves the new, empty row in place.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Setting an address that differs only in case still succeeds, and the last prompt
        // recorded is the already-exists alert.
        QVERIFY(table.setData(table.index(1, C::Address), QStringLiteral("Taro@Example.com")));
        QCOMPARE(ask.asked.last(), QStringLiteral("Dlg_AlertRecipientAlreadyExists"));

        // The Delete key removes the selected rows after asking.
        view->setFocus();
        // Selection lives in the table model. Selecting row 1 enables Remove.
        table.clearSelection();
        table.setSelected(1, true);
        QVERIFY(child<QPushButton>(&w, "Push_Remove")->isEnabled());
        // With answer 0, the Delete key removes the selected row, bringing the count back to one.
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(child<QLabel>(&w, "ST_UserCount")->text(), QStringLiteral("リストに存在する1受信者"));
        // An empty string from checkInvariants means no rule of the table is broken.
        QCOMPARE(table.checkInvariants(), QString());
    }

    void contextMenuEntries()
    {
        Dlg_Mail w;
        RecipientTable &table = w.document().LB_AddrList();
        RecipientRecord r;
        r.cells[C::Address] = QStringLiteral("a@x.jp");
        table.appendRecipients({r});
        // Lists a menu's action texts, with "-" standing for each separator.
        auto texts = [](QMenu *m) {
            QStringList out;
            for (QAction *a : m->actions())
                out << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return out;
        };
        // The caller owns the built menu, and unique_ptr deletes it. With no selection, only the
        // select, reset and delete entries appear.
        std::unique_ptr<QMenu> plain(w.recipientsPage()->Interface_BuildListCM());
        QCOMPARE(texts(plain.get()),
                 QStringList({"送信済みを選択", "未送信を選択", "失敗項目を選択", "-", "全てリセット", "すべて削除"}));
        // With a row selected, the edit and mark entries come first.
        table.setSelected(0, true);
        std::unique_ptr<QMenu> withRow(w.recipientsPage()->Interface_BuildListCM());
        QCOMPARE(texts(withRow.get()),
                 QStringList({"編集...", "-", "送信済みにする", "未送信にする", "-", "送信済みを選択",
                              "未送信を選択", "失敗項目を選択", "-", "全てリセット", "すべて削除"}));
        // Index 2 is the mark-as-sent entry, which sets the selected row's status to Sent.
        withRow->actions().at(2)->trigger();
        QCOMPARE(table.status(0), QStringLiteral("Sent"));
        withRow->actions().at(9)->trigger(); // 全てリセット
        QCOMPARE(table.status(0), QString());
    }

    void recipientEditor()
    {
        Dlg_Mail w;
        MailingDocument &doc = w.document();
        // Naming tag 1 gives the editor's row 4 that label.
        doc.setTag_Opt(1, QStringLiteral("会員番号"));
        RecipientTable &table = doc.LB_AddrList();
        RecipientRecord a, b;
        a.cells[C::Surname] = QStringLiteral("山田");
        a.cells[C::Address] = QStringLiteral("taro@example.com");
        a.cells[C::Status] = QStringLiteral("Sent");
        b.cells[C::Address] = QStringLiteral("other@example.com");
        table.appendRecipients({a, b});
        // Clearing the flag lets later checks tell whether the editor itself changed the document.
        doc.setDocHasChanged(false);

        // Editor for row 0, parented to the window.
        Dlg_Recipients editor(doc, 0, &w);
        QTableWidget *list = editor.tags();
        // One row per field, field name in column 0 and value in column 1.
        QCOMPARE(list->rowCount(), 24);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("姓"));
        QCOMPARE(list->item(2, 0)->text(), QStringLiteral("会社"));
        QCOMPARE(list->item(3, 0)->text(), QStringLiteral("メールアドレス"));
        QCOMPARE(list->item(4, 0)->text(), QStringLiteral("会員番号"));
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("山田"));
        // isRefused takes a field row and a character: '<' is refused for the surname row but
        // allowed in the address row, and '/' is refused for row 10.
        QVERIFY(Dlg_Recipients::isRefused(0, u'<'));
        QVERIFY(!Dlg_Recipients::isRefused(3, u'<'));
        QVERIFY(Dlg_Recipients::isRefused(10, u'/'));

        // A duplicate of another row is refused and the dialog stays.
        list->item(3, 1)->setText(QStringLiteral("OTHER@example.com"));
        // Because the address duplicates row 1, accept does not close the dialog and the result
        // stays Rejected, with nothing written.
        editor.accept();
        QCOMPARE(editor.result(), int(QDialog::Rejected));
        QCOMPARE(table.cell(0, C::Address), QStringLiteral("taro@example.com"));
        QVERIFY(!doc.DocHasChanged());

        list->item(3, 1)->setText(QStringLiteral("new@example.com"));
        list->item(4, 1)->setText(QStringLiteral("A-17"));
        // The asterisk in the company is stored as a space.
        list->item(2, 1)->setText(QStringLiteral("株式会社*テスト"));
        editor.accept();
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(table.cell(0, C::Address), QStringLiteral("new@example.com"));
        QCOMPARE(table.cell(0, C::forTag(1)), QStringLiteral("A-17"));
        QCOMPARE(table.cell(0, C::Company), QStringLiteral("株式会社 テスト"));
        // Saving the edit clears the Sent status. The old address is no longer found as a
        // duplicate.
        QCOMPARE(table.status(0), QString());
        QVERIFY(!table.Recipient_isDuplicate(QStringLiteral("taro@example.com")));
        QVERIFY(doc.DocHasChanged());
        QCOMPARE(table.checkInvariants(), QString());
    }

    void selectWalkThroughProgressWindow()
    {
        Dlg_Mail w;
        RecipientTable &table = w.document().LB_AddrList();
        // Rows with i % 5 == 0 (0, 5, …, 495) are Sent, which makes 100 of the 500.
        QList<RecipientRecord> rows(500);
        for (int i = 0; i < rows.size(); ++i) {
            rows[i].cells[C::Address] = QStringLiteral("u%1@x.jp").arg(i);
            rows[i].cells[C::Status] = i % 5 == 0 ? QStringLiteral("Sent") : QString();
        }
        table.appendRecipients(rows);
        // Recipient_Select(1) selects the Sent rows and returns how many, 100 here, which also
        // enables Remove.
        QCOMPARE(w.Recipient_Select(1), 100);
        QVERIFY(child<QPushButton>(&w, "Push_Remove")->isEnabled());
        w.setWindowTitle(QStringLiteral("案内 – 120/500"));
        // Mail_ResetStatus strips the progress suffix from the title and clears the statuses, so a
        // second select finds 0 rows and Remove is disabled again.
        w.Mail_ResetStatus();
        QCOMPARE(w.windowTitle(), QStringLiteral("案内"));
        QCOMPARE(w.Recipient_Select(1), 0);
        QVERIFY(!child<QPushButton>(&w, "Push_Remove")->isEnabled());
    }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestMailWindow)
#include "tst_mailwindow.moc"
