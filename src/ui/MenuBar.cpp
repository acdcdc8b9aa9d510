/*
 * Builds a mailing window's menu bar and fills the menus whose contents change. install makes the
 * menus in order and gives each item an object name, so that action and menu can find it later. It
 * connects only the application-level commands here; items such as save, print and send get no
 * handler in this file. The recent-documents, hyperlink and window menus are refilled from Main's
 * current state each time they are about to show, and once at install so they hold entries before
 * they are first opened. Handlers are wrapped by guardedSlot under the application's or the
 * window's class name.
 */
#include "ui/MenuBar.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "ui/HyperlinkMenu.h"
#include "ui/MainUi.h"
#include "ui/TagMenu.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace qvl {

namespace {

QMenu *addMenu(QWidget *parent, const char *name, const char *caption)
{
    // The new menu is attached to the parent when the parent is a menu bar or a menu; any other
    // parent only owns it.
    auto *m = new QMenu(QString::fromUtf8(caption), parent);
    m->setObjectName(QString::fromLatin1(name));
    if (auto *bar = qobject_cast<QMenuBar *>(parent))
        bar->addMenu(m);
    else if (auto *pm = qobject_cast<QMenu *>(parent))
        pm->addMenu(m);
    return m;
}

const QString kAppName = QStringLiteral("クォーベルメーラー");
// The application's menu handlers; the window's own are under its class.
const char *const kApp = "Main";
const char *const kWindow = "Dlg_Mail";

} // namespace

QAction *MenuBar::addItem(QMenu *menu, const char *name, const char *caption, const char *shortcut)
{
    // Captions are read as UTF-8 and object names as Latin-1; a null shortcut leaves the item
    // without one. The object name is what action looks items up by.
    QAction *a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (shortcut)
        a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    return a;
}

