/*
 * Handles the application's windows: start-up, creating and opening mailing windows, their size on
 * screen, centred dialogs and alerts, and the file and help commands. Open runs the core's
 * start-up with a progress window, opens the files given or a new document, and quits when nothing
 * ends up open. Document_Create is the path every new or opened window takes: it builds a
 * Dlg_Mail, sizes or loads it, registers it with Main and keeps it as m_mailDlg.
 * Document_SetDefaults acts on m_mailDlg, so it must come after Document_Create.
 */
#include "ui/MainUi.h"

#include "ui/PageSetup.h"

#include "platform/Charset.h"

#include "document/MailingDocument.h"
#include "ui/MailAccountCommands.h"
#include "ui/MailListCommands.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "ui/Dlg_Mail.h"
#include "ui/HelpAddresses.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>
#include <memory>

namespace qvl {

MainUi &MainUi::instance()
{
    // A function-local static, built on the first call and shared by every caller.
    static MainUi ui;
    return ui;
}

void MainUi::Open(const QStringList &files)
{
    Main &m = Main::instance();
    // The migration's progress window appears only when a step has work.
    std::unique_ptr<QProgressDialog> progress;
    // The callback is called with each migration step. The dialog is made only on the first call,
    // so a start-up without steps never shows it. Its range is 0 to 6, so step 6 fills the bar.
    m.startUp([&progress](int step) {
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("環境設定を更新中..."), QString(), 0, 6);
            progress->setObjectName(QStringLiteral("Dlg_OpenFileProgress"));
            progress->setCancelButton(nullptr);
            progress->setMinimumDuration(0);
        }
        progress->setValue(step);
    });
    // The progress window is destroyed as soon as start-up returns, before any document window
    // appears.
    progress.reset();

    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &m,
                     guardedSlot(eventAt("Main", "Activate"), [](Qt::ApplicationState s) {
                         // Activated follows whether the application is in the foreground.
                         Main::instance().Activated = s == Qt::ApplicationActive;
                     }));

    bool opened = false;
    // Only paths that name existing regular files are opened; directories and missing paths are
    // skipped, and if none open, a new document is tried instead.
    for (const QString &f : files)
        if (QFileInfo(f).isFile()) {
            OpenDocument(f);
            opened = true;
        }
    if (!opened)
        NewDocument();

    // Without a document window this program has nothing on screen (there
    // is no application-wide menu bar here): offer to open a document, and
    // quit when the user declines.
    if (m.openedDocuments().isEmpty() && !m.isAEVDriven) {
        FileOpen();
        // Checked again after the open dialog. The quit is queued with a zero-delay timer, so it
        // runs once the event loop is running rather than inside start-up.
        if (m.openedDocuments().isEmpty())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}

void MainUi::NewDocument()
{
    Main &m = Main::instance();
    m.Startingup = false;
    // A new document is made only when this preference is exactly 1; otherwise Open can end with
    // no window and go on to the open dialog.
    if (m.prefs.Prefs_NewDocAtStartup == 1) {
        Document_Create(QString(), true);
        Document_SetDefaults();
    }
}

void MainUi::OpenDocument(const QString &file)
{
    Document_Create(file, false);
}

