// A delivery run holds the recipient table: while it does, the window's
// commands that would sort, expand, remove, import, load or re-mark rows are
// off and the table view ignores the keys, clicks and drops that would; once
// the table is given back they work again. A real run from the window, with
// a user trying every one of them, must end with each row's status exactly
// what the server received for that row's address.
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "support/SmtpPeer.h"
#include "support/TestRecipients.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/DocumentActions.h"
#include "ui/MailListCommands.h"
#include "ui/MailRecipientsPage.h"
#include "ui/MenuBar.h"
#include "ui/RecipientDelegate.h"
#include "ui/RecipientView.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

constexpr int kRecipientsPage = 1;

// The List, File and Edit menu items that change rows or statuses, and the
// ones that only select.
const char *const kChangingItems[] = {
    "ListNewListMenu",        "ListNewRecipientMenu",     "ListNewListfromSelection",
    "MarkAsSentMenu",         "MarkAsUnsentMenu",         "ListEdit",
    "MailMenuResetAllStatus", "FileMenuImportRecipients", "EditPasteSpecial"};
const char *const kSelectingItems[] = {"SelectSentRecipientsMenu", "SelectUnsentRecipientsMenu",
                                       "SelectFailedRecipientsMenu"};

// Rows as a user sees them: order, kind, expansion, check and status.
QStringList rowsShown(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(t.cell(r, C::Address), QString::number(int(t.rowKind(r))))
                   .arg(t.isExpanded(r))
                   .arg(t.isChecked(r))
                   .arg(t.status(r));
    return out;
}

void writeList(const QString &folder, const QString &name, const QByteArray &lines)
{
    QVERIFY(test::writeFile(QDir(folder).filePath(name), lines));
}

} // namespace

class TestMidRunChanges : public QObject, public test::WindowFixture
{
    Q_OBJECT

    struct Window
    {
        std::unique_ptr<Dlg_Mail> mail;
        MailListCommands *commands = nullptr;
        RecipientTable &table() const { return mail->document().LB_AddrList(); }
        RecipientView *view() const { return mail->recipientsPage()->view(); }
        QAction *action(const char *name) const
        {
            return MenuBar::action(mail.get(), QString::fromLatin1(name));
        }
        template<typename W>
        W *child(const char *name) const
        {
            return mail->findChild<W *>(QString::fromLatin1(name));
        }
        QString status() const { return child<QLabel>("StatusMessage")->text(); }
    };

    Window newWindow()
    {
        Window w;
        w.mail = newMailWindow();
        w.commands = w.mail->findChild<MailListCommands *>();
        w.commands->setPrompter(&m_prompter);
        // Questions of the table (remove the selected rows?) come from the
        // script, never from a dialog that would wait for a hand.
        w.table().setPrompter(&m_prompter);
        w.mail->tabPanel()->setCurrentIndex(kRecipientsPage);
        w.mail->show();
        if (!QTest::qWaitForWindowExposed(w.mail.get()))
            qWarning("window not exposed");
        return w;
    }

    // The user's ways into the table through its view.
    static void clickHeading(RecipientView *view, int column)
    {
        QHeaderView *h = view->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 4, h->height() / 2));
    }

    static void altArrow(RecipientView *view, int row, Qt::Key key)
    {
        view->setCurrentIndex(view->model()->index(row, C::Surname));
        QTest::keyClick(view, key, Qt::AltModifier);
    }

    static void clickTriangle(RecipientView *view, int row)
    {
        view->scrollTo(view->model()->index(row, C::Send));
        const QRect cell = view->visualRect(view->model()->index(row, C::Send));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          RecipientDelegate::triangleRect(cell).center());
    }

    // A file dragged from elsewhere and let go over the table.
    static void dropFile(RecipientView *view, const QString &path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPointF at = view->viewport()->rect().center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &drop);
        QTest::qWait(50); // the import follows the drop through the queue
    }

    // Rejects any modal dialog that shows up, counting them: a command that
    // should have been refused must not stop the test waiting for a hand.
    struct ModalGuard
    {
        QTimer timer;
        int seen = 0;
        ModalGuard()
        {
            timer.setInterval(20);
            QObject::connect(&timer, &QTimer::timeout, [this] {
                if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    ++seen;
                    d->reject();
                }
            });
            timer.start();
        }
    };

