/*
 * Adds recipient-list commands to a mailing window: an import submenu and an export item in File,
 * Paste Special in Edit, a List menu, a toolbar import button, and the stored-list combo and
 * update button on the recipients page. Each command first checks isBusy and refusedWhileHeld,
 * then runs an importer, exporter or StoredListMenu call inside a Busy scope, which installs an
 * application-wide event filter that holds input and turns a window close into a cancel. Importer
 * refusals come back as text and go to List_ImportErrors, which shows them in an error window.
 * updateEnabling recomputes which actions are enabled whenever the tab, selection, rows, clipboard
 * or the table's hold changes. The file choosers are std::function members that return an empty
 * path when Main is AEV-driven, and an empty path makes each command stop without importing.
 */
#include "ui/MailListCommands.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Prompter.h"
#include "document/MailingDocument.h"
#include "document/RecipientDrop.h"
#include "document/RecipientTable.h"
#include "lists/ContactsImporter.h"
#include "lists/ListExporter.h"
#include "lists/ListImporter.h"
#include "lists/StoredListMenu.h"
#include "platform/ContactsStore.h"
#include "ui/CancelKey.h"
#include "ui/Dlg_Import.h"
#include "ui/Dlg_ImportAddressBook.h"
#include "ui/Dlg_Import_Remote.h"
#include "ui/Dlg_ImportErrors.h"
#include "ui/Dlg_ImportPlainText.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_SaveList.h"
#include "ui/MailRecipientsPage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace qvl {

namespace {

// Tab index of the recipients page: onRecipientsPage compares against it, and the toolbar's import
// menu switches to it; kCls is the class name passed to eventAt together with each slot's event
// name.
constexpr int kRecipientsPage = 1;
const char *const kCls = "Dlg_Mail";

// StoredListMenu keeps the prompter it was given; the window's prompter can
// be replaced later (tests), so it is given one that asks whichever is
// current.
class ForwardingPrompter final : public Prompter
{
public:
    // Keeps a reference to the pointer member rather than its value, so a later setPrompter also
    // reaches StoredListMenu; with no prompter set, questions get the prompt's default button and
    // file choices get an empty string.
    explicit ForwardingPrompter(Prompter *&target) : m_target(target) {}
    int ask(const Prompt &p) override { return m_target ? m_target->ask(p) : p.defaultButton; }
    QString chooseFile(const QString &t, const QString &f) override
    {
        return m_target ? m_target->chooseFile(t, f) : QString();
    }

private:
    Prompter *&m_target;
};

// The object name is also the key under which keep stores the action in m_actions, and
// updateEnabling looks actions up by that key; the shortcut is parsed from portable text such as
// "Ctrl+Alt+V".
QAction *newItem(QObject *parent, const char *name, const QString &caption, const char *shortcut = nullptr)
{
    auto *a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    if (shortcut)
        a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    return a;
}

// The importers hand their refusals around as text, the drop routing as a
// list of lines.
QStringList errorLines(const QString &errors)
{
    // Empty lines are dropped: "a\n\nb\n" gives ["a", "b"], and empty text gives an empty list.
    return errors.split(u'\n', Qt::SkipEmptyParts);
}

// Reverses errorLines by ending each line with a newline: ["a", "b"] gives "a\nb\n", and an empty
// list gives an empty string.
QString errorText(const QStringList &lines)
{
    QString text;
    for (const QString &l : lines)
        text += l + u'\n';
    return text;
}

} // namespace

