/*
 * Carries out the Edit, Mail, Help, toolbar and spelling commands of a mailing window and keeps
 * their enabled and checked states current. The constructor adds extra items to the existing menus
 * by object name and connects each action through connectItem. Focus, tab, document, clipboard,
 * table, speech and selection changes all restart one zero-interval single-shot timer, so a burst
 * of signals leads to a single EnableMenuItems pass. That pass applies MenuEnabling::compute on a
 * MenuContext snapshot to the named actions. The search text is kept in Main::Find_String, shared
 * by every window, and the document's FindNext flag.
 */
#include "ui/MailCommands.h"

#include "ui/Dlg_Prefs.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "mime/StyleScrap.h"
#include "mime/StyledTextDocument.h"
#include "delivery/DeliveryRun.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_PartialSending.h"
#include "ui/Dlg_Prefs.h"
#include "ui/Dlg_Schedule.h"
#include "ui/DocumentActions.h"
#include "ui/FormatMenu.h"
#include "ui/HelpAddresses.h"
#include "ui/MainUi.h"
#include "ui/MenuBar.h"
#include "ui/RecipientView.h"
#include "ui/Speaker.h"
#include "ui/SpellChecker.h"
#include "ui/MailRecipientsPage.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/Dlg_RenameTags.h"
#include "ui/ListPrinter.h"
#include "ui/MailPreflight.h"
#include "ui/MailSpamCheck.h"
#include "ui/PageSetup.h"
#include "ui/SelectorPane.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QUrlQuery>

namespace qvl {

namespace {

const char *const kCls = "Dlg_Mail";
// The tab indices of the window's panel. Pages 3 and 4, the preview and the log, are used as bare
// numbers below.
constexpr int kRecipientsPage = 1;
constexpr int kSettingsPage = 2;
// The SMTP_HTML value that marks the styled format.
constexpr int kStyledFormat = 4;

// Handles the three text-widget kinds. Any other widget, or null, gives an empty string.
QString selectedText(QWidget *w)
{
    if (auto *l = qobject_cast<QLineEdit *>(w))
        return l->selectedText();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->textCursor().selectedText();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->textCursor().selectedText();
    return {};
}

QString allText(QWidget *w)
{
    if (auto *l = qobject_cast<QLineEdit *>(w))
        return l->text();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->toPlainText();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    return {};
}

// Widgets that are not text widgets count as read-only, so focus treats them as no text target.
bool isReadOnly(QWidget *w)
{
    if (auto *l = qobject_cast<QLineEdit *>(w))
        return l->isReadOnly();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->isReadOnly();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->isReadOnly();
    return true;
}

// The find dialog: the text to look for, kept for every window.
bool askFindString(QWidget *parent)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("Dlg_Find"));
    dlg.setWindowTitle(QStringLiteral("検索"));
    auto *field = new QLineEdit(&dlg);
    field->setObjectName(QStringLiteral("ED_Find"));
    // The last search text is filled in and selected, so typing replaces it.
    field->setText(Main::instance().Find_String);
    field->selectAll();
    auto *find = new QPushButton(QStringLiteral("検索"), &dlg);
    find->setObjectName(QStringLiteral("PB_Find"));
    find->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), &dlg);
    cancel->setObjectName(QStringLiteral("PB_Cancel"));
    QObject::connect(find, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("検索："), &dlg));
    row->addWidget(field, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(find);
    auto *layout = new QVBoxLayout(&dlg);
    layout->addLayout(row);
    layout->addLayout(buttons);
    MainUi::centreOn(&dlg, parent);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // A cancel clears the shared search text, so a later Find Next in any window finds nothing and
    // beeps.
    Main::instance().Find_String = ok ? field->text() : QString();
    return ok;
}

// A row's search text: cells 1 to 23, blank-separated, then the company.
QString rowSearchText(const RecipientTable &table, int row)
{
    QString text;
    // A blank goes before every cell after the first, so empty cells still add their blank. Cell
    // 26 is appended straight after cell 23.
    for (int c = 1; c <= 23; ++c) {
        if (!text.isEmpty())
            text += u' ';
        text += table.cell(row, c);
    }
    return text + table.cell(row, 26);
}

} // namespace

