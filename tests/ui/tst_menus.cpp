/*
 * Checks which menu items are enabled, and what the window's commands do. The pure tests fill a
 * MenuContext and read MenuEnabling::compute's map of states, keyed by action object name, with no
 * window at all. The window tests show a Dlg_Mail, give a field focus, refresh the states with the
 * window's EnableMenuItems, and then trigger actions or send key presses. They cover edit commands
 * following focus, tag submenus, speech, the test-mode title, menu and toolbar structure,
 * conditional statements, saving window geometry and spell checking. Main is reset before each
 * test.
 */
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "merge/ConditionalStatements_v3.h"
#include "support/WindowFixture.h"
#include "app/Prompter.h"
#include "ui/AttachmentListWidget.h"
#include "ui/DocumentActions.h"
#include "ui/Dlg_Conditional.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailCommands.h"
#include "ui/MailRecipientsPage.h"
#include "ui/MenuBar.h"
#include "ui/MenuEnabling.h"
#include "ui/RecipientView.h"
#include "ui/Speaker.h"
#include "ui/SpellChecker.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>

using namespace qvl;
using F = MenuContext::Focus;
using test::WindowFixture;

namespace {

// Answers every prompt with 0 and returns the same path from both the open and save dialogs, so
// Save As writes to a chosen file without showing a dialog.
class SavePrompter final : public Prompter
{
public:
    QString file;
    int ask(const Prompt &) override { return 0; }
    QString chooseFile(const QString &, const QString &) override { return file; }
    QString chooseSaveFile(const QString &, const QString &) override { return file; }
};

// Finds a child by object name. qFatal aborts the whole program instead of failing one test, so a
// renamed object stops the run at once.
template<typename W>
W *child(QObject *w, const char *name)
{
    W *c = w->findChild<W *>(QLatin1String(name));
    if (!c)
        qFatal("no object %s", name);
    return c;
}

// Column 1 gets the name and column 3 the address. Later checks read "Name0" from cell (0, 1) and
// expect the addresses in copied text.
void addRecipients(RecipientTable &t, int n)
{
    for (int i = 0; i < n; ++i) {
        const int row = t.addRecipientRow();
        t.setCell(row, 1, QStringLiteral("Name%1").arg(i));
        t.setCell(row, 3, QStringLiteral("r%1@example.com").arg(i));
    }
}

// The window shown and active, so that focus and shortcuts behave as for a
// user.
void showActive(Dlg_Mail &w)
{
    // Focus and shortcuts need an active window. A failing QVERIFY in this void helper returns
    // only from the helper, and the caller goes on.
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

QAction *act(Dlg_Mail &w, const char *name)
{
    // Any action the window owns can be found this way, because actions are looked up as children
    // by object name.
    return child<QAction>(&w, name);
}

} // namespace

class TestMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test starts from a reset Main, so preferences and state do not carry over.
    void init() { Main::resetInstance(); }

    void enablingRules_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("clipboard");