// Marks an operation as running: input is held back, the cancel keys are
// watched, and the gap measurement starts over. Nested operations (a list
// saved and then loaded) share one.
class MailListCommands::Busy
{
public:
    // Only the outermost Busy resets the cancel flag and the longest gap, restarts the gap timer
    // and installs the filter; a nested Busy only raises the count.
    explicit Busy(MailListCommands &c) : m_c(c)
    {
        if (m_c.m_busy++ == 0) {
            m_c.m_cancelRequested = false;
            m_c.m_longestGap = 0;
            m_c.m_sinceTurn.start();
            qApp->installEventFilter(&m_c);
        }
    }
    // The last Busy to end removes the filter and recomputes enabling, because the operation may
    // have changed rows, the selection or the held state.
    ~Busy()
    {
        if (--m_c.m_busy == 0) {
            qApp->removeEventFilter(&m_c);
            m_c.updateEnabling();
        }
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    MailListCommands &m_c;
};

// m_forward has to exist before m_lists, since StoredListMenu receives a reference to it; the
// status label may be missing, and showStatus checks for that.
MailListCommands::MailListCommands(Dlg_Mail *window, Prompter *prompter)
    : QObject(window)
    , m_window(window)
    , m_doc(window->document())
    , m_prompter(prompter)
{
    setObjectName(QStringLiteral("MailListCommands"));
    m_forward = std::make_unique<ForwardingPrompter>(m_prompter);
    m_lists = std::make_unique<StoredListMenu>(m_doc, *m_forward, this);

    m_status = window->findChild<QLabel *>(QStringLiteral("StatusMessage"));
    m_bar = new QProgressBar(window);
    m_bar->setObjectName(QStringLiteral("ListProgressBar"));
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(160);
    m_bar->hide();
    // The progress bar stays hidden in the status bar until showProgress is called.
    window->statusBar()->addPermanentWidget(m_bar);

    // In AEV-driven mode no dialog opens and an empty path comes back, so List_ImportRecipients
    // returns without importing; callers check that each chooser is set before they call it.
    chooseImportFile = [this]() -> QString {
        if (Main::instance().isAEVDriven)
            return {};
        return QFileDialog::getOpenFileName(
            m_window, QStringLiteral("受信者をインポート"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("テキスト (*.txt *.text *.ascii *.csv *.htm *.html);;すべてのファイル (*)"));
    };
    chooseVCardFile = [this]() -> QString {
        if (Main::instance().isAEVDriven)
            return {};
        return QFileDialog::getOpenFileName(m_window, QStringLiteral("vCard をインポート"), QDir::homePath(),
                                            QStringLiteral("vCard (*.vcf *.vcard);;すべてのファイル (*)"));
    };
    chooseContactsFolder = [this]() -> QString {
        if (Main::instance().isAEVDriven)
            return {};
        return QFileDialog::getExistingDirectory(m_window, QStringLiteral("連絡先のフォルダ"),
                                                 VdirContactsStore::defaultFolder());
    };
    // The proposed name is placed in the user's documents folder, for example "無題" becomes
    // "<documents>/無題".
    chooseExportFile = [this](const QString &proposed) -> QString {
        if (Main::instance().isAEVDriven)
            return {};
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(m_window, QStringLiteral("受信者をエキスポート"),
                                            folder + u'/' + proposed);
    };

    // installRecipientsPage has to run before Interface_LoadLists, because showListEntry fills
    // m_listMenu, which installRecipientsPage looks up; without it the combo would stay empty.
    installMenus();
    installToolbarButton();
    installRecipientsPage();
    Interface_LoadLists();

    RecipientTable &table = m_doc.LB_AddrList();
    // A single guarded slot serves every signal that can change enabling; the call at the end sets
    // the initial state before any of those signals fire.
    const auto enabling = guardedSlot(eventAt(kCls, "EnableMenuItems"), [this] { updateEnabling(); });
    connect(m_window->tabPanel(), &QTabWidget::currentChanged, this, enabling);
    connect(&table, &RecipientTable::selectionFlagsChanged, this, enabling);
    connect(&table, &QAbstractItemModel::rowsInserted, this, enabling);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, enabling);
    connect(&table, &QAbstractItemModel::modelReset, this, enabling);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, enabling);
    connect(&table, &RecipientTable::heldByRunChanged, this, enabling);
    updateEnabling();
}

// If the object dies while a Busy is still open, the application filter would keep pointing at it,
// so it is removed here.
MailListCommands::~MailListCommands()
{
    if (m_busy > 0)
        qApp->removeEventFilter(this);
}

// ForwardingPrompter reads m_prompter on every call, so the new prompter also takes effect for the
// stored-list menu.
void MailListCommands::setPrompter(Prompter *prompter)
{
    m_prompter = prompter;
}

// The order is significant: runImportItem switches on the index, fillImportMenu's name table lines
// up with it by index, and "-" (index 3) stands for a separator.
QStringList MailListCommands::importMenuItems()
{
    return {QStringLiteral("テキストファイルから..."), QStringLiteral("クリップボードから"),
            QStringLiteral("標準テキストから..."),      QStringLiteral("-"),
            QStringLiteral("アドレスブックから..."),    QStringLiteral("アップルメールから..."),
            QStringLiteral("Microsoft Entourageから..."), QStringLiteral("新しい連絡先..."),
            QStringLiteral("リモートデータベースから...")};
}

// ---- Menus -----------------------------------------------------------------