MailCommands::MailCommands(Dlg_Mail *window)
    : QObject(window)
    , m_window(window)
    , m_doc(window->document())
    , m_enableTimer(new QTimer(this))
    , m_spelling(new SpellChecker({}, this))
    , m_speaker(new Speaker(this))
    , m_spamCheck(new MailSpamCheck(window))
{
    // The selector pane reports its progress through the window's progress window.
    if (MailRecipientsPage *page = m_window->recipientsPage())
        page->selectorPane()->progress = m_window->progressWindow();
    // Restarting a pending single-shot timer does not queue a second run, so many signals in one
    // event-loop turn give a single EnableMenuItems.
    m_enableTimer->setSingleShot(true);
    m_enableTimer->setInterval(0);
    connect(m_enableTimer, &QTimer::timeout, this,
            guardedSlot(eventAt(kCls, "EnableMenuItems"), [this] { EnableMenuItems(); }));

    installEditMenu();
    installMailMenu();
    installHelp();
    installToolbar();
    installSpelling();

    // Before a menu shows (after the other commands' own enabling), and
    // whenever what the rules look at changes.
    for (QMenu *m : m_window->menuBar()->findChildren<QMenu *>())
        connect(m, &QMenu::aboutToShow, this,
                guardedSlot(eventAt(kCls, "EnableMenuItems"), [this] { EnableMenuItems(); }));
    // Focus changes anywhere in the application schedule a pass, because the context depends on
    // which widget has focus.
    connect(qApp, &QApplication::focusChanged, this, [this] { scheduleEnabling(); });
    connect(m_window->tabPanel(), &QTabWidget::currentChanged, this, [this] { scheduleEnabling(); });
    connect(&m_doc, &MailingDocument::undoStateChanged, this, [this] { scheduleEnabling(); });
    connect(&m_doc, &MailingDocument::docHasChangedChanged, this, [this] { scheduleEnabling(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { scheduleEnabling(); });
    connect(&m_doc, &MailingDocument::checkChanged, this, [this] { scheduleEnabling(); });
    connect(&m_doc, &MailingDocument::choiceChanged, this, [this] { scheduleEnabling(); });
    connect(&m_doc.LB_AddrList(), &RecipientTable::heldByRunChanged, this, [this] { scheduleEnabling(); });
    connect(&m_doc.LB_AddrList(), &RecipientTable::selectionFlagsChanged, this, [this] { scheduleEnabling(); });
    connect(m_speaker, &Speaker::speakingChanged, this, [this] { scheduleEnabling(); });
    // Selection changes in these editors change focusedHasSelection in the context. Widgets of
    // these names that are not text editors are skipped.
    for (const char *name : {"ED_Body", "ED_Signature", "ED_Log"}) {
        QWidget *w = m_window->findChild<QWidget *>(QString::fromLatin1(name));
        if (auto *t = qobject_cast<QTextEdit *>(w))
            connect(t, &QTextEdit::selectionChanged, this, [this] { scheduleEnabling(); });
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            connect(p, &QPlainTextEdit::selectionChanged, this, [this] { scheduleEnabling(); });
    }
    // One pass now, so the items are in the right state before any signal arrives.
    EnableMenuItems();
}

MailCommands::~MailCommands() = default;

// Names in this list stay disabled whatever the rules compute.
const QStringList &MailCommands::unavailableItems()
{
    static const QStringList items = {
    };
    return items;
}

QAction *MailCommands::item(const char *name) const
{
    return m_window->findChild<QAction *>(QString::fromLatin1(name));
}

void MailCommands::connectItem(const char *name, void (MailCommands::*command)())
{
    // A missing action is skipped, so that command is simply absent. The slot is guarded under the
    // action's own name.
    if (QAction *a = item(name))
        connect(a, &QAction::triggered, this, guardedSlot(eventAt(kCls, name), [this, command] { (this->*command)(); }));
}

QWidget *MailCommands::focusWidget() const
{
    return m_window->focusWidget();
}

QTextEdit *MailCommands::body() const
{
    return m_window->findChild<QTextEdit *>(QStringLiteral("ED_Body"));
}

void MailCommands::installEditMenu()
{
    QMenu *edit = MenuBar::menu(m_window, QStringLiteral("EditMenu"));
    connectItem("EditUndo", &MailCommands::EditUndo);
    connectItem("EditCut", &MailCommands::EditCut);
    connectItem("EditCopy", &MailCommands::EditCopy);
    connectItem("EditPaste", &MailCommands::EditPaste);
    connectItem("EditClear", &MailCommands::EditClear);
    connectItem("EditSelectAll", &MailCommands::EditSelectAll);
    connectItem("FilePrint", &MailCommands::FilePrint);
    connectItem("EditPreferences", &MailCommands::EditPreferences);
    // The plain commands are connected before this check. Only the inserted items need the Edit
    // menu itself.
    if (!edit)
        return;

    // Find and its repetition after Select All; renaming the tags after the
    // tag submenu; spelling and speech before the preferences.
    QAction *selectAll = item("EditSelectAll");
    const QList<QAction *> items = edit->actions();
    const qsizetype at = items.indexOf(selectAll);
    // The item after Select All is where the new items go. When Select All is last or missing it
    // is null, and insertAction and insertSeparator then append.
    QAction *afterSelectAll = at >= 0 && at + 1 < items.size() ? items.at(at + 1) : nullptr;
    edit->insertSeparator(afterSelectAll);
    // addItem appends the action. insertAction then moves it before afterSelectAll, which gives
    // Select All, a separator, Find, Find Next.
    QAction *find = MenuBar::addItem(edit, "EditFind", "検索...", "Ctrl+F");
    QAction *findNext = MenuBar::addItem(edit, "EditFindNext", "再検索", "Ctrl+G");
    edit->insertAction(afterSelectAll, find);
    edit->insertAction(afterSelectAll, findNext);
    connectItem("EditFind", &MailCommands::EditFind);
    connectItem("EditFindNext", &MailCommands::EditFindNext);

    QAction *prefs = item("EditPreferences");
    // Without a hyperlink submenu, links is null and the rename item ends up last.
    QAction *links = MenuBar::menu(m_window, QStringLiteral("EditInsertHyperLink"))
                         ? MenuBar::menu(m_window, QStringLiteral("EditInsertHyperLink"))->menuAction()
                         : nullptr;
    QAction *rename = MenuBar::addItem(edit, "EditRenameTags", "タグ名を変更...");
    edit->insertAction(links, rename);
    connectItem("EditRenameTags", &MailCommands::EditRenameTags);

    auto *spelling = new QMenu(QStringLiteral("スペル"), edit);
    spelling->setObjectName(QStringLiteral("EditMenuSpelling"));
    spelling->menuAction()->setObjectName(QStringLiteral("EditMenuSpelling"));
    MenuBar::addItem(spelling, "SpellingMenuSpelling", "スペル...", "Ctrl+:");
    MenuBar::addItem(spelling, "SpellingMenuCheckSpelling", "スペルチェック", "Ctrl+;");
    MenuBar::addItem(spelling, "SpellingMenuCheckSpellingasYouType", "入力中に自動スペルチェックをする")
        ->setCheckable(true);
    auto *speech = new QMenu(QStringLiteral("スピーチ"), edit);
    speech->setObjectName(QStringLiteral("EditMenuSpeech"));
    speech->menuAction()->setObjectName(QStringLiteral("EditMenuSpeech"));
    MenuBar::addItem(speech, "SpeechMenuStartSpeaking", "読み上げを開始");
    MenuBar::addItem(speech, "SpeechMenuStopSpeaking", "読み上げを停止");
    // Both submenus and a separator go before Preferences. A null prefs appends them.
    edit->insertMenu(prefs, spelling);
    edit->insertMenu(prefs, speech);
    edit->insertSeparator(prefs);
    // The spelling items are connected in installSpelling, which the constructor runs after this.
    connectItem("SpeechMenuStartSpeaking", &MailCommands::StartSpeaking);
    connectItem("SpeechMenuStopSpeaking", &MailCommands::StopSpeaking);
}

void MailCommands::installMailMenu()
{
    QMenu *mail = MenuBar::menu(m_window, QStringLiteral("MailMenu"));
    if (!mail)
        return;
    QAction *send = item("MailSend");
    auto *spam = new QMenu(QStringLiteral("Junkwise™"), mail);
    spam->setObjectName(QStringLiteral("MessageMenuSpamChecker"));
    spam->menuAction()->setObjectName(QStringLiteral("MessageMenuSpamChecker"));
    MenuBar::addItem(spam, "SpamCheckerApplyRules", "ルールを適用する", "Ctrl+Alt+L");
    // The spam submenu, preflight, a separator, partial sending, schedule and a separator all go
    // before Send. With no Send item they append.
    mail->insertMenu(send, spam);
    if (QAction *apply = item("SpamCheckerApplyRules"))
        connect(apply, &QAction::triggered, this, guardedSlot(eventAt(kCls, "SpamCheckerApplyRules"), [this] {
                    m_spamCheck->Mail_SpamCheck();
                }));
    QAction *preflight = MenuBar::addItem(mail, "MailMenuPreflight", "送信前チェック...", "Ctrl+Shift+K");
    mail->insertAction(send, preflight);
    connect(preflight, &QAction::triggered, this, guardedSlot(eventAt(kCls, "MailMenuPreflight"), [this] {
                // With no preflight object the command does nothing.
                if (MailPreflight *p = m_window->preflight())
                    p->MailMenuPreflight();
            }));
    mail->insertSeparator(send);
    QAction *partial = MenuBar::addItem(mail, "MailMenuPartialSending", "部分を送信中...", "Ctrl+/");
    QAction *schedule = MenuBar::addItem(mail, "MailMenuSchedule", "スケジュール...");
    mail->insertAction(send, partial);
    mail->insertAction(send, schedule);
    mail->insertSeparator(send);
    connectItem("MailMenuPartialSending", &MailCommands::MailMenuPartialSending);
    connectItem("MailMenuSchedule", &MailCommands::MailMenuSchedule);
}

void MailCommands::MailMenuSchedule()
{
    DeliveryRun *run = m_window->deliveryRun();
    // A missing delivery run, or a failed prepareSchedule, stops before the dialog opens.
    if (!run || !run->prepareSchedule())
        return;
    // The schedule dialog asks its questions through the document actions' prompter.
    Dlg_Schedule dlg(*run, m_doc, m_window->documentActions()->prompter(), m_window);
    MainUi::instance().ShowDialog(&dlg, m_window, true);
}

void MailCommands::MailMenuPartialSending()
{
    Dlg_PartialSending dlg(m_window);
    MainUi::instance().ShowDialog(&dlg, m_window, true);
}

void MailCommands::installHelp()
{
    connectItem("HelpHomePageMenu", &MailCommands::HelpHomePageMenu);
    connectItem("HelpSupportMenu", &MailCommands::HelpSupportMenu);
}

void MailCommands::installToolbar()
{
    connectItem("ToolbarItem_Print", &MailCommands::FilePrint);
    connectItem("ToolbarItem_Find", &MailCommands::EditFind);
    connectItem("ToolbarItem_Preferences", &MailCommands::EditPreferences);
}

void MailCommands::installSpelling()
{
    // Both editors' documents are watched, so misspellings are marked in either one.
    for (const char *name : {"ED_Body", "ED_Signature"}) {
        QWidget *w = m_window->findChild<QWidget *>(QString::fromLatin1(name));
        if (auto *t = qobject_cast<QTextEdit *>(w))
            m_spelling->watch(t->document());
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            m_spelling->watch(p->document());
    }
    Preferences &prefs = Main::instance().prefs;
    // Only the stored value 1 turns checking on.
    m_spelling->setCheckAsYouType(prefs.Prefs_SpellCheckingAsYouType == 1);
    if (QAction *a = item("SpellingMenuCheckSpellingasYouType"))
        connect(a, &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "SpellingMenuCheckSpellingasYouType"), [this](bool on) {
                    // The preference is stored as 1 or 0 and saved at once.
                    Main::instance().prefs.Prefs_SpellCheckingAsYouType = on ? 1 : 0;
                    Main::instance().Prefs_Save();
                    m_spelling->setCheckAsYouType(on);
                }));
    // The check marks the words now even when the preference is off.
    if (QAction *a = item("SpellingMenuCheckSpelling"))
        connect(a, &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "SpellingMenuCheckSpelling"), [this] { m_spelling->setCheckAsYouType(true); }));
    if (QAction *a = item("SpellingMenuSpelling"))
        connect(a, &QAction::triggered, this, guardedSlot(eventAt(kCls, "SpellingMenuSpelling"), [this] {
                    // The first misspelled word of the body is selected.
                    QTextEdit *b = body();
                    if (!b)
                        return;
                    const QString text = b->toPlainText();
                    // found holds start-and-length pairs, and the first pair becomes the
                    // selection.
                    const auto found = m_spelling->misspellings(text);
                    if (found.isEmpty())
                        return;
                    QTextCursor c(b->document());
                    c.setPosition(found.first().first);
                    c.setPosition(found.first().first + found.first().second, QTextCursor::KeepAnchor);
                    b->setTextCursor(c);
                    b->setFocus();
                }));
}