        // clipboard defaults to true, so only rows that test an empty clipboard pass false.
        auto row = [](const char *tag, int page, F focus, bool running, bool testMode, bool locked,
                      int format, bool selection, const char *item, bool enabled, bool clipboard = true) {
            QTest::newRow(tag) << page << int(focus) << running << testMode << locked << format << selection
                               << QString::fromLatin1(item) << enabled << clipboard;
        };
        // Pages used in the rows: 0 is the message page, 1 the recipients, 2 the settings, 3 the
        // preview, and 4 the log shown during a run.
        row("idle: select all", 1, F::Table, false, false, false, 0, false, "EditSelectAll", true);
        row("running: select all off", 1, F::Table, true, false, false, 0, false, "EditSelectAll", false);
        row("running: clear off", 0, F::Body, true, false, false, 0, true, "EditClear", false);
        row("running: test mode off", 4, F::None, true, true, false, 0, false, "MailMenuTestMode", false);
        row("running: spelling off", 0, F::Body, true, false, false, 0, false, "SpellingMenuCheckSpelling", false);
        row("running: make plain off", 0, F::Body, true, false, false, 4, false, "FormatMenuMakePlainText", false);
        row("idle: make plain on message page", 0, F::Body, false, false, false, 4, false, "FormatMenuMakePlainText", true);
        row("idle: make plain off elsewhere", 1, F::Table, false, false, false, 4, false, "FormatMenuMakePlainText", false);
        // A locked file turns off Save but leaves Save As on, so the document can still be written
        // elsewhere.
        row("locked: save off", 0, F::None, false, false, true, 0, false, "FileSave", false);
        row("unlocked: save on", 0, F::None, false, false, false, 0, false, "FileSave", true);
        row("locked: save as on", 0, F::None, false, false, true, 0, false, "FileSaveas", true);
        row("running: print on", 4, F::None, true, false, false, 0, false, "FilePrint", true);
        row("running: pre-send check off", 4, F::None, true, false, false, 0, false, "MailMenuPreflight", false);
        row("idle: pre-send check on", 1, F::Table, false, false, false, 0, false, "MailMenuPreflight", true);
        // Style items need a styled body (format 4), body focus and a selection. Losing any one of
        // them turns them off, as the next rows show.
        row("styled body, selection: bold", 0, F::Body, false, false, false, 4, true, "StyleBoldMenu", true);
        row("styled body, no selection", 0, F::Body, false, false, false, 4, false, "StyleBoldMenu", false);
        row("styled, subject focused", 0, F::Subject, false, false, false, 4, true, "FormatMenuStyle", false);
        row("plain text body: no style", 0, F::Body, false, false, false, 0, true, "FormatMenuStyle", false);
        row("styled, recipients page", 1, F::Body, false, false, false, 4, true, "FormatMenuStyle", false);
        row("plain body selection: centre", 0, F::Body, false, false, false, 0, true, "FormatCentertext", true);
        row("centre needs the body", 0, F::Signature, false, false, false, 0, true, "FormatCentertext", false);
        row("find on settings page off", 2, F::None, false, false, false, 0, false, "EditFind", false);
        row("find on preview page", 3, F::None, false, false, false, 0, false, "EditFind", true);
        row("find during a run", 4, F::Log, true, false, false, 0, false, "EditFind", true);
        row("copy in a cell editor", 1, F::CellEditor, false, false, false, 0, true, "EditCopy", true);
        row("copy without selection", 1, F::CellEditor, false, false, false, 0, false, "EditCopy", false);
        row("copy of selected rows", 1, F::Table, false, false, false, 0, true, "EditCopy", true);
        // Paste is off while the table itself has focus, but on in a cell editor. There it still
        // needs text on the clipboard.
        row("paste into the table itself off", 1, F::Table, false, false, false, 0, true, "EditPaste", false);
        row("speech needs a message field", 1, F::Table, false, false, false, 0, true, "SpeechMenuStartSpeaking", false);
        row("paste into a cell", 1, F::CellEditor, false, false, false, 0, false, "EditPaste", true);
        row("paste into a cell needs text", 1, F::CellEditor, false, false, false, 0, false, "EditPaste",
            false, false);
        row("tags in the subject", 0, F::Subject, false, false, false, 0, false, "EditMenuTags", true);
        row("tags in the signature", 0, F::Signature, false, false, false, 0, false, "EditMenuTags", true);
        row("no tags in other fields", 2, F::OtherText, false, false, false, 0, false, "EditMenuTags", false);
        row("no tags in the table", 1, F::Table, false, false, false, 0, true, "EditMenuTags", false);
    }

    void enablingRules()
    {
        QFETCH(int, page);
        QFETCH(int, focus);
        QFETCH(bool, running);
        QFETCH(bool, testMode);
        QFETCH(bool, locked);
        QFETCH(int, format);
        QFETCH(bool, selection);
        QFETCH(QString, item);
        QFETCH(bool, enabled);
        QFETCH(bool, clipboard);
        // Fields left alone keep MenuContext's defaults. Text, spelling and speech are forced on
        // so that only the columns under test decide each item.
        MenuContext c;
        c.clipboardHasText = clipboard;
        c.page = page;
        c.focus = F(focus);
        c.running = running;
        c.testMode = testMode;
        c.fileLocked = locked;
        c.format = format;
        c.focusedHasSelection = selection;
        c.focusedHasText = true;
        c.spellingAvailable = true;
        c.speechAvailable = true;
        const auto states = MenuEnabling::compute(c);
        QVERIFY2(states.contains(item), qPrintable(item));
        QCOMPARE(states.value(item).enabled, enabled);
        // checked is dereferenced, so the test-mode entry must carry a check state in every row,
        // and that state mirrors the context's testMode.
        QCOMPARE(*states.value(QStringLiteral("MailMenuTestMode")).checked, testMode);
    }

    void undoFollowsTheDocumentAndSpellingNeedsADictionary()
    {
        MenuContext c;
        // Undo is off in a default context and is turned on only by undoAvailable.
        QVERIFY(!MenuEnabling::compute(c).value(QStringLiteral("EditUndo")).enabled);
        c.undoAvailable = true;
        QVERIFY(MenuEnabling::compute(c).value(QStringLiteral("EditUndo")).enabled);
        c.spellingAvailable = false;
        // Without a dictionary the three spelling items turn off, but the Edit menu's Spelling
        // submenu stays on.
        for (const char *name : {"SpellingMenuSpelling", "SpellingMenuCheckSpelling",
                                 "SpellingMenuCheckSpellingasYouType"})
            QVERIFY(!MenuEnabling::compute(c).value(QString::fromLatin1(name)).enabled);
        QVERIFY(MenuEnabling::compute(c).value(QStringLiteral("EditMenuSpelling")).enabled);
    }

    // Speaking needs a message field with text in it; stopping, speech
    // going on; neither works without an engine.
    void speechItems_data()
    {
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("stop");
        // Columns: the focused field, whether it has text, whether speech is going on, whether an
        // engine exists, then the expected Start and Stop states.
        QTest::newRow("body with text") << int(F::Body) << true << false << true << true << false;
        QTest::newRow("empty body") << int(F::Body) << false << false << true << false << false;
        QTest::newRow("subject") << int(F::Subject) << true << false << true << true << false;
        QTest::newRow("signature") << int(F::Signature) << true << false << true << true << false;
        QTest::newRow("another field") << int(F::OtherText) << true << false << true << false << false;
        QTest::newRow("the log") << int(F::Log) << true << false << true << false << false;
        QTest::newRow("while speaking") << int(F::None) << false << true << true << false << true;
        // Without an engine both items are off, even while speaking is set.
        QTest::newRow("no engine") << int(F::Body) << true << true << false << false << false;
    }

    void speechItems()
    {
        QFETCH(int, focus);
        QFETCH(bool, hasText);
        QFETCH(bool, speaking);
        QFETCH(bool, engine);
        QFETCH(bool, start);
        QFETCH(bool, stop);
        MenuContext c;
        c.focus = F(focus);
        c.focusedHasText = hasText;
        c.speaking = speaking;
        c.speechAvailable = engine;
        const auto states = MenuEnabling::compute(c);
        QCOMPARE(states.value(QStringLiteral("SpeechMenuStartSpeaking")).enabled, start);
        QCOMPARE(states.value(QStringLiteral("SpeechMenuStopSpeaking")).enabled, stop);
        // The Speech submenu itself stays enabled in every row.
        QVERIFY(states.value(QStringLiteral("EditMenuSpeech")).enabled);
    }

    // Through the window's own items: the body read aloud and stopped, or,
    // on a machine without a speech engine, both items off.
    void speakingFromTheMenu()
    {
        Dlg_Mail w;
        showActive(w);
        auto *body = child<QTextEdit>(&w, "ED_Body");
        body->setPlainText(
            QStringLiteral("Hello there. This sentence is long enough to still be read when stopped."));
        body->setFocus();
        QTRY_VERIFY(body->hasFocus());
        // States are computed here, after the body has focus, so the reads below see the body's
        // state.
        w.commands()->EnableMenuItems();
        QVERIFY(act(w, "EditMenuSpeech")->isEnabled());
        // Whether a speech engine exists depends on the machine. Without one, both items must be
        // off before the test is skipped.
        if (!w.commands()->speaker()->isAvailable()) {
            QVERIFY(!act(w, "SpeechMenuStartSpeaking")->isEnabled());
            QVERIFY(!act(w, "SpeechMenuStopSpeaking")->isEnabled());
            QSKIP("no speech engine on this machine");
        }
        QVERIFY(!act(w, "SpeechMenuStopSpeaking")->isEnabled());
        WindowFixture::trigger(w, "SpeechMenuStartSpeaking");
        // Speech starts and stops asynchronously, so both changes are polled with a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(w.commands()->speaker()->isSpeaking(), 10000);
        QTRY_VERIFY(act(w, "SpeechMenuStopSpeaking")->isEnabled());
        WindowFixture::trigger(w, "SpeechMenuStopSpeaking");
        QTRY_VERIFY_WITH_TIMEOUT(!w.commands()->speaker()->isSpeaking(), 10000);
        QTRY_VERIFY(!act(w, "SpeechMenuStopSpeaking")->isEnabled());
    }

    // The tag submenu follows the focus among the window's fields, and its
    // items when it opens; the date formats stay.
    void tagItemsFollowTheMessageFields()
    {
        Dlg_Mail w;
        showActive(w);
        auto *subject = child<QLineEdit>(&w, "ED_Subject");
        subject->setFocus();
        QTRY_VERIFY(subject->hasFocus());
        w.commands()->EnableMenuItems();
        QVERIFY(act(w, "EditMenuTags")->isEnabled());
        // Emitting aboutToShow makes the submenu refresh its items, as it does when the user opens
        // it.
        Q_EMIT child<QMenu>(&w, "EditMenuTags")->aboutToShow();
        QVERIFY(act(w, "TagsFirstName")->isEnabled());
        w.tabPanel()->setCurrentIndex(2);
        auto *toHeader = child<QLineEdit>(&w, "ED_DefaultToHeader");
        // The field is enabled here so that it can take focus.
        toHeader->setEnabled(true);
        toHeader->setFocus();
        QTRY_VERIFY(toHeader->hasFocus());
        // Moving focus to a field outside the message fields turns the submenu off. This is polled
        // because the update follows the focus change.
        QTRY_VERIFY(!act(w, "EditMenuTags")->isEnabled());
        Q_EMIT child<QMenu>(&w, "EditMenuTags")->aboutToShow();
        QVERIFY(!act(w, "TagsFirstName")->isEnabled());
        QVERIFY(!act(w, "TagsDate")->isEnabled());
        // Field tags and TagsDate are off there, but the date format items stay on.
        QVERIFY(act(w, "TagsDateLongDate")->isEnabled());
    }

    void testModeTitle()
    {
        Dlg_Mail w;
        w.setWindowTitle(QStringLiteral("無題 1"));
        QAction *mode = act(w, "MailMenuTestMode");
        // Three on and off cycles show the suffix is added once, is not doubled by another
        // refresh, and is removed cleanly.
        for (int i = 0; i < 3; ++i) {
            mode->trigger();
            w.commands()->EnableMenuItems();
            QCOMPARE(w.windowTitle(), QStringLiteral("無題 1 | テストモード"));
            w.commands()->EnableMenuItems();
            QCOMPARE(w.windowTitle(), QStringLiteral("無題 1 | テストモード"));
            mode->trigger();
            w.commands()->EnableMenuItems();
            QCOMPARE(w.windowTitle(), QStringLiteral("無題 1"));
        }
        // With test mode off, windowTitle drops " | テストモード" and keeps the progress part that
        // follows it.
        QCOMPARE(MenuEnabling::windowTitle(QStringLiteral("a.qvl | テストモード – 3 / 10"), false),
                 QStringLiteral("a.qvl – 3 / 10"));
    }

    void menuTreeAndToolbarOrder()
    {
        Dlg_Mail w;
        // Each named action must exist somewhere in the window's menus.
        for (const char *name : {"FilePrint", "EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear",
                                 "EditSelectAll", "EditFind", "EditFindNext", "EditRenameTags",
                                 "SpellingMenuSpelling", "SpellingMenuCheckSpelling",
                                 "SpellingMenuCheckSpellingasYouType", "SpeechMenuStartSpeaking",
                                 "SpeechMenuStopSpeaking", "SpamCheckerApplyRules", "MailMenuPartialSending",
                                 "MailMenuSchedule", "HelpHomePageMenu", "HelpSupportMenu"})
            QVERIFY2(w.findChild<QAction *>(QLatin1String(name)), name);
        // The shortcuts are checked on the actions themselves.
        QCOMPARE(act(w, "EditFind")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
        QCOMPARE(act(w, "SpellingMenuCheckSpelling")->shortcut(), QKeySequence(QStringLiteral("Ctrl+;")));
        QStringList order;
        for (QAction *a : child<QToolBar>(&w, "Toolbar")->actions())
            order << a->objectName();
        // The toolbar's order is fixed and must match the order in the mail window test.
        QCOMPARE(order, (QStringList{"ToolbarItem_Send", "ToolbarItem_Cancel", "ToolbarItem_Reset",
                                     "ToolbarItem_Print", "ToolbarItem_Find", "ToolbarItem_Preferences",
                                     "ToolbarItem_Import"}));
    }

    void ctrlAOnTheTableSelectsEveryRowAndCtrlCCopiesThem()
    {
        Dlg_Mail w;
        RecipientTable &t = w.document().LB_AddrList();
        // Rows are added before the window is shown, so the view starts with all four.
        addRecipients(t, 4);
        w.tabPanel()->setCurrentIndex(1);
        showActive(w);
        RecipientView *view = w.recipientsPage()->view();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        w.commands()->EnableMenuItems();
        // The states are refreshed first, because the shortcuts act through the actions and need
        // them enabled. Ctrl+A on the view selects every row in the table.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(t.selectedCount(), 4);
        // The clipboard is cleared so the text checked below can only come from this Ctrl+C.
        QApplication::clipboard()->clear();
        w.commands()->EnableMenuItems();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QApplication::clipboard()->text();
        QVERIFY2(copied.contains(QStringLiteral("r0@example.com")) && copied.contains(QStringLiteral("r3@example.com")),
                 qPrintable(copied));
    }

    void editCommandsRouteToTheFocusedWidget()
    {
        Dlg_Mail w;
        RecipientTable &t = w.document().LB_AddrList();
        addRecipients(t, 2);
        showActive(w);

        // A text field: Select All then Cut takes the whole subject.
        auto *subject = child<QLineEdit>(&w, "ED_Subject");
        // Focus comes before setText so that the undo point is the empty subject. Undo later goes
        // back to that, not to "Hello".
        subject->setFocus();
        subject->setText(QStringLiteral("Hello"));
        WindowFixture::trigger(w, "EditSelectAll");
        QCOMPARE(subject->selectedText(), QStringLiteral("Hello"));
        WindowFixture::trigger(w, "EditCut");
        QVERIFY(subject->text().isEmpty());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Hello"));
        WindowFixture::trigger(w, "EditPaste");
        QCOMPARE(subject->text(), QStringLiteral("Hello"));
        // Undo is the document's: back to the text the field had on focus.
        w.commands()->EnableMenuItems();
        QVERIFY(act(w, "EditUndo")->isEnabled());
        WindowFixture::trigger(w, "EditUndo");
        QVERIFY(subject->text().isEmpty());

        // A cell editor: Select All selects the cell's text, not the rows.
        w.tabPanel()->setCurrentIndex(1);
        RecipientView *view = w.recipientsPage()->view();
        // Opens an editor on row 0, column 1, which holds "Name0", and gives it focus.
        view->editCell(0, 1);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // Any selection left by opening the editor is removed, so the selection below must come
        // from Select All.
        editor->deselect();
        WindowFixture::trigger(w, "EditSelectAll");
        QCOMPARE(editor->selectedText(), QStringLiteral("Name0"));
        // Fewer than two rows selected shows that Select All went to the editor and not to the
        // table.
        QCOMPARE(t.selectedCount() < 2, true);
        WindowFixture::trigger(w, "EditCopy");
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Name0"));
        WindowFixture::trigger(w, "EditClear");
        QVERIFY(editor->text().isEmpty());

        // The log: Clear empties it.
        w.tabPanel()->setCurrentIndex(4);
        auto *log = child<QPlainTextEdit>(&w, "ED_Log");
        // Set on the log page with the log focused, so Clear is routed to the log.
        log->setPlainText(QStringLiteral("[0] line one\n[0] line two"));
        log->setFocus();
        QTRY_VERIFY(log->hasFocus());
        WindowFixture::trigger(w, "EditClear");
        QVERIFY(log->toPlainText().isEmpty());
    }

    void pushConditionalInsertsAStatementAtTheCursor()
    {
        Dlg_Mail w;
        showActive(w);
        auto *body = child<QTextEdit>(&w, "ED_Body");
        body->setPlainText(QStringLiteral("Hello !"));
        QTextCursor c = body->textCursor();
        // Position 6 is between "Hello " and "!", where the statement must land.
        c.setPosition(6);
        body->setTextCursor(c);
        body->setFocus();
        // The button turns on only once the body has focus, which arrives later, so it is polled.
        QTRY_VERIFY(child<QPushButton>(&w, "PushConditional")->isEnabled());
        child<QPushButton>(&w, "PushConditional")->click();
        Dlg_Conditional *dlg = nullptr;
        // The dialog is looked up as a child of the window and polled, because it may appear after
        // click returns.
        QTRY_VERIFY((dlg = w.findChild<Dlg_Conditional *>()) != nullptr);
        QVERIFY(dlg->isVisible());
        dlg->BB_CSTags->menu()->actions().at(0)->trigger(); // "<IF "
        // Together with the two tag actions this builds <IF [a] = "a">yes<ELSE>no</IF> in the
        // dialog.
        dlg->ED_Message->insertPlainText(QStringLiteral("[a] = \"a\">yes<ELSE>no"));
        dlg->BB_CSTags->menu()->actions().at(3)->trigger(); // "</IF> "
        dlg->PB_Ok->click();
        const QString text = body->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("Hello <IF ")) && text.endsWith(u'!'), qPrintable(text));
        // SelectText resolves the inserted statement to its yes branch. simplified folds the
        // spaces left where the markup was.
        QCOMPARE(ConditionalStatements_v3::SelectText(text).simplified(), QStringLiteral("Hello yes !"));
        // No empty [IF][ENDIF] pair is left in the body.
        QVERIFY(!body->toPlainText().contains(QStringLiteral("[IF][ENDIF]")));
    }

    void windowSizeBackgroundAndFilePaneRoundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("size.qvl"));
        {
            Dlg_Mail w;
            w.show();
            // The resize may be applied asynchronously, so the size is polled.
            w.resize(700, 610);
            QTRY_COMPARE(w.size(), QSize(700, 610));
            // A new window shows the pane; the user closes it.
            QVERIFY(child<QToolButton>(&w, "DisclosureTriangle1")->isChecked());
            child<QToolButton>(&w, "DisclosureTriangle1")->click();
            QVERIFY(w.attachmentWidget()->isHidden());
            w.document().bodyBackgroundColor = QColor(250, 240, 200);
            SavePrompter prompter;
            prompter.file = file;
            // The prompter lives to the end of this scope, so it outlives the save it serves.
            w.documentActions()->setPrompter(&prompter);
            act(w, "FileSaveas")->trigger();
            QVERIFY(QFileInfo::exists(file));
            // Saving writes the window's current size into the document.
            QCOMPARE(w.document().windowWidth, 700);
            QCOMPARE(w.document().windowHeight, 610);
        }
        // A fresh window loading the file takes the saved size, the closed pane, and the
        // background as the body's Base palette color.
        Dlg_Mail back;
        QVERIFY(back.loadDocument(file));
        QCOMPARE(back.size(), QSize(700, 610));
        QVERIFY(!child<QToolButton>(&back, "DisclosureTriangle1")->isChecked());
        QVERIFY(back.attachmentWidget()->isHidden());
        QCOMPARE(child<QTextEdit>(&back, "ED_Body")->palette().color(QPalette::Base), QColor(250, 240, 200));
    }

    void spellingMarksEnglishAndSkipsJapanese()
    {
        // A checker given only a path that does not exist is unavailable and reports no
        // misspellings.
        SpellChecker none({QStringLiteral("/nonexistent")});
        QVERIFY(!none.isAvailable());
        QVERIFY(none.misspellings(QStringLiteral("teh")).isEmpty());
        SpellChecker checker;
        if (!checker.isAvailable())
            QSKIP("built without hunspell or no en_US dictionary");
        const QString english = QStringLiteral("This sentense has one error.");
        // Each pair is a start and a length. In "This sentense has one error.", "sentense" starts
        // at 5 and is 8 characters long.
        QCOMPARE(checker.misspellings(english), (QList<QPair<int, int>>{{5, 8}}));
        QVERIFY(checker.suggestions(QStringLiteral("sentense")).contains(QStringLiteral("sentence")));
        QVERIFY(checker.misspellings(QStringLiteral("これは日本語の文章です。誤りはありません。")).isEmpty());
        // The [姓] tag and the Japanese text are skipped, while the unknown Latin word still counts
        // once.
        QVERIFY(checker.misspellings(QStringLiteral("[姓]様、Helloworldxyz は無視されません")).size() == 1);
        // Through the window: the body underlines the word while the
        // preference is on.
        Dlg_Mail w;
        auto *body = child<QTextEdit>(&w, "ED_Body");
        body->setPlainText(english);
        // Turning check-as-you-type on marks the body at once, as one format range on the first
        // block. Turning it off removes the range.
        w.commands()->spellChecker()->setCheckAsYouType(true);
        const QList<QTextLayout::FormatRange> marks = body->document()->firstBlock().layout()->formats();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().start, 5);
        QCOMPARE(marks.first().length, 8);
        w.commands()->spellChecker()->setCheckAsYouType(false);
        QVERIFY(body->document()->firstBlock().layout()->formats().isEmpty());
    }
};

// QTEST_MAIN builds the application object and runs every test slot of TestMenus.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