void MenuBar::install(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    MainUi &ui = MainUi::instance();

    QMenu *file = addMenu(bar, "FileMenu", "ファイル");
    // The captured reference is to the MainUi singleton, which outlives every menu.
    QObject::connect(addItem(file, "FileNew", "新規", "Ctrl+N"), &QAction::triggered,
                     guardedSlot(eventAt(kApp, "FileNew"), [&ui] { ui.FileNew(); }));
    QObject::connect(addItem(file, "FileOpen", "開く...", "Ctrl+O"), &QAction::triggered,
                     guardedSlot(eventAt(kApp, "FileOpen"), [&ui] { ui.FileOpen(); }));
    // Close applies only to this window, while quit closes every top-level window.
    QObject::connect(addItem(file, "FileClose", "閉じる...", "Ctrl+W"), &QAction::triggered, window,
                     &QWidget::close);
    addItem(file, "FileSave", "保存", "Ctrl+S");
    addItem(file, "FileSaveas", "別名で保存...", "Ctrl+Shift+S");
    file->addSeparator();
    QMenu *recent = addMenu(file, "FileMenuRecentDocuments", "最近使った書類");
    // Refilled each time the menu opens, so it shows the recent list as it is in the preferences
    // at that moment.
    QObject::connect(
        recent, &QMenu::aboutToShow, recent,
        guardedSlot(eventAt(kApp, "Interface_UpdateRecentItemMenu"), [recent] { fillRecentMenu(recent); }));
    fillRecentMenu(recent);
    file->addSeparator();
    QObject::connect(addItem(file, "FilePageSetup", "ページ設定..."), &QAction::triggered,
                     guardedSlot(eventAt(kApp, "FilePageSetup"), [&ui] { ui.FilePageSetup(); }));
    addItem(file, "FilePrint", "プリント...", "Ctrl+P");
    file->addSeparator();
    QAction *quit = addItem(file, "FileQuit", "終了", "Ctrl+Q");
    // Menu roles let the platform move the quit and about items into its own application menu
    // where it has one.
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, [] { QApplication::closeAllWindows(); });

    QMenu *edit = addMenu(bar, "EditMenu", "編集");
    addItem(edit, "EditUndo", "取り消し", "Ctrl+Z");
    edit->addSeparator();
    addItem(edit, "EditCut", "カット", "Ctrl+X");
    addItem(edit, "EditCopy", "コピー", "Ctrl+C");
    addItem(edit, "EditPaste", "ペースト", "Ctrl+V");
    addItem(edit, "EditClear", "クリアー");
    addItem(edit, "EditSelectAll", "全てを選択", "Ctrl+A");
    edit->addSeparator();
    TagMenu::install(edit, window);
    QMenu *links = addMenu(edit, "EditInsertHyperLink", "ハイパーリンク挿入");
    QObject::connect(links, &QMenu::aboutToShow, links,
                     guardedSlot(eventAt(kApp, "Interface_UpdateHyperlinksMenu"),
                                 [links, window] { fillHyperlinkMenu(links, window); }));
    // Also filled once now, so the menu has entries before it is first opened.
    fillHyperlinkMenu(links, window);
    edit->addSeparator();
    addItem(edit, "EditPreferences", "設定...");

    // The list menu is filled by the recipient-list commands of the window.
    addMenu(bar, "ListMenu", "リスト");

    QMenu *mail = addMenu(bar, "MailMenu", "メッセージ");
    QAction *testMode = addItem(mail, "MailMenuTestMode", "テストモード", "Ctrl+Alt+T");
    // Only made checkable here; nothing in this file connects it.
    testMode->setCheckable(true);
    mail->addSeparator();
    // Its caption follows the run ("送信" / "キャンセル"); the window connects it.
    addItem(mail, "MailSend", "送信", "Ctrl+K");

    QMenu *win = addMenu(bar, "WindowMenu", "ウィンドウ");
    QObject::connect(
        win, &QMenu::aboutToShow, win,
        guardedSlot(eventAt(kApp, "Interface_UpdateWindowMenu"), [win] { fillWindowMenu(win); }));
    fillWindowMenu(win);

    QMenu *help = addMenu(bar, "HelpMenu", "ヘルプ");
    // The caption starts empty and is set further down from kAppName, once the item exists and can
    // be found by name.
    QObject::connect(addItem(help, "HelpAppMenu", "", "Ctrl+?"), &QAction::triggered,
                     guardedSlot(eventAt(kApp, "HelpAppMenu"), [&ui] { ui.Interface_ShowHelp(); }));
    addItem(help, "HelpHomePageMenu", "");
    addItem(help, "HelpSupportMenu", "サポート");
    help->addSeparator();
    QAction *about = addItem(help, "AppleAboutMenu", "バージョン情報...");
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered,
                     guardedSlot(eventAt(kApp, "AppleAboutMenu"), [&ui] { ui.showAbout(); }));
    // Looked up by object name, which is why every item gets one; an item with an unknown name
    // would give null here.
    action(window, QStringLiteral("HelpAppMenu"))->setText(QStringLiteral("%1ヘルプ").arg(kAppName));
    action(window, QStringLiteral("HelpHomePageMenu"))->setText(QStringLiteral("%1のウエブサイト").arg(kAppName));
}

QAction *MenuBar::action(QMainWindow *window, const QString &name)
{
    // findChild searches recursively, so items inside submenus are found as well. Where several
    // items share a name, as the recent and window entries do, any one of them may be returned.
    return window->menuBar()->findChild<QAction *>(name);
}

QMenu *MenuBar::menu(QMainWindow *window, const QString &name)
{
    return window->menuBar()->findChild<QMenu *>(name);
}