void MailCommands::scheduleEnabling()
{
    // Restarting a timer that is already pending only delays its single run.
    m_enableTimer->start();
}

MenuContext::Focus MailCommands::focus() const
{
    using F = MenuContext::Focus;
    QWidget *w = focusWidget();
    if (!w)
        return F::None;
    // The recipients view itself is Table, and any widget inside it, such as an open cell editor,
    // is CellEditor. These two checks come before the name checks.
    auto *view = m_window->recipientsPage() ? m_window->recipientsPage()->view() : nullptr;
    if (view && w == view)
        return F::Table;
    if (view && view->isAncestorOf(w))
        return F::CellEditor;
    const QString name = w->objectName();
    if (name == QLatin1String("ED_Body"))
        return F::Body;
    if (name == QLatin1String("ED_Subject"))
        return F::Subject;
    if (name == QLatin1String("ED_Signature"))
        return F::Signature;
    if (name == QLatin1String("ED_Log"))
        return F::Log;
    // Other editable text widgets are OtherText. Read-only ones and every remaining widget are
    // None.
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w))
        return isReadOnly(w) ? F::None : F::OtherText;
    return F::None;
}

MenuContext MailCommands::context() const
{
    MenuContext c;
    c.page = m_window->tabPanel()->currentIndex();
    c.focus = focus();
    c.running = m_doc.LB_AddrList().isHeldByRun();
    c.testMode = m_doc.check(CheckField::CK_TestMode);
    c.fileLocked = m_doc.Status_DocumentFileLocked;
    c.undoAvailable = m_doc.Undo_Available();
    c.format = m_doc.SMTP_HTML();
    QWidget *w = focusWidget();
    if (c.focus == MenuContext::Focus::Table) {
        // In the table, a selection means selected rows, and text means at least one row.
        c.focusedHasSelection = m_doc.LB_AddrList().selectedCount() > 0;
        c.focusedHasText = m_doc.LB_AddrList().rowCount() > 0;
    } else if (w) {
        c.focusedHasSelection = !selectedText(w).isEmpty();
        c.focusedHasText = !allText(w).isEmpty();
    }
    if (c.focus == MenuContext::Focus::Body) {
        const QTextCharFormat f = body()->textCursor().charFormat();
        // Any weight from QFont::Bold upward reads as bold.
        c.selectionBold = f.fontWeight() >= QFont::Bold;
        c.selectionItalic = f.fontItalic();
        c.selectionUnderline = f.fontUnderline();
    }
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    c.clipboardHasText = clip && clip->hasText();
    c.findNext = m_doc.FindNext;
    c.spellingAvailable = m_spelling->isAvailable();
    c.spellAsYouType = Main::instance().prefs.Prefs_SpellCheckingAsYouType == 1;
    c.speechAvailable = m_speaker->isAvailable();
    c.speaking = m_speaker->isSpeaking();
    return c;
}