void MailListCommands::installMenus()
{
    QMenuBar *bar = m_window->menuBar();
    auto find = [bar](const char *name) { return bar->findChild<QMenu *>(QString::fromLatin1(name)); };
    auto findItem = [bar](const char *name) { return bar->findChild<QAction *>(QString::fromLatin1(name)); };
    // Records each action under its object name so updateEnabling can find it later.
    auto keep = [this](QAction *a) {
        m_actions.insert(a->objectName(), a);
        return a;
    };

    // File: the import submenu and the export item, before page setup.
    if (QMenu *file = find("FileMenu")) {
        // The submenu's own action is stored under FileMenuImportRecipients, so updateEnabling
        // disables the whole submenu at once while a run holds the table.
        auto *imports = new QMenu(QStringLiteral("受信者をインポート..."), file);
        imports->setObjectName(QStringLiteral("FileMenuImportRecipients"));
        keep(imports->menuAction())->setObjectName(QStringLiteral("FileMenuImportRecipients"));
        m_actions.insert(QStringLiteral("FileMenuImportRecipients"), imports->menuAction());
        fillImportMenu(imports);
        QAction *exportItem = keep(newItem(file, "FileMenuExportRecipients", QStringLiteral("受信者をエキスポート...")));
        connect(exportItem, &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "FileMenuExportRecipients"), [this] { List_ExportRecipients(); }));
        // If FilePageSetup is not found, before is null and the submenu, the export item and the
        // separator are appended to the end of the menu.
        QAction *before = findItem("FilePageSetup");
        file->insertMenu(before, imports);
        file->insertAction(before, exportItem);
        file->insertSeparator(before);
    }

    // Edit: Paste Special after Paste.
    if (QMenu *edit = find("EditMenu")) {
        QAction *special = keep(newItem(edit, "EditPasteSpecial", QStringLiteral("形式を選択してペースト..."), "Ctrl+Alt+V"));
        connect(special, &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "EditPasteSpecial"), [this] { importClipboard(); }));
        // Picks the action after EditPaste as the insertion point; if EditPaste is last or absent,
        // before stays null and Paste Special is appended, and if it appears twice the last match
        // wins.
        const QList<QAction *> items = edit->actions();
        QAction *before = nullptr;
        for (qsizetype i = 0; i + 1 < items.size(); ++i)
            if (items.at(i)->objectName() == QLatin1String("EditPaste"))
                before = items.at(i + 1);
        edit->insertAction(before, special);
    }

    // The List menu: the menu bar has its place ready.
    QMenu *list = find("ListMenu");
    // When the menu bar has no List menu, one is created and added at the end of the bar.
    if (!list) {
        list = new QMenu(QStringLiteral("リスト"), bar);
        list->setObjectName(QStringLiteral("ListMenu"));
        bar->addMenu(list);
    }

    RecipientTable &table = m_doc.LB_AddrList();
    // Creates the action, registers it in m_actions, appends it to the menu and connects it
    // through guardedSlot, using its object name as the event name.
    auto add = [&](QMenu *menu, const char *name, const char *caption, const char *shortcut, auto slot) {
        QAction *a = keep(newItem(menu, name, QString::fromUtf8(caption), shortcut));
        menu->addAction(a);
        connect(a, &QAction::triggered, this, guardedSlot(eventAt(kCls, name), slot));
        return a;
    };
    add(list, "ListNewListMenu", "新規リスト...", "Ctrl+Shift+N", [this] { ListNewListMenu(); });
    add(list, "ListNewListfromSelection", "選択部分から新リスト", nullptr, [this] { ListNewListfromSelection(); });
    list->addSeparator();
    add(list, "MailMenuResetAllStatus", "ステータスをリセット", "Ctrl+R", [this] { m_window->Mail_ResetStatus(); });
    auto *mark = new QMenu(QStringLiteral("マーク"), list);
    mark->setObjectName(QStringLiteral("ListMarkMenu"));
    list->addMenu(mark);
    // The lambdas capture the table by reference; it belongs to m_doc, which outlives these
    // actions.
    add(mark, "MarkAsSentMenu", "送信済み", "Ctrl+Alt+S", [&table] { table.Recipient_MarkAsSent(true); });
    add(mark, "MarkAsUnsentMenu", "未送信", "Ctrl+Alt+U", [&table] { table.Recipient_MarkAsSent(false); });
    auto *select = new QMenu(QStringLiteral("選択する"), list);
    select->setObjectName(QStringLiteral("ListSelectMenu"));
    list->addMenu(select);
    add(select, "SelectSentRecipientsMenu", "送信済", "Ctrl+Shift+Alt+S", [this] { m_window->Recipient_Select(1); });
    add(select, "SelectUnsentRecipientsMenu", "未送信", "Ctrl+Shift+Alt+U", [this] { m_window->Recipient_Select(0); });
    add(select, "SelectFailedRecipientsMenu", "失敗", "Ctrl+Shift+Alt+F", [this] { m_window->Recipient_Select(-1); });
    list->addSeparator();
    add(list, "ListNewRecipientMenu", "新規受信者", "Ctrl+Alt+N", [&table] { table.Recipient_Add(); });
    add(list, "ListEdit", "編集...", nullptr, [this] { m_window->recipientsPage()->openRecipientEditor(); });

    // Enabling is recomputed each time one of these menus opens, so the clipboard state and the
    // selection are current; menus that were not found are skipped.
    for (QMenu *m : {list, find("FileMenu"), find("EditMenu")})
        if (m)
            connect(m, &QMenu::aboutToShow, this,
                    guardedSlot(eventAt(kCls, "EnableMenuItems"), [this] { updateEnabling(); }));
}