Dlg_Mail *MainUi::Document_Create(const QString &file, bool isNew)
{
    return guarded(methodPlace("Main", "Document_Create"), [&]() -> Dlg_Mail * {
        Main &m = Main::instance();
        if (isNew) {
            auto *w = new Dlg_Mail();
            // The window made most recently becomes m_mailDlg, which Document_SetDefaults then
            // acts on.
            m_mailDlg = w;
            Document_SetSize(w);
            QString title;
            // title starts empty here, and the window title is set from what registerWindow leaves
            // in it.
            w->MailWindowNumber = m.registerWindow(w, title);
            w->setWindowTitle(title);
            w->show();
            w->DocumentNumber = m.addOpenedDocument(w);
            return w;
        }
        // An empty path, or a file already open in another window (which is brought to the front),
        // gives null and no new window.
        if (file.isEmpty() || Document_AlreadyOpened(file))
            return nullptr;
        m.Startingup = false;
        auto *w = new Dlg_Mail();
        m_mailDlg = w;
        QString title = QFileInfo(file).fileName();
        w->setWindowTitle(title);
        // The absolute path is stored so that Document_AlreadyOpened can match later requests
        // against it.
        w->Mailfile = QFileInfo(file).absoluteFilePath();
        // The document is loaded before show, so the window first appears with its contents.
        w->loadDocument(file);
        w->show();
        w->MailWindowNumber = m.registerWindow(w, title);
        m.Interface_UpdateRecentItemMenu(file);
        m.Prefs_Save();
        w->DocumentNumber = m.addOpenedDocument(w);
        return w;
    });
}

bool MainUi::Document_AlreadyOpened(const QString &file)
{
    if (file.isEmpty())
        return false;
    const QString path = QFileInfo(file).absoluteFilePath();
    for (QObject *o : Main::instance().openedDocuments()) {
        auto *w = qobject_cast<Dlg_Mail *>(o);
        if (!w || w->Mailfile.isEmpty())
            continue;
        // Absolute paths are compared without regard to case, so "Doc.qvl" and "doc.qvl" in the
        // same folder count as one file. Windows with no file, such as new documents, never match.
        if (QFileInfo(w->Mailfile).absoluteFilePath().compare(path, Qt::CaseInsensitive) == 0) {
            w->show();
            w->raise();
            w->activateWindow();
            return true;
        }
    }
    return false;
}

void MainUi::Document_SetDefaults()
{
    // Acts only on the window made last. Because m_mailDlg is a QPointer, nothing happens if that
    // window is gone.
    Dlg_Mail *w = m_mailDlg;
    if (!w)
        return;
    if (MailAccountCommands *accounts = w->accountCommands())
        accounts->selectDefaultAccount(Main::instance().prefs.Prefs_DefaultAccount);
    if (MailListCommands *lists = w->listCommands())
        lists->selectDefaultList(Main::instance().prefs.Prefs_DefaultList);
    // A new document with defaults counts as unchanged.
    w->document().setDocHasChanged(false);
}

QSize MainUi::windowSizeForScreen(int h, QSize current, int minimumWidth)
{
    // The thresholds run from the tallest screen down. For example, h = 1080 falls to the 850
    // case: 640 wide and lround(1080 / 1.2) = 900 high, while h = 1600 gives 640 by 800. From 600
    // to 849 the width is the minimum width given, and below 600 the current size is returned
    // unchanged.
    if (h >= 1500)
        return {640, int(std::lround(h / 2.0))};
    if (h >= 1300)
        return {640, int(std::lround(h / 1.6))};
    if (h >= 1200)
        return {640, int(std::lround(h / 1.4))};
    if (h >= 850)
        return {640, int(std::lround(h / 1.2))};
    if (h >= 600)
        return {minimumWidth, int(std::lround(h / 1.2))};
    return current;
}

QSize MainUi::windowSizeForScreen(QSize available, int screenHeight, QSize current, QSize minimum)
{
    // A small screen keeps the window's own size in the table; a window that
    // then hangs below the screen's edge hides its status line and buttons.
    const QSize wanted = windowSizeForScreen(screenHeight, current, minimum.width());
    // The size is bounded by the free area first and then raised to the minimum, so the minimum
    // wins when the two conflict. For example, wanted 640x900 with 1366x700 free and a minimum of
    // 500x600 gives 640x700.
    return wanted.boundedTo(available).expandedTo(minimum);
}

void MainUi::Document_SetSize(Dlg_Mail *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !window)
        return;
    // The full screen height picks the size from the table; the free area only bounds it.
    const int h = screen->geometry().height();
    // The frame and title bar come on top of the size given.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    // Taking the frame off the free area makes the whole outer window fit, not just its client
    // area.
    window->resize(windowSizeForScreen(screen->availableGeometry().size() - frame, h, window->size(),
                                       window->minimumSize()));
}