void MailCommands::EnableMenuItems()
{
    const MenuContext c = context();
    // Find Next is cleared whenever the settings page shows, because EditFind does nothing on that
    // page.
    if (c.page == kSettingsPage)
        m_doc.FindNext = false;
    const QHash<QString, MenuItemState> states = MenuEnabling::compute(c);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        QAction *a = m_window->findChild<QAction *>(it.key());
        if (!a)
            continue;
        // An action is enabled only when the rules allow it and it is not listed as unavailable. A
        // check state from the rules also makes the action checkable.
        a->setEnabled(it->enabled && !unavailableItems().contains(it.key()));
        if (it->checked) {
            a->setCheckable(true);
            a->setChecked(*it->checked);
        }
    }
    // Unavailable items are disabled even when the rules give no state for them.
    for (const QString &name : unavailableItems())
        if (QAction *a = m_window->findChild<QAction *>(name))
            a->setEnabled(false);
    // The toolbar print button stays enabled on every page. Find and Preferences follow their menu
    // items.
    if (QAction *print = item("ToolbarItem_Print"))
        print->setEnabled(true);
    if (QAction *find = item("ToolbarItem_Find"))
        find->setEnabled(states.value(QStringLiteral("EditFind")).enabled);
    if (QAction *prefs = item("ToolbarItem_Preferences"))
        prefs->setEnabled(states.value(QStringLiteral("EditPreferences")).enabled);
    m_window->setWindowModified(m_doc.DocHasChanged());
    // The title is set only when windowTitle's result differs from the current one.
    const QString title = MenuEnabling::windowTitle(m_window->windowTitle(), c.testMode);
    if (title != m_window->windowTitle())
        m_window->setWindowTitle(title);
}