void MailListCommands::fillImportMenu(QMenu *menu)
{
    const QStringList items = importMenuItems();
    // Lined up by index with importMenuItems, with nullptr at the separator's index 3.
    static const char *const names[] = {"FileMenuImportTextFile",    "FileMenuImportClipboard",
                                        "FileMenuImportPlainText",   nullptr,
                                        "FileMenuImportAddressBook", "FileMenuImportAppleMail",
                                        "FileMenuImportEntourage",   "FileMenuImportNowContact",
                                        "FileMenuImportmySQL"};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i) == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(items.at(i));
        // Items beyond the table or with a null entry get no object name and report under the
        // submenu's event name.
        const bool named = i < qsizetype(std::size(names)) && names[i];
        if (named)
            a->setObjectName(QString::fromLatin1(names[i]));
        const char *name = named ? names[i] : "FileMenuImportRecipients";
        const QString caption = items.at(i);
        // The File menu's items run their command on whichever page shows;
        // the toolbar's menu brings the recipients page first.
        connect(a, &QAction::triggered, this,
                guardedSlot(eventAt(kCls, name), [this, caption] { runImportItem(caption); }));
    }
}

// Uses the first QToolBar found under the window; without one, no button is made and
// m_toolbarImport stays null, which updateEnabling checks.
void MailListCommands::installToolbarButton()
{
    auto *toolbar = m_window->findChild<QToolBar *>();
    if (!toolbar)
        return;
    m_toolbarImport = new QToolButton(toolbar);
    m_toolbarImport->setObjectName(QStringLiteral("ToolbarItem_Import"));
    m_toolbarImport->setText(QStringLiteral("インポート"));
    m_toolbarImport->setToolButtonStyle(toolbar->toolButtonStyle());
    m_toolbarImport->setPopupMode(QToolButton::InstantPopup);
    // Unlike the File submenu, these items go through Interface_ImportMenuHandler, which switches
    // to the recipients page before running the item.
    auto *menu = new QMenu(m_toolbarImport);
    for (const QString &item : importMenuItems()) {
        if (item == QLatin1String("-"))
            menu->addSeparator();
        else
            connect(menu->addAction(item), &QAction::triggered, this,
                    guardedSlot(eventAt(kCls, "ToolbarItem_Import.MenuAction"),
                                [this, item] { Interface_ImportMenuHandler(item); }));
    }
    m_toolbarImport->setMenu(menu);
    // The menu button is last in the toolbar, as its action.
    toolbar->addWidget(m_toolbarImport)->setObjectName(QStringLiteral("ToolbarItem_Import"));
}

void MailListCommands::installRecipientsPage()
{
    MailRecipientsPage *page = m_window->recipientsPage();
    // The combo and the button may be absent from the page; each connection is made only when its
    // widget exists.
    m_listMenu = page->findChild<QComboBox *>(QStringLiteral("Popup_Mailists"));
    m_updateButton = page->findChild<QPushButton *>(QStringLiteral("Push_UpdateAddrList"));
    if (m_listMenu) {
        m_listMenu->setToolTip(StoredListMenu::helpText());
        // activated fires only on a user choice, not when showListEntry sets the index, and passes
        // the chosen row.
        connect(m_listMenu, &QComboBox::activated, this,
                guardedSlot(eventAt(kCls, "Popup_Mailists.Change"),
                            [this](int index) { Popup_Mailists_Change(index); }));
    }
    if (m_updateButton)
        connect(m_updateButton, &QPushButton::clicked, this,
                guardedSlot(eventAt(kCls, "Push_UpdateAddrList.Action"), [this] { List_Update(); }));

    // These hooks are what the page's drop handling calls, and each one opens its own Busy for the
    // time of the import.
    RecipientImporters &hooks = page->importers();
    hooks.List_ImportAddressList = [this](const QString &path, bool dupCheck, const QString &order,
                                          const QString &encoding) {
        // Runs as an automatic import with a tab delimiter and the given order and encoding, and
        // hands its refusals back as lines.
        return errorLines(importFile(path, dupCheck, true, order, QStringLiteral("\t"), encoding.toLatin1()));
    };
    hooks.importVCard = [this](const QByteArray &bytes, const QString &path) {
        Busy busy(*this);
        ContactsImporter importer(m_doc, Main::instance().prefs, this);
        // A file is read as List_ImportVCFFile reads it; dropped text is
        // already text.
        return errorLines(importer.List_ImportVCFData(
            path.isEmpty() ? bytes : ContactsImporter::normalizeFile(bytes), path));
    };
    hooks.List_ImportAddressFromText = [this](const QString &text) {
        Busy busy(*this);
        ListImporter importer(m_doc, Main::instance().prefs, this);
        return errorLines(importer.List_ImportAddressFromText(text));
    };
    // Passes false for clearFirst, while the menu commands pass true.
    hooks.List_ImportErrors = [this](const QStringList &errors) { List_ImportErrors(errorText(errors), false); };
}