private Q_SLOTS:
    void init()
    {
        Main &m = freshMain(Prefs | Lists | Logs);
        m.prefs.Prefs_DeliveryReport = 0;
        m.prefs.Prefs_Recipients_DupCheck = 1;
    }

    // Every command and control that changes rows follows the table's held
    // state, whoever sets it; the selecting ones stay.
    void windowFollowsTheHeldTable()
    {
        writeList(Main::instance().Folder_Lists, QStringLiteral("会員"),
                  "C\t\t\tc@x.jp\nA\t\t\ta@x.jp\nE\t\t\te@x.jp\nB\t\t\tb@x.jp\nD\t\t\td@x.jp\n");
        writeList(Main::instance().Folder_Lists, QStringLiteral("別"), "Other\t\t\tother@x.jp\n");
        const QString importFile = m_dir.filePath(QStringLiteral("dropped.txt"));
        QVERIFY(test::writeFile(importFile, "Drop\tdrop@x.jp\n"));
        Window w = newWindow();
        RecipientTable &t = w.table();
        RecipientView *view = w.view();
        auto *lists = w.child<QComboBox>("Popup_Mailists");
        QCOMPARE(lists->itemText(0), QStringLiteral("会員"));
        lists->activated(0);
        QCOMPARE(t.rowCount(), 5);
        QVERIFY(t.commitCellEdit(0, C::Surname, QStringLiteral("Changed"))); // unsaved list changes
        t.setSelected(0, true);
        t.setSelected(3, true);
        QApplication::clipboard()->setText(QStringLiteral("paste@x.jp"));
        QAction *toolbarReset = w.child<QAction>("ToolbarItem_Reset");
        auto *toolbarImport = w.child<QToolButton>("ToolbarItem_Import");
        QList<QWidget *> pageControls{lists, w.child<QPushButton>("Push_add"),
                                      w.child<QPushButton>("Push_Remove"),
                                      w.child<QPushButton>("Push_UpdateAddrList")};
        QVERIFY(toolbarReset && toolbarImport);

        const auto expectEnabled = [&](bool on) {
            for (const char *name : kChangingItems)
                QVERIFY2(w.action(name)->isEnabled() == on, name);
            for (const char *name : kSelectingItems)
                QVERIFY2(w.action(name)->isEnabled(), name);
            QCOMPARE(toolbarReset->isEnabled(), on);
            QCOMPARE(toolbarImport->isEnabled(), on);
            for (QWidget *c : std::as_const(pageControls))
                QVERIFY2(c->isEnabled() == on, qPrintable(c->objectName()));
            QCOMPARE(view->acceptDrops(), on);
            QCOMPARE(view->horizontalHeader()->sectionsClickable(), on);
            // The context menu: the select items always, the rest not while
            // held.
            std::unique_ptr<QMenu> menu(w.mail->recipientsPage()->Interface_BuildListCM());
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                const bool selecting = a->text().endsWith(QStringLiteral("を選択"));
                QVERIFY2(a->isEnabled() == (on || selecting), qPrintable(a->text()));
            }
        };
        expectEnabled(true);

        t.setHeldByRun(true);
        expectEnabled(false);
        const QStringList held = rowsShown(t);
        QSignalSpy beeps(&t, &RecipientTable::beep);
        ModalGuard guard;

        clickHeading(view, C::Address);
        clickHeading(view, C::Send);
        altArrow(view, 0, Qt::Key_Right);
        clickTriangle(view, 1);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete);
        view->setCurrentIndex(t.index(2, C::Surname));
        QTest::keyClick(view, Qt::Key_F2);
        QVERIFY(!view->isEditing());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                           view->visualRect(t.index(2, C::Surname)).center());
        dropFile(view, importFile);
        QTest::keyClick(w.mail.get(), Qt::Key_R, Qt::ControlModifier); // reset statuses
        for (const char *name : kChangingItems)
            w.action(name)->trigger();
        QCOMPARE(rowsShown(t), held);
        QVERIFY(m_prompter.asked.isEmpty());
        QCOMPARE(guard.seen, 0);
        QVERIFY(beeps.size() >= 3); // the triangle, Alt+→ and Delete were refused aloud

        // Reached some other way (a script, a queued drop), the commands
        // refuse with the reason in the status line.
        const auto refusedWithReason = [&](const char *what) {
            QVERIFY2(w.status() == RecipientTable::heldByRunText(), what);
            QCOMPARE(rowsShown(t), held);
            w.child<QLabel>("StatusMessage")->clear();
        };
        w.commands->importClipboard();
        refusedWithReason("clipboard");
        w.commands->importDroppedFiles({importFile});
        refusedWithReason("dropped file");
        lists->activated(1);
        refusedWithReason("stored list");
        QCOMPARE(lists->currentIndex(), 0);
        w.commands->ListNewListMenu();
        refusedWithReason("new list");
        w.mail->Mail_ResetStatus();
        QCOMPARE(rowsShown(t), held);
        QCOMPARE(guard.seen, 0);

        // The close question is the run's.
        m_prompter.answers = {0}; // go on
        QVERIFY(!w.mail->close());
        QCOMPARE(m_prompter.asked.size(), 1);
        QCOMPARE(m_prompter.asked.first().id, QStringLiteral("Dlg_AlertCloseWhileSending"));
        m_prompter.asked.clear();

        // Given back: everything works again.
        t.setHeldByRun(false);
        expectEnabled(true);
        clickHeading(view, C::Address);
        QVERIFY(rowsShown(t) != held);
        QCOMPARE(t.checkInvariants(), QString());
        const int first = 0;
        altArrow(view, first, Qt::Key_Right);
        QVERIFY(t.isExpanded(first));
        dropFile(view, importFile);
        QTRY_VERIFY(t.Recipient_isDuplicate(QStringLiteral("drop@x.jp")));
    }

    // A real run from the window with a user trying to change the table all
    // along: afterwards each row says exactly what the server received for
    // its address, no address went out twice, and the detail row was never
    // marked.
    void runFromTheWindowKeepsEveryStatusTrue()
    {
        test::SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        writeList(Main::instance().Folder_Lists, QStringLiteral("別"), "Other\t\t\tother@x.jp\n");
        const QString importFile = m_dir.filePath(QStringLiteral("more.txt"));
        QVERIFY(test::writeFile(importFile, "More\tmore@x.jp\n"));
        Window w = newWindow();
        MailingDocument &doc = w.mail->document();
        doc.setText(TextField::ED_Subject, QStringLiteral("Hello [姓]"));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        doc.setText(TextField::ED_Body, QStringLiteral("Dear [姓]\rThis is the body.\r"));
        doc.setChoice(ChoiceField::PopupFormat, 0);
        doc.setChoice(ChoiceField::PopAuth, 0);
        doc.setCheck(CheckField::CheckCustom, true);
        doc.setChoice(
            ChoiceField::Popup_Connections,
            int(DocumentFields::entries(ChoiceField::Popup_Connections).indexOf(QStringLiteral("5"))));
        // Sessions of five with a pause between them: twelve pauses per
        // connection make the run last a few seconds however fast the
        // machine, long enough for a user to try everything in the middle.
        doc.setChoice(ChoiceField::Pop_BulkNum,
                      int(DocumentFields::entries(ChoiceField::Pop_BulkNum).indexOf(QStringLiteral("5"))));
        w.mail->deliveryRun()->intervalOverrideMs = 250;
        constexpr int kRows = 300;
        RecipientTable &t = w.table();
        t.appendRecipients(test::numberedRecipients(kRows, QStringLiteral("r%1@example.net")));
        t.expand(5); // its detail row, 6, rides along through the run
        QApplication::clipboard()->setText(QStringLiteral("pasted@x.jp"));
        RecipientView *view = w.view();
        DeliveryRun *run = w.mail->deliveryRun();
        QSignalSpy finished(run, &DeliveryRun::runFinished);
        ModalGuard guard;

        // The check before the send may take a few turns of the event loop
        // (longer than its moment inside the click in a sanitizer build).
        w.child<QPushButton>("PushSendCancel")->click();
        QTRY_VERIFY(run->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(run->SMTP_TotalMailSent >= 5, 60000);
        const auto step = [] { QTest::qWait(30); };
        clickHeading(view, C::Address);
        step();
        altArrow(view, 0, Qt::Key_Right);
        step();
        clickTriangle(view, 20);
        step();
        clickHeading(view, C::Send);
        step();
        t.clearSelection();
        t.selectRows(0, 9, true);
        view->setFocus();
        m_prompter.answers = {0, 0, 0}; // yes, remove them (if ever asked)
        QTest::keyClick(view, Qt::Key_Delete);
        step();
        w.action("MarkAsSentMenu")->trigger();
        step();
        t.selectRows(40, 60, true);
        w.action("MarkAsUnsentMenu")->trigger();
        step();
        w.action("MailMenuResetAllStatus")->trigger();
        w.child<QAction>("ToolbarItem_Reset")->trigger();
        QTest::keyClick(w.mail.get(), Qt::Key_R, Qt::ControlModifier);
        step();
        {
            std::unique_ptr<QMenu> menu(w.mail->recipientsPage()->Interface_BuildListCM());
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("全てリセット") ||
                    a->text() == QStringLiteral("送信済みにする"))
                    a->trigger();
        }
        step();
        w.action("EditPasteSpecial")->trigger();
        step();
        dropFile(view, importFile);
        w.child<QComboBox>("Popup_Mailists")->activated(0);
        step();
        clickHeading(view, C::Surname);
        const int sentMidRun = run->SMTP_TotalMailSent;
        QVERIFY2(run->isRunning(), "the run ended before the user was through");
        QVERIFY(sentMidRun < kRows);

        QVERIFY(finished.wait(240000));
        QTRY_VERIFY(!t.isHeldByRun());

        QHash<QString, int> received;
        for (const test::SmtpPeer::Received &m : peer.messages())
            for (const QString &a : m.rcptTos)
                ++received[a.toLower()];
        QStringList wrong;
        for (int r = 0; r < t.rowCount(); ++r) {
            if (t.isDetailRow(r)) {
                if (t.status(r) != QLatin1String(RecipientStatus::DetailRow) ||
                    t.picture(r) != RecipientPicture::None)
                    wrong << QStringLiteral("detail row %1 marked \"%2\"").arg(r).arg(t.status(r));
                continue;
            }
            const QString a = t.cell(r, C::Address);
            const int n = received.take(a.toLower());
            const QString want = n > 0 ? QStringLiteral("Sent") : QString();
            if (n > 1 || t.status(r) != want)
                wrong << QStringLiteral("%1 received %2, status \"%3\"").arg(a).arg(n).arg(t.status(r));
        }
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("%1 rows wrong:\n").arg(wrong.size()) + wrong.join(u'\n')));
        QCOMPARE(t.rowCount(), kRows + 1);
        QVERIFY(t.isDetailRow(6) && t.isExpanded(5));
        QVERIFY2(received.isEmpty(),
                 qPrintable(QStringList(received.keys()).join(u' '))); // nothing to strangers
        QCOMPARE(run->SMTP_TotalMailSent, kRows);
        QCOMPARE(t.checkInvariants(), QString());
        // Nothing asked the user anything on the way.
        QVERIFY(m_prompter.asked.isEmpty());
        QCOMPARE(guard.seen, 0);
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestMidRunChanges t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_midrunchanges.moc"