void MailCommands::EditUndo()
{
    // These are read before undo() runs, and the restore below uses those earlier values.
    const std::optional<TextField> field = m_doc.FocusedControl();
    const QByteArray styles = m_doc.Undo_Styles;
    if (!m_doc.undo())
        return;
    // A style command kept the styles too: the styled body gets them back.
    QTextEdit *b = body();
    // This applies only to the body in the styled format, and only when the undone step carried
    // styles. The body text and alignment from the document are combined with the saved styles and
    // written into the editor.
    if (field == TextField::ED_Body && b && m_doc.SMTP_HTML() == kStyledFormat && !styles.isEmpty()) {
        const StyledText styled =
            StyleScrap::styledText(m_doc.text(TextField::ED_Body), styles, m_doc.ED_Body_Alignment);
        StyledTextDocument::toDocument(styled, *b->document());
    }
}

void MailCommands::EditCut()
{
    QWidget *w = focusWidget();
    if (auto *l = qobject_cast<QLineEdit *>(w))
        l->cut();
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->cut();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->cut();
}

void MailCommands::EditCopy()
{
    QWidget *w = focusWidget();
    if (focus() == MenuContext::Focus::Table) {
        // The selected rows, as a drag out of the table carries them.
        if (QMimeData *data = m_doc.LB_AddrList().mimeData({}))
            QApplication::clipboard()->setMimeData(data);
        return;
    }
    if (auto *l = qobject_cast<QLineEdit *>(w))
        l->copy();
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->copy();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->copy();
}