// ---- Import and export -------------------------------------------------

QString MailListCommands::importFile(const QString &path, bool checkDuplicates, bool automatic,
                                     const QString &order, const QString &delimiter,
                                     const QByteArray &encoding, bool skipFirstRecord)
{
    // The delimiter and the header flag are set on the importer before the import starts; the
    // return value is the refusal text.
    Busy busy(*this);
    ListImporter importer(m_doc, Main::instance().prefs, this);
    importer.Delimiter = delimiter;
    importer.SkipFirstRecord = skipFirstRecord;
    return importer.List_ImportAddressList(path, checkDuplicates, order, automatic, encoding);
}

// Runs file chooser, import dialog, import and error window in that order; the dialog lives in its
// own scope so it is closed before the import runs.
void MailListCommands::List_ImportRecipients()
{
    if (isBusy() || refusedWhileHeld())
        return;
    const QString file = chooseImportFile ? chooseImportFile() : QString();
    if (file.isEmpty())
        return;
    Main &m = Main::instance();
    QString order;
    QString delimiter;
    QByteArray encoding;
    bool header = false;
    {
        Dlg_Import dlg(file, m_doc.tagNames(), m.prefs, m_window);
        dlg.exec();
        order = dlg.ImportationOrder();
        delimiter = dlg.Delimiter();
        encoding = dlg.Importation_Encoding();
        header = dlg.firstRowIsHeader();
    }
    // Without an import order nothing is imported.
    if (order.isEmpty())
        return;
    const QString errors =
        importFile(file, m.prefs.Prefs_Recipients_DupCheck == 1, false, order, delimiter, encoding, header);
    List_ImportErrors(errors, true);
}

void MailListCommands::importClipboard()
{
    if (isBusy() || refusedWhileHeld())
        return;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        // An empty clipboard produces only a beep.
        beep();
        return;
    }
    QString errors;
    {
        Busy busy(*this);
        ListImporter importer(m_doc, Main::instance().prefs, this);
        errors = importer.List_ImportAddressFromText(text);
    }
    List_ImportErrors(errors, true);
}

void MailListCommands::List_ImportPlainText()
{
    if (isBusy() || refusedWhileHeld())
        return;
    // The dialog works on the document directly; no Busy is opened here.
    Dlg_ImportPlainText dlg(m_doc, m_window);
    dlg.exec();
}

void MailListCommands::List_ExportRecipients()
{
    // Export checks only isBusy, not the held state.
    if (isBusy())
        return;
    const RecipientTable &table = m_doc.LB_AddrList();
    // The proposed name is "無題" when no list is current, otherwise the file name of the list path,
    // for example "/lists/Club.txt" gives "Club.txt".
    const QString proposed = table.CurrentAddressList.isEmpty() ? QStringLiteral("無題")
                                                                : QFileInfo(table.CurrentAddressList).fileName();
    const QString file = chooseExportFile ? chooseExportFile(proposed) : QString();
    if (file.isEmpty())
        return;
    QString error;
    // Writes the table with the document's tag names in UTF-8; on failure the status shows the
    // file name and error in red, with a beep.
    if (!ListExporter::List_ExportAddressList(file, table, m_doc.tagNames(), "UTF-8", 0, &error))
        showStatus(QStringLiteral("ファイルを書き込めません：\"%1\" %2").arg(QFileInfo(file).fileName(), error), -1);
}

void MailListCommands::Interface_ImportMenuHandler(const QString &item)
{
    if (isBusy() || refusedWhileHeld())
        return;
    m_window->tabPanel()->setCurrentIndex(kRecipientsPage);
    runImportItem(item);
}

void MailListCommands::runImportItem(const QString &caption)
{
    // The caption is mapped back to its index in importMenuItems; an unknown caption gives -1 and
    // falls to default, and the separator's index 3 has no case.
    const QStringList items = importMenuItems();
    const qsizetype i = items.indexOf(caption);
    switch (i) {
    case 0:
        List_ImportRecipients();
        break;
    case 1:
        importClipboard();
        break;
    case 2:
        List_ImportPlainText();
        break;
    case 4:
        if (!isBusy() && !refusedWhileHeld())
            List_ImportErrors(List_ImportAddressBook(), true);
        break;
    case 5:
        importMailProgramContacts();
        break;
    case 6:
        importVCardFile();
        break;
    case 7:
        importContactFolder();
        break;
    case 8:
        openRemoteImport();
        break;
    default:
        break;
    }
}