void MainUi::centreOn(QWidget *child, const QWidget *parent)
{
    if (!child || !parent)
        return;
    const QRect p = parent->frameGeometry();
    // Uses the child's current size. For example, a parent frame at top 100 and 600 high with a
    // child 200 high gives top = 100 + 300 - 100 = 300.
    const int top = int(p.top() + p.height() / 2.0 - child->height() / 2.0);
    const int left = int(p.left() + p.width() / 2.0 - child->width() / 2.0);
    child->move(left, top);
}

void MainUi::ShowDialog(QDialog *dialog, QWidget *parent, bool modal)
{
    if (parent)
        centreOn(dialog, parent);
    // With modal true, exec blocks until the dialog closes; otherwise the dialog is shown and the
    // call returns at once.
    if (modal)
        dialog->exec();
    else
        dialog->show();
}

bool MainUi::ShowAlert(const QString &message, bool okCancel, int type, QWidget *parent)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("Dlg_AlertSmall"));
    // type 2 gives a critical icon, 1 a warning, and any other value an information icon.
    box.setIcon(type == 2 ? QMessageBox::Critical : type == 1 ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(message);
    box.setStandardButtons(okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    if (parent)
        centreOn(&box, parent);
    // True only when OK is chosen.
    return box.exec() == QMessageBox::Ok;
}

void MainUi::FileNew()
{
    Document_Create(QString(), true);
    Document_SetDefaults();
}

void MainUi::FileOpen()
{
    // The dialog starts in the user's documents folder; cancelling it gives an empty name, and
    // nothing opens.
    const QString file = QFileDialog::getOpenFileName(
        m_active, QString(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("Quorvel Mailer document (*.qvl)"));
    if (!file.isEmpty())
        Document_Create(file, false);
}

void MainUi::FilePageSetup()
{
    PageSetup::FilePageSetup(m_active);
}

void MainUi::openRecent(const QString &file)
{
    // If the recent path no longer names a file, a warning is shown; nothing here removes the
    // entry from the list.
    if (QFileInfo(file).isFile()) {
        Document_Create(file, false);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"),
                    QStringLiteral("選択したファイルが見つかりません。"), QMessageBox::Ok, m_active);
    box.exec();
}

void MainUi::Interface_ShowHelp()
{
    // Beside the program in a build, in the data folder once installed.
    const QDir here(QCoreApplication::applicationDirPath());
    QString guide = here.filePath(HelpAddresses::kGuideFolder + u'/' + HelpAddresses::kGuideFile);
    // The guide beside the program is tried first; the installed path is used whenever that file
    // is absent, without checking that it exists.
    if (!QFileInfo::exists(guide))
        guide = here.filePath(HelpAddresses::kInstalledDataFolder + u'/' + HelpAddresses::kGuideFolder + u'/'
                              + HelpAddresses::kGuideFile);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(guide).absoluteFilePath()));
}

QString MainUi::aboutText()
{
    return QStringLiteral("<h3>クォーベルメーラー %1</h3>"
                          "<p>Qt %2（ビルド時 %3）<br>ICU %4</p>"
                          "<p>このプログラムは Qt（GNU LGPL v3）と ICU（Unicode License）を使用しています。"
                          "各ライブラリのライセンスは、それぞれの配布物に含まれる文書をご覧ください。</p>")
        .arg(Main::instance().Prefs_AppVersion.toHtmlEscaped(), QString::fromLatin1(qVersion()),
             QStringLiteral(QT_VERSION_STR), Charset::icuVersion());
}

void MainUi::showAbout()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("バージョン情報..."), aboutText(), QMessageBox::Ok, m_active);
    box.setTextFormat(Qt::RichText);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.exec();
}

} // namespace qvl