void MailCommands::EditPaste()
{
    QWidget *w = focusWidget();
    if (auto *l = qobject_cast<QLineEdit *>(w))
        l->paste();
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->paste();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->paste();
}

void MailCommands::EditClear()
{
    // Ctrl+Alt with the settings page showing: the panel back to its defaults.
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    if (m_window->tabPanel()->currentIndex() == kSettingsPage && (mods & Qt::ControlModifier)
        && (mods & Qt::AltModifier)) {
        m_window->Interface_ResetSettingsPanel();
        return;
    }
    QWidget *w = focusWidget();
    // With the log focused, Clear empties the whole log, not just a selection.
    if (focus() == MenuContext::Focus::Log) {
        if (auto *log = qobject_cast<QPlainTextEdit *>(w))
            log->clear();
        return;
    }
    // A line edit deletes the selection, or the character after the cursor. The text editors only
    // remove a selection.
    if (auto *l = qobject_cast<QLineEdit *>(w))
        l->del();
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->textCursor().removeSelectedText();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->textCursor().removeSelectedText();
}

void MailCommands::EditSelectAll()
{
    QWidget *w = focusWidget();
    // On the recipients page, any focus other than a cell editor selects every row. Inside a cell
    // editor, Select All acts on the editor's text.
    if (m_window->tabPanel()->currentIndex() == kRecipientsPage && focus() != MenuContext::Focus::CellEditor) {
        m_doc.LB_AddrList().selectAll();
        return;
    }
    if (auto *l = qobject_cast<QLineEdit *>(w))
        l->selectAll();
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->selectAll();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->selectAll();
}

bool MailCommands::findInText(QWidget *field, bool fromStart)
{
    const QString needle = Main::instance().Find_String;
    QTextDocument *doc = nullptr;
    QTextCursor from;
    if (auto *t = qobject_cast<QTextEdit *>(field)) {
        doc = t->document();
        from = t->textCursor();
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(field)) {
        doc = p->document();
        from = p->textCursor();
    }
    // A line edit or another widget gives no document, so the find fails. An empty search text
    // fails too.
    if (!doc || needle.isEmpty())
        return false;
    // From the start means a cursor at position 0. Otherwise the search runs from the current
    // cursor, and QTextDocument::find begins after an existing selection, so the last match is
    // passed over.
    if (fromStart)
        from = QTextCursor(doc);
    // The search is case-sensitive and does not wrap. No later match gives a null cursor.
    const QTextCursor found = doc->find(needle, from);
    if (found.isNull())
        return false;
    if (auto *t = qobject_cast<QTextEdit *>(field))
        t->setTextCursor(found);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(field))
        p->setTextCursor(found);
    field->setFocus();
    return true;
}

QWidget *MailCommands::findTarget(int page) const
{
    // The message page looks in the field being edited, or the body; the
    // preview and delivery pages in what they show.
    if (page == 3)
        return m_window->findChild<QWidget *>(QStringLiteral("ED_preview"));
    if (page == 4)
        return m_window->findChild<QWidget *>(QStringLiteral("ED_Log"));
    // On other pages a focused text editor is searched, and otherwise the body. A null result is
    // refused by findInText.
    QWidget *field = focusWidget();
    if (qobject_cast<QTextEdit *>(field) || qobject_cast<QPlainTextEdit *>(field))
        return field;
    return body();
}

bool MailCommands::List_FindFrom(int first)
{
    RecipientTable &table = m_doc.LB_AddrList();
    const QString needle = Main::instance().Find_String;
    for (int row = first; row < table.rowCount(); ++row) {
        // The match ignores case. The first matching row from first on becomes the only selected
        // row and is scrolled into view at column 1.
        if (!rowSearchText(table, row).contains(needle, Qt::CaseInsensitive))
            continue;
        table.clearSelection();
        table.setSelected(row, true);
        if (auto *view = m_window->recipientsPage()->view()) {
            view->setCurrentIndex(table.index(row, 1));
            view->scrollTo(table.index(row, 1));
            view->viewport()->update();
        }
        return true;
    }
    return false;
}