// Returns the refusal text of the import, or an empty string when the store fails to load, busy or
// held stops it, or no choice is made in the dialog.
QString MailListCommands::importContactsStore(ContactsStore &store)
{
    if (isBusy() || refusedWhileHeld())
        return {};
    if (!store.load()) {
        showStatus(store.error(), -1);
        return {};
    }
    // -2 means no choice: it is the starting value, and if the dialog leaves it unchanged nothing
    // is imported.
    int choice = -2;
    bool firstOnly = false;
    {
        Dlg_ImportAddressBook dlg(store, m_window);
        dlg.exec();
        choice = dlg.Transfer_Int_Data;
        firstOnly = dlg.Transfer_Bool_Data;
    }
    if (choice == -2)
        return {};
    Busy busy(*this);
    ContactsImporter importer(m_doc, Main::instance().prefs, this);
    // Imports the contacts of the chosen entry; firstOnly is the dialog's second choice and is
    // passed along unchanged.
    return importer.List_ImportAddressBook(store.contactsOf(choice), firstOnly);
}

QString MailListCommands::List_ImportAddressBook()
{
    // The preference folder is used when set; otherwise the store's default folder.
    const QString folder = Main::instance().prefs.Prefs_ContactsFolder;
    VdirContactsStore store(folder.isEmpty() ? VdirContactsStore::defaultFolder() : folder);
    return importContactsStore(store);
}

void MailListCommands::importMailProgramContacts()
{
    if (isBusy() || refusedWhileHeld())
        return;
    // The store reads the address book files found under the home directory.
    ThunderbirdContactsStore store(ThunderbirdContactsStore::addressBookFiles(QDir::homePath()));
    List_ImportErrors(importContactsStore(store), true);
}

void MailListCommands::importContactFolder()
{
    if (isBusy() || refusedWhileHeld())
        return;
    const QString folder = chooseContactsFolder ? chooseContactsFolder() : QString();
    if (folder.isEmpty())
        return;
    VdirContactsStore store(folder);
    List_ImportErrors(importContactsStore(store), true);
}

void MailListCommands::importVCardFile()
{
    if (isBusy() || refusedWhileHeld())
        return;
    const QString file = chooseVCardFile ? chooseVCardFile() : QString();
    if (!file.isEmpty())
        List_ImportVCFFile(file);
}

void MailListCommands::List_ImportVCFFile(const QString &file)
{
    if (isBusy() || refusedWhileHeld())
        return;
    QString errors;
    {
        Busy busy(*this);
        ContactsImporter importer(m_doc, Main::instance().prefs, this);
        errors = importer.List_ImportVCFFile(file);
    }
    List_ImportErrors(errors, true);
}

void MailListCommands::openRemoteImport()
{
    if (isBusy() || refusedWhileHeld())
        return;
    Main &m = Main::instance();
    Dlg_Import_Remote dlg(m_doc, m.prefs, m.passwords(), this, m_window);
    dlg.exec();
}

void MailListCommands::importDroppedFiles(const QStringList &paths)
{
    // Drops check only the held state, not isBusy; the page's hooks do the importing, each inside
    // its own Busy.
    if (refusedWhileHeld())
        return;
    // Uses the document's default import order and the dup-check preference, where only the value
    // 1 turns checking on.
    RecipientDrop::importFiles(m_doc.LB_AddrList(), paths, m_doc.DefaultImportOrder,
                               Main::instance().prefs.Prefs_Recipients_DupCheck == 1,
                               m_window->recipientsPage()->importers());
}

void MailListCommands::importDroppedText(const QString &text)
{
    if (refusedWhileHeld())
        return;
    RecipientDrop::importText(text, m_window->recipientsPage()->importers());
}

Dlg_ImportErrors *MailListCommands::errorWindow() const
{
    // Returns the window that List_ImportErrors last showed for this object.
    return m_errors;
}

namespace {
// A function-local static gives one window per process for every mailing window; the QPointer
// becomes null once the window closes and deletes itself, so the next call creates a new one.
QPointer<Dlg_ImportErrors> &sharedErrors()
{
    static QPointer<Dlg_ImportErrors> window;
    return window;
}
} // namespace

Dlg_ImportErrors *MailListCommands::sharedErrorWindow()
{
    return sharedErrors();
}

