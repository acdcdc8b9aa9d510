/*
 * Checks the state of the program at startup and how MainUi handles windows: the first untitled
 * window, numbering of new windows and the Window menu, refusing to open a file twice, the window
 * size tables, Japanese texts in Qt's own dialogs, the About box and help guide, and logging of an
 * unhandled fault. The test functions share one Application made in main, and QtTest runs them in
 * declaration order, so later tests see the windows opened by earlier ones: the first test opens
 * one window and the second adds two, giving three titles.
 */
#include "app/ErrorLog.h"
#include "app/Main.h"
#include "document/RecipientTable.h"
#include "platform/Charset.h"
#include "platform/Fault.h"
#include "support/TestSupport.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/HelpAddresses.h"
#include "ui/MainUi.h"
#include "ui/MenuBar.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvl;

namespace {
// Collects only visible top-level mailing windows, so windows that have been closed and hidden are
// not counted.
QList<Dlg_Mail *> mailWindows()
{
    QList<Dlg_Mail *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<Dlg_Mail *>(w); m && m->isVisible())
            out << m;
    return out;
}

// An object whose event handler faults.
class Faulty : public QObject
{
public:
    // Counts User events that reach the handler; it is incremented before the fault is raised, so
    // it records the call even though the handler never returns normally.
    int handled = 0;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ++handled;
            throwFault(FaultKind::OutOfBounds);
        }
        return QObject::event(e);
    }
};
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithOneEmptyMailingWindow()
    {
        // Opening with an empty list gives one untitled window with window number 0, document
        // number 1 and no file, and leaves a preferences file on disk.
        MainUi::instance().Open({});
        const QList<Dlg_Mail *> windows = mailWindows();
        QCOMPARE(windows.size(), 1);
        Dlg_Mail *w = windows.first();
        QCOMPARE(w->windowTitle(), QStringLiteral("無題"));
        QCOMPARE(w->MailWindowNumber, 0);
        QCOMPARE(w->DocumentNumber, 1);
        QVERIFY(w->Mailfile.isEmpty());
        auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("TabPanel1"));
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 5);
        QCOMPARE(tabs->tabText(0), QStringLiteral("メッセージ"));
        QCOMPARE(tabs->tabText(4), QStringLiteral("配信"));
        QVERIFY(MenuBar::action(w, QStringLiteral("FileNew")));
        QCOMPARE(MenuBar::action(w, QStringLiteral("HelpAppMenu"))->text(), QStringLiteral("クォーベルメーラーヘルプ"));
        QVERIFY(QFileInfo::exists(Main::instance().prefsFilePath()));
    }

    void newWindowsAreNumbered()
    {
        MainUi::instance().FileNew();
        MainUi::instance().FileNew();
        QStringList titles;
        // Titles are sorted because topLevelWidgets gives no fixed order.
        for (Dlg_Mail *w : mailWindows())
            titles << w->windowTitle();
        titles.sort();
        QCOMPARE(titles, (QStringList{"無題", "無題 1", "無題 2"}));
        QMenu *menu = MenuBar::menu(mailWindows().first(), QStringLiteral("WindowMenu"));
        // The Window menu is rebuilt first; it lists the three windows, and the second entry gets
        // Ctrl+1.
        MenuBar::fillWindowMenu(menu);
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(1)->text(), QStringLiteral("無題 1"));
        QCOMPARE(items.at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    }

    void openingAFileTwiceKeepsOneWindowAndOneRecentEntry()
    {
        // The temporary folder and its file are removed when the test leaves scope.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("letter.qvl"));
        QVERIFY(test::writeFile(file, "x"));
        Dlg_Mail *w = MainUi::instance().Document_Create(file, false);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("letter.qvl"));
        QCOMPARE(Main::instance().prefs.recent.paths().first(), QFileInfo(file).absoluteFilePath());
        // The same path with its folder part in upper case and the file name restored opens no
        // second window and adds no second recent entry.
        QCOMPARE(MainUi::instance().Document_Create(file.toUpper().replace(QStringLiteral("LETTER.QVL"),
                                                                           QStringLiteral("letter.qvl")),
                                                    false),
                 nullptr);
        QVERIFY(MainUi::instance().Document_AlreadyOpened(file));
        QCOMPARE(Main::instance().prefs.recent.paths().size(), 1);
        // Closing the window releases the file, so it no longer counts as opened.
        w->close();
        QVERIFY(!MainUi::instance().Document_AlreadyOpened(file));
    }

    void windowSize_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QSize>("size");
        // Each row pairs a screen height with the size returned for a default of 700x500 and 560
        // as the third argument; for example 768 gives 560x640, and 500 returns the default
        // unchanged.
        QTest::newRow("768") << 768 << QSize(560, 640);
        QTest::newRow("1024") << 1024 << QSize(640, 853);
        QTest::newRow("1250") << 1250 << QSize(640, 893);
        QTest::newRow("1440") << 1440 << QSize(640, 900);
        QTest::newRow("2160") << 2160 << QSize(640, 1080);
        QTest::newRow("500 keeps its size") << 500 << QSize(700, 500);
    }
    void windowSize()
    {
        QFETCH(int, screen);
        QFETCH(QSize, size);
        QCOMPARE(MainUi::windowSizeForScreen(screen, QSize(700, 500), 560), size);
    }

    // The program speaks Japanese in Qt's own dialogs too.
    void qtTextsAreJapanese()
    {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("開く"));
    }

    // The size table, kept on the screen's free area.
    void windowSizeOnASmallScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QSize>("size");
        // The second overload also takes the screen's free area: 640x450 free gives 640x450, a
        // 500x400 area still gets the 560x420 minimum, and an 860 high free area caps the height
        // at 860 where 1040 gives 900.
        QTest::newRow("640x480 below a panel") << QSize(640, 450) << 480 << QSize(640, 450);
        QTest::newRow("too small for the minimum") << QSize(500, 400) << 400 << QSize(560, 420);
        QTest::newRow("1920x1080") << QSize(1920, 1040) << 1080 << QSize(640, 900);
        QTest::newRow("1080 with a tall panel") << QSize(1920, 860) << 1080 << QSize(640, 860);
    }
    void windowSizeOnASmallScreen()
    {
        QFETCH(QSize, available);
        QFETCH(int, screen);
        QFETCH(QSize, size);
        QCOMPARE(MainUi::windowSizeForScreen(available, screen, QSize(640, 560), QSize(560, 420)), size);
    }

    // The About box names what the program runs with; the guide that Help
    // opens explains the statuses by the names the table shows.
    void aboutBoxAndGuide()
    {
        const QString about = MainUi::aboutText();
        // The About text must name the program's version and the Qt and ICU versions it runs with,
        // and mention the licence.
        QVERIFY(about.contains(Main::instance().Prefs_AppVersion));
        QVERIFY(about.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
        QVERIFY(about.contains(QStringLiteral("ICU ") + Charset::icuVersion()));
        QVERIFY(Charset::icuVersion().contains(u'.'));
        QVERIFY(about.contains(QStringLiteral("ライセンス")));

        // The guide is read from the source tree; every status, including the empty one, must
        // appear as a table cell under the name RecipientTable shows for it.
        const QString guide = test::sourceDir() + QStringLiteral("/data/") + HelpAddresses::kGuideFolder + u'/'
                              + HelpAddresses::kGuideFile;
        const QString text = QString::fromUtf8(test::readFile(guide));
        QVERIFY2(!text.isEmpty(), qPrintable(guide));
        for (const char *status : {"", "*", "Sent", "Failed"})
            QVERIFY(text.contains(QStringLiteral("<td>") + RecipientTable::statusText(QString::fromLatin1(status))));
        QVERIFY(text.contains(QStringLiteral("1 行目は見出し")));
    }

    void unhandledFaultIsLoggedAndTheProgramGoesOn()
    {
        const QString folder = Main::instance().Folder_ErrorLogs;
        QVERIFY(!folder.isEmpty());
        Faulty f;
        // The event is posted and then delivered at once; handled equal to 1 shows the handler ran
        // once, and the last log line shows the fault was caught around event delivery.
        QCoreApplication::postEvent(&f, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&f);
        QCOMPARE(f.handled, 1);
        QStringList lines;
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            lines << QString::fromUtf8(test::readFile(QDir(folder).filePath(name))).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.last().endsWith(
            QStringLiteral("[Main] UnhandledException (event) - Out of Bounds Exception")));
        // The event loop still runs.
        bool ran = false;
        // A zero-delay timer can fire only if the event loop keeps running after the fault.
        QTimer::singleShot(0, [&ran] { ran = true; });
        QTRY_VERIFY(ran);
    }
};

int main(int argc, char **argv)
{
    // The program's own Application is built before the tests run, so every test runs inside it,
    // and the command-line arguments are passed on to qExec.
    Application app(argc, argv);
    TestStartup t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_startup.moc"