void MailCommands::EditFind()
{
    const int page = m_window->tabPanel()->currentIndex();
    if (page == kSettingsPage)
        return;
    askFindString(m_window); // a cancel empties the text looked for
    const QString needle = Main::instance().Find_String;
    if (page == kRecipientsPage) {
        RecipientTable &table = m_doc.LB_AddrList();
        // FindNext records whether Find Next can go on. It starts false and takes the result of
        // the search.
        m_doc.FindNext = false;
        // An empty search text or an empty table neither searches nor beeps.
        if (!needle.isEmpty() && table.rowCount() > 0) {
            table.clearSelection();
            m_doc.FindNext = List_FindFrom(0);
            if (!m_doc.FindNext)
                QApplication::beep();
        }
    } else {
        // Off the recipients page the search starts at the beginning of the target.
        m_doc.FindNext = !needle.isEmpty() && findInText(findTarget(page), true);
        if (!needle.isEmpty() && !m_doc.FindNext)
            QApplication::beep();
    }
    scheduleEnabling();
}

void MailCommands::EditFindNext()
{
    const int page = m_window->tabPanel()->currentIndex();
    const QString needle = Main::instance().Find_String;
    bool found = false;
    if (!needle.isEmpty() && page == kRecipientsPage) {
        // From the row after the selected one to the end; no wrapping round.
        const RecipientTable &table = m_doc.LB_AddrList();
        // Example: with row 4 selected in a 10-row table, rows 5 to 9 are searched. With the last
        // row selected, or no row, nothing is searched and it beeps.
        const int selected = table.firstSelectedRow();
        if (selected >= 0 && selected + 1 < table.rowCount())
            found = List_FindFrom(selected + 1);
    } else if (!needle.isEmpty()) {
        found = findInText(findTarget(page), false);
    }
    m_doc.FindNext = found;
    if (!found)
        QApplication::beep();
    scheduleEnabling();
}

void MailCommands::EditPreferences()
{
    // One preferences window at a time; it is modal, so a second request
    // can only come from a script while it is open.
    static bool open = false;
    if (open)
        return;
    open = true;
    Main &m = Main::instance();
    {
        // The dialog lives in this block, so it is destroyed before the flag is cleared.
        Dlg_Prefs dlg(m, m_window);
        MainUi::instance().ShowDialog(&dlg, m_window, true);
    }
    open = false;
    m.RefreshWindow = true;
}

void MailCommands::EditRenameTags()
{
    Main &m = Main::instance();
    const QList<CustomHeaderRow> headers = m.prefs.CustomHeader;
    {
        Dlg_RenameTags dlg(m_doc, m_doc.LB_AddrList().prompter(), m_window);
        dlg.exec();
    }
    // Custom header values with a renamed tag are kept with the preferences.
    bool changed = headers.size() != m.prefs.CustomHeader.size();
    for (qsizetype i = 0; !changed && i < headers.size(); ++i)
        changed = headers.at(i).value != m.prefs.CustomHeader.at(i).value;
    if (changed)
        m.Prefs_Save();
    m.RefreshWindow = true;
}

ListPrinter::Head MailCommands::listPrintHead() const
{
    const RecipientTable &table = m_doc.LB_AddrList();
    ListPrinter::Head head;
    head.count = table.ST_UserCount();
    // The title is the stored list's name when a list row is current, else the document file's
    // name, else the window title without the test-mode mark, cut at the first " – ".
    if (table.CurrentListRow >= 0 && !table.CurrentAddressList.isEmpty())
        head.title = table.CurrentAddressList;
    else if (!m_window->Mailfile.isEmpty())
        head.title = QFileInfo(m_window->Mailfile).fileName();
    else
        head.title = MenuEnabling::windowTitle(m_window->windowTitle(), false).section(QStringLiteral(" – "), 0, 0);
    return head;
}