// Returns without showing anything when the window's List_ImportErrors returns false; otherwise
// the window is remembered in m_errors and shown.
void MailListCommands::List_ImportErrors(const QString &errors, bool clearFirst)
{
    if (Main::instance().isAEVDriven) {
        // A script's refusals gather in one window that outlives the mailing
        // window they came from (a script often closes it at the end).
        QPointer<Dlg_ImportErrors> &shared = sharedErrors();
        if (!shared) {
            // The shared window has no parent, so it survives the mailing window that first opened
            // it.
            shared = new Dlg_ImportErrors();
            shared->setAttribute(Qt::WA_DeleteOnClose);
            shared->setObjectName(QStringLiteral("Dlg_ImportErrors"));
        }
        if (shared->List_ImportErrors(errors, clearFirst)) {
            m_errors = shared;
            shared->show();
        }
        return;
    }
    // Outside scripts each call gets its own window, parented to the mailing window and deleted on
    // close.
    auto *window = new Dlg_ImportErrors(m_window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("Dlg_ImportErrors"));
    if (!window->List_ImportErrors(errors, clearFirst)) {
        // A window that has nothing to show is deleted at once.
        delete window;
        return;
    }
    m_errors = window;
    window->show();
}

// ---- Stored lists --------------------------------------------------------

void MailListCommands::Interface_LoadLists()
{
    // Loads the stored lists from Main's lists folder, then refills the combo.
    m_lists->Interface_LoadLists(Main::instance().Folder_Lists);
    showListEntry();
}

// Picks the first entry whose name matches case-insensitively, so "club" selects "Club"; returns
// false for an empty name or no match, otherwise whether chooseList loaded the list.
bool MailListCommands::selectDefaultList(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QList<StoredLists::Entry> entries = m_lists->entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            const bool loaded = m_lists->chooseList(int(i), false);
            showListEntry();
            return loaded;
        }
    }
    return false;
}

void MailListCommands::showListEntry()
{
    if (!m_listMenu)
        return;
    // Signals are blocked so that clearing and refilling the combo does not trigger
    // Popup_Mailists_Change.
    const QSignalBlocker block(m_listMenu);
    m_listMenu->clear();
    for (const StoredLists::Entry &e : m_lists->entries())
        m_listMenu->addItem(e.name, e.path);
    // After the n lists come a separator at index n, then save-as at n+1 and remove at n+2; with
    // three lists that is 3, 4 and 5.
    m_listMenu->insertSeparator(m_listMenu->count());
    m_listMenu->addItem(StoredListMenu::saveAsItem());
    m_listMenu->addItem(StoredListMenu::removeItem());
    m_listMenu->setCurrentIndex(m_lists->CurrentListRow());
}

// The dialog proposes a name inside the lists folder and sets replace through the reference.
QString MailListCommands::askListName(const QString &proposed, bool &replace)
{
    return Dlg_SaveList::ask(m_window, Main::instance().Folder_Lists, proposed, replace);
}

void MailListCommands::Popup_Mailists_Change(int index)
{
    if (isBusy())
        return;
    if (refusedWhileHeld()) {
        showListEntry(); // the menu shows the list the table still holds
        return;
    }
    // Command (Ctrl here) or Shift held: the list joins the table.
    const Qt::KeyboardModifiers mods = QApplication::queryKeyboardModifiers();
    // The modifiers are read at the moment of handling, not from the activation event; Ctrl, Shift
    // or Meta each turn the choice into a merge.
    const bool merge = mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
    {
        Busy busy(*this);
        m_lists->Popup_Mailists_Change(index, merge,
                                       [this](const QString &p, bool &r) { return askListName(p, r); });
    }
    // Refilled afterwards because the choice can save, add or remove a list.
    showListEntry();
}

void MailListCommands::ListNewListMenu()
{
    if (isBusy() || refusedWhileHeld())
        return;
    {
        Busy busy(*this);
        m_lists->ListNewListMenu([this](const QString &p, bool &r) { return askListName(p, r); });
    }
    showListEntry();
}

void MailListCommands::ListNewListfromSelection()
{
    if (isBusy() || refusedWhileHeld())
        return;
    {
        Busy busy(*this);
        m_lists->ListNewListfromSelection([this](const QString &p, bool &r) { return askListName(p, r); });
    }
    showListEntry();
}

void MailListCommands::List_Update()
{
    // Update checks only isBusy and opens no Busy of its own.
    if (isBusy())
        return;
    m_lists->List_Update();
}

// Returns true only when the close should be cancelled: that needs a pending update, a current
// list, the answer -1 and a changed document.
bool MailListCommands::cancelCloseForList()
{
    const RecipientTable &table = m_doc.LB_AddrList();
    // Without a pending update or a current list, the window closes without asking.
    if (!table.Push_UpdateAddrList() || table.CurrentAddressList.isEmpty())
        return false;
    const int answer = m_lists->askUpdateChanges();
    // The answer is stored in Main's SaveOnExit whatever it is.
    Main::instance().SaveOnExit = answer;
    return answer == -1 && m_doc.DocHasChanged();
}

// ---- Enabling --------------------------------------------------------------