void MenuBar::fillRecentMenu(QMenu *menu)
{
    // Clearing first deletes the earlier entries this menu owns, and their connections go with
    // them.
    menu->clear();
    Main &m = Main::instance();
    const QList<QString> &paths = m.prefs.recent.paths();
    // An empty list shows one disabled "なし" item and no clear item.
    if (paths.isEmpty()) {
        QAction *none = menu->addAction(QStringLiteral("なし"));
        none->setObjectName(QStringLiteral("RecentDocumentMenu"));
        none->setEnabled(false);
        return;
    }
    for (const QString &p : paths) {
        // Each entry shows the file name and has the full path as its tooltip; p is captured by
        // value, so each handler keeps its own path.
        QAction *a = menu->addAction(QFileInfo(p).fileName());
        a->setObjectName(QStringLiteral("RecentDocumentMenu"));
        a->setToolTip(p);
        QObject::connect(a, &QAction::triggered, guardedSlot(eventAt(kApp, "RecentDocumentMenu"), [p] {
                             MainUi::instance().openRecent(p);
                         }));
    }
    menu->addSeparator()->setObjectName(QStringLiteral("RecentDocumentsSeparator"));
    QAction *clear = menu->addAction(QStringLiteral("メニューをクリアー"));
    clear->setObjectName(QStringLiteral("RecentDocumentsClearMenu"));
    QObject::connect(clear, &QAction::triggered, guardedSlot(eventAt(kApp, "RecentDocumentsClearMenu"), [] {
                         Main::instance().clearRecentItems();
                     }));
}

void MenuBar::fillWindowMenu(QMenu *menu)
{
    menu->clear();
    const auto &entries = Main::instance().windowEntries();
    if (entries.isEmpty()) {
        QAction *none = menu->addAction(QStringLiteral("なし"));
        none->setObjectName(QStringLiteral("WindowMenuUntitled"));
        none->setEnabled(false);
        return;
    }
    for (const Main::WindowEntry &e : entries) {
        QAction *a = menu->addAction(e.title);
        a->setObjectName(QStringLiteral("WindowMenuUntitled"));
        a->setData(e.number);
        // Only numbers 0 to 9 get a Ctrl+digit shortcut: number 3 gets Ctrl+3, and number 12 gets
        // none.
        if (e.number >= 0 && e.number < 10)
            a->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(e.number)));
        // A QPointer, so a window closed after the menu was built gives null and its item does
        // nothing.
        QPointer<QObject> target = e.window;
        QObject::connect(a, &QAction::triggered, guardedSlot(eventAt(kApp, "WindowMenuUntitled"), [target] {
                             if (auto *w = qobject_cast<QWidget *>(target.data())) {
                                 w->show();
                                 w->raise();
                                 w->activateWindow();
                             }
                         }));
    }
}

void MenuBar::fillHyperlinkMenu(QMenu *menu, QMainWindow *window)
{
    menu->clear();
    const HyperlinkList &list = Main::instance().prefs.hyperlinks;
    if (list.isEmpty()) {
        QAction *none = menu->addAction(QStringLiteral("なし"));
        none->setObjectName(QStringLiteral("InsertHyperLinkMenu"));
        none->setEnabled(false);
    } else {
        // The first entry fills the fixed first item and every later one was
        // inserted at the top, above it: the last entry comes first.
        const auto &e = list.entries();
        auto item = [menu, window](const QString &name) {
            QAction *a = menu->addAction(name);
            a->setObjectName(QStringLiteral("InsertHyperLinkMenu"));
            // Connected with the menu as context, so the connection ends when the menu is
            // destroyed; the name is captured by value.
            QObject::connect(a, &QAction::triggered, menu,
                             guardedSlot(eventAt(kWindow, "InsertHyperLinkMenu"),
                                         [window, name] { HyperlinkMenu::insertHyperlink(window, name); }));
        };
        // Walks from the last entry to the first: with entries A, B and C the menu reads C, B, A.
        for (qsizetype i = e.size() - 1; i >= 0; --i)
            item(e.at(i).name);
    }
    // The separator and the editor item are added whether or not there are hyperlinks.
    menu->addSeparator();
    QAction *editor = menu->addAction(QStringLiteral("編集..."));
    editor->setObjectName(QStringLiteral("InsertHyperLinEditmenu"));
    // Queued: the editor must not open while the menu is still tearing down.
    QObject::connect(editor, &QAction::triggered, menu,
                     guardedSlot(eventAt(kWindow, "InsertHyperLinEditmenu"),
                                 [window] { HyperlinkMenu::openEditor(window); }),
                     Qt::QueuedConnection);
}

} // namespace qvl