void MailCommands::FilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    // The printer is prepared before the dialog, so the dialog opens with those settings.
    PageSetup::prepare(printer, m_window);
    QPrintDialog dialog(&printer, m_window);
    dialog.setObjectName(QStringLiteral("Dlg_Print"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The recipients page prints the list; the others what they show.
    const int page = m_window->tabPanel()->currentIndex();
    if (page == kRecipientsPage) {
        ListPrinter::print(m_doc.LB_AddrList(), listPrintHead(), printer);
        return;
    }
    // Pages other than the recipients page are copied into a standalone document, which
    // QTextDocument::print prints.
    QTextDocument printed;
    // Page 3 prints the preview's HTML, and page 4 prints the log as plain text.
    if (page == 3) {
        if (auto *preview = m_window->findChild<QTextEdit *>(QStringLiteral("ED_preview")))
            printed.setHtml(preview->toHtml());
    } else if (page == 4) {
        if (auto *log = m_window->findChild<QPlainTextEdit *>(QStringLiteral("ED_Log")))
            printed.setPlainText(log->toPlainText());
    } else {
        // The message: its subject, then the body as the editor shows it and
        // the signature.
        QTextCursor c(&printed);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        c.insertText(m_doc.text(TextField::ED_Subject), bold);
        c.insertBlock();
        // The second new block leaves an empty line between the subject and the body.
        c.insertBlock();
        if (QTextEdit *b = body())
            c.insertFragment(QTextDocumentFragment(b->document()));
        const QString signature = m_doc.text(TextField::ED_Signature);
        if (!signature.isEmpty()) {
            c.insertBlock();
            // The signature gets an explicit empty format, not the cursor's current one.
            c.insertText(signature, QTextCharFormat());
        }
    }
    printed.print(&printer);
}

void MailCommands::HelpHomePageMenu()
{
    QDesktopServices::openUrl(QUrl(HelpAddresses::kHomePage));
}

void MailCommands::HelpSupportMenu()
{
    // A mailto URL with the support subject as a query item. QUrlQuery handles the encoding.
    QUrl url(QStringLiteral("mailto:") + HelpAddresses::kSupportAddress);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("subject"), HelpAddresses::kSupportSubject);
    url.setQuery(q);
    QDesktopServices::openUrl(url);
}

void MailCommands::StartSpeaking()
{
    QWidget *w = focusWidget();
    QString text = selectedText(w);
    // Without a selection, the whole text of the focused field is spoken. With no text widget
    // focused, both are empty.
    if (text.isEmpty())
        text = allText(w);
    // QTextCursor gives paragraph separators for line ends.
    text.replace(QChar::ParagraphSeparator, u'\n');
    m_speaker->say(text);
    // The speaking state changes, so the Start and Stop items are looked at again.
    scheduleEnabling();
}

void MailCommands::StopSpeaking()
{
    m_speaker->stop();
    scheduleEnabling();
}

// Builds the body's context menu. The menu has the window as its parent.
QMenu *MailCommands::Interface_BuildBodyCM(const QPoint &pos)
{
    QTextEdit *b = body();
    auto *menu = new QMenu(m_window);
    menu->setObjectName(QStringLiteral("BodyContextMenu"));
    const auto handler = [](const char *name, auto slot) { return guardedSlot(eventAt(kCls, name), slot); };
    QAction *plain = menu->addAction(QStringLiteral("テキスト形式にする"), this,
                                     handler("ED_Body.ContextualMenuAction", [this] {
                                         FormatMenu::makePlainText(body(), &m_doc);
                                     }));
    // Both commands are disabled while a delivery run holds the recipient list.
    plain->setEnabled(!m_doc.LB_AddrList().isHeldByRun());
    QAction *spam = menu->addAction(QStringLiteral("迷惑メールルールを実行"), this,
                                    handler("ED_Body.ContextualMenuAction", [this] { m_spamCheck->Mail_SpamCheck(); }));
    spam->setEnabled(!m_doc.LB_AddrList().isHeldByRun());
    // Without a body or a spell checker, only the two commands are offered.
    if (!b || !m_spelling->isAvailable())
        return menu;
    // Suggestions for the misspelled word under the mouse.
    QTextCursor at = b->cursorForPosition(pos);
    const QTextBlock block = at.block();
    const int inBlock = at.position() - block.position();
    // wordAt gives the start and length of the word at that offset in the block. A zero length
    // means there is no word there.
    const QPair<int, int> word = SpellChecker::wordAt(block.text(), inBlock);
    if (word.second == 0 || !m_spelling->isMisspelled(block.text().mid(word.first, word.second)))
        return menu;
    menu->addSeparator();
    const QStringList suggestions = m_spelling->suggestions(block.text().mid(word.first, word.second));
    if (suggestions.isEmpty()) {
        menu->addAction(QStringLiteral("候補を見当たらない"))->setEnabled(false);
        return menu;
    }
    // The word's document position is fixed now. A chosen suggestion replaces that range even if
    // the text has moved since.
    const int start = block.position() + word.first;
    const int length = word.second;
    // At most the first eight suggestions are listed.
    for (const QString &s : suggestions.mid(0, 8)) {
        QAction *a = menu->addAction(s, this, handler("ED_Body.ContextualMenuAction", [this, start, length, s] {
                                         QTextEdit *ed = body();
                                         if (!ed)
                                             return;
                                         QTextCursor c(ed->document());
                                         c.setPosition(start);
                                         c.setPosition(start + length, QTextCursor::KeepAnchor);
                                         c.insertText(s);
                                     }));
        a->setObjectName(QStringLiteral("SpellingSuggestion"));
    }
    return menu;
}

} // namespace qvl
