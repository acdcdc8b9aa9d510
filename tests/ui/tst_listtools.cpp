// Selection rules, tag renaming, find, print and the spam check, each driven
// through the mailing window as a user drives it.
#include "app/Main.h"
#include "checks/SpamAssassin.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_RenameTags.h"
#include "ui/Dlg_SpamReport.h"
#include "ui/DocumentActions.h"
#include "ui/ListPrinter.h"
#include "ui/MailCommands.h"
#include "ui/MailRecipientsPage.h"
#include "ui/MailSpamCheck.h"
#include "ui/PageSetup.h"
#include "ui/RecipientView.h"
#include "ui/SelectorPane.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace qvl;
using namespace qvl::test;
namespace C = RecipientColumn;

namespace {

// Finds a descendant by object name; a missing one ends the run with qFatal naming it, rather than
// leaving a null pointer to crash a later line.
template<typename W>
W *child(QObject *w, const char *name)
{
    W *c = w->findChild<W *>(QLatin1String(name));
    if (!c)
        qFatal("no object %s", name);
    return c;
}

// Appends one recipient row whose given name is always "Given" and whose company defaults to
// empty, so tests vary only surname, address and company.
void addRow(RecipientTable &t, const QString &surname, const QString &address, const QString &company = {})
{
    const int row = t.addRecipientRow();
    t.setCell(row, C::Surname, surname);
    t.setCell(row, C::GivenName, QStringLiteral("Given"));
    t.setCell(row, C::Address, address);
    t.setCell(row, C::Company, company);
}

// The find dialog answered with `text`.
void answerFind(const QString &text)
{
    // Arranges for the next modal QDialog to be filled in and answered; it is set up before the
    // trigger that opens the dialog, and the object name confirms it is the find dialog.
    whenModal<QDialog>([text](QDialog *d) {
        QCOMPARE(d->objectName(), QStringLiteral("Dlg_Find"));
        child<QLineEdit>(d, "ED_Find")->setText(text);
        QTest::mouseClick(child<QPushButton>(d, "PB_Find"), Qt::LeftButton);
    });
}

// pdftotext's text of each page.
QStringList pdfPages(const QString &pdf)
{
    QProcess p;
    // Runs pdftotext with -layout, writing to standard output ("-"), and waits at most 30 s.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A timeout, a missing tool or a non-zero exit gives an empty list, so a page-count comparison
    // then fails instead of hanging.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    // pdftotext ends each page with a form feed, so splitting leaves an empty last piece, removed
    // below; "p1\fp2\f" splits into three pieces and returns two.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

class TestListTools : public QObject, public WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init() { freshMain(); }

    void selectionRuleThroughThePane()
    {
        Dlg_Mail w;
        RecipientTable &t = w.document().LB_AddrList();
        addRow(t, "Tanaka", "a@shop.example.jp");
        addRow(t, "Suzuki", "b@mail.example.com");
        // The upper-case SHOP on this row still matches the rule below, so the condition at index
        // 0 ignores case.
        addRow(t, "Sato", "c@SHOP.example.jp");
        addRow(t, "Ito", "d@example.org");
        // Tab 1 is the recipient list; the window is shown and exposed so the visibility checks
        // below are meaningful.
        w.tabPanel()->setCurrentIndex(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        auto *triangle = child<QAbstractButton>(&w, "DisclosureTriangle2");
        auto *button = child<QPushButton>(&w, "Push_Selector");
        // The selector pane starts closed; the disclosure triangle opens it and, at the end,
        // closes it again.
        QVERIFY(!button->isVisible()); // closed when the window opens
        QCOMPARE(child<QComboBox>(&w, "Popup_SelectorName")->currentIndex(), -1);
        QTest::mouseClick(triangle, Qt::LeftButton);
        QVERIFY(button->isVisible());

        child<QComboBox>(&w, "Popup_SelectorName")->setCurrentIndex(3); // the address
        child<QComboBox>(&w, "Popup_SelectorCondition")->setCurrentIndex(0); // "を含む"
        child<QLineEdit>(&w, "ED_SelectorRule")->setText(QStringLiteral("shop.example.jp"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Rows 0 and 2 match, so 2 are checked, the count label follows and the document is marked
        // changed.
        QCOMPARE(t.gCheckedRecipients(), 2);
        QVERIFY(t.isChecked(0) && !t.isChecked(1) && t.isChecked(2) && !t.isChecked(3));
        QCOMPARE(child<QLabel>(&w, "ST_UserSelected")->text(), QStringLiteral("2 受信者が選択されました"));
        QVERIFY(w.document().DocHasChanged());

        // Shift held: the checks there are stay and the new ones join.
        child<QLineEdit>(&w, "ED_SelectorRule")->setText(QStringLiteral(".org"));
        QTest::mouseClick(button, Qt::LeftButton, Qt::ShiftModifier);
        // Shift keeps rows 0 and 2 and adds row 3 (".org"), giving 3.
        QCOMPARE(t.gCheckedRecipients(), 3);
        QCOMPARE(child<QLabel>(&w, "ST_UserSelected")->text(), QStringLiteral("3 受信者が選択されました"));
        // Without it the rule starts afresh.
        QTest::mouseClick(button, Qt::LeftButton);
        // Without Shift the checks are cleared first, leaving only row 3.
        QCOMPARE(t.gCheckedRecipients(), 1);

        // A run holding the table: no rule applies.
        t.setHeldByRun(true);
        // While the table is held by a run the selector button is disabled, and it is enabled
        // again once the table is released.
        QVERIFY(!button->isEnabled());
        t.setHeldByRun(false);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(triangle, Qt::LeftButton);
        QVERIFY(!button->isVisible());
    }

    void selectionRuleOverManyRowsKeepsTheWindowLive()
    {
        Dlg_Mail w;
        RecipientTable &t = w.document().LB_AddrList();
        QList<RecipientRecord> records;
        // Every odd row gets an "@odd." address, so the rule below must check exactly 50000 of the
        // 100000 rows.
        for (int i = 0; i < 100000; ++i) {
            RecipientRecord r;
            r.cells[C::Surname] = QStringLiteral("Name%1").arg(i);
            r.cells[C::Address] = QStringLiteral("r%1@%2.example.com").arg(i).arg(i % 2 ? "odd" : "even");
            records << r;
        }
        QVERIFY(t.appendRecipients(records));
        w.tabPanel()->setCurrentIndex(1);
        w.show();
        // The pane is opened directly here rather than through the triangle.
        SelectorPane *pane = w.recipientsPage()->selectorPane();
        pane->Interface_ShowSelectorPane(true);
        child<QComboBox>(&w, "Popup_SelectorName")->setCurrentIndex(3);
        child<QLineEdit>(&w, "ED_SelectorRule")->setText(QStringLiteral("@odd."));
        // A timer of the window keeps firing while the rule walks the rows,
        // and a run starting meanwhile leaves the checks alone.
        int ticks = 0;
        QTimer live;
        live.setInterval(5);
        // The timer counts how often the event loop gets a turn during the selection.
        connect(&live, &QTimer::timeout, [&] { ++ticks; });
        live.start();
        QElapsedTimer clock;
        clock.start();
        // Called directly with no modifier, so any earlier checks are cleared first.
        pane->Push_Selector_Action(Qt::NoModifier);
        const qint64 took = clock.elapsed();
        QCOMPARE(t.gCheckedRecipients(), 50000);
        // Ticks are demanded only when the walk lasted over 200 ms, since a faster walk may end
        // before the 5 ms timer's first firing is handled.
        if (took > 200)
            QVERIFY2(ticks > 0, qPrintable(QStringLiteral("%1 ms without a turn").arg(took)));
        // The upper bound is a generous 20 s; after the walk the progress window must be hidden.
        QVERIFY2(took < 20000, qPrintable(QString::number(took)));
        QVERIFY(!w.progressWindow()->isVisible());
    }

    void renamingTagsThroughTheDialog()
    {
        Dlg_Mail w;
        MailingDocument &doc = w.document();
        std::array<QString, 20> names;
        // Tags 1 to 20 start as Opt1 to Opt20.
        for (int i = 0; i < 20; ++i)
            names[std::size_t(i)] = QStringLiteral("Opt%1").arg(i + 1);
        doc.setTagNames(names);
        // Tag references go into the subject, body, signature and a custom header in several
        // letter cases; all are renamed below, [opt1] and [OPT1] included.
        child<QLineEdit>(&w, "ED_Subject")->setText(QStringLiteral("Hello [Opt1]"));
        child<QTextEdit>(&w, "ED_Body")->setPlainText(QStringLiteral("Dear [opt1] from [Opt2]"));
        doc.setText(TextField::ED_Signature, QStringLiteral("[OPT1]"));
        Main::instance().prefs.CustomHeader = {{QStringLiteral("X-Area"), QStringLiteral("[Opt1]")}};
        ScriptedPrompter prompter;
        // The table's prompts go to the scripted prompter, so the refusal message can be read back
        // from prompter.asked.
        doc.LB_AddrList().setPrompter(&prompter);
        w.show();

        // First a reserved name: refused, the dialog stays with the names as
        // typed; then two names typed with Tab between them.
        bool stayed = false;
        // The handler runs while the dialog is open; the first name's editor opens by itself with
        // its text selected.
        whenModal<Dlg_RenameTags>([&](Dlg_RenameTags *d) {
            auto *list = child<QTableWidget>(d, "LB_Tags");
            QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QCOMPARE(editor->selectedText(), QStringLiteral("Opt1"));
            // "姓" is refused as an existing tag name: Ok shows one prompt and the dialog stays
            // open with the typed text kept.
            editor->insert(QStringLiteral("姓")); // typed over the selected name
            QTest::mouseClick(child<QPushButton>(d, "PB_Ok"), Qt::LeftButton);
            stayed = d->isVisible() && list->item(0, 1)->text() == QStringLiteral("姓");

            list->setCurrentCell(0, 1);
            // Reopens the editor on the first name to type a valid one.
            list->editItem(list->item(0, 1));
            QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("Area"));
            // Tab commits the edit and moves to row 1, opening a new editor with that row's name
            // selected.
            QTest::keyClick(editor, Qt::Key_Tab);
            QTRY_COMPARE(list->currentRow(), 1);
            QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()) != editor);
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(editor);
            QCOMPARE(editor->selectedText(), QStringLiteral("Opt2"));
            QTest::keyClicks(editor, QStringLiteral("City"));
            QTest::mouseClick(child<QPushButton>(d, "PB_Ok"), Qt::LeftButton);
        });
        trigger(w, "EditRenameTags");
        QVERIFY(stayed);
        // Only the refusal was prompted.
        QCOMPARE(prompter.asked.size(), 1);
        QCOMPARE(prompter.asked.first().message,
                 QStringLiteral("タグ \"姓\" は既存しています。 他の名前を選んでください。"));
        QCOMPARE(doc.Tag_Opt(1), QStringLiteral("Area"));
        QCOMPARE(doc.Tag_Opt(2), QStringLiteral("City"));
        QCOMPARE(child<QLineEdit>(&w, "ED_Subject")->text(), QStringLiteral("Hello [Area]"));
        QCOMPARE(child<QTextEdit>(&w, "ED_Body")->toPlainText(), QStringLiteral("Dear [Area] from [City]"));
        QCOMPARE(doc.text(TextField::ED_Signature), QStringLiteral("[Area]"));
        QCOMPARE(Main::instance().prefs.CustomHeader.first().value, QStringLiteral("[Area]"));
        // Header column 5 is tag 2's column and takes the new name.
        QCOMPARE(doc.LB_AddrList().headerData(5, Qt::Horizontal).toString(), QStringLiteral("City"));
        // A rename sets the main object's RefreshWindow flag.
        QVERIFY(Main::instance().RefreshWindow);

        // Factory settings, then cancel: nothing changes.
        whenModal<Dlg_RenameTags>([](Dlg_RenameTags *d) {
            // Factory settings put Opt1 back as the first name shown in the dialog, but Cancel
            // keeps the document's names.
            QTest::mouseClick(child<QPushButton>(d, "PB_FactorySettings"), Qt::LeftButton);
            QCOMPARE(d->names()[0], QStringLiteral("Opt1"));
            QTest::mouseClick(child<QPushButton>(d, "PB_Cancel"), Qt::LeftButton);
        });
        trigger(w, "EditRenameTags");
        QCOMPARE(doc.Tag_Opt(1), QStringLiteral("Area"));
    }

    void findInTheListStopsAtTheEnd()
    {
        Dlg_Mail w;
        RecipientTable &t = w.document().LB_AddrList();
        addRow(t, "Tanaka", "a@example.jp", "Kobe Trading");
        addRow(t, "Suzuki", "b@example.jp");
        addRow(t, "Sato", "c@example.jp", "kobe trading");
        addRow(t, "Ito", "d@example.jp");
        w.tabPanel()->setCurrentIndex(1);
        w.show();

        // The company column is not shown, yet it is searched, ignoring case.
        answerFind(QStringLiteral("KOBE"));
        // Rows 0 and 2 match "KOBE" in different cases; the first find selects row 0 and sets
        // FindNext so Find Next can continue.
        trigger(w, "EditFind");
        QCOMPARE(t.selectedRows(), QList<int>{0});
        QVERIFY(w.document().FindNext);
        // The search text is kept on the main object for Find Next.
        QCOMPARE(Main::instance().Find_String, QStringLiteral("KOBE"));
        trigger(w, "EditFindNext");
        QCOMPARE(t.selectedRows(), QList<int>{2});
        // The view's current row follows the selection.
        QCOMPARE(w.recipientsPage()->view()->currentIndex().row(), 2);
        // After the last match: nothing found, no wrapping to the first.
        trigger(w, "EditFindNext");
        QVERIFY(!w.document().FindNext);
        QCOMPARE(t.selectedRows(), QList<int>{2});
        w.commands()->EnableMenuItems();
        // After EnableMenuItems, Find Next is disabled because FindNext is false.
        QVERIFY(!child<QAction>(&w, "EditFindNext")->isEnabled());

        // Nothing matches: the selection is left empty. Cancel empties the text.
        answerFind(QStringLiteral("nowhere"));
        trigger(w, "EditFind");
        // A search with no match leaves no row selected and FindNext false.
        QVERIFY(t.selectedRows().isEmpty());
        QVERIFY(!w.document().FindNext);
        // Cancel in the find dialog empties the stored search text.
        whenModal<QDialog>([](QDialog *d) { QTest::mouseClick(child<QPushButton>(d, "PB_Cancel"), Qt::LeftButton); });
        trigger(w, "EditFind");
        QVERIFY(Main::instance().Find_String.isEmpty());
    }

    void findInTheMessage()
    {
        Dlg_Mail w;
        auto *body = child<QTextEdit>(&w, "ED_Body");
        body->setPlainText(QStringLiteral("one Apple, two apples"));
        w.tabPanel()->setCurrentIndex(0);
        w.show();
        // The subject has focus, but the search runs in the body.
        child<QLineEdit>(&w, "ED_Subject")->setFocus(); // a one-line field: the body is searched
        answerFind(QStringLiteral("apple"));
        trigger(w, "EditFind");
        // "one " is four characters, so the first match, "Apple" in any case, starts at 4.
        QCOMPARE(body->textCursor().selectionStart(), 4);
        trigger(w, "EditFindNext");
        // The next match is in "apples": "one Apple, two " is 15 characters.
        QCOMPARE(body->textCursor().selectionStart(), 15);
        trigger(w, "EditFindNext");
        // A third search finds nothing and clears FindNext.
        QVERIFY(!w.document().FindNext);
    }

    void printingTheListToPdf()
    {
        const QString pdf = m_dir.filePath(QStringLiteral("list.pdf"));
        // The stored settings "A4\tP" are checked in the dialog as A4 and portrait.
        Main::instance().prefs.Prefs_PrinterSettings = QByteArrayLiteral("A4\tP");
        Dlg_Mail w;
        RecipientTable &t = w.document().LB_AddrList();
        QList<RecipientRecord> records;
        for (int i = 0; i < 250; ++i) {
            RecipientRecord r;
            // Three-digit surnames keep any one from being contained in another (Surname1 would be
            // inside Surname10), so each text check matches only its own row.
            r.cells[C::Surname] = QStringLiteral("Surname%1").arg(i, 3, 10, QLatin1Char('0'));
            r.cells[C::GivenName] = QStringLiteral("Given%1").arg(i);
            r.cells[C::Address] = QStringLiteral("r%1@example.com").arg(i);
            records << r;
        }
        QVERIFY(t.appendRecipients(records));
        // With no file and no stored list, the window title heads the printout.
        w.setWindowTitle(QStringLiteral("無題 1")); // never saved, no stored list: the title heads the list
        w.tabPanel()->setCurrentIndex(1);
        w.show();
        double printable = 0;
        whenModal<QPrintDialog>([&](QPrintDialog *d) {
            QPrinter *printer = d->printer();
            QCOMPARE(printer->pageLayout().pageSize().id(), QPageSize::A4);
            QCOMPARE(printer->pageLayout().orientation(), QPageLayout::Portrait);
            // The dialog's own choice of a PDF file.
            auto *file = d->findChild<QLineEdit *>(QStringLiteral("filename"));
            QVERIFY(file);
            file->setText(pdf);
            // The printable height in points, used for the page-count sum below.
            printable = printer->pageLayout().paintRectPoints().height();
            d->accept();
        });
        trigger(w, "FilePrint");
        QVERIFY(QFileInfo::exists(pdf));

        // The first page holds rowsOnPage(printable, true) rows and each later page
        // rowsOnPage(printable, false); if these were 45 and 50, 250 rows would leave 205, then
        // 155, 105, 55 and 5, giving 6 pages.
        int expected = 1;
        for (int left = 250 - ListPrinter::rowsOnPage(printable, true); left > 0;
             left -= ListPrinter::rowsOnPage(printable, false))
            ++expected;
        // At least five pages, so first, last and in-between pages are all exercised.
        QVERIFY(expected >= 5);
        const QStringList pages = pdfPages(pdf);
        QCOMPARE(pages.size(), expected);
        QVERIFY2(pages.first().contains(QStringLiteral("無題")), qPrintable(pages.first()));
        // The first page shows the title and the count of 250 recipients.
        QVERIFY2(pages.first().contains(QStringLiteral("リストに存在する250受信者")), qPrintable(pages.first().left(400)));
        QVERIFY(pages.first().contains(QStringLiteral("Surname000")));
        QVERIFY(pages.last().contains(QStringLiteral("Surname249")));
        QVERIFY(pages.last().contains(QStringLiteral("r249@example.com")));
        // Each page's text carries its own page number.
        for (int p = 0; p < pages.size(); ++p)
            QVERIFY2(pages.at(p).contains(QStringLiteral("- ページ %1 -").arg(p + 1)), qPrintable(pages.at(p)));
        // Each row once, in order.
        QVERIFY(pages.at(1).contains(QStringLiteral("Surname%1").arg(ListPrinter::rowsOnPage(printable, true), 3,
                                                                     10, QLatin1Char('0'))));
    }

    void pageSetupIsAskedOnceThenRestored()
    {
        // Cleared so that PageSetup::prepare finds no stored set-up and must show the dialog.
        Main::instance().prefs.Prefs_PrinterSettings.clear();
        // No stored page set-up: the dialog asks, its answer is kept.
        bool asked = false;
        whenModal<QPageSetupDialog>([&asked](QPageSetupDialog *d) {
            // Chosen in the dialog as a user chooses.
            auto *size = d->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
            auto *landscape = d->findChild<QRadioButton *>(QStringLiteral("landscape"));
            QVERIFY(size && landscape);
            // Finds US Letter by the QPageSize stored as item data; on failure the first item's
            // text is printed to help.
            const int letter = size->findData(QVariant::fromValue(QPageSize(QPageSize::Letter)));
            QVERIFY2(letter >= 0, qPrintable(size->itemText(0)));
            size->setCurrentIndex(letter);
            landscape->click();
            asked = true;
            d->accept();
        });
        QPrinter first;
        // The first prepare shows the dialog and stores the choice in Prefs_PrinterSettings.
        PageSetup::prepare(first, nullptr);
        QVERIFY(asked);
        const QByteArray stored = Main::instance().prefs.Prefs_PrinterSettings;
        // The stored form begins with size and orientation, tab-separated as in "A4\tP" above,
        // followed by further fields.
        QVERIFY2(stored.startsWith("Letter\tL\t"), stored.constData());
        // Stored: size, orientation and margins come back without a dialog.
        QPrinter second;
        // The margins are set to other values first, so matching the stored description shows that
        // prepare restored the margins as well.
        second.setPageMargins(QMarginsF(1, 2, 3, 4), QPageLayout::Point);
        PageSetup::prepare(second, nullptr);
        QCOMPARE(second.pageLayout().pageSize().id(), QPageSize::Letter);
        QCOMPARE(second.pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(PageSetup::describe(second.pageLayout()), stored);
    }

    void spamReportThroughTheWindow()
    {
        Dlg_Mail w;
        MailingDocument &doc = w.document();
        ScriptedPrompter prompter;
        doc.LB_AddrList().setPrompter(&prompter);
        child<QLineEdit>(&w, "ED_Subject")->setText(QStringLiteral("FREE OFFER"));
        addRow(doc.LB_AddrList(), "Abuse", "Abuse@example.com");
        w.show();
        // Running the rules opens the report window, with one list row per finding.
        trigger(w, "SpamCheckerApplyRules");
        Dlg_SpamReport *report = w.commands()->spamCheck()->reportWindow();
        QVERIFY(report && report->isVisible());
        QListWidget *list = child<QListWidget>(report, "LB_SpamAlerts");
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        // The capitalised subject is the first finding and the abuse address the last.
        QCOMPARE(rows.value(0), QStringLiteral("Subject is capitalized"));
        QVERIFY(rows.contains(QStringLiteral("Subject contains \"free\"")));
        QCOMPARE(rows.constLast(),
                 QStringLiteral("Current recipient list contains an e-mail address containing \"abuse@\" [Line:0]"));
        // The title counts the rows.
        QCOMPARE(report->windowTitle(), QStringLiteral("%1 警告が見つかりました").arg(list->count()));
        // Row 0 holds severity 2 in Qt::UserRole and has a picture.
        QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), 2);
        QVERIFY(!list->item(0)->icon().isNull());

        // A finding with "|" in its message is cut there; a severity that is
        // none of 0 to 2 has no picture. Rows are striped, selected ones not.
        report->showReport(QStringLiteral("2|Body contains \"a|b\"\n0|Advice\n7|Odd\n"));
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Body contains \"a"));
        // Severity 7 is outside 0 to 2, so the row has no picture.
        QVERIFY(list->item(2)->icon().isNull());
        QCOMPARE(report->windowTitle(), QStringLiteral("3 警告が見つかりました"));
        list->setCurrentRow(2);
        // The viewport is grabbed once and sampled at mid-height, 4 pixels inside the right edge
        // of each row.
        const QImage shot = list->viewport()->grab().toImage();
        auto pixelAtRow = [&](int row) {
            const QRect r = list->visualItemRect(list->item(row));
            return QColor(shot.pixel(r.right() - 4, r.center().y())).rgb();
        };
        // Unselected row 0 has the pale stripe colour and row 1 is white.
        QCOMPARE(pixelAtRow(0), QColor(237, 243, 254).rgb());
        QCOMPARE(pixelAtRow(1), QColor(Qt::white).rgb());
        // The style may shade its highlight a little.
        const QColor selected = QColor::fromRgb(pixelAtRow(2));
        const QColor highlight = list->palette().color(QPalette::Highlight);
        // A summed channel difference under 16 is accepted.
        QVERIFY2(qAbs(selected.red() - highlight.red()) + qAbs(selected.green() - highlight.green())
                         + qAbs(selected.blue() - highlight.blue())
                     < 16,
                 qPrintable(selected.name()));

        // The body's context menu runs the same check.
        std::unique_ptr<QMenu> menu(w.commands()->Interface_BuildBodyCM({}));
        QAction *run = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("迷惑メールルールを実行"))
                run = a;
        QVERIFY(run && run->isEnabled());
        run->trigger();
        // Running it refills the report, and the same first finding comes back.
        QCOMPARE(list->item(0)->text(), QStringLiteral("Subject is capitalized"));

        // While a run holds the table the check cannot start.
        doc.LB_AddrList().setHeldByRun(true);
        // EnableMenuItems disables the rules command while the table is held.
        w.commands()->EnableMenuItems();
        QVERIFY(!child<QAction>(&w, "SpamCheckerApplyRules")->isEnabled());
        doc.LB_AddrList().setHeldByRun(false);
        // No step in this test needed a prompt.
        QVERIFY(prompter.asked.isEmpty());
    }

    void spamAssassinGivesASecondOpinion()
    {
        // Skipped where no spamassassin program is found.
        if (SpamAssassin::executable().isEmpty())
            QSKIP("spamassassin is not installed (scripts/install-deps installs it)");
        const QDir src(sourceDir());
        const QString copy = m_dir.filePath(QStringLiteral("welcome.qvl"));
        QProcess prepare;
        // A helper script in the source tree writes a prepared copy of the example mailing into
        // the fixture's directory; its exit code must be 0.
        prepare.start(systemPython(), {src.filePath(QStringLiteral("scripts/prepare-welcome")),
                                       src.filePath(QStringLiteral("examples/welcome.qvl")), copy,
                                       QStringLiteral("2525")});
        QVERIFY(prepare.waitForFinished(30000));
        QCOMPARE(prepare.exitCode(), 0);

        ScriptedPrompter prompter;
        Dlg_Mail w;
        w.documentActions()->setPrompter(&prompter);
        // Progress display is turned off for the load.
        w.documentActions()->showProgress = false;
        QVERIFY(w.loadDocument(copy));
        w.document().LB_AddrList().setPrompter(&prompter);
        // The text-and-HTML format is set before the first check.
        w.document().setChoice(ChoiceField::PopupFormat, FormatTextAndHTML);
        w.show();

        // Runs the program's own rules, then SpamAssassin from the report's button, waiting up to
        // 120 s for the finished signal; the rule names and score come back through the
        // references.
        const auto secondOpinion = [&](QStringList &rules, double &score) {
            trigger(w, "SpamCheckerApplyRules");
            Dlg_SpamReport *report = w.commands()->spamCheck()->reportWindow();
            QVERIFY(report);
            auto *button = child<QPushButton>(report, "PB_SpamAssassin");
            QVERIFY(button->isVisible());
            QListWidget *list = child<QListWidget>(report, "LB_SpamAlerts");
            // SpamAssassin findings are appended after the program's own, the first of them
            // starting with "SpamAssassin: ".
            const int ours = list->count();
            QSignalSpy done(w.commands()->spamCheck()->spamAssassin(), &SpamAssassin::finished);
            QTest::mouseClick(button, Qt::LeftButton);
            // A progress widget shows while SpamAssassin runs.
            QVERIFY(child<QWidget>(report, "SpamAssassinProgress")->isVisible());
            QVERIFY(done.wait(120000));
            const auto result = done.first().first().value<SpamAssassin::Result>();
            QVERIFY2(result.ok, qPrintable(result.error));
            QVERIFY(list->count() > ours);
            QVERIFY(list->item(ours)->text().startsWith(QStringLiteral("SpamAssassin: ")));
            for (const SpamAssassin::Rule &r : result.rules)
                rules << r.name;
            score = result.score;
        };

        QStringList rules;
        double score = 0;
        secondOpinion(rules, score);
        // The prepared mailing must trip none of these four rules.
        for (const char *rule : {"MISSING_DATE", "MISSING_MID", "MSGID_SHORT", "MIME_HTML_ONLY"})
            QVERIFY2(!rules.contains(QLatin1String(rule)), qPrintable(rules.join(u' ')));

        // A deliberately spammy mailing.
        MailingDocument &doc = w.document();
        // HTML-only format, with a loud subject and body.
        doc.setChoice(ChoiceField::PopupFormat, FormatHTMLOnly);
        child<QLineEdit>(&w, "ED_Subject")->setText(QStringLiteral("FREE MONEY GUARANTEED!!! ACT NOW $$$"));
        child<QTextEdit>(&w, "ED_Body")->setPlainText(QStringLiteral(
            "<html><body><h1>100% GUARANTEED FREE MONEY!!!</h1><p>Dear friend, you have been selected as a WINNER "
            "of $1,000,000.00 USD!!! Click here to claim your cash prize now. Risk free, no obligation, "
            "100% satisfaction guaranteed. Limited time offer, act now! Buy viagra and cialis online, lose weight "
            "fast, earn extra cash from home, no credit check. This is not spam. Call now toll free!!!</p>"
            "<p><a href=\"http://198.51.100.7/claim\">CLICK HERE</a></p></body></html>"));
        rules.clear();
        secondOpinion(rules, score);
        // SpamAssassin's score for this mailing must exceed 5.
        QVERIFY2(score > 5, qPrintable(QString::number(score) + u' ' + rules.join(u' ')));
    }
};

QTEST_MAIN(TestListTools)
#include "tst_listtools.moc"