bool MailListCommands::onRecipientsPage() const
{
    return m_window->tabPanel()->currentIndex() == kRecipientsPage;
}

bool MailListCommands::refusedWhileHeld()
{
    // When the table is held, the held-by-run text is shown in red with a beep and the caller
    // stops.
    if (!m_doc.LB_AddrList().isHeldByRun())
        return false;
    showStatus(RecipientTable::heldByRunText(), -1);
    return true;
}

// Example: on the recipients page with 5 rows, none selected and no hold, the Select items are
// enabled while New List from Selection, Mark and Edit are disabled.
void MailListCommands::updateEnabling()
{
    const RecipientTable &table = m_doc.LB_AddrList();
    const bool page = onRecipientsPage();
    // Everything that adds, removes, loads or re-marks rows waits while a
    // run holds the table; selecting by status does not.
    const bool idle = !table.isHeldByRun();
    const bool selected = page && table.selectedCount() > 0;
    const bool rows = page && table.rowCount() > 0;
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    const bool clipText = clip && clip->hasText();
    auto set = [this](const char *name, bool on) {
        // Names not registered in m_actions are skipped.
        if (QAction *a = m_actions.value(QString::fromLatin1(name)))
            a->setEnabled(on);
    };
    set("FileMenuImportRecipients", idle);
    set("FileMenuExportRecipients", idle);
    set("MailMenuResetAllStatus", idle);
    set("ListNewListMenu", page && idle);
    set("ListNewRecipientMenu", page && idle);
    // A list made from the selection is loaded back into the table.
    set("ListNewListfromSelection", selected && idle);
    set("MarkAsSentMenu", selected && idle);
    set("MarkAsUnsentMenu", selected && idle);
    set("ListEdit", selected && idle);
    set("SelectSentRecipientsMenu", rows);
    set("SelectUnsentRecipientsMenu", rows);
    set("SelectFailedRecipientsMenu", rows);
    set("EditPasteSpecial", page && clipText && idle);
    // The toolbar button is null when the window has no toolbar.
    if (m_toolbarImport)
        m_toolbarImport->setEnabled(idle);
}

// ---- ListActivity ----------------------------------------------------------

void MailListCommands::showStatus(const QString &text, int kind)
{
    // Kinds -1 and 2 beep and show red text, kind 1 shows blue, and any other kind uses the
    // default color; the beep sounds even without a status label.
    if (kind == -1 || kind == 2)
        QApplication::beep();
    if (!m_status)
        return;
    m_status->setText(text);
    m_status->setStyleSheet(kind == -1 || kind == 2 ? QStringLiteral("color: rgb(255,0,0);")
                            : kind == 1             ? QStringLiteral("color: rgb(0,0,255);")
                                                    : QString());
}

// Starts at 0 of maximum; a maximum of 0 makes QProgressBar show a busy indicator instead of a
// fraction.
void MailListCommands::showProgress(int maximum)
{
    m_bar->setRange(0, maximum);
    m_bar->setValue(0);
    m_bar->show();
}

void MailListCommands::setProgress(int value)
{
    m_bar->setValue(value);
}

void MailListCommands::hideProgress()
{
    m_bar->hide();
}

// Cuts the title at the first occurrence of the separator: with " — ", "Mail — loading" becomes
// "Mail"; a title without it is left unchanged.
void MailListCommands::cutTitleAt(const QString &separator)
{
    const QString title = m_window->windowTitle();
    const qsizetype cut = title.indexOf(separator);
    if (cut >= 0)
        m_window->setWindowTitle(title.left(cut));
}

// Wraps work in a Busy, so it nests inside an operation that is already running.
void MailListCommands::runOperation(const std::function<void()> &work)
{
    Busy busy(*this);
    work();
}

// Records the longest time between turns since the outermost Busy began, lets pending events run
// (the filter may set the cancel flag meanwhile), restarts the timer and returns false once a
// cancel was requested.
bool MailListCommands::giveTurn()
{
    m_longestGap = std::max(m_longestGap, m_sinceTurn.elapsed());
    QApplication::processEvents();
    m_sinceTurn.restart();
    return !m_cancelRequested;
}

void MailListCommands::beep()
{
    QApplication::beep();
}

bool MailListCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Events pass straight through when no operation is running.
    if (m_busy == 0)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Close && watched == m_window) {
        // Closing the window while it fills its table stops the filling;
        // the window stays, with what arrived so far.
        requestCancel();
        event->ignore();
        return true;
    }
    // A question asked during the operation (update the list? a name for
    // it?) is answered as usual.
    if (QApplication::activeModalWidget())
        return false;
    // Everything else goes to holdInput, with requestCancel as the cancel action and a callback
    // that always returns false.
    return holdInput(
        event, [this] { requestCancel(); }, [] { return false; });
}

} // namespace qvl
